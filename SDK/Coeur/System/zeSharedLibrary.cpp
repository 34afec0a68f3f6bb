/*
 * Holds one dynamic library handle and looks up one named function in it. Loading drops the old
 * handle, asks the platform for the library with the program's folder as a hint, and keeps the new
 * handle until unload or destruction. Failures pass through one helper that logs the loader's text
 * and yields the common error code.
 */
#include "Coeur/System/zeSharedLibrary.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

const wchar_t* const kErrorWatcherLibrary = L"duRorazUziviru.dll";
const char* const kErrorWatcherFunction = "zeSetError";

namespace {

// The system-call failure line, with the loader's own text (it names the file
// or the symbol) in place of the generic text of the error number.
int logLoaderFailure(const char* call, const zePlatform::zesLibraryError& error, int line) {
    if (isLogEnabled(ZE_LOG_ERROR)) {
        // The error number's text is used only when the loader gave none.
        const std::string text = error.text.empty() ? getSystemErrorText(error.code) : error.text;
        logRecord(g_logSink, 0, ZE_LOG_ERROR, line, __FILE__, "system call failed: %s [%d:%s]", call, error.code,
                  text.c_str());
    }
    return ZE_SYSCALL_FAILED;
}

}  // namespace

zecSharedLibrary::zecSharedLibrary(std::wstring libraryName, std::string functionName)
    : m_libraryName(std::move(libraryName)), m_functionName(std::move(functionName)) {}

zecSharedLibrary::~zecSharedLibrary() { unload(); }

int zecSharedLibrary::load() {
    // The old library goes first, so a failed load leaves nothing held.
    unload();
    std::wstring programFolder;
    // An unknown program folder does not stop the load; an empty one is passed on.
    if (getProgramFolder(programFolder) != 0) programFolder.clear();
    zePlatform::zesLibraryError error;
    m_module = zePlatform::openLibrary(wideToUtf8(m_libraryName), wideToUtf8(programFolder), error);
    if (!m_module) return logLoaderFailure("dlopen", error, __LINE__);
    return 0;
}

void zecSharedLibrary::unload() {
    if (!m_module) return;
    zePlatform::zesLibraryError error;
    if (!zePlatform::closeLibrary(m_module, error)) logLoaderFailure("dlclose", error, __LINE__);
    m_module = nullptr;
}

// The address is valid only while the library stays loaded, so it must not be used after unload,
// another load or destruction.
void* zecSharedLibrary::getFunction() const {
    if (!m_module) {
        if (isLogEnabled(ZE_LOG_WARNING))
            logRecord(g_logSink, 0, ZE_LOG_WARNING, __LINE__, __FILE__, "%s : %s",
                      poolText("WARN_SHAREDLIBRARYLOADFAILED"), m_functionName.c_str());
        return nullptr;
    }
    zePlatform::zesLibraryError error;
    void* address = zePlatform::findLibrarySymbol(m_module, m_functionName.c_str(), error);
    if (!address) {
        if (isLogEnabled(ZE_LOG_WARNING))
            logRecord(g_logSink, 0, ZE_LOG_WARNING, __LINE__, __FILE__, "%s : %s",
                      poolText("WARN_SHAREDLIBRARYFCTNOTFOUND"), m_functionName.c_str());
        // A missing symbol leaves two records: the warning above, then the loader's own error.
        logLoaderFailure("dlsym", error, __LINE__);
    }
    return address;
}

}  // namespace ZE
