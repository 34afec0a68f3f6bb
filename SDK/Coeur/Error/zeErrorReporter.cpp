/*
 * Gathers error texts from direct calls and from the log and spreads them to a hook, a warnings
 * file, the console, a library function and a message box. reportError formats and remembers a
 * text, zeczeCoreListener passes on log records, and both end in reportErrorText, where flags and
 * settings choose the outputs. They share one ReporterState, which initErrorReporter fills and
 * shutdownErrorReporter partly empties. A raise throws zesFatalErrorRaised and sets a latch that
 * silences later reports lacking ZE_ERR_AFTER_RAISE.
 */
#include "Coeur/Error/zeErrorReporter.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeLogListeners.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeSharedLibrary.h"

namespace ZE {

namespace {

constexpr size_t kTextSize = 512;

using EntryPoint = zecSharedMemoryLogListener::EntryPoint;

struct ReporterState {
    // Borrowed, not copied: the caller's object has to stay alive while it is set here. Null is
    // allowed.
    const zesErrorReporterSettings* settings = nullptr;
    FILE* warningsFile = nullptr;
    std::unique_ptr<zecSharedLibrary> library;
    EntryPoint entryPoint = nullptr;
    zeErrorTextHook hook = nullptr;
    std::unique_ptr<zeczeCoreListener> listener;
    std::string lastError;
    bool errorReported = false;
    bool exceptionRaised = false;
    bool raisedLatch = false;
};

ReporterState& state() {
    static ReporterState reporter;
    return reporter;
}

void outputText(const char* text) {
    ReporterState& reporter = state();
    if (reporter.warningsFile) {
        std::fputs(text, reporter.warningsFile);
        std::fputc('\n', reporter.warningsFile);
    }
    if (reporter.settings && reporter.settings->logWindow) std::printf("%s\n", text);
}

}  // namespace

void reportErrorText(unsigned flags, int line, const char* sourceFile, const char* text) {
    ReporterState& reporter = state();
    if (reporter.raisedLatch && !(flags & ZE_ERR_AFTER_RAISE)) return;
    if (!sourceFile) sourceFile = "";
    if (!text) text = "";

    // Holds 511 characters including the prefix, so a long source path shortens the end of the
    // text.
    char composed[kTextSize];
    if (flags & ZE_ERR_AS_WARNING)
        std::snprintf(composed, sizeof(composed), "Warning in %s line %d\n%s", sourceFile, line, text);
    else if (flags & ZE_ERR_AS_SOURCE_LINE)
        std::snprintf(composed, sizeof(composed), "%s(%d) : %s", sourceFile, line, text);
    else
        std::snprintf(composed, sizeof(composed), "%s", text);

    if (reporter.hook) reporter.hook(composed);

    const zesErrorReporterSettings* settings = reporter.settings;
    // Output is skipped only when every bit of the mask is set. The hook has already run by then,
    // and the message box and the raise below do not depend on it.
    if ((flags & ZE_ERR_NO_OUTPUT) != ZE_ERR_NO_OUTPUT) {
        // Bits 1 to 3 carry the level: flags 2 give 1, flags 0x80000011 give 0.
        const unsigned warningLevel = (flags >> 1) & 7;
        if (flags & ZE_ERR_ERROR) {
            if (reporter.entryPoint)
                reporter.entryPoint(static_cast<int>(flags), composed, line, sourceFile, 0, 0, 0, 0);
            if (settings && settings->logError) outputText(composed);
        } else if (warningLevel != 0) {
            // Without settings, warnings of every level go to outputText, whereas errors and
            // information need settings that ask for them.
            if (!settings || static_cast<int>(warningLevel) <= settings->warningLevel) outputText(composed);
        } else if (settings && settings->logInfo) {
            outputText(composed);
        }
    }

    if ((flags & ZE_ERR_MESSAGE_BOX) && !(settings && settings->disableMessageBox))
        showMessageBox("ERROR KELVRA", composed, ZE_MB_OK, ZE_MB_ICON_WARNING);

    if (flags & ZE_ERR_RAISE) {
        reporter.exceptionRaised = true;
        // Sent before the latch is set, as the latch would drop this line at the top of the nested
        // call.
        reportErrorText(2, line, sourceFile, "   Raising exception");
        reporter.raisedLatch = true;
        throw zesFatalErrorRaised{composed};
    }
}

void reportError(unsigned flags, int line, const char* sourceFile, const char* format, ...) {
    char text[kTextSize] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    ReporterState& reporter = state();
    // The text is kept before reporting, as a raise leaves through reportErrorText.
    reporter.errorReported = true;
    // The bare text, without the file and line that reportErrorText may put in front.
    reporter.lastError = text;
    reportErrorText(flags, line, sourceFile, text);
}

std::string lastErrorText() { return state().lastError; }
bool errorReported() { return state().errorReported; }
void setErrorTextHook(zeErrorTextHook hook) { state().hook = hook; }
void setErrorReporterSettings(const zesErrorReporterSettings* settings) { state().settings = settings; }

// Each of the three parts is created only while it is missing, so a repeated call leaves existing
// ones alone. g_logManager has to be set before the first call, because a later one finds the
// listener present and does not register it.
void initErrorReporter(const std::wstring& warningsFile) {
    ReporterState& reporter = state();
    if (!reporter.listener) {
        reporter.listener = std::make_unique<zeczeCoreListener>();
        if (g_logManager) g_logManager->addListener(reporter.listener.get(), 0);
    }
    if (!reporter.warningsFile) {
        const std::string path = resolvePath(warningsFile);
        std::error_code ignored;
        // A write-protected file from an earlier run would make fopen fail. The error is ignored
        // because the file may not exist yet.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
        reporter.warningsFile = std::fopen(path.c_str(), "w");
        if (!reporter.warningsFile)
            reportError(0x80000011u, __LINE__, __FILE__, "%s",
                        "Cannot even create the warnings file !!\n    Verify file Write protection.");
    }
    if (!reporter.library) {
        reporter.library = std::make_unique<zecSharedLibrary>();
        // The library object stays even when load() fails, so loading is not tried again until
        // after a shutdown; entryPoint then stays null and reporting skips it.
        if (reporter.library->load() == 0)
            reporter.entryPoint = reinterpret_cast<EntryPoint>(reporter.library->getFunction());
    }
}

void shutdownErrorReporter() {
    ReporterState& reporter = state();
    if (reporter.listener) {
        // The log manager was given a plain pointer, so the listener is taken off before it is
        // destroyed.
        if (g_logManager) g_logManager->removeListener(reporter.listener.get());
        reporter.listener.reset();
    }
    if (reporter.warningsFile) {
        std::fclose(reporter.warningsFile);
        reporter.warningsFile = nullptr;
    }
    // Cleared before the library object it was obtained from goes away.
    reporter.entryPoint = nullptr;
    reporter.library.reset();
}

// Every level other than error is passed on as warning level 1, since (2 >> 1) & 7 is 1.
void zeczeCoreListener::logRecord(const zesLogRecord& record) {
    reportErrorText(record.level == ZE_LOG_ERROR ? 1 : 2, record.line, record.sourceFile.c_str(),
                    record.message.c_str());
}

void zeczeCoreListener::logRecordWide(const zesLogRecordWide& record) {
    // The converted strings are temporaries that live until reportErrorText returns, so the
    // c_str() pointers hold for the whole call.
    reportErrorText(record.level == ZE_LOG_ERROR ? 1 : 2, record.line, wideToLatin1(record.sourceFile).c_str(),
                    wideToLatin1(record.message).c_str());
}

void zeczeCoreListener::logText(const std::string& text) { reportErrorText(2, -1, "", text.c_str()); }

void zeczeCoreListener::logTextWide(const std::wstring& text) {
    reportErrorText(2, -1, "", wideToLatin1(text).c_str());
}

}  // namespace ZE
