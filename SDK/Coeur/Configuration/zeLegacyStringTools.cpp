/*
 * Reads and writes the texts of a line-oriented configuration format and wraps a few file
 * operations. Lines are cut by nextField, which moves a position from field to field; the
 * name/value splitters and the number parsers build on it, and the copyValue functions add the
 * copy through copyStringAlloc. Indexes in parentheses go from readIndex through parseNameIndexes
 * and getNameIndexes to namePart, which parseAttributeReference applies to each dotted name.
 * Results go to the caller's arguments, some functions change their input text in place, and no
 * state is kept here between calls.
 */
#include "Coeur/Configuration/zeLegacyStringTools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "Coeur/Base/zeString.h"
#include "Coeur/Configuration/zeLegacyString.h"
#include "Coeur/Error/zeErrorReporter.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

const char* const kSource = ".\\Base\\StringTools";
constexpr int kMaxIndex = 999;
constexpr size_t kLongText = 255;

// The add option keeps the permission bits already there instead of replacing them. Passing an
// error code turns a failure of the permissions call into a false result rather than an exception.
bool addPermissions(const std::wstring& path, std::filesystem::perms perms) {
    std::error_code error;
    std::filesystem::permissions(resolvePath(path), perms, std::filesystem::perm_options::add, error);
    return !error;
}

// A tab is not a blank here, so it stays inside a field unless blankControlCharacters ran first.
bool isBlank(char c) { return c == ' '; }

// One blank-separated field starting at position (quoted fields run to the next
// quote); false when there is none or its quote is not closed.
bool nextField(const std::string& line, size_t& position, std::string& field) {
    while (position < line.size() && isBlank(line[position])) ++position;
    if (position >= line.size()) return false;
    if (line[position] == '"') {
        // For "a b" in quotes followed by c, the closing quote is at 4, the field is the 3
        // characters from 1, and position moves to 5. An empty pair of quotes is a valid, empty
        // field. Without a closing quote, position stays on the opening one.
        const size_t close = line.find('"', position + 1);
        if (close == std::string::npos) return false;
        field = line.substr(position + 1, close - position - 1);
        position = close + 1;
        return true;
    }
    size_t end = position;
    while (end < line.size() && !isBlank(line[end])) ++end;
    // A quote inside an unquoted field is an ordinary character and does not protect the blanks
    // after it.
    field = line.substr(position, end - position);
    position = end;
    return true;
}

void reportBadIndex(const std::string& text) {
    reportError(ZE_LEGACY_WARNING_3, __LINE__, kSource, "Indexes should always be between 0 and %d : [%s]", kMaxIndex,
                text.c_str());
}

// Reads "%d" at text[at]; the index must lie in 0..999.
bool readIndex(const std::string& text, size_t at, int& index, const std::string& original) {
    // The scan stops at the first character that is not part of the number, so "7)" gives 7. A
    // number out of range has already been stored in index when this fails.
    if (std::sscanf(text.c_str() + at, "%d", &index) != 1 || index < 0 || index > kMaxIndex) {
        reportBadIndex(original);
        return false;
    }
    return true;
}

// The format must match Number and end in %n, which gives the characters consumed. The numbers go
// to a local array first, so out is untouched when the call fails.
template <typename Number>
bool parseNameAndNumbers(Number* out, const std::string& text, int n, const char* format) {
    // This bound also keeps the copy below within the ten values.
    if (n < 0 || n > 10) return false;
    size_t position = 0;
    std::string word;
    if (!nextField(text, position, word) || word.size() > kLongText) return false;
    Number values[10];
    int read = 0;
    const char* cursor = text.c_str() + position;
    while (read < 10) {
        int used = 0;
        // %n does not count in the result, so 1 means that a number was read. For "pos 1 2.5" the
        // word ends at 3, then " 1" uses 2 characters and " 2.5" uses 4.
        if (std::sscanf(cursor, format, &values[read], &used) != 1) break;
        cursor += used;
        ++read;
    }
    // The loop reads past n on purpose: "pos 1 2 3" with n = 2 reads 3 numbers and fails.
    if (read != n) return false;
    for (int i = 0; i < n; ++i) out[i] = values[i];
    return true;
}

// The name (up to the first '(') with the indexes it carries, -1 when absent.
struct NamePart {
    std::string name;
    int first = -1;
    int second = -1;
};

// Gives "ab", 1 and 2 for "ab(1,2)". When an index is refused, as in "ab(1000)", the name keeps
// its parentheses and both indexes are -1.
NamePart namePart(const std::string& text) {
    NamePart part;
    part.name = text;
    getNameIndexes(part.name, part.first, part.second);
    return part;
}

// Works on a copy because toUpperCase changes its argument; the comparison thus ignores case.
bool isAttractor(const std::string& name) {
    std::string upper = name;
    toUpperCase(upper);
    return upper == "ATTRACTOR";
}

void takeAttribute(const NamePart& part, zesAttributeReference& out) {
    out.attributeName = part.name;
    out.firstIndex = part.first;
    out.secondIndex = part.second;
}

}  // namespace

FILE* openFileIfNamed(const wchar_t* path, const wchar_t* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    FILE* file = nullptr;
    openFile(path, mode, &file);
    return file;
}

// The flag lets a caller pass a borrowed stream through the same exit path. The null test is
// needed because fclose does not accept a null stream.
void closeFileIfOwned(FILE* file, bool owned) {
    if (owned && file != nullptr) std::fclose(file);
}

bool makeFileWritable(const std::wstring& path) { return addPermissions(path, std::filesystem::perms::owner_write); }

bool makeFileReadWrite(const std::wstring& path) {
    return addPermissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The null test must come before strlen. A text of exactly 255 characters is not reported, and a
// longer one is still copied whole.
void copyStringAlloc(std::string& out, const char* text) {
    if (text == nullptr) {
        out.clear();
        return;
    }
    if (std::strlen(text) > kLongText)
        reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource, "Warning : copying a string with length > 255");
    out = text;
}

// Swapping with a temporary gives up the buffer, whereas clear() would normally keep the capacity.
void freeStringAlloc(std::string& text) { std::string().swap(text); }

void intToStringAlloc(std::string& out, int value) { copyStringAlloc(out, std::to_string(value).c_str()); }

// The cast to unsigned matters where char is signed: without it, bytes from 0x80 up would be
// negative and become blanks. Tabs and line ends turn into blanks first, so leading ones are
// removed too, while those at the end stay as blanks.
void blankControlCharacters(std::string& text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
}

// Compares with the last character kept, not the last one read, so any length of run leaves one c.
void collapseRepeatedChar(std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char x : text)
        if (x != c || out.empty() || out.back() != c) out += x;
    text.swap(out);
}

// The text is expected to start after the opening character. In "a(b)c)" the "(" at 1 raises the
// depth, the ")" at 3 lowers it again, and the ")" at 5 is the answer. An n beyond the text is cut
// to its length.
size_t findClosingChar(char open, char close, const std::string& text, size_t n) {
    int depth = 0;
    const size_t end = std::min(n, text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == close) {
            if (depth == 0) return i;
            --depth;
        } else if (text[i] == open) {
            ++depth;
        }
    }
    return std::string::npos;
}

// The order counts: "]a[" has no pair, while "[]" has one.
bool hasBracketPair(const std::string& text) {
    const size_t open = text.find('[');
    return open != std::string::npos && text.find(']', open + 1) != std::string::npos;
}

// An empty entry ends the list early. The word stays in upper case even when it is not found, and
// index is then left alone.
bool findKeyword(std::string& word, const std::vector<std::string>& list, int* index) {
    toUpperCase(word);
    for (size_t i = 0; i < list.size() && !list[i].empty(); ++i) {
        if (list[i] == word) {
            if (index) *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// The test is for the same blank that nextField splits on, so a quoted text without quotes of its
// own reads back as one field.
void quoteIfBlank(std::string& out, const std::string& text) {
    out = text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

void unescapeNewlines(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A doubled backslash has no meaning of its own: in backslash, backslash, n the first is
        // copied and the other two become a newline. A backslash at the end of the text is kept.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

// When the word is neither, out keeps its value, but text has still been put in upper case.
bool parseTrueFalse(uint8_t& out, std::string& text) {
    toUpperCase(text);
    if (text == "TRUE") out = 1;
    else if (text == "FALSE") out = 0;
    else return false;
    return true;
}

bool parseNameAndFloats(float* out, const std::string& text, int n) {
    return parseNameAndNumbers(out, text, n, "%f%n");
}

bool parseNameAndDoubles(double* out, const std::string& text, int n) {
    return parseNameAndNumbers(out, text, n, "%lf%n");
}

bool formatFloats(const float* values, std::string& out, int n) { return floatsToString(out, values, n); }

bool formatDoubles(const double* values, std::string& out, int n) { return doublesToString(out, values, n); }

// With n = 3, "pos = 1, 2,3" starts at the 1 and returns 3, since %f skips the blank after a
// comma. The comma must directly follow its number: "1 ,2" stops after one. Outputs past the
// returned count stay 0.
int parseCommaFloats(float* out, const std::string& text, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    const size_t digit = text.find_first_of("0123456789");
    if (digit == std::string::npos) return 0;
    const char* cursor = text.c_str() + digit;
    int read = 0;
    while (read < n) {
        int used = 0;
        if (std::sscanf(cursor, "%f%n", &out[read], &used) != 1) break;
        ++read;
        cursor += used;
        if (*cursor != ',') break;
        ++cursor;
    }
    return read;
}

bool parseSpacedFloats(float* out, const std::string& text, int n) { return parseFloats(text, out, n); }

bool parseSpacedDoubles(double* out, const std::string& text, int n) { return parseDoubles(text, out, n); }

bool parseNameIndex(std::string& text, int& index) {
    const size_t open = text.find('(');
    if (open == std::string::npos) return false;
    const std::string original = text;
    if (!readIndex(text, open + 1, index, original)) return false;
    // Everything from the parenthesis on goes, including any text after the closing one. On
    // failure the text is unchanged.
    text.erase(open);
    return true;
}

// On failure the text is unchanged, but first and second may hold what was read before the
// refusal; getNameIndexes hides this.
bool parseNameIndexes(std::string& text, int& first, int& second) {
    first = -1;
    second = -1;
    const size_t open = text.find('(');
    if (open == std::string::npos) return false;
    const std::string original = text;
    if (!readIndex(text, open + 1, first, original)) return false;
    const size_t close = text.find(')', open);
    const size_t comma = text.find(',', open);
    size_t next = std::string::npos;
    // A comma counts when it comes before the first ")". In "ab(1,2)" the comma is at 4, so the
    // second index starts at 5. In "ab(1)(2)" the ")" is at 4 and "(" follows, so it starts at 6.
    // For "ab(1)" next stays npos and second stays -1.
    if (comma != std::string::npos && (close == std::string::npos || comma < close)) next = comma + 1;
    else if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == '(') next = close + 2;
    if (next != std::string::npos && !readIndex(text, next, second, original)) return false;
    text.erase(open);
    return true;
}

int getNameIndex(std::string& text) {
    int index = -1;
    return parseNameIndex(text, index) ? index : -1;
}

// Both indexes are reset together, so a valid first index does not survive a refused second one:
// "ab(1,1000)" gives -1 and -1.
void getNameIndexes(std::string& text, int& first, int& second) {
    if (!parseNameIndexes(text, first, second)) {
        first = -1;
        second = -1;
    }
}

std::string formatDateTimeStamp(int year, int month, int day, int hour, int minute, int second) {
    std::string out;
    formatString(out, "%d_%02d_%02d_%02dh%02dmn%02d", year, month, day, hour, minute, second);
    return out;
}

void formatDateTimeStamp(std::string& out) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's structure instead of a shared one. Its years count from 1900
    // and its months from 0, hence the two additions below.
    std::tm local{};
    localtime_r(&now, &local);
    out = formatDateTimeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec);
}

double parseNumber(const std::string& text, bool& ok, std::string* error) {
    std::string collapsed = text;
    collapseRepeatedChar(collapsed, ' ');
    float number;
    char after;
    // The %c must find nothing: "12" converts one item and passes, while "12x" or "12 " converts
    // two and fails. An empty text converts none and fails as well.
    ok = std::sscanf(collapsed.c_str(), "%f%c", &number, &after) == 1;
    // The text is read again with atof because number is a float and would lose digits of the
    // double result.
    if (ok) return std::atof(collapsed.c_str());
    std::string message;
    formatString(message, "Value '%s' is not a number.", collapsed.c_str());
    if (error) *error = message.substr(0, 255);
    reportError(ZE_LEGACY_WARNING_3, __LINE__, kSource, "%s", message.c_str());
    return 0.0;
}

int parseInteger(const std::string& text, bool& ok, std::string* error) {
    std::string collapsed = text;
    collapseRepeatedChar(collapsed, ' ');
    int number;
    char after;
    // As in parseNumber, one converted item means nothing follows the number, so "12.5" fails at
    // the point. The comparison with atof refuses values beyond int: no int equals 3000000000.
    ok = std::sscanf(collapsed.c_str(), "%d%c", &number, &after) == 1 &&
         static_cast<double>(number) == std::atof(collapsed.c_str());
    if (ok) return number;
    std::string message;
    formatString(message, "Value '%s' is not an integer number.", collapsed.c_str());
    if (error) *error = message.substr(0, 255);
    reportError(ZE_LEGACY_WARNING_3, __LINE__, kSource, "%s", message.c_str());
    return 0;
}

// The line is put into a normal form on a copy, so indentation, repeated blanks and case do not
// matter. The names must already be in upper case.
bool isSectionHeader(const std::vector<std::string>* names, const std::string& line) {
    std::string text = line;
    blankControlCharacters(text);
    collapseRepeatedChar(text, ' ');
    collapseRepeatedChar(text, '#');
    toUpperCase(text);
    if (names == nullptr) return text.size() > 1 && text[0] == '[' && text.find(']') != std::string::npos;
    for (const std::string& name : *names) {
        // An empty name ends the list, as in findKeyword.
        if (name.empty()) return false;
        // Compares the name and its two brackets: "[scene] x" becomes "[SCENE] X", whose first 7
        // characters match SCENE. What follows the "]" is ignored.
        if (text.compare(0, name.size() + 2, "[" + name + "]") == 0) return true;
    }
    return false;
}

bool splitKeyValue(const std::string& line, size_t& start, size_t& length) {
    // A quote anywhere takes precedence over blanks. If the quotes are at 5 and 9, start is 6 and
    // length 3; quotes between the first and the last belong to the value. A single quote fails.
    const size_t first = line.find('"');
    if (first != std::string::npos) {
        const size_t last = line.rfind('"');
        if (last == first) return false;
        start = first + 1;
        length = last - first - 1;
        return true;
    }
    size_t position = 0;
    std::string word;
    if (!nextField(line, position, word)) return false;
    while (position < line.size() && isBlank(line[position])) ++position;
    if (position >= line.size()) return false;
    start = position;
    // Holds the end position first, then the length. In "name  12 x" the value starts at 6 and the
    // next blank is at 8, which gives 2.
    length = line.find(' ', position);
    length = (length == std::string::npos ? line.size() : length) - position;
    return true;
}

bool splitKeyValueExtra(const std::string& line, std::string& second, std::string& third) {
    size_t position = 0;
    std::string first;
    second.clear();
    third.clear();
    if (!nextField(line, position, first) || !nextField(line, position, second)) return false;
    // The search for a stray quote must begin after the second field, or the quotes around that
    // field would make a missing third one look malformed.
    const size_t rest = position;
    if (!nextField(line, position, third)) {
        third.clear();
        // A lone quote in the third field is malformed; an absent field is empty.
        return line.find('"', rest) == std::string::npos;
    }
    return true;
}

bool copyValueAlloc(std::string& out, const std::string& line) {
    size_t start = 0, length = 0;
    if (!splitKeyValue(line, start, length)) return false;
    // The offsets refer to line, so the value is cut out before anything such as unescaping can
    // change its length.
    copyStringAlloc(out, line.substr(start, length).c_str());
    return true;
}

bool copyValueUnescapedAlloc(std::string& out, const std::string& line) {
    if (!copyValueAlloc(out, line)) return false;
    unescapeNewlines(out);
    return true;
}

bool copyValueAndExtraAlloc(std::string& second, std::string& third, const std::string& line) {
    // Local strings receive the fields, so second and third keep their values when the line is
    // refused.
    std::string a, b;
    if (!splitKeyValueExtra(line, a, b)) return false;
    copyStringAlloc(second, a.c_str());
    copyStringAlloc(third, b.c_str());
    return true;
}

// Splits at the dots and decides by the number of names, then by which name is "attractor" and
// which carry indexes. The refusals return before out is filled, so out then holds its default
// values.
int parseAttributeReference(const std::string& text, zesAttributeReference& out,
                            const std::vector<std::string>* keywords) {
    out = zesAttributeReference();
    std::vector<std::string> names;
    splitString(names, text, '.');
    if (names.size() == 3) {
        const NamePart x = namePart(names[0]), y = namePart(names[1]), z = namePart(names[2]);
        // The order of these tests decides the code: "attractor(1).a.b" meets two refusals and
        // gives the one for the attractor. With "obj.attractor(2).pos(1,0)" all pass, giving
        // object obj with index 2 and attribute pos with indexes 1 and 0.
        if (isAttractor(x.name)) return ZE_ATTRIBUTE_ATTRACTOR_FIRST;
        if (x.first != -1) return ZE_ATTRIBUTE_INDEXED_FIRST;
        if (y.first == -1) return ZE_ATTRIBUTE_BAD_SHAPE;
        if (!isAttractor(y.name)) return ZE_ATTRIBUTE_NOT_ATTRACTOR;
        out.objectName = x.name;
        out.objectIndex = y.first;
        takeAttribute(z, out);
        return ZE_ATTRIBUTE_OF_INDEXED_OBJECT;
    }
    if (names.size() == 2) {
        const NamePart x = namePart(names[0]), y = namePart(names[1]);
        if (x.first != -1) {
            if (!isAttractor(y.name)) return ZE_ATTRIBUTE_NOT_ATTRACTOR;
            // The object is identified by its index here, and ":" is stored in place of its name.
            // "x(3).attractor(1,2)" gives object index 3 and attribute indexes 1 and 2.
            out.objectName = ":";
            out.objectIndex = x.first;
            takeAttribute(y, out);
            return ZE_ATTRIBUTE_OF_OBJECT;
        }
        // "attractor" needs exactly one index here: "obj.attractor(2)" passes, while
        // "obj.attractor" and "obj.attractor(1,2)" are refused. Other names pass with or without
        // indexes.
        if (!isAttractor(y.name) || (y.first != -1 && y.second == -1)) {
            out.objectName = x.name;
            takeAttribute(y, out);
            return ZE_ATTRIBUTE_OF_OBJECT;
        }
        return ZE_ATTRIBUTE_BAD_SHAPE;
    }
    if (names.size() == 1) {
        const NamePart part = namePart(names[0]);
        // findKeyword changes its argument to upper case; the copy lets the attribute or object
        // name keep its spelling.
        std::string word = part.name;
        if (keywords == nullptr || findKeyword(word, *keywords)) {
            out.objectName = ":";
            takeAttribute(part, out);
            return ZE_ATTRIBUTE_OF_CONTEXT;
        }
        if (part.second != -1) return ZE_ATTRIBUTE_SECOND_INDEX;
        out.objectName = part.name;
        out.firstIndex = 0;
        return ZE_ATTRIBUTE_WHOLE_OBJECT;
    }
    return ZE_ATTRIBUTE_BAD_SHAPE;
}

// Counts the separators that end a word, then the last word if no separator closes the text. "a
// b" gives 2 with collapse and 3 without. Starting at the second character keeps a single leading
// separator from counting as a word.
int countWordsStd(const std::string& text, char separator, bool collapse) {
    if (text.empty()) return 0;
    int count = 0;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] == separator && !(collapse && text[i - 1] == separator)) ++count;
    if (text.back() != separator) ++count;
    return count;
}

int toIntStd(const std::string& text) { return zecString(text).toInt(); }

bool toBoolStd(const std::string& text) { return zecString(text).toBool(); }

}  // namespace ZE
