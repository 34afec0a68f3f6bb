#pragma once
// Helpers shared by the tests: private temporary folders, running commands,
// small file utilities, environment variables set for a scope, and waiting for
// a condition with a deadline.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ZE {
namespace test {

// A fresh folder under the system's temporary folder, removed with its content.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::wstring wfile(const std::string& name) const;

private:
    std::string m_path;
};

struct CommandResult {
    int exitCode = -1;  // the process's exit status, or -1 when it did not exit normally
    std::string output; // standard output and error together
};

// Runs a shell command and collects its output.
CommandResult runCommand(const std::string& command);

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);

// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

// Checks the condition every few milliseconds until it holds (true) or the
// deadline has passed (false). Tests wait for what they need this way, never
// for a fixed time.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

// True when an X display is there to open windows on.
bool hasDisplay();

// A build with AddressSanitizer or ThreadSanitizer, where code runs several
// times slower: tests whose point is speed or accuracy over long runs leave
// those checks to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

// Skips the current test in a sanitizer build, saying why.
#define KELVRA_SKIP_UNDER_SANITIZERS(why)                                        \
    do {                                                                         \
        if (::ZE::test::kSanitizerBuild) {                                       \
            GTEST_SKIP() << why << "; the plain build checks it";                \
        }                                                                        \
    } while (0)

// Skips the current test when there is no display.
#define KELVRA_SKIP_WITHOUT_DISPLAY()                             \
    do {                                                          \
        if (!::ZE::test::hasDisplay()) {                          \
            GTEST_SKIP() << "needs an X display (DISPLAY unset)"; \
        }                                                         \
    } while (0)

// Sets (or with a null value removes) environment variables until the end of the
// scope, which puts back what each variable held before its first change.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const char* value) { set(name, value); }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const char* value);

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

}  // namespace test
}  // namespace ZE
