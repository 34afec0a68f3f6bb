/*
 * Turns message identifiers into texts through an installed lookup function and checks texts that
 * will serve as printf formats. poolFormat fetches the text with poolText, compares its
 * conversions with those of the built-in format, and falls back to the latter on a difference.
 */
#include "Coeur/Base/zeMessageText.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace ZE {

namespace {

zeMessageLookup g_messageLookup = nullptr;

}  // namespace

void setMessageLookup(zeMessageLookup lookup) { g_messageLookup = lookup; }

const char* poolText(const char* identifier) { return g_messageLookup ? g_messageLookup(identifier) : identifier; }

namespace {

// The conversion specifications of a printf format in order ("%%" is none);
// false when one is malformed.
bool conversionsOf(const char* format, std::vector<std::string>& out) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* start = p++;
        while (*p && std::strchr("-+ #0'I", *p)) ++p;
        while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*' || *p == '.' || *p == '$')) ++p;
        while (*p && std::strchr("hlLqjzt", *p)) ++p;
        // The end of the text is tested first, because strchr would find the terminating null.
        if (!*p || !std::strchr("diouxXeEfFgGaAcCsSpnm", *p)) return false;
        out.emplace_back(start, static_cast<size_t>(p - start + 1));
    }
    return true;
}

}  // namespace

bool sameConversions(const char* a, const char* b) {
    // A null text counts as different, so poolFormat then returns the built-in format.
    if (!a || !b) return false;
    std::vector<std::string> first, second;
    // The specifications are compared as strings, so "%d" and "%i" differ.
    return conversionsOf(a, first) && conversionsOf(b, second) && first == second;
}

const char* poolFormat(const char* identifier, const char* builtinFormat) {
    const char* text = poolText(identifier);
    return sameConversions(text, builtinFormat) ? text : builtinFormat;
}

}  // namespace ZE
