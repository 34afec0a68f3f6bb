#pragma once
// Dynamically loaded libraries (dlopen). A library is named as on the system the
// scenarios come from, "name.dll"; here that is the file "libname.so".

#include <initializer_list>
#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

// Why a call failed: an errno-like number and the loader's own text.
struct zesLibraryError {
    int code = 0;
    std::string text;
};

// "name.dll" (any letter case of the extension) or "name" -> "libname.so".
std::string sharedLibraryFileName(const std::string& name);

// Loads the library: the file beside the program first (programFolder ends with
// '/'), else through the system's search path. Null on failure, with the reason.
void* openLibrary(const std::string& name, const std::string& programFolder, zesLibraryError& error);

// Loads the library file at exactly that path; null on failure, with the reason.
void* openLibraryFile(const std::string& path, zesLibraryError& error);

// The address of an exported symbol, or null with the reason.
void* findLibrarySymbol(void* library, const char* symbol, zesLibraryError& error);

// Releases the library; false with the reason when the loader refused.
bool closeLibrary(void* library, zesLibraryError& error);

// A module shipped beside the program, as loaded by openProgramModule.
struct zesProgramModule {
    std::string path;  // the file tried; empty when the program's folder is unknown
    void* library = nullptr;
    std::vector<void*> symbols;  // the addresses, in the order asked
    zesLibraryError error;  // why it failed
};

// Loads the file fileName from folder (ending with '/'; empty: the running
// program's folder) with every symbol it must export. False when the folder,
// the file or a symbol is missing; the library is then released again.
bool openProgramModule(const std::string& folder, const char* fileName, std::initializer_list<const char*> symbols,
                       zesProgramModule& module);

}  // namespace zePlatform
}  // namespace ZE
