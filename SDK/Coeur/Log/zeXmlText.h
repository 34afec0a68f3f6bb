#pragma once
// Parsing an XML text held in memory with TinyXML. Every reader of outside XML
// goes through here: TinyXML can step a few bytes past the end of a text that
// ends inside a multi-byte character, so the text is handed over with a margin
// of terminating zeros.

#include <string>

#include <tinyxml.h>

namespace ZE {

// Parses the text into the document (replacing what it held); true when it parsed
// without error. The document keeps what was read before an error.
bool parseXmlText(TiXmlDocument& document, const std::string& text,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace ZE
