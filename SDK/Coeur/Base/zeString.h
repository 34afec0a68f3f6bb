#pragma once
// The string toolbox: formatting, narrow/wide/UTF-8 conversions, case, splitting,
// wildcards, and the textual forms used by configuration and scenario files.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define ZE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZE_PRINTF_FORMAT(fmt, args)
#endif

namespace ZE {

// Formatting. zeSprintf returns the characters written, ZE_FAILED when the text was cut.
int zeSprintf(char* buffer, size_t size, const char* format, ...) ZE_PRINTF_FORMAT(3, 4);
int zeVSprintf(char* buffer, size_t size, const char* format, va_list args);
int zeSprintfWide(wchar_t* buffer, size_t size, const wchar_t* format, ...);
int zeVSprintfWide(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
int formatString(std::string& out, const char* format, ...) ZE_PRINTF_FORMAT(2, 3);
int formatStringV(std::string& out, const char* format, va_list args);
int formatStringWide(std::wstring& out, const wchar_t* format, ...);
int formatStringWideV(std::wstring& out, const wchar_t* format, va_list args);
int printToFile(FILE* file, const char* format, ...) ZE_PRINTF_FORMAT(2, 3);

// Conversions. latin1ToWide takes each byte as the character of that number;
// wideToLatin1 turns a character above 255 into '?'.
std::wstring latin1ToWide(const std::string& text);
std::string wideToLatin1(const std::wstring& text);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. These
// log nothing, so the log itself can use them. decodeUtf8 is false, with out
// empty, for a text that is no UTF-8; encodeUtf8 writes U+FFFD for a character
// that is no Unicode scalar value and is false when it did.
bool decodeUtf8(const std::string& text, std::wstring& out);
bool encodeUtf8(const std::wstring& text, std::string& out);
// The same, logging a failure and returning empty then.
std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
// UTF-8 when the text is valid UTF-8, else Latin-1; logs nothing.
std::wstring utf8OrLatin1ToWide(const std::string& text);
// Reduces a text (UTF-8 when valid, else Latin-1) to ASCII: accented Latin letters
// become their base letter, every other non-ASCII character is dropped.
void sanitizeAnsiString(std::string& text);

// Case and structure (ASCII letters only).
void toLowerCase(std::string& text);
void toUpperCase(std::string& text);
void toLowerCaseWide(std::wstring& text);
void toUpperCaseWide(std::wstring& text);
void toBackslashes(std::wstring& text);
void toForwardSlashes(std::wstring& text);
void splitFirstToken(const std::string& source, std::string& head, std::string* tail, char separator,
                     bool skipRepeats);
void splitFirstTokenWide(const std::wstring& source, std::wstring& head, std::wstring* tail,
                         wchar_t separator, bool skipRepeats);
void splitString(std::vector<std::string>& out, const std::string& source, char separator);
// Reads one line (with its line end); null at end of file.
const char* readLine(std::string& out, FILE* file, size_t growthStep);

// Wildcards over the whole text: '?' one character, '*' any run (also an empty one).
bool matchWildcard(const std::string& text, const std::string& pattern);
bool matchWildcardNoCase(const std::string& text, const std::string& pattern);
bool matchWildcardWide(const std::wstring& text, const std::wstring& pattern);
bool matchWildcardNoCaseWide(const std::wstring& text, const std::wstring& pattern);

// Textual forms.
const char* boolToString(bool value);
int parseBool(const std::string& text, bool& out);
bool floatsToString(std::string& out, const float* values, int count);
bool doublesToString(std::string& out, const double* values, int count);
bool parseFloats(const std::string& text, float* out, int count);
bool parseDoubles(const std::string& text, double* out, int count);
std::string vector4dToString(double x, double y, double z, double w);
std::string vector4fToString(float x, float y, float z, float w);
// "{x, y, z, w}" (braces and spaces optional). When the text does not hold exactly
// four components, parseVector4d gives four zeros and parseVector4f leaves out unchanged.
void parseVector4d(const std::string& text, double out[4]);
void parseVector4f(const std::string& text, float out[4]);

// prefix, eight lower-case hexadecimal digits of one process-wide counter, suffix.
std::string makeUniqueName(const std::string& prefix, const std::string& suffix);

}  // namespace ZE
