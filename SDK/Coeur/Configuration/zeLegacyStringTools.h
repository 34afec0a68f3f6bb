#pragma once
// Text tools of the line-oriented configuration format: name/value lines,
// quoted values, numbers, names with indexes in parentheses, section headers
// and time stamps, plus a few stdio file wrappers. Texts are std::string; what
// the string toolbox already does is called there.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ZE {

// Report flags of these tools (warning level in bits 1 to 3).
constexpr unsigned ZE_LEGACY_WARNING_1 = 2;
constexpr unsigned ZE_LEGACY_WARNING_3 = 6;
constexpr unsigned ZE_LEGACY_FATAL = 0x80000011u;

// File wrappers.
FILE* openFileIfNamed(const wchar_t* path, const wchar_t* mode);
void closeFileIfOwned(FILE* file, bool owned);
bool makeFileWritable(const std::wstring& path);
bool makeFileReadWrite(const std::wstring& path);

// Copies (a null text empties out); texts over 255 characters are reported, then copied.
void copyStringAlloc(std::string& out, const char* text);
void freeStringAlloc(std::string& text);
void intToStringAlloc(std::string& out, int value);

// Characters below the blank become blanks, then leading blanks go.
void blankControlCharacters(std::string& text);
// Every run of c shrinks to one c.
void collapseRepeatedChar(std::string& text, char c);
// Within the first n characters, the first close not matched by an earlier open; npos when none.
size_t findClosingChar(char open, char close, const std::string& text, size_t n);
bool hasBracketPair(const std::string& text);
// Upper-cases word, then looks it up in a list of upper-case words; index is set when found.
bool findKeyword(std::string& word, const std::vector<std::string>& list, int* index = nullptr);
void quoteIfBlank(std::string& out, const std::string& text);
// "\n" (backslash, n) becomes a newline.
void unescapeNewlines(std::string& text);
// Upper-cases text; exactly "TRUE" gives 1, exactly "FALSE" 0, anything else fails.
bool parseTrueFalse(uint8_t& out, std::string& text);
// A word and exactly n numbers (n at most 10).
bool parseNameAndFloats(float* out, const std::string& text, int n);
bool parseNameAndDoubles(double* out, const std::string& text, int n);
bool formatFloats(const float* values, std::string& out, int n);
bool formatDoubles(const double* values, std::string& out, int n);
// Zeroes the n outputs, skips to the first digit, reads ","-separated numbers; how many were read.
int parseCommaFloats(float* out, const std::string& text, int n);
bool parseSpacedFloats(float* out, const std::string& text, int n);
bool parseSpacedDoubles(double* out, const std::string& text, int n);

// "ab(7)": index 7, text cut to "ab". Indexes lie in 0..999, others are reported and fail.
bool parseNameIndex(std::string& text, int& index);
// "ab(1)", "ab(1,2)", "ab(1)(2)"; both indexes start at -1.
bool parseNameIndexes(std::string& text, int& first, int& second);
// As above, -1 for what is absent or refused.
int getNameIndex(std::string& text);
void getNameIndexes(std::string& text, int& first, int& second);

// Local time as 2011_05_06_14h03mn09.
void formatDateTimeStamp(std::string& out);
std::string formatDateTimeStamp(int year, int month, int day, int hour, int minute, int second);

// The whole text must be one number; a failure is reported (and written into error when given).
double parseNumber(const std::string& text, bool& ok, std::string* error);
int parseInteger(const std::string& text, bool& ok, std::string* error);

// With names: the line begins with "[NAME]" for one of them; without: a "[" first and a "]" later.
bool isSectionHeader(const std::vector<std::string>* names, const std::string& line);

// The value of a name/value line (a quoted value runs from the first to the last quote).
bool splitKeyValue(const std::string& line, size_t& start, size_t& length);
// The second and third blank-separated fields (each may be quoted; a missing third is empty).
bool splitKeyValueExtra(const std::string& line, std::string& second, std::string& third);
bool copyValueAlloc(std::string& out, const std::string& line);
bool copyValueUnescapedAlloc(std::string& out, const std::string& line);
bool copyValueAndExtraAlloc(std::string& second, std::string& third, const std::string& line);

// An attribute reference "object(i).attractor.attribute(j,k)" and its shorter forms.
struct zesAttributeReference {
    std::string objectName;
    int objectIndex = -1;
    int firstIndex = -1;
    int secondIndex = -1;
    std::string attributeName;
};
// The shapes parseAttributeReference tells apart: positive for a reference it
// reads, negative for one it refuses.
enum zeAttributeReferenceShape : int {
    ZE_ATTRIBUTE_OF_INDEXED_OBJECT = 1,  // X.attractor(i).Z
    ZE_ATTRIBUTE_OF_OBJECT = 2,  // X(i).attractor or X.Y
    ZE_ATTRIBUTE_OF_CONTEXT = 3,  // a keyword, or any one name without a list
    ZE_ATTRIBUTE_WHOLE_OBJECT = 4,  // one name not in the list, first index 0
    ZE_ATTRIBUTE_NOT_ATTRACTOR = -1,  // an index on a name that is not "attractor"
    ZE_ATTRIBUTE_BAD_SHAPE = -2,  // X.Y.Z with Y unindexed, X.attractor, or another count of names
    ZE_ATTRIBUTE_ATTRACTOR_FIRST = -3,  // three names, the first "attractor"
    ZE_ATTRIBUTE_INDEXED_FIRST = -4,  // three names, the first with an index
    ZE_ATTRIBUTE_SECOND_INDEX = -5,  // one name not in the list, with a second index
};
int parseAttributeReference(const std::string& text, zesAttributeReference& out,
                            const std::vector<std::string>* keywords = nullptr);

// Word count (from the second character; with collapse, a run of separators counts once).
int countWordsStd(const std::string& text, char separator = ' ', bool collapse = true);
int toIntStd(const std::string& text);
bool toBoolStd(const std::string& text);

}  // namespace ZE
