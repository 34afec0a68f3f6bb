#pragma once
// The older reporting path beside the log manager: a flags word chooses how a
// text is presented and where it goes (error-watcher entry point, warnings file,
// console, message box), and whether an exception is raised afterwards.

#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"

namespace ZE {

enum zeErrorFlags : unsigned {
    ZE_ERR_ERROR = 0x1,                 // bits 1 to 3: warning level ((flags >> 1) & 7)
    ZE_ERR_NO_OUTPUT = 0xF,             // the low four bits all set
    ZE_ERR_MESSAGE_BOX = 0x10,
    ZE_ERR_AS_WARNING = 0x20,           // "Warning in %s line %d\n%s"
    ZE_ERR_AS_SOURCE_LINE = 0x40,       // "%s(%d) : %s"
    ZE_ERR_AFTER_RAISE = 0x40000000u,   // report even after an exception was raised
    ZE_ERR_RAISE = 0x80000000u,
};

// The reporter's settings (the legacy "DEBUG" section); without them only warnings
// are output.
struct zesErrorReporterSettings {
    bool logWindow = false;
    bool logInfo = false;
    bool logError = false;
    int warningLevel = 0;
    bool disableMessageBox = false;
};

using zeErrorTextHook = void (*)(const char* text);

// Formats into 512 bytes (cut), reports the text, then marks an error as reported
// and keeps the text as the last error. With ZE_ERR_RAISE it throws zesFatalErrorRaised.
void reportError(unsigned flags, int line, const char* sourceFile, const char* format, ...)
    ZE_PRINTF_FORMAT(4, 5);
void reportErrorText(unsigned flags, int line, const char* sourceFile, const char* text);

std::string lastErrorText();
bool errorReported();
void setErrorTextHook(zeErrorTextHook hook);
// The settings are the caller's and must outlive their use; null removes them.
void setErrorReporterSettings(const zesErrorReporterSettings* settings);

// Feeds the log manager's records into the reporter, opens the warnings file and
// loads the error watcher; undone by shutdownErrorReporter.
void initErrorReporter(const std::wstring& warningsFile);
void shutdownErrorReporter();

// Passes log records on to reportErrorText: errors with flags 1, others with 2.
class zeczeCoreListener : public zecLogListener {
public:
    void logRecordWide(const zesLogRecordWide& record) override;
    void logTextWide(const std::wstring& text) override;
    void logRecord(const zesLogRecord& record) override;
    void logText(const std::string& text) override;
};

}  // namespace ZE
