#pragma once
// The fields of a tracker command's argument text, cut at semicolons one after
// the other and read by kind. A field that is empty or holds no value of its
// kind is a logged error and the reader answers false: the handler then does
// nothing. Characters after a number are ignored ("12abc" reads 12).

#include <cstdint>
#include <string>

namespace ZE {

class TrackingApp;
class zecDOZApplication;

// True when the lower-cased text holds "true" (out true) or else "false" (out
// false); otherwise out stays and the result is false. With strict the text
// must be exactly the word.
bool parseCommandBool(const std::string& text, bool& out, bool strict);
// A number at the start of the text (blanks skipped, optional sign); false, out
// untouched, without one. With strict nothing may follow it.
bool parseCommandInt(const std::string& text, int32_t& out, bool strict);
bool parseCommandReal(const std::string& text, double& out, bool strict);

class zecCommandFields {
public:
    zecCommandFields(const char* command, std::string arguments) : m_command(command), m_rest(std::move(arguments)) {}

    bool Int(int32_t& out);
    bool Real(double& out);
    // "true" or "false" anywhere in the field, any case.
    bool Bool(bool& out);
    // Exactly "true" or "false" after trimming blanks.
    bool StrictBool(bool& out);
    // The field as it stands (empty when missing).
    std::string Text();
    const char* Command() const { return m_command; }

private:
    std::string next();
    bool refuse(const std::string& field, const char* kind);
    // The next field through the parser into out; refused when it reads nothing.
    template <class T, class Parse>
    bool read(T& out, Parse parse, const char* kind);

    const char* m_command;
    std::string m_rest;
    int m_index = 0;
};

// The application that runs a command handler.
TrackingApp& commandApp(zecDOZApplication* application);

}  // namespace ZE
