#pragma once
// The name/value lines of a binding's property listing (dumpProperties).

#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"

namespace MOX {

inline void appendPropertyPair(std::vector<std::string>& properties, const char* name, std::string value) {
    properties.emplace_back(name);
    properties.push_back(std::move(value));
}

// "true" or "false".
inline void appendBooleanPair(std::vector<std::string>& properties, const char* name, bool value) {
    appendPropertyPair(properties, name, value ? "true" : "false");
}

// Values printed with a printf format.
inline std::string formattedText(const char* format, ...) ZE_PRINTF_FORMAT(1, 2);
inline std::string formattedText(const char* format, ...) {
    std::string text;
    va_list values;
    va_start(values, format);
    ZE::formatStringV(text, format, values);
    va_end(values);
    return text;
}

// The value printed with a printf format.
inline void appendFormattedPair(std::vector<std::string>& properties, const char* name, const char* format, ...)
    ZE_PRINTF_FORMAT(3, 4);
inline void appendFormattedPair(std::vector<std::string>& properties, const char* name, const char* format, ...) {
    std::string value;
    va_list values;
    va_start(values, format);
    ZE::formatStringV(value, format, values);
    va_end(values);
    appendPropertyPair(properties, name, std::move(value));
}

// A node `title` of the pairs "[i]" and the name of itemAt(i) for i below
// count (a null item is left out), nothing when count is 0; the pairs' count.
template <class ItemAt>
int appendIndexedNode(std::vector<std::string>& properties, const char* title, int count, ItemAt itemAt) {
    if (count <= 0) return 0;
    properties.emplace_back("KELVRA_BEGIN_NODE");
    properties.emplace_back(title);
    int pairs = 0;
    for (int i = 0; i < count; ++i) {
        const auto* item = itemAt(i);
        if (item == nullptr) continue;
        appendPropertyPair(properties, ("[" + std::to_string(i) + "]").c_str(), item->getName());
        ++pairs;
    }
    properties.emplace_back("KELVRA_END_NODE");
    return pairs;
}

}  // namespace MOX
