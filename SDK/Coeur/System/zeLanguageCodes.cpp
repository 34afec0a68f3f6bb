/*
 * Turns locale names and environment settings into packed language codes, and codes into English
 * names. A locale name is cut down to its lower-case language letters, which are looked up in two
 * fixed lists: one gives the code 0, the other the packed letters, and a miss in both gives
 * English. The user's language takes the same path, starting from the first environment variable
 * that is set. The name table is separate and is searched by code only.
 */
#include "Coeur/System/zeLanguageCodes.h"

#include <cstdlib>

namespace ZE {

namespace {

// Two letters and the terminating zero; only the two letters go into the packed code.
struct LanguageName {
    const char letters[3];
    const char* name;
};

// Searched from front to back, so the order has no meaning beyond ease of reading. A language can
// be named here without being in either locale list, as "aa" is.
const LanguageName kNames[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"af", "Afrikaans"}, {"am", "Amharic"}, {"ar", "Arabic"},
    {"as", "Assamese"}, {"ay", "Aymara"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Byelorussian"},
    {"bg", "Bulgarian"}, {"bh", "Bihari"}, {"bi", "Bislama"}, {"bn", "Bengali"}, {"bo", "Tibetan"},
    {"br", "Breton"}, {"ca", "Catalan"}, {"co", "Corsican"}, {"cs", "Czech"}, {"cy", "Welsh"},
    {"da", "Danish"}, {"de", "German"}, {"dz", "Bhutani"}, {"el", "Greek"}, {"en", "English"},
    {"eo", "Esperanto"}, {"es", "Spanish"}, {"et", "Estonian"}, {"eu", "Basque"}, {"fa", "Persian"},
    {"fi", "Finnish"}, {"fj", "Fiji"}, {"fo", "Faroese"}, {"fr", "French"}, {"fy", "Frisian"}, {"ga", "Irish"},
    {"gd", "ScotsGaelic"}, {"gl", "Galician"}, {"gn", "Guarani"}, {"gu", "Gujarati"}, {"ha", "Hausa"},
    {"he", "Hebrew"}, {"hi", "Hindi"}, {"hr", "Croatian"}, {"hu", "Hungarian"}, {"hy", "Armenian"},
    {"ia", "Interlingua"}, {"id", "Indonesian"}, {"ie", "Interlingue"}, {"ik", "Inupiak"}, {"is", "Icelandic"},
    {"it", "Italian"}, {"iu", "Inuktitut"}, {"ja", "Japanese"}, {"jw", "Javanese"}, {"ka", "Georgian"},
    {"kk", "Kazakh"}, {"kl", "Greenlandic"}, {"km", "Cambodian"}, {"kn", "Kannada"}, {"ko", "Korean"},
    {"ks", "Kashmiri"}, {"ku", "Kurdish"}, {"ky", "Kirghiz"}, {"la", "Latin"}, {"ln", "Lingala"},
    {"lo", "Laothian"}, {"lt", "Lithuanian"}, {"lv", "Latvian"}, {"mg", "Malagasy"}, {"mi", "Maori"},
    {"mk", "Macedonian"}, {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mo", "Moldavian"}, {"mr", "Marathi"},
    {"ms", "Malay"}, {"mt", "Maltese"}, {"my", "Burmese"}, {"na", "Nauru"}, {"ne", "Nepali"}, {"nl", "Dutch"},
    {"no", "Norwegian"}, {"oc", "Occitan"}, {"om", "Oromo"}, {"or", "Oriya"}, {"pa", "Punjabi"},
    {"pl", "Polish"}, {"ps", "Pashto"}, {"pt", "Portuguese"}, {"qu", "Quechua"}, {"rm", "RhaetoRomance"},
    {"rn", "Kirundi"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"},
    {"sd", "Sindhi"}, {"sg", "Sangho"}, {"sh", "SerboCroatian"}, {"si", "Sinhalese"}, {"sk", "Slovak"},
    {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"}, {"so", "Somali"}, {"sq", "Albanian"},
    {"sr", "Serbian"}, {"ss", "Siswati"}, {"st", "Sesotho"}, {"su", "Sundanese"}, {"sv", "Swedish"},
    {"sw", "Swahili"}, {"ta", "Tamil"}, {"te", "Telugu"}, {"tg", "Tajik"}, {"th", "Thai"}, {"ti", "Tigrinya"},
    {"tk", "Turkmen"}, {"tl", "Tagalog"}, {"tn", "Setswana"}, {"to", "Tonga"}, {"tr", "Turkish"},
    {"ts", "Tsonga"}, {"tt", "Tatar"}, {"ug", "Uighur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"}, {"uz", "Uzbek"},
    {"vi", "Vietnamese"}, {"vo", "Volapuk"}, {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yi", "Yiddish"},
    {"yo", "Yoruba"}, {"za", "Zhuang"}, {"zh", "Chinese"}, {"zu", "Zulu"},
};

// Languages that the system has locales of.
const char* const kLocaleLanguages[] = {
    "af", "am", "ar", "as", "az", "bg", "bn", "bo", "ca", "cs", "cy", "da", "de", "el", "es", "et", "eu", "fi",
    "fo", "fr", "fy", "gl", "gn", "gu", "ha", "he", "hi", "hr", "hu", "hy", "id", "it", "iu", "ja", "ka", "kk",
    "kn", "ko", "ks", "la", "lo", "lt", "lv", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "ne", "nl", "no",
    "om", "or", "pa", "pl", "ps", "pt", "qu", "rm", "ro", "ru", "sa", "sd", "si", "sk", "sl", "so", "sq", "sr",
    "sv", "sw", "ta", "te", "tg", "th", "ti", "tk", "tr", "ts", "tt", "ug", "uk", "ur", "uz", "vi", "xh", "yi",
    "yo", "zh", "zu",
};

// Languages whose every locale the system marks invalid.
const char* const kInvalidLocaleLanguages[] = {
    "is", "be", "fa", "st", "tn", "ve", "se", "gd", "ga", "ky", "km", "dv", "ff", "ig", "kr", "ii", "bs",
    "hsb", "kok", "mni", "syr", "chr", "tzm", "fil", "bin", "ibb", "nso", "haw", "pap",
};

// Taking the array by reference lets the compiler deduce N, so a list can grow without a separate
// count to keep in step.
template <size_t N>
bool contains(const char* const (&list)[N], const std::string& letters) {
    // Compares whole strings, so "ha" does not match the entry "haw".
    for (const char* entry : list)
        if (letters == entry) return true;
    return false;
}

}  // namespace

zeLanguageCode defaultLanguageCode() { return makeLanguageCode('e', 'n'); }

const char* languageName(zeLanguageCode code) {
    // Tested before the table so that the invalid code gets its own name rather than "unknown".
    if (code == 0) return "Invalid";
    for (const LanguageName& entry : kNames)
        if (makeLanguageCode(entry.letters[0], entry.letters[1]) == code) return entry.name;
    return "unknown";
}

zeLanguageCode languageCodeOfLocale(const std::string& locale) {
    // Keeps what precedes the territory, encoding or modifier: "de_DE.UTF-8" gives "de". Without a
    // separator find_first_of returns npos and the whole name is kept.
    std::string letters = locale.substr(0, locale.find_first_of("_.@"));
    // Only ASCII letters are folded, by arithmetic, so the result does not depend on the C locale
    // in force.
    for (char& c : letters)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Some entries here have three letters and could not be packed, but they need only the answer
    // 0. The two lists share no entry, so the order of the two tests does not affect the result.
    if (contains(kInvalidLocaleLanguages, letters)) return 0;
    // Each entry of this list has exactly two letters, so both indexes are in range after a match;
    // "de" gives 0x6465.
    if (contains(kLocaleLanguages, letters)) return makeLanguageCode(letters[0], letters[1]);
    // "en" itself is in neither list and gets its code here.
    return defaultLanguageCode();
}

zeLanguageCode userLanguageCode() {
    // The order is the POSIX precedence for message locales.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first non-empty one decides even when it yields 0
        // or the default: with LC_ALL set to "C", LANG is not looked at and the result is "en".
        if (value && *value) return languageCodeOfLocale(value);
    }
    return defaultLanguageCode();
}

}  // namespace ZE
