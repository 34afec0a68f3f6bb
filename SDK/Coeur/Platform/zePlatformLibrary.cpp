/*
 * Wraps the dlopen family and turns loader failures into a code and a text. The loader keeps one
 * pending message, so each wrapper clears it before its call and reads it only after a failure.
 * openProgramModule builds on the other functions: it settles the folder, loads the exact file,
 * looks up the symbols in order and releases the library if one is absent.
 */
#include "Coeur/Platform/zePlatformLibrary.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

#include "Coeur/Platform/zePlatformFolders.h"

namespace ZE {
namespace zePlatform {

namespace {

bool endsWithDll(const std::string& name) {
    if (name.size() < 4) return false;
    static const char kExtension[] = ".dll";
    for (size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

// The loader's last message, or the text of the errno-like code when it has none.
void setLoaderError(zesLibraryError& error, int fallbackCode) {
    // Reading the message also clears it, so it is fetched once and kept.
    const char* text = dlerror();
    error.code = fallbackCode;
    error.text = text ? text : "";
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string sharedLibraryFileName(const std::string& name) {
    std::string base = endsWithDll(name) ? name.substr(0, name.size() - 4) : name;
    return "lib" + base + ".so";
}

void* openLibrary(const std::string& name, const std::string& programFolder, zesLibraryError& error) {
    const std::string fileName = sharedLibraryFileName(name);
    const std::string beside = programFolder + fileName;
    // A file beside the program is the one meant, even when it fails to load.
    const std::string& target = !programFolder.empty() && isRegularFile(beside) ? beside : fileName;
    dlerror();
    // Zeroed so that a nonzero value afterwards stems from this load; if it stays 0, ENOENT is
    // reported.
    errno = 0;
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) setLoaderError(error, errno != 0 ? errno : ENOENT);
    return library;
}

void* openLibraryFile(const std::string& path, zesLibraryError& error) {
    dlerror();
    errno = 0;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) setLoaderError(error, errno != 0 ? errno : ENOENT);
    return library;
}

void* findLibrarySymbol(void* library, const char* symbol, zesLibraryError& error) {
    dlerror();
    void* address = dlsym(library, symbol);
    if (!address) setLoaderError(error, ENOENT);
    return address;
}

bool closeLibrary(void* library, zesLibraryError& error) {
    dlerror();
    if (dlclose(library) == 0) return true;
    setLoaderError(error, EINVAL);
    return false;
}

bool openProgramModule(const std::string& folder, const char* fileName, std::initializer_list<const char*> symbols,
                       zesProgramModule& module) {
    std::string moduleFolder = folder;
    if (moduleFolder.empty()) {
        std::string program;
        if (programPath(program) != 0) return false;
        // The + 1 keeps the slash: "/opt/game/run" gives "/opt/game/".
        moduleFolder = program.substr(0, program.rfind('/') + 1);
    }
    // Set before loading, so that the caller can name the file even when it fails.
    module.path = moduleFolder + fileName;
    module.library = openLibraryFile(module.path, module.error);
    if (module.library == nullptr) return false;
    module.symbols.clear();
    for (const char* symbol : symbols) {
        void* address = findLibrarySymbol(module.library, symbol, module.error);
        if (address == nullptr) {
            // A separate error object, so that a failing close cannot replace the reason the
            // symbol lookup gave.
            zesLibraryError closeError;
            closeLibrary(module.library, closeError);
            module.library = nullptr;
            module.symbols.clear();
            return false;
        }
        module.symbols.push_back(address);
    }
    return true;
}

}  // namespace zePlatform
}  // namespace ZE
