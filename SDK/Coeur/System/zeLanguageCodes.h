#pragma once
// Languages as ISO 639-1 codes packed into 16 bits: first letter * 256 + second
// letter, lower case ("en" is 0x656E); 0 is invalid.

#include <cstdint>
#include <string>

namespace ZE {

using zeLanguageCode = uint16_t;

constexpr zeLanguageCode makeLanguageCode(char first, char second) {
    return static_cast<zeLanguageCode>(static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second));
}

zeLanguageCode defaultLanguageCode();  // "en"
// The English name; "Invalid" for 0, "unknown" for a code not in the table.
const char* languageName(zeLanguageCode code);
// The language of a locale name such as "de_DE.UTF-8": its code when the system
// knows locales of it, 0 for the languages whose locales it marks invalid, and
// "en" for anything else ("C", "POSIX", empty, unknown languages).
zeLanguageCode languageCodeOfLocale(const std::string& locale);
// The language of the user's locale (LC_ALL, else LC_MESSAGES, else LANG).
zeLanguageCode userLanguageCode();

}  // namespace ZE
