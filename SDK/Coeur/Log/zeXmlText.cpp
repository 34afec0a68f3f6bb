#include "Coeur/Log/zeXmlText.h"

namespace ZE {

namespace {
// Longer than the longest step TinyXML takes over one character.
const size_t kZeroMargin = 8;
}

bool parseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding) {
    std::string padded;
    padded.reserve(text.size() + kZeroMargin);
    padded.append(text).append(kZeroMargin, '\0');
    document.Clear();
    document.ClearError();
    document.Parse(padded.c_str(), nullptr, encoding);
    return !document.Error();
}

}  // namespace ZE
