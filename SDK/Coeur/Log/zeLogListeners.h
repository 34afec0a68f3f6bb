#pragma once
// The built-in log listeners: debugger output, log file, console and error
// watcher, and the rules that choose where the log file goes.

#include <cstdio>
#include <mutex>
#include <string>

#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeSharedLibrary.h"

namespace ZE {

// The part of a source file path after its last separator ('\' or '/').
std::string sourceFileName(const std::string& sourceFile);
std::wstring sourceFileNameWide(const std::wstring& sourceFile);

// Lines for an attached debugger. The lines go through output(), which a
// subclass may replace to receive them.
class zecOutputDebugLogListener : public zecLogListener {
public:
    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;

protected:
    // One whole line, end of line included.
    virtual void output(const std::string& line);

private:
    std::string m_line;
    std::wstring m_lineWide;
};

// File-listener flags.
enum zeFileListenerFlag : int {
    ZE_FILE_LISTENER_DATE = 0x02,
    ZE_FILE_LISTENER_TIME = 0x04,
    ZE_FILE_LISTENER_MODULE = 0x08,
};

// The log file: opened and emptied at construction (privately: no link is
// followed, the file is the user's own), one flushed line per record.
class zecFileListener : public zecLogListener {
public:
    explicit zecFileListener(const std::wstring& path);
    ~zecFileListener() override;
    zecFileListener(const zecFileListener&) = delete;
    zecFileListener& operator=(const zecFileListener&) = delete;

    bool isOpen() const { return m_file != nullptr; }

    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;

private:
    std::string linePrefix(int level, int module) const;
    void writeLine(std::string& line);

    FILE* m_file = nullptr;
    // Narrow and wide records come under two different locks of the manager.
    std::mutex m_writeMutex;
};

// Messages and texts on the standard output, UTF-8 for wide ones.
class zecConsoleLogListener : public zecLogListener {
public:
    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;
};

// Hands error and critical records to the error-watcher library's entry point.
class zecSharedMemoryLogListener : public zecLogListener {
public:
    // (level, message, line, source file, 0, 0, 0, 0); the result is not used.
    using EntryPoint = int (*)(int, const char*, int, const char*, int, int, int, int);

    explicit zecSharedMemoryLogListener(const std::wstring& libraryName = kErrorWatcherLibrary);

    bool hasEntryPoint() const { return m_entryPoint != nullptr; }

    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;

private:
    zecSharedLibrary m_library;
    EntryPoint m_entryPoint = nullptr;
};

// The temporary-folder and application-data rules: folder + "Quarvel/" + "log/"
// ("WebLog/" when the program file name contains ".dll") + program file name +
// ".log". Both folders are made private to the user (0700) and refused when
// they are links or belong to someone else. Empty on failure.
std::wstring logFilePathInFolder(const std::wstring& folder, const std::wstring& programFileName);

// Fills path by the rules the listener mask chooses: application data (0x08),
// beside the program (0x10), then the temporary folder; empty when none works.
void buildLogFilePath(uint32_t listenerMask, std::wstring& path);

}  // namespace ZE
