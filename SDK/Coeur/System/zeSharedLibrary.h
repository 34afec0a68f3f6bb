#pragma once
// The holder of one dynamically loaded library and the lookup of its entry point.

#include <string>

namespace ZE {

// The error-watcher library and its entry point.
extern const wchar_t* const kErrorWatcherLibrary;  // "duRorazUziviru.dll"
extern const char* const kErrorWatcherFunction;    // "zeSetError"

class zecSharedLibrary {
public:
    // The library to load and the entry point to look up; the core's one use is
    // the error watcher.
    explicit zecSharedLibrary(std::wstring libraryName = kErrorWatcherLibrary,
                              std::string functionName = kErrorWatcherFunction);
    ~zecSharedLibrary();
    zecSharedLibrary(const zecSharedLibrary&) = delete;
    zecSharedLibrary& operator=(const zecSharedLibrary&) = delete;

    // Unloads a library already held, then loads the library: beside the program
    // first, then through the system's search path. 0, or ZE_SYSCALL_FAILED after logging the
    // system-call failure "dlopen".
    int load();
    // Frees a held library; a refusal is logged as "dlclose" and the handle
    // is forgotten all the same.
    void unload();
    // The entry point's address, or null (logged).
    void* getFunction() const;

    bool isLoaded() const { return m_module != nullptr; }

private:
    std::wstring m_libraryName;
    std::string m_functionName;
    void* m_module = nullptr;
};

}  // namespace ZE
