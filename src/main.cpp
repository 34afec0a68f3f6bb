// The program entry: records the arguments, brings the core up, logs the
// arguments, runs the program body and brings the core down again, with guards
// that turn a crash into a crash report and exit code ZE_CRASHED.

#include <clocale>
#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeMainModule.h"
#include "src/moxProgramBody.h"

namespace {

const char* const kCriticalTitle = "CRITICAL ERROR KELVRA";

// The program path, then the arguments as the program got them.
void fillArguments(int argc, char** argv) {
    std::vector<std::string>& arguments = ZE::mutableProgramArguments();
    std::wstring programPath;
    if (ZE::getProgramPath(programPath) == 0) arguments.push_back(ZE::wideToUtf8(programPath));
    arguments.insert(arguments.end(), argv + 1, argv + argc);
}

void logArguments() {
    if (!ZE::isLogEnabled(ZE::ZE_LOG_TRACE)) return;
    const std::vector<std::string>& arguments = ZE::programArguments();
    for (size_t i = 0; i < arguments.size(); ++i)
        ZE::logRecord(ZE::g_logManager, 0, ZE::ZE_LOG_TRACE, __LINE__, __FILE__, "param[%d]: %s",
                      static_cast<int>(i), arguments[i].c_str());
}

// The guards' filter for a raised fatal error (code 0) or another escaped exception.
void reportEscapedException(bool fatalErrorRaised) {
    if (fatalErrorRaised) {
        ZE::crashReportFilter(nullptr);
    } else {
        ZE::zesExceptionInfo info = ZE::exceptionInfoHere(ZE::zePlatform::ZE_EXCEPTION_CPP);
        ZE::crashReportFilter(&info);
    }
}

// Runs a body under a guard; true when the guard caught something (reported).
template <typename Body>
bool runGuarded(Body body) {
    try {
        body();
        return false;
    } catch (const ZE::zesFatalErrorRaised&) {
        reportEscapedException(true);
    } catch (...) {
        reportEscapedException(false);
    }
    return true;
}

// The program body under a guard: an escaped exception is reported and raised
// anew as a fatal error; a failed run is reported as such.
int runPlayerGuarded() {
    int result = 0;
    if (runGuarded([&] { result = MOX::runPlayer(); })) {
        ZE::fatalError(__LINE__, __FILE__, true, kCriticalTitle, "%s", "Exception caught.");
    }
    if (result != 0) ZE::fatalError(__LINE__, __FILE__, false, kCriticalTitle, "%s", "Application failed");
    return result;
}

int runProgram(int argc, char** argv) {
    int result = 0;
    bool startFailed = false;
    bool crashed = runGuarded([&] {
        fillArguments(argc, argv);
        ZE::g_logListenerMask = ZE::ZE_LISTENER_DEBUGGER | ZE::ZE_LISTENER_FILE | ZE::ZE_LISTENER_ERROR_WATCHER;
        if (int started = ZE::initMainModule()) {
            result = started;
            startFailed = true;
            return;
        }
        logArguments();
        result = runPlayerGuarded();
    });
    if (startFailed) return result;
    if (crashed) {
        ZE::fatalError(__LINE__, __FILE__, false, kCriticalTitle, "%s",
                       "A critical error occured.\n\nAPPLICATION WILL EXIT!");
        result = ZE::ZE_CRASHED;
    }
    if (runGuarded([] { ZE::shutdownMainModule(); })) {
        ZE_LOG_CRITICAL("%s", "exception raised will terminating main");
        result = ZE::ZE_CRASHED;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Wide texts meet narrow ones in every log call that carries a path: convert as UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return runProgram(argc, argv);
}
