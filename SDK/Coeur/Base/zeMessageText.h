#pragma once
// The texts of message identifiers, for every layer. The core message pool (in
// the log library) installs its lookup; without one an identifier is its own text.

namespace ZE {

using zeMessageLookup = const char* (*)(const char* identifier);
void setMessageLookup(zeMessageLookup lookup);

// The core pool's text of an identifier, or the identifier when there is no pool.
const char* poolText(const char* identifier);

// A pool text that is to be used as a printf format. Pool files come from beside
// a scenario, so a text is used only when its conversion specifiers are exactly
// those of the built-in format; otherwise the built-in format is returned.
const char* poolFormat(const char* identifier, const char* builtinFormat);

// True when two printf formats have the same conversions (flags, width,
// precision, length and conversion letter alike) in the same order; a malformed
// conversion in either makes them differ.
bool sameConversions(const char* a, const char* b);

}  // namespace ZE
