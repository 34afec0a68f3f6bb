/*
 * Formats, converts, splits, matches and parses text, with templates shared by the narrow and wide
 * versions of several functions. Formatting has two layers: zeVSprintf and zeVSprintfWide fill a
 * fixed buffer, and a negative return from them makes formatGrowing try again with a larger one.
 * Conversions run between UTF-8, Latin-1 and UTF-32 wide characters; decodeUtf8 and encodeUtf8
 * only report bad input, while utf8ToWide and wideToUtf8 log it and return an empty string. The
 * only state kept between calls is the counter in makeUniqueName.
 */
#include "Coeur/Base/zeString.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"

namespace ZE {

namespace {

const char kFormatFailed[] = "zeSprintf failed ...";
const wchar_t kFormatFailedWide[] = L"zeSprintf failed ...";

// After a formatting error: the failure text, or an empty buffer when even that fails.
int writeFormatFailure(char* buffer, size_t size) {
    int written = buffer && size > 0 ? std::snprintf(buffer, size, "%s", kFormatFailed) : -1;
    // snprintf returns the full length even when it cuts: with a size of 10 it gives 20, so the
    // buffer is emptied rather than left with half a message.
    if (written >= 0 && static_cast<size_t>(written) < size) return written;
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}

int writeFormatFailure(wchar_t* buffer, size_t size) {
    int written = buffer && size > 0 ? std::swprintf(buffer, size, L"%ls", kFormatFailedWide) : -1;
    // No comparison with size here, since swprintf returns a negative value when the text does not
    // fit.
    if (written >= 0) return written;
    if (buffer && size > 0) buffer[0] = L'\0';
    return 0;
}

// This overload and the wide one let formatGrowing pick the right function from its character
// type.
int formatInto(char* buffer, size_t size, const char* format, va_list args) {
    return zeVSprintf(buffer, size, format, args);
}

int formatInto(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    return zeVSprintfWide(buffer, size, format, args);
}

// Formats on the stack first, then into heap buffers of twice the previous size
// until the text fits.
template <typename Char>
int formatGrowing(std::basic_string<Char>& out, const Char* format, va_list args) {
    Char stackBuffer[2048];
    Char* buffer = stackBuffer;
    // Counted in characters, not bytes: 2048 for either type.
    size_t size = sizeof stackBuffer / sizeof(Char);
    std::unique_ptr<Char[]> heapBuffer;
    for (;;) {
        va_list attempt;
        // Formatting uses up a va_list, so each attempt needs its own copy of args.
        va_copy(attempt, args);
        int count = formatInto(buffer, size, format, attempt);
        va_end(attempt);
        // A formatting error normally ends the loop as well, because the failure text is then in
        // the buffer and its length is returned.
        if (count >= 0) {
            // Copies up to the first null character, so a null written by "%c" makes the string
            // shorter than the returned count.
            out.assign(buffer);
            return count;
        }
        // A narrow text of 5000 characters fails at 2048 and 4096 and fits at 8192.
        size *= 2;
        heapBuffer.reset(new Char[size]);
        buffer = heapBuffer.get();
    }
}

// A negative wchar_t becomes a very large code here and so fails the range tests that follow.
uint32_t codeOf(wchar_t c) { return static_cast<uint32_t>(c); }

// Splits the code into 6-bit groups below a lead byte that tells the length: U+00E9 gives C3 A9
// and U+20AC gives E2 82 AC. Surrogates are not checked here; encodeUtf8 replaces them before
// calling.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Surrogates, D800 to DFFF, are not characters by themselves and have no valid UTF-8 form.
bool isUnicodeScalar(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// Base letters of U+00C0..U+017F whose canonical decomposition is an ASCII letter
// followed by combining marks; '.' where there is none (Æ, Ø, ß, Ł, ...).
const char kLatinBaseLetters[] =
    "AAAAAA.CEEEEIIII.NOOOOO..UUUUY.."
    "aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "AaAaAaCcCcCcCcDd..EeEeEeEeEeGgGg"
    "GgGgHh..IiIiIiIiI...JjKk.LlLlLl."
    "...NnNnNn...OoOoOo..RrRrRrSsSsSs"
    "SsTtTt..UuUuUuUuUuUuWwYyYZzZzZz.";

// The four case helpers change ASCII letters only and ignore the locale, so the bytes of
// multi-byte UTF-8 characters pass through unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
wchar_t asciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

template <typename String>
void lowerInPlace(String& text) {
    for (auto& c : text) c = asciiLower(c);
}

template <typename String>
void upperInPlace(String& text) {
    for (auto& c : text) c = asciiUpper(c);
}

template <typename String, typename Char>
void splitFirst(const String& source, String& head, String* tail, Char separator, bool skipRepeats) {
    // "a,b,c" gives "a" and "b,c". For ",,a,,b" skipRepeats gives "a" and "b"; without it the head
    // is empty and the tail is ",a,,b".
    size_t start = 0;
    if (skipRepeats) {
        start = source.find_first_not_of(separator);
        if (start == String::npos) {
            head.clear();
            return;
        }
    }
    String rest = source.substr(start);  // a copy: source may be head or tail
    size_t at = rest.find(separator);
    if (at == String::npos) {
        if (tail) tail->clear();
        head = std::move(rest);
        return;
    }
    if (tail) {
        String after = rest.substr(at + 1);
        // When only separators follow, the search returns npos and min turns that into the whole
        // length, leaving an empty tail.
        if (skipRepeats) after.erase(0, std::min(after.find_first_not_of(separator), after.size()));
        *tail = std::move(after);
    }
    rest.resize(at);
    head = std::move(rest);
}

// Greedy match that backs up to the last '*' and lets it take one more character.
template <typename String>
bool wildcardMatch(const String& text, const String& pattern) {
    // For "abcbd" against "a*bd", the star first takes nothing and "b" matches, but "c" is not
    // "d". The star then takes "b" and next "c", after which "bd" matches to the end.
    size_t t = 0, p = 0;
    size_t star = String::npos, starText = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so that a '*' in the text cannot use up the
        // pattern's '*' as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != String::npos) {
            // Remembering the last star is enough: whatever an earlier one could take in addition,
            // the last one can take as well.
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, and only stars may remain in the pattern, since they can match
    // nothing. An empty pattern therefore matches only an empty text.
    return p == pattern.size();
}

template <typename Number>
bool numbersToString(std::string& out, const Number* values, int count, const char* format) {
    out.clear();
    for (int i = 0; i < count; ++i) {
        char buffer[256];
        int length = zeSprintf(buffer, sizeof buffer, format, values[i]);
        // A number that does not fit gives ZE_FAILED and ends here too: 1e300 in "%f" needs over
        // 300 characters. The numbers before it stay in out.
        if (length < 2) return false;
        out.append(buffer, static_cast<size_t>(length));
        if (i + 1 < count) out += ' ';
    }
    return true;
}

// The unnamed pointer only selects the overload, because C++ cannot choose one by return type.
float parseNumber(const char* text, char** end, float*) { return std::strtof(text, end); }
double parseNumber(const char* text, char** end, double*) { return std::strtod(text, end); }

template <typename Number>
bool parseNumbers(const std::string& text, Number* out, int count) {
    const char* position = text.c_str();
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        Number value = parseNumber(position, &end, static_cast<Number*>(nullptr));
        // No number could be read at this place; values already stored in out remain.
        if (end == position) return false;
        out[i] = value;
        // Whatever follows the last wanted number is not looked at.
        if (i + 1 == count) break;
        // Characters between a number and the next space are skipped: with a count of 2, "1x 3"
        // gives 1 and 3.
        position = std::strchr(end, ' ');
        if (!position) return false;
        ++position;
    }
    return true;
}

// The pieces of "{x, y, z, w}" when there are exactly four.
bool vectorPieces(const std::string& text, std::vector<std::string>& pieces) {
    std::string cleaned;
    for (char c : text) {
        if (c != '{' && c != ' ' && c != '}') cleaned += c;
    }
    // splitString drops empty pieces except at the end, so "1,,2,3,4" still counts as four, and so
    // does "1,2,3," with an empty last piece.
    splitString(pieces, cleaned, ',');
    return pieces.size() == 4;
}

}  // namespace

// ---- formatting ----

int zeSprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = zeVSprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int zeVSprintf(char* buffer, size_t size, const char* format, va_list args) {
    int length = std::vsnprintf(buffer, size, format, args);
    if (length < 0) return writeFormatFailure(buffer, size);
    // The length excludes the terminating null, so a buffer of 8 holds 7 characters and a length
    // of 8 is already a cut.
    if (static_cast<size_t>(length) >= size) return ZE_FAILED;  // cut to size - 1 characters
    return length;
}

int zeSprintfWide(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = zeVSprintfWide(buffer, size, format, args);
    va_end(args);
    return result;
}

int zeVSprintfWide(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    // vswprintf answers -1 both for a cut and for an error; only an error sets errno.
    int savedErrno = errno;
    // Library calls do not reset errno on success, so an old value would pass for an error of this
    // call. The caller's value is put back afterwards.
    errno = 0;
    int length = std::vswprintf(buffer, size, format, args);
    int error = errno;
    errno = savedErrno;
    if (length >= 0) return length;
    if (error != 0) return writeFormatFailure(buffer, size);
    if (buffer && size > 0) buffer[size - 1] = L'\0';  // glibc leaves a cut text unterminated
    return ZE_FAILED;
}

int formatString(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = formatStringV(out, format, args);
    va_end(args);
    return result;
}

int formatStringV(std::string& out, const char* format, va_list args) { return formatGrowing(out, format, args); }

int formatStringWide(std::wstring& out, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = formatStringWideV(out, format, args);
    va_end(args);
    return result;
}

int formatStringWideV(std::wstring& out, const wchar_t* format, va_list args) {
    return formatGrowing(out, format, args);
}

int printToFile(FILE* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = std::vfprintf(file, format, args);
    va_end(args);
    return result;
}

// ---- conversions ----

std::wstring latin1ToWide(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char keeps byte E9 at U+00E9; where char is signed, a direct cast
    // would give a negative value.
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string wideToLatin1(const std::wstring& text) {
    std::string narrow;
    narrow.reserve(text.size());
    // A character outside Latin-1 becomes one '?', so the length stays the same.
    for (wchar_t c : text) narrow += codeOf(c) <= 0xFF ? static_cast<char>(codeOf(c)) : '?';
    return narrow;
}

bool decodeUtf8(const std::string& text, std::wstring& out) {
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters hold UTF-32");
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t code;
        // The smallest code that needs this many bytes. It rejects overlong forms: C0 80 would
        // decode to 0, which is below 0x80.
        uint32_t minimum;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // The lead byte gives the top bits: C3 leaves 3, and A9 then adds six bits, making (3
            // << 6) | 0x29 = 0xE9.
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            out.clear();
            return false;
        }
        // The remaining length is checked before the continuation bytes are read, so a sequence
        // cut off by the end of the text is rejected.
        bool valid = text.size() - i >= length;
        for (size_t k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code < minimum || !isUnicodeScalar(code)) {
            out.clear();
            return false;
        }
        out += static_cast<wchar_t>(code);
        i += length;
    }
    return true;
}

bool encodeUtf8(const std::wstring& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    // A bad character does not stop the loop, so out holds a complete, printable text even when
    // the result is false.
    bool valid = true;
    for (wchar_t c : text) {
        uint32_t code = codeOf(c);
        if (!isUnicodeScalar(code)) {
            valid = false;
            code = 0xFFFD;
        }
        appendUtf8(out, code);
    }
    return valid;
}

std::string wideToUtf8(const std::wstring& text) {
    std::string utf8;
    if (encodeUtf8(text, utf8)) return utf8;
    // The log line shows U+FFFD in place of what cannot be encoded.
    ZE_LOG_ERROR("%s: %s", poolText("ERR_FAILEDCONVERTUTF8"), utf8.c_str());
    // Callers cannot tell this from the conversion of an empty text; encodeUtf8 reports the
    // difference.
    return std::string();
}

std::wstring utf8ToWide(const std::string& text) {
    std::wstring wide;
    if (decodeUtf8(text, wide)) return wide;
    ZE_LOG_ERROR("%s: %s", poolText("ERR_FAILEDCONVERTWIDEFROMUTF8"), text.c_str());
    return std::wstring();
}

std::wstring utf8OrLatin1ToWide(const std::string& text) {
    std::wstring wide;
    // One invalid sequence makes the whole text Latin-1. A lone byte E9 announces three bytes,
    // fails to decode and becomes U+00E9.
    return decodeUtf8(text, wide) ? wide : latin1ToWide(text);
}

void sanitizeAnsiString(std::string& text) {
    // Decoding first makes an accented letter one code, whichever encoding it came in. "Löwe ß"
    // becomes "Lowe ", as codes without a base letter are dropped.
    const std::wstring codes = utf8OrLatin1ToWide(text);
    std::string ascii;
    ascii.reserve(codes.size());
    for (wchar_t c : codes) {
        uint32_t code = codeOf(c);
        if (code < 0x80) {
            ascii += static_cast<char>(code);
        } else if (code >= 0xC0 && code < 0x180 && kLatinBaseLetters[code - 0xC0] != '.') {
            ascii += kLatinBaseLetters[code - 0xC0];
        }
    }
    text = std::move(ascii);
}

// ---- case and structure ----

void toLowerCase(std::string& text) { lowerInPlace(text); }
void toUpperCase(std::string& text) { upperInPlace(text); }
void toLowerCaseWide(std::wstring& text) { lowerInPlace(text); }
void toUpperCaseWide(std::wstring& text) { upperInPlace(text); }

void toBackslashes(std::wstring& text) { std::replace(text.begin(), text.end(), L'/', L'\\'); }
void toForwardSlashes(std::wstring& text) { std::replace(text.begin(), text.end(), L'\\', L'/'); }

void splitFirstToken(const std::string& source, std::string& head, std::string* tail, char separator,
                     bool skipRepeats) {
    splitFirst(source, head, tail, separator, skipRepeats);
}

void splitFirstTokenWide(const std::wstring& source, std::wstring& head, std::wstring* tail, wchar_t separator,
                         bool skipRepeats) {
    splitFirst(source, head, tail, separator, skipRepeats);
}

void splitString(std::vector<std::string>& out, const std::string& source, char separator) {
    // Cleared before source is read, so source must not be an element of out.
    out.clear();
    size_t start = 0;
    for (size_t at = source.find(separator); at != std::string::npos; at = source.find(separator, start)) {
        // Empty pieces are dropped here, but the rest after the last separator is added even when
        // empty: ",a,,b," gives "a", "b" and "", and an empty source gives one empty piece.
        if (at > start) out.push_back(source.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(source.substr(start));
}

const char* readLine(std::string& out, FILE* file, size_t growthStep) {
    out.clear();
    out.reserve(growthStep);
    // An int, because EOF must stay distinct from the byte FF.
    int c;
    while ((c = std::getc(file)) != EOF) {
        out += static_cast<char>(c);
        if (c == '\n') break;
    }
    // The newline stays in the line, so an empty line is not null; null means that the file ended
    // before a character was read. The pointer holds until out changes.
    return out.empty() ? nullptr : out.c_str();
}

// ---- wildcards ----

bool matchWildcard(const std::string& text, const std::string& pattern) { return wildcardMatch(text, pattern); }

bool matchWildcardNoCase(const std::string& text, const std::string& pattern) {
    // Lowers copies of both sides, ASCII letters only, so "É" and "é" still differ.
    std::string lowerText = text, lowerPattern = pattern;
    lowerInPlace(lowerText);
    lowerInPlace(lowerPattern);
    return wildcardMatch(lowerText, lowerPattern);
}

bool matchWildcardWide(const std::wstring& text, const std::wstring& pattern) {
    return wildcardMatch(text, pattern);
}

bool matchWildcardNoCaseWide(const std::wstring& text, const std::wstring& pattern) {
    std::wstring lowerText = text, lowerPattern = pattern;
    lowerInPlace(lowerText);
    lowerInPlace(lowerPattern);
    return wildcardMatch(lowerText, lowerPattern);
}

// ---- textual forms ----

const char* boolToString(bool value) { return value ? "true" : "false"; }

int parseBool(const std::string& text, bool& out) {
    size_t first = text.find_first_not_of(' ');
    std::string trimmed;
    // Trims spaces only, not tabs. The comparison is exact, so " true " is accepted and "True"
    // fails, leaving out unchanged.
    if (first != std::string::npos) trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (trimmed == "true") {
        out = true;
        return 0;
    }
    if (trimmed == "false") {
        out = false;
        return 0;
    }
    return ZE_FAILED;
}

bool floatsToString(std::string& out, const float* values, int count) {
    return numbersToString(out, values, count, "%f");
}

bool doublesToString(std::string& out, const double* values, int count) {
    // In printf "%lf" means the same as "%f".
    return numbersToString(out, values, count, "%lf");
}

bool parseFloats(const std::string& text, float* out, int count) { return parseNumbers(text, out, count); }
bool parseDoubles(const std::string& text, double* out, int count) { return parseNumbers(text, out, count); }

std::string vector4dToString(double x, double y, double z, double w) {
    std::string text;
    formatString(text, "{%f, %f, %f, %f}", x, y, z, w);
    return text;
}

std::string vector4fToString(float x, float y, float z, float w) {
    return vector4dToString(x, y, z, w);
}

void parseVector4d(const std::string& text, double out[4]) {
    std::vector<std::string> pieces;
    bool four = vectorPieces(text, pieces);
    // All four values are written in either case: zeros when there are not exactly four pieces,
    // and 0 for a piece that does not start with a number.
    for (int i = 0; i < 4; ++i) out[i] = four ? std::atof(pieces[i].c_str()) : 0.0;
}

void parseVector4f(const std::string& text, float out[4]) {
    std::vector<std::string> pieces;
    // Unlike parseVector4d, this leaves out untouched on a wrong number of pieces, so values set
    // beforehand serve as defaults.
    if (!vectorPieces(text, pieces)) return;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(std::atof(pieces[i].c_str()));
}

std::string makeUniqueName(const std::string& prefix, const std::string& suffix) {
    static std::atomic<uint32_t> counter{0};
    // Eight hexadecimal digits and the terminating null.
    char digits[9];
    // fetch_add returns the value before the addition, so names start at 00000000 and concurrent
    // calls get different numbers. They are unique within this process only, until the counter
    // wraps after 2^32 calls.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(counter.fetch_add(1)));
    return prefix + digits + suffix;
}

}  // namespace ZE
