/*
 * Writes log records and plain texts to their destinations: the debugger, a file, the console and
 * an external error-watcher library. Each listener takes narrow and wide forms, and wide text is
 * converted before it leaves. The debugger and file listeners add level, module and source
 * position, the console shows the message alone, and the watcher gets only errors and critical
 * records. The last functions choose the path of the log file, falling back from one folder to the
 * next.
 */
#include "Coeur/Log/zeLogListeners.h"

#include <ctime>

#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Platform/zePlatformDebugger.h"
#include "Coeur/Platform/zePlatformSecureFile.h"
#include "Coeur/Platform/zePlatformStdoutCapture.h"
#include "Coeur/Platform/zePlatformStream.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

namespace {

// Gives an empty string when there is no log manager or it has no name for the module, since
// callers append the result to a string and a null pointer must not get there.
const char* moduleName(int module) {
    const char* name = g_logManager ? g_logManager->moduleNameOf(module) : nullptr;
    return name ? name : "";
}

}  // namespace

std::string sourceFileName(const std::string& sourceFile) {
    // Both separators count, whichever comes last: "a\b/c.cpp" gives "c.cpp". A path without one
    // is returned whole.
    size_t separator = sourceFile.find_last_of("\\/");
    return separator == std::string::npos ? sourceFile : sourceFile.substr(separator + 1);
}

std::wstring sourceFileNameWide(const std::wstring& sourceFile) {
    size_t separator = sourceFile.find_last_of(L"\\/");
    return separator == std::wstring::npos ? sourceFile : sourceFile.substr(separator + 1);
}

// ---------------------------------------------------------------------------
// Debugger output

void zecOutputDebugLogListener::output(const std::string& line) { zePlatform::writeDebuggerOutput(line); }

// Builds a line such as "zeMickey.cpp(42) : [level] [module] message". The line is a member, so
// its storage is used again from record to record.
void zecOutputDebugLogListener::logRecord(const zesLogRecord& record) {
    m_line = sourceFileName(record.sourceFile);
    m_line += '(';
    m_line += std::to_string(record.line);
    m_line += ") : ";
    // Level 0 leaves out both tags. The module tag sits inside this test, so it never appears
    // without a level, unlike in the log file.
    if (record.level != 0) {
        m_line += '[';
        m_line += logLevelName(record.level);
        m_line += "] ";
        if (record.module != 0) {
            m_line += '[';
            m_line += moduleName(record.module);
            m_line += "] ";
        }
    }
    m_line += record.message;
    m_line += '\n';
    output(m_line);
}

void zecOutputDebugLogListener::logRecordWide(const zesLogRecordWide& record) {
    m_lineWide = sourceFileNameWide(record.sourceFile);
    m_lineWide += L'(';
    m_lineWide += std::to_wstring(record.line);
    m_lineWide += L") : ";
    if (record.level != 0) {
        m_lineWide += L'[';
        m_lineWide += utf8OrLatin1ToWide(logLevelName(record.level));
        m_lineWide += L"] ";
        if (record.module != 0) {
            m_lineWide += L'[';
            m_lineWide += utf8OrLatin1ToWide(moduleName(record.module));
            m_lineWide += L"] ";
        }
    }
    m_lineWide += record.message;
    m_lineWide += L'\n';
    // The debugger output takes narrow text, so the finished line is converted as a whole.
    output(wideToUtf8(m_lineWide));
}

void zecOutputDebugLogListener::logText(const std::string& text) { output(text + '\n'); }

void zecOutputDebugLogListener::logTextWide(const std::wstring& text) { output(wideToUtf8(text + L'\n')); }

// ---------------------------------------------------------------------------
// Log file

zecFileListener::zecFileListener(const std::wstring& path)
    : m_file(zePlatform::openPrivateStreamForWriting(wideToUtf8(path))) {}

zecFileListener::~zecFileListener() {
    // The file may have failed to open. The listener then stays usable but writes nothing, as
    // every log method tests m_file first.
    if (m_file) std::fclose(m_file);
}

std::string zecFileListener::linePrefix(int level, int module) const {
    std::string prefix;
    // Date and time are separate flags with three formats: both together give the time with
    // seconds, the time alone only hours and minutes.
    const int stamp = flags() & (ZE_FILE_LISTENER_DATE | ZE_FILE_LISTENER_TIME);
    if (stamp != 0) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // Fills the caller's own structure, so threads logging at once do not share a result.
        // Years count from 1900 and months from 0, hence the additions below.
        localtime_r(&now, &local);
        if (stamp == (ZE_FILE_LISTENER_DATE | ZE_FILE_LISTENER_TIME))
            formatString(prefix, "[%d/%02d/%02d-%02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1,
                         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        else if (stamp == ZE_FILE_LISTENER_DATE)
            formatString(prefix, "[%d/%02d/%02d] ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        else
            formatString(prefix, "[%02d:%02d] ", local.tm_hour, local.tm_min);
    }
    if (level != 0) {
        prefix += '[';
        prefix += logLevelName(level);
        prefix += "] ";
    }
    // The module tag needs its flag and a module other than 0, but no level.
    if ((flags() & ZE_FILE_LISTENER_MODULE) && module != 0) {
        prefix += '[';
        prefix += moduleName(module);
        prefix += "] ";
    }
    return prefix;
}

// Adds the line end to the caller's string, so callers pass one of their own. The file must be
// open.
void zecFileListener::writeLine(std::string& line) {
    line += '\n';
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // Written and flushed under one lock, so lines from several threads do not mix and each has
    // left the stream's buffer before the next begins.
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

void zecFileListener::logRecord(const zesLogRecord& record) {
    if (!m_file) return;
    std::string line = linePrefix(record.level, record.module);
    line += record.message;
    line += " [";
    // The source position follows the message here, as in "message [zeMickey.cpp:42]", where the
    // debugger line begins with it.
    line += sourceFileName(record.sourceFile);
    line += ':';
    line += std::to_string(record.line);
    line += ']';
    writeLine(line);
}

void zecFileListener::logRecordWide(const zesLogRecordWide& record) {
    if (!m_file) return;
    // Converted before the write lock is taken: a failed conversion logs.
    std::string line = linePrefix(record.level, record.module);
    line += wideToUtf8(record.message);
    line += " [";
    line += wideToUtf8(sourceFileNameWide(record.sourceFile));
    line += ':';
    line += std::to_string(record.line);
    line += ']';
    writeLine(line);
}

void zecFileListener::logText(const std::string& text) {
    if (!m_file) return;
    // A copy, because writeLine changes its argument.
    std::string line = text;
    writeLine(line);
}

void zecFileListener::logTextWide(const std::wstring& text) {
    if (!m_file) return;
    std::string line = wideToUtf8(text);
    writeLine(line);
}

// ---------------------------------------------------------------------------
// Console

namespace {

// One write per line keeps lines whole when narrow and wide calls meet. While the
// standard output is captured the line goes where it went before, not back into
// the capture.
void writeConsoleLine(std::string line) {
    line += '\n';
    zePlatform::writeToOriginalStdout(line);
}

}  // namespace

void zecConsoleLogListener::logRecord(const zesLogRecord& record) { writeConsoleLine(record.message); }
void zecConsoleLogListener::logText(const std::string& text) { writeConsoleLine(text); }
void zecConsoleLogListener::logRecordWide(const zesLogRecordWide& record) {
    writeConsoleLine(wideToUtf8(record.message));
}
void zecConsoleLogListener::logTextWide(const std::wstring& text) { writeConsoleLine(wideToUtf8(text)); }

// ---------------------------------------------------------------------------
// Error watcher

zecSharedMemoryLogListener::zecSharedMemoryLogListener(const std::wstring& libraryName)
    : m_library(libraryName, kErrorWatcherFunction) {
    // A result other than 0 means the library did not load. That is only a warning, and the
    // constructor ends before looking for the function.
    if (m_library.load() != 0) {
        if (isLogEnabled(ZE_LOG_WARNING))
            logRecordWideFormat(g_logManager, 0, ZE_LOG_WARNING, __LINE__, __FILE__, L"%ls : %ls",
                                utf8ToWide(poolText("WARN_SHAREDMEMINITFAILED")).c_str(), libraryName.c_str());
        return;
    }
    // The cast is unchecked: the library's function must have exactly the parameters of
    // EntryPoint, as the calls below rely on it.
    m_entryPoint = reinterpret_cast<EntryPoint>(m_library.getFunction());
    if (!m_entryPoint && isLogEnabled(ZE_LOG_WARNING))
        logRecordWideFormat(g_logManager, 0, ZE_LOG_WARNING, __LINE__, __FILE__, L"%ls : %s",
                            utf8ToWide(poolText("WARN_SHAREDMEMFCTNOTFOUND")).c_str(), kErrorWatcherFunction);
}

namespace {

bool isWatchedLevel(int level) { return level == ZE_LOG_ERROR || level == ZE_LOG_CRITICAL; }

}  // namespace

void zecSharedMemoryLogListener::logRecord(const zesLogRecord& record) {
    if (!m_entryPoint || !isWatchedLevel(record.level)) return;
    // Passes the source file with its full path, not shortened as in the debugger and file lines.
    // The pointers belong to the record, which outlives the call.
    m_entryPoint(record.level, record.message.c_str(), record.line, record.sourceFile.c_str(), 0, 0, 0, 0);
}

void zecSharedMemoryLogListener::logRecordWide(const zesLogRecordWide& record) {
    if (!m_entryPoint || !isWatchedLevel(record.level)) return;
    // Latin-1 here, where the other listeners convert to UTF-8. The results are kept in named
    // strings so that the pointers stay valid throughout the call.
    const std::string message = wideToLatin1(record.message);
    const std::string sourceFile = wideToLatin1(record.sourceFile);
    m_entryPoint(record.level, message.c_str(), record.line, sourceFile.c_str(), 0, 0, 0, 0);
}

// Plain text carries no level to test, so none of it goes to the watcher.
void zecSharedMemoryLogListener::logText(const std::string&) {}
void zecSharedMemoryLogListener::logTextWide(const std::wstring&) {}

// ---------------------------------------------------------------------------
// Where the log file goes

std::wstring logFilePathInFolder(const std::wstring& folder, const std::wstring& programFileName) {
    // An empty result means no path here, which makes buildLogFilePath go on to its next choice.
    if (folder.empty() || programFileName.empty()) return std::wstring();
    // Looks for ".dll" anywhere in the name, and only in lower case: "Plugin.dll" goes to WebLog,
    // "Game.exe" and "PLUGIN.DLL" to log.
    const std::wstring subFolder = programFileName.find(L".dll") != std::wstring::npos ? L"WebLog" : L"log";
    // The folder has to be in place before its path is handed out.
    if (zePlatform::ensurePrivateFolder(wideToUtf8(folder), "Quarvel/" + wideToUtf8(subFolder)) != 0)
        return std::wstring();
    std::wstring path = folder;
    ensureTrailingSeparator(path);
    // The program's extension stays in the name: "Game.exe" gives "Game.exe.log".
    return path + L"Quarvel/" + subFolder + L"/" + programFileName + L".log";
}

// Tries up to three places and keeps the first that works: the application data folder and the
// program's own folder, if the mask allows them, then the temporary folder.
void buildLogFilePath(uint32_t listenerMask, std::wstring& path) {
    path.clear();
    std::wstring programFileName;
    const bool haveName = getProgramFileName(programFileName) == 0;
    std::wstring folder;
    if ((listenerMask & ZE_LISTENER_FILE_IN_APPDATA) && haveName && getUserAppDataFolder(folder) == 0)
        path = logFilePathInFolder(folder, programFileName);
    std::wstring programPath;
    // Needs only the program's path, so it can work when the file name could not be had. No folder
    // is created for it.
    if (path.empty() && (listenerMask & ZE_LISTENER_FILE_BESIDE_PROGRAM) && getProgramPath(programPath) == 0)
        path = programPath + L".log";
    // Does not depend on the mask, so a mask with neither flag still gets a path. If this fails
    // too, the path stays empty.
    if (path.empty() && haveName && getTempFolder(folder) == 0) path = logFilePathInFolder(folder, programFileName);
}

}  // namespace ZE
