// Language codes, their names and the user's language.

#include <gtest/gtest.h>

#include "Coeur/System/zeLanguageCodes.h"

namespace {

TEST(LanguageCodes, NamesOfCodes) {
    EXPECT_EQ(ZE::makeLanguageCode('e', 'n'), 0x656E);
    EXPECT_EQ(ZE::defaultLanguageCode(), 0x656E);
    struct Case {
        ZE::zeLanguageCode code;
        const char* name;
    } cases[] = {
        {0x656E, "English"}, {0, "Invalid"}, {ZE::makeLanguageCode('z', 'z'), "unknown"},
        {ZE::makeLanguageCode('a', 'a'), "Afar"}, {ZE::makeLanguageCode('t', 'i'), "Tigrinya"},
        {ZE::makeLanguageCode('z', 'u'), "Zulu"}, {ZE::makeLanguageCode('i', 's'), "Icelandic"},
        {ZE::makeLanguageCode('E', 'N'), "unknown"},  // codes are lower case
    };
    for (const Case& c : cases) EXPECT_STREQ(ZE::languageName(c.code), c.name) << std::hex << c.code;
}

TEST(LanguageCodes, LanguageOfLocales) {
    struct Case {
        const char* locale;
        ZE::zeLanguageCode code;
    } cases[] = {
        {"de_DE.UTF-8", ZE::makeLanguageCode('d', 'e')},
        {"fr", ZE::makeLanguageCode('f', 'r')},
        {"sr_RS@latin", ZE::makeLanguageCode('s', 'r')},
        {"en_GB.UTF-8", 0x656E},
        {"is_IS.UTF-8", 0},  // the system's Icelandic locales are invalid, though "is" has a name
        {"ga_IE", 0},
        {"fil_PH", 0},
        {"eo", 0x656E},  // a language without locales
        {"C", 0x656E},
        {"POSIX", 0x656E},
        {"", 0x656E},
    };
    for (const Case& c : cases) EXPECT_EQ(ZE::languageCodeOfLocale(c.locale), c.code) << c.locale;
}

}  // namespace
