/*
 * Wraps POSIX process, file and environment calls in small helpers for tests. Two of the types
 * undo their work in their destructors: one removes its folder, the other puts environment
 * variables back. Commands run through a shell, so text placed in them goes through shellQuote
 * first.
 */
#include "support/zeTestSupport.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "Coeur/Base/zeString.h"

namespace ZE {
namespace test {

ScopedTempDir::ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the buffer must
    // be writable and holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvra-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

ScopedTempDir::~ScopedTempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::wstring ScopedTempDir::wfile(const std::string& name) const { return utf8ToWide(file(name)); }

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
    int status = pclose(pipe);
    // A shell ended by a signal leaves exitCode at -1, as does a failed popen.
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it runs at least once even with a zero
    // deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote can't be escaped inside single quotes, so close, add an escaped one and
        // reopen: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

void ScopedEnv::set(const std::string& name, const char* value) {
    bool known = false;
    // Only the first change of a name is saved; a later one would record a value set here.
    for (const Saved& saved : m_saved) known = known || saved.name == name;
    if (!known) {
        const char* old = std::getenv(name.c_str());
        // The flag tells an unset variable from one set to an empty string.
        m_saved.push_back({name, old != nullptr, old ? old : ""});
    }
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
        if (saved->had) setenv(saved->name.c_str(), saved->value.c_str(), 1);
        else unsetenv(saved->name.c_str());
    }
}

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

}  // namespace test
}  // namespace ZE
