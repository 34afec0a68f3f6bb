/*
 * Runs the player as a counted singleton, from reading its project file through engine start,
 * frames and scenario loading to the ordered shutdown. openProjectFile comes before initialize,
 * which uses the parsed document, and loadScenario needs the context that initialize creates.
 * m_stateLock guards the state flags and the scenario path, while m_frameLock keeps frames apart
 * from scene changes and display switches. Window messages are pumped between steps and may close
 * the player, so the closing flag and the context are tested again afterwards. Log lines travel
 * separately, from the listener into a bounded queue that the host empties.
 */
#include "src/moxPlayerImpl.h"

#include <OgreRenderWindow.h>

#include <mutex>
#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCoreStartup.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeThread.h"
#include "src/Loader/moxRenderSettingsSerializer.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/moxPhysicsModule.h"
#include "src/ScriptPlugins/moxScriptPluginModules.h"
#include "src/moxContext.h"
#include "src/moxPlayerWindow.h"
#include "src/moxScriptModule.h"

namespace MOX {

namespace {

using ZE::zePlatform::pumpMessages;

// Relative names: the project and splash defaults are looked up in the program folder, the two
// pool files in the folder of the scenario.
const wchar_t* const kDefaultProjectFile = L"KelvraPlayerAR.ini";
const wchar_t* const kDefaultSplashConfig = L"resources\\splash.ssc";
const wchar_t* const kCorePoolFile = L"resources\\msgPoolCoeur.xml";
const wchar_t* const kPlayerPoolFile = L"resources\\msgPoolORV.xml";
// Limit of one wait in close; a time-out ends the waiting for readiness and lets the shutdown go
// on.
const int kAliveWaitMilliseconds = 5000;

// The player singleton and its users; whether its creation counted a core user.
std::mutex g_playerMutex;
std::unique_ptr<moxcPlayerImpl> g_player;
int g_playerUsers = 0;
bool g_playerHoldsCore = false;

// The folder part of a path, up to and including its last separator (empty when there is none).
std::wstring folderOf(const std::wstring& path) {
    // The separator is kept so that a file name can be appended directly: "resources\splash.ssc"
    // gives "resources\".
    size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

void logText(const char* text) {
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    if (ZE::g_logManager) ZE::logText(ZE::g_logManager, 0, "%s", text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Log listener

void moxcPlayerLogListener::logRecordWide(const ZE::zesLogRecordWide& record) {
    // Trace and debug records are dropped before they reach the queue, where they would push out
    // older lines. Text that arrives without a record has no level and is held back only by the
    // enabled switch.
    if (record.level != ZE::ZE_LOG_TRACE && record.level != ZE::ZE_LOG_DEBUG) logTextWide(record.message);
}

void moxcPlayerLogListener::logTextWide(const std::wstring& text) {
    if (m_enabled) m_player->queueLogLineWide(text);
}

void moxcPlayerLogListener::logRecord(const ZE::zesLogRecord& record) {
    if (record.level != ZE::ZE_LOG_TRACE && record.level != ZE::ZE_LOG_DEBUG) logText(record.message);
}

void moxcPlayerLogListener::logText(const std::string& text) {
    if (m_enabled) m_player->queueLogLine(text);
}

// ---------------------------------------------------------------------------
// Creation and release

moxcPlayerImpl::moxcPlayerImpl() : m_webInterface(std::make_unique<moxcWebInterface>()) {}

// The listener holds a pointer to this player, so it must be off the log manager before the player
// goes. After releasePlayer has detached it, this call does nothing.
moxcPlayerImpl::~moxcPlayerImpl() { detachLogListener(); }

void moxcPlayerImpl::attachLogListener() {
    if (m_logListener || !ZE::g_logManager) return;
    m_logListener = std::make_unique<moxcPlayerLogListener>(this);
    // The log manager gets only a raw pointer; the player keeps ownership, which is why
    // detachLogListener removes it before freeing it.
    ZE::g_logManager->addListener(m_logListener.get(), 0);
    ZE::g_logManager->addModuleName("KELVRA2");
}

void moxcPlayerImpl::detachLogListener() {
    if (!m_logListener) return;
    if (ZE::g_logManager) ZE::g_logManager->removeListener(m_logListener.get());
    m_logListener.reset();
}

// The lock is held through the whole creation, so callers arriving together share one player. Each
// success adds a user that releasePlayer must give back; a failure adds none.
int acquirePlayer() {
    std::lock_guard<std::mutex> guard(g_playerMutex);
    if (!g_player) {
        std::unique_ptr<moxcPlayerImpl> player(new (std::nothrow) moxcPlayerImpl);
        if (!player) return ZE::ZE_ALLOC_FAILED;
        // When a context already exists, the core was started by someone else: the player then
        // counts no core user and attaches no log listener.
        if (!getContext()) {
            // On failure the local pointer frees the new player, and g_player stays empty for a
            // later try.
            if (int result = ZE::initMainModule()) return result;
            g_playerHoldsCore = true;
            player->attachLogListener();
        }
        g_player = std::move(player);
    }
    ++g_playerUsers;
    return 0;
}

int releasePlayer() {
    std::unique_ptr<moxcPlayerImpl> player;
    bool holdsCore = false;
    {
        std::lock_guard<std::mutex> guard(g_playerMutex);
        // With two users the first release lowers the count to 1 and returns; the second reaches 0
        // and goes on. Without a player the count is not touched.
        if (!g_player || --g_playerUsers > 0) return 0;
        // The player is moved out under the lock but destroyed after it is released, so a
        // getPlayerImpl call made during the teardown gets null and does not block on the mutex.
        player = std::move(g_player);
        g_playerUsers = 0;
        holdsCore = g_playerHoldsCore;
        g_playerHoldsCore = false;
    }
    // Order matters: listener, then player, then core, because the listener is registered with the
    // core's log manager.
    player->detachLogListener();
    player.reset();
    // Only a player that counted a core user gives one back.
    return holdsCore ? ZE::shutdownMainModule() : 0;
}

moxIPlayer* getPlayer() {
    ZE::g_logListenerMask = 0;
    // Counts a user only when it has to create the player. The lock is taken separately inside
    // each of these calls, since the mutex is not recursive; the result is null if creation
    // failed.
    if (!getPlayerImpl()) acquirePlayer();
    return getPlayerImpl();
}

moxcPlayerImpl* getPlayerImpl() {
    std::lock_guard<std::mutex> guard(g_playerMutex);
    return g_player.get();
}

moxcWebInterface* getWebInterface() {
    moxcPlayerImpl* player = getPlayerImpl();
    return player ? player->webInterface() : nullptr;
}

bool notifyHost() {
    moxcWebInterface* web = getWebInterface();
    return web && web->notifyHost(MOX_NOTIFY_VIDEO_CAPTURE_FAILED);
}

// ---------------------------------------------------------------------------
// State

bool moxcPlayerImpl::flag(bool State::*field) const {
    // The pointer to member lets one getter and one setter serve the boolean state fields, with
    // the lock in one place.
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_state.*field;
}

void moxcPlayerImpl::setFlag(bool State::*field, bool value) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_state.*field = value;
}

// Test and clear happen under one lock, so a pending notice is handed out once. In direct mode it
// stays pending.
bool moxcPlayerImpl::takeHostNotify() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (!m_state.threaded || !m_state.hostNotifyPending) return false;
    m_state.hostNotifyPending = false;
    return true;
}

std::wstring moxcPlayerImpl::getScenarioPath() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    // Returns a copy made under the lock, because loadScenario may replace the path at the same
    // time.
    return m_scenarioPath;
}

// ---------------------------------------------------------------------------
// Project file

bool moxcPlayerImpl::openProjectFile(const std::wstring& path) {
    // A direct close leaves the closing flag set, and initialize does nothing while it is.
    // Clearing it here is what allows a new start.
    setFlag(&State::closing, false);
    const std::wstring scenarioPath = getScenarioPath();
    m_projectPath.clear();
    // An explicit path takes precedence over the scenario path. If the file it names is missing,
    // the scenario path is not tried; the default project file is used.
    if (!path.empty()) {
        if (ZE::isFile(path)) {
            m_projectPath = path;
            ZE::getFullPath(m_projectPath);
        } else {
            ZE_LOG_WIDE(ZE::ZE_LOG_WARNING, L"Cannot retrieve file given in argument: %ls", path.c_str());
        }
    } else if (!scenarioPath.empty()) {
        if (ZE::isFile(scenarioPath)) {
            m_projectPath = scenarioPath;
            ZE::getFullPath(m_projectPath);
        } else {
            ZE_LOG_WIDE(ZE::ZE_LOG_WARNING, L"Cannot retrieve the given project: %ls to load it as an ini file.",
                        scenarioPath.c_str());
        }
    }
    if (m_projectPath.empty()) m_projectPath = kDefaultProjectFile;
    // The default name is relative, so it is resolved against the program folder and not the
    // current directory.
    if (!ZE::isAbsolutePath(m_projectPath)) {
        std::wstring programFolder;
        ZE::getProgramFolder(programFolder);
        m_projectPath = programFolder + m_projectPath;
    }
    const std::wstring projectFolder = folderOf(m_projectPath);
    const std::string pathText = ZE::wideToUtf8(m_projectPath);

    // The old document goes first, so a failed read cannot leave the settings of an earlier
    // project in use.
    m_projectDocument.Clear();
    m_projectParsed = false;
    // A missing project file is not an error: m_projectParsed stays false, and initialize then
    // skips the render settings.
    if (!ZE::isFile(m_projectPath)) {
        ZE_LOG_WARNING("%s", "Cannot open any ini file.");
        return true;
    }
    std::string content;
    // A failed read is tried once more before it is reported.
    if (!ZE::readPackagedFile(m_projectPath, content, ZE::ZE_PKG_FILE_XML) &&
        !ZE::readPackagedFile(m_projectPath, content, ZE::ZE_PKG_FILE_XML)) {
        ZE_LOG_AND_TELL(ZE::ZE_LOG_ERROR, "moxLoaderManager: error reading %s.", pathText.c_str());
        return false;
    }
    // An empty file skips the parsing and then fails at the missing root element below.
    if (!content.empty()) {
        if (!ZE::parseXmlText(m_projectDocument, content)) {
            ZE_LOG_AND_TELL(ZE::ZE_LOG_WARNING, "%s : %s (%s)", moxPoolText("ERR_LOADINVALIDXML"), pathText.c_str(),
                            m_projectDocument.ErrorDesc());
            // Cleared only after the message, which takes its error text from the document.
            m_projectDocument.Clear();
            return false;
        }
        m_projectParsed = true;
    }
    ZE::getFullPath(m_projectPath);
    const TiXmlElement* root = m_projectDocument.FirstChildElement("kelvra");
    if (!root) {
        ZE_LOG_AND_TELL(ZE::ZE_LOG_WARNING, "%s : %s", moxPoolText("ERR_LOADINGNOSCENETAG"), pathText.c_str());
        return false;
    }
    const TiXmlElement* settings = root->FirstChildElement("settings");
    const TiXmlElement* application = settings ? settings->FirstChildElement("application") : nullptr;
    // Both the settings and the application element are optional; without them the icon and title
    // keep their earlier values.
    if (!application) return true;
    if (const char* icon = application->Attribute("icon")) {
        std::wstring iconPath = ZE::utf8ToWide(icon);
        // A relative icon path counts from the project file's folder: icon "img\a.ico" of project
        // "D:\demo\p.ini" becomes "D:\demo\img\a.ico".
        if (!ZE::isAbsolutePath(iconPath)) iconPath = projectFolder + iconPath;
        ZE::getFullPath(iconPath);
        m_iconPath = iconPath;
    }
    if (const char* title = application->Attribute("title")) m_title = title;
    return true;
}

void moxcPlayerImpl::readRenderSettings() {
    // The root is tested again because m_projectParsed is set as soon as the text parses, even
    // when openProjectFile then found no such element.
    TiXmlElement* root = m_projectDocument.FirstChildElement("kelvra");
    if (!root) {
        ZE_LOG_WARNING("%s : %s", moxPoolText("ERR_LOADINGNOSCENETAG"), ZE::wideToUtf8(m_projectPath).c_str());
        return;
    }
    TiXmlElement* settings = root->FirstChildElement("settings");
    TiXmlElement* rendering = settings ? settings->FirstChildElement("rendering") : nullptr;
    if (rendering) moxcRenderSettingsSerializer().load(rendering, nullptr);
}

// ---------------------------------------------------------------------------
// Initialisation, frames and closing

bool moxcPlayerImpl::initialize(zeWindowHandle window, bool threaded) {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Repeated calls, and calls while closing, report success without doing anything.
        if (m_state.closing || m_state.initialized) return true;
        m_state.ready = false;
        m_state.threaded = threaded;
    }
    m_window = window;
    // Created before the window is subclassed, because the close handling in windowProc waits on
    // this event.
    m_aliveEvent.create();
    if (threaded) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Exists only in threaded mode, where close waits on it until the frame loop has ended.
        m_loopEndedEvent = std::make_unique<ZE::zecThreadEvent>();
        m_loopEndedEvent->create();
    }
    subclassWindow(this);
    m_aliveEvent.signal();
    ZE::setSplashProgress(3.0);

    m_context = createContext();
    if (!m_context) {
        ZE_LOG_ERROR("%s", "Context creation failed.");
        return false;
    }
    // Read between creating and initializing the context, so that initialize runs with the
    // settings in place.
    if (m_projectParsed) readRenderSettings();
    if (m_context->initialize(window, window, threaded) != 0) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_CONTEXTINITFAILED"));
        return false;
    }
    m_aliveEvent.signal();
    pumpMessages();
    // The pumped messages may include a close, so the flag is tested before each further module is
    // started.
    if (!isClosing()) {
        startScriptModule(m_context);
        pumpMessages();
        ZE::setSplashProgress(5.0);
    }
    if (!isClosing()) {
        startTrackingModule();
        startImageModule();
        pumpMessages();
        ZE::setSplashProgress(7.0);
    }
    if (!isClosing()) {
        startPhysicsModule();
        // Remembers that this player counts as a physics user, so that close gives back exactly
        // one.
        m_physicsStarted = true;
    }
    if (!isClosing()) startBarcodeModule();
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Both flags change under one lock, and the signal after it wakes a close that is waiting
        // for readiness.
        m_state.ready = true;
        m_state.initialized = true;
    }
    m_aliveEvent.signal();
    ZE::setSplashProgress(9.0);
    pumpMessages();
    return true;
}

bool moxcPlayerImpl::runOneFrame() {
    m_aliveEvent.signal();
    // Messages are pumped before the frame lock is taken, so handlers such as windowMovedOrResized
    // can take it themselves.
    pumpMessages();
    if (!isClosing()) {
        ZE::zecMutexLock lock(m_frameLock);
        // A message handled just before may have closed the player, and a direct close sets the
        // context to null.
        if (m_context) m_context->frame();
        if (takeHostNotify()) notifyHostWindows(this);
    }
    ZE::yieldThread();
    return true;
}

bool moxcPlayerImpl::run() {
    // While this is set, requestQuit and close leave the loop-ended event alone, and only the loop
    // itself ends the wait.
    setFlag(&State::loopRunning, true);
    moxIPlayer* self = this;
    while (!isClosing()) {
        if (!self->runOneFrame()) break;
    }
    std::lock_guard<std::mutex> guard(m_stateLock);
    // Clearing the flag and releasing the waiter are one step under the lock, so a close arriving
    // now either sees a running loop or an ended one. After this the context may be torn down.
    m_state.loopRunning = false;
    if (m_loopEndedEvent) m_loopEndedEvent->abort();
    return true;
}

// With no loop running, nobody else would release a close that waits for its end. The caller must
// hold m_stateLock.
void moxcPlayerImpl::endLoopWaitUnlessRunningLocked() {
    if (m_loopEndedEvent && !m_state.loopRunning) m_loopEndedEvent->abort();
}

// Only asks for the end: the loop stops after its current frame, and the teardown is left to
// close.
void moxcPlayerImpl::requestQuit() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_state.closing = true;
    endLoopWaitUnlessRunningLocked();
}

void moxcPlayerImpl::close() {
    logText("Entering to player closing function.");
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_state.closing = true;
        // In threaded mode a finished close has already dropped the event, so there is no loop end
        // left to wait for.
        if (m_state.threaded && !m_loopEndedEvent) return;
        endLoopWaitUnlessRunningLocked();
    }
    // The event is also signalled by steps that do not make the player ready, hence the short
    // sleep and the new test.
    while (!isReady()) {
        int waited = m_aliveEvent.wait(kAliveWaitMilliseconds);
        // A time-out, or an event that is not there, ends the waiting.
        if (waited == ZE::ZE_TIMEOUT || waited == ZE::ZE_SYSCALL_FAILED) break;
        ZE_LOG_INFO("%s", "[CLOSING] Cannot quit now, try latter.");
        ZE::sleepMilliseconds(10);
    }
    // Of two callers closing at once, the second waits here, then finds the context gone and
    // returns.
    ZE::zecMutexLock closeGuard(m_closeLock);
    if (!m_context) {
        ZE_LOG_INFO("%s", "[CLOSING] Context already cleared.");
        return;
    }
    // The loop, when one runs, sees closing and aborts the event once it has ended.
    bool threaded = false;
    ZE::zecThreadEvent* loopEnded = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        threaded = m_state.threaded;
        loopEnded = m_loopEndedEvent.get();
    }
    // m_stateLock must not be held during this wait: run needs it to clear loopRunning and release
    // the event, so both threads would block forever.
    if (threaded) loopEnded->wait(ZE::ZE_INFINITE);
    ZE_LOG_INFO("%s", "[CLOSING] Enter normal closing steps.");
    // The context shuts down first but is destroyed last. Physics stops before the script module
    // and the context, because its host reaches for both the Lua state and the scenes.
    m_context->shutdown();
    if (m_physicsStarted) {
        stopPhysicsModule();
        m_physicsStarted = false;
    }
    stopScriptModule();
    destroyContext();
    m_context = nullptr;
    // Clearing the closing flag here lets a threaded player be initialized again at once; a direct
    // one waits for openProjectFile to clear it.
    if (threaded) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_loopEndedEvent->close();
        m_loopEndedEvent.reset();
        m_state.ready = false;
        m_state.closing = false;
    }
    m_aliveEvent.close();
    // The window outlives the player's engine, so its own procedure is put back once the teardown
    // is done.
    restoreWindowProc(this);
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_state.initialized = false;
    // Left pending, so that the first frame after a new threaded start posts the notice to the
    // host windows.
    m_state.hostNotifyPending = true;
}

// ---------------------------------------------------------------------------
// Scenario loading

bool moxcPlayerImpl::loadScenario(const std::wstring& path) {
    ZE::setSplashProgress(10.0);
    pumpMessages();
    std::wstring scenarioPath = path;
    ZE::getFullPath(scenarioPath);
    // The outcome is only recorded under the lock; the messages and the load itself follow after
    // it is released, because the load takes m_stateLock again.
    enum class Start { Started, Loading, Closing, NoEngine } start;
    std::wstring loadingPath;
    {
        // The test and the start of a load are one step: of loads asked for at once, one starts.
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_state.loading) {
            start = Start::Loading;
            loadingPath = m_scenarioPath;
        } else if (m_state.closing) {
            start = Start::Closing;
        } else if (!m_context || !getContext()) {
            start = Start::NoEngine;
        } else {
            start = Start::Started;
            m_state.loading = true;
            // The path stays after the load, and openProjectFile falls back on it when it is
            // called without one.
            m_scenarioPath = scenarioPath;
        }
    }
    bool result = false;
    if (start == Start::Loading) {
        ZE_LOG_WIDE(ZE::ZE_LOG_ERROR, L"Cannot load %ls, another scenario: %ls is already on a loading state.",
                    path.c_str(), loadingPath.c_str());
    } else if (start == Start::NoEngine) {
        ZE_LOG_WIDE(ZE::ZE_LOG_ERROR, L"Cannot load %ls, The core engine have not been properly initialized.",
                    path.c_str());
    } else if (start == Start::Started) {
        result = loadStartedScenario(path, scenarioPath);
        // Cleared whether the load succeeded or not. While it is set, display switches and window
        // changes are not carried out.
        setFlag(&State::loading, false);
    }
    // Closing: refused without a message.
    pumpMessages();
    ZE::setSplashProgress(100.0);
    // The host hears of a refused load as well as a failed one, including a load refused because
    // the player is closing.
    if (!result) m_webInterface->notifyHost(MOX_NOTIFY_SCENARIO_LOAD_FAILED);
    return result;
}

bool moxcPlayerImpl::loadStartedScenario(const std::wstring& path, const std::wstring& scenarioPath) {
    // A scenario may be a plain file or lie inside an archive; only when neither fits is it
    // reported as missing.
    if (!ZE::isFile(scenarioPath) && !ZE::splitArchivePath(scenarioPath, nullptr, nullptr, nullptr)) {
        ZE_LOG_WIDE_AND_TELL(ZE::ZE_LOG_ERROR, L"Cannot load %ls, file cannot be found", scenarioPath.c_str());
        return false;
    }
    {
        // The old scenes go under the frame lock, so a loop on another thread cannot draw them
        // halfway. The lock ends before the pumping, as it does around the load below.
        ZE::zecMutexLock lock(m_frameLock);
        m_context->destroyScenes();
    }
    // Window messages may close the player between the steps (its context is gone then).
    pumpMessages();
    // A close in the middle of a load counts as success, so the host gets no failure notice for
    // it.
    if (isClosing()) return true;
    m_context->setScenarioPath(scenarioPath);
    int code;
    {
        ZE::zecMutexLock lock(m_frameLock);
        // A load callback replaces the default loader completely; from either one, 0 means
        // success.
        code = m_loadCallback ? m_loadCallback(m_context) : loadScenarioDefault(scenarioPath, m_context);
    }
    pumpMessages();
    if (!isClosing()) pumpMessages();
    if (isClosing()) return true;
    ZE::setSplashProgress(95.0);
    const bool result = code == 0;
    if (result) {
        ZE::zecMutexLock lock(m_frameLock);
        if (moxcScene* scene = m_context->getCurrentScene()) {
            scene->play();
            // In threaded mode the next frame takes this flag and posts the notice to the host
            // windows.
            setFlag(&State::hostNotifyPending, true);
        }
    }
    // The folder comes from the path as the caller gave it, not from the full one. The pools are
    // loaded after a failed load too.
    loadScenarioMessagePools(folderOf(path));
    return result;
}

void moxcPlayerImpl::loadScenarioMessagePools(const std::wstring& folder) {
    // Pools are optional: scenario folder "D:\show\" gives "D:\show\resources\msgPoolCoeur.xml",
    // and a file that is not there is skipped.
    const std::wstring corePool = folder + kCorePoolFile;
    if (ZE::g_corePool && ZE::isFile(corePool)) ZE::g_corePool->load(corePool, true);
    const std::wstring playerPool = folder + kPlayerPoolFile;
    if (m_context->getMessagePool() && ZE::isFile(playerPool)) m_context->getMessagePool()->load(playerPool, true);
}

int moxcPlayerImpl::loadScenarioDefault(const std::wstring& path, moxcContext* context) {
    bool isApk = false;
    std::wstring archive;
    // The archive is made known before the loader runs, so that the scenario inside it can be
    // found.
    if (ZE::splitArchivePath(path, &isApk, &archive, nullptr)) {
        ZE_LOG_INFO("moxcContext::setApkOrZipPath: file %s is in a zip-like archive: %s.",
                    ZE::wideToUtf8(path).c_str(), ZE::wideToUtf8(archive).c_str());
        ZE::setArchivePath(ZE::wideToUtf8(archive));
        ZE::setIsArchivePath(isApk);
    } else {
        ZE_LOG_INFO("%s", "moxcContext::setApkOrZipPath : suppose the DPDF file is not stored in a zip-like archive");
    }
    moxcLoaderManager* loader = context ? context->getLoaderManager() : nullptr;
    // A nonzero code, so the caller treats a missing context or loader as a failed load.
    if (!loader) return ZE::ZE_NOT_INITIALIZED;
    moxcObject* created = nullptr;
    return loader->loadFile(path, &created, nullptr);
}

// ---------------------------------------------------------------------------
// Scene and display

bool moxcPlayerImpl::pause() {
    // Waits for a frame in progress to finish, as play and stop do; false means there was no scene
    // to act on.
    ZE::zecMutexLock lock(m_frameLock);
    moxcScene* scene = m_context ? m_context->getCurrentScene() : nullptr;
    if (!scene) return false;
    scene->pause();
    return true;
}

bool moxcPlayerImpl::play() {
    ZE::zecMutexLock lock(m_frameLock);
    moxcScene* scene = m_context ? m_context->getCurrentScene() : nullptr;
    if (!scene) return false;
    scene->play();
    return true;
}

bool moxcPlayerImpl::stop() {
    ZE::zecMutexLock lock(m_frameLock);
    moxcScene* scene = m_context ? m_context->getCurrentScene() : nullptr;
    if (!scene) return false;
    scene->stop();
    return true;
}

bool moxcPlayerImpl::isPaused() {
    ZE::zecMutexLock lock(m_frameLock);
    moxcScene* scene = m_context ? m_context->getCurrentScene() : nullptr;
    // Without a scene the answer is false, the same as for a running one.
    return scene && scene->isPaused();
}

bool moxcPlayerImpl::resizeRenderWindow(int width, int height) {
    ZE::zecMutexLock lock(m_frameLock);
    moxcRenderWindow* window = m_context ? m_context->getRenderWindow(0) : nullptr;
    // Without a render window nothing is resized, yet the answer is still true.
    if (window && window->getOgreWindow()) {
        ZE_LOG_INFO("Render window resize w=%d h=%d", width, height);
        window->getOgreWindow()->resize(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    }
    return true;
}

bool moxcPlayerImpl::switchFullScreen(bool on) {
    // During a load, or without a context, the request is dropped but reported as done;
    // toggleFullScreen answers false in the same case.
    if (isLoading() || !m_context) return true;
    ZE::zecMutexLock lock(m_frameLock);
    if (m_context->isFullScreen() == on) return true;
    if (m_context->setFullScreen(on, m_context->getRenderWindow(0)) != 0) return false;
    // One frame is drawn at once, so the new mode does not show an empty window until the loop's
    // next turn.
    return m_context->frame() == 0;
}

bool moxcPlayerImpl::leaveFullScreen() { return switchFullScreen(false); }

bool moxcPlayerImpl::enterFullScreen() { return switchFullScreen(true); }

bool moxcPlayerImpl::windowMovedOrResized(zeWindowHandle window) {
    // Move and size messages can arrive before the context exists or after it is gone; they are
    // ignored then.
    if (isLoading() || !m_context) return false;
    ZE::zecMutexLock lock(m_frameLock);
    return m_context->windowMovedOrResized(window) == 0;
}

bool moxcPlayerImpl::toggleFullScreen() {
    if (isLoading() || !m_context) return false;
    ZE::zecMutexLock lock(m_frameLock);
    return m_context->toggleFullScreen() == 0;
}

// ---------------------------------------------------------------------------
// Host channel

bool moxcPlayerImpl::pushHostCommand(HostCommand command) {
    if (!m_webInterface) return false;
    m_webInterface->pushWebCommand(command.name, command.parameters);
    return true;
}

void moxcPlayerImpl::setPageExecCallback(moxPageExecCallback callback) {
    if (m_webInterface) m_webInterface->setPageExecCallback(callback);
}

void moxcPlayerImpl::setHostNotifyCallback(moxHostNotifyCallback callback) {
    if (m_webInterface) m_webInterface->setNotifyCallback(callback);
}

void moxcPlayerImpl::setHostString(std::string text) {
    if (m_context) m_context->setHostString(text);
}

std::string moxcPlayerImpl::getHostString() { return m_context ? m_context->getHostString() : std::string(); }

void moxcPlayerImpl::setLogForwarding(bool enabled) {
    // A player created while a context already existed has no listener, and the switch then has no
    // effect.
    if (m_logListener) m_logListener->setEnabled(enabled);
}

void moxcPlayerImpl::appendLogLine(std::wstring line) {
    ZE::zecMutexLock lock(m_logLinesLock);
    // At the limit the oldest line makes room for the new one, so a host that never pulls cannot
    // make the queue grow without bound.
    if (m_logLines.size() >= kMaxQueuedLogLines) m_logLines.pop_front();
    m_logLines.push_back(std::move(line));
}

void moxcPlayerImpl::queueLogLine(const std::string& line) {
    appendLogLine(ZE::utf8OrLatin1ToWide(line));
    // The queue's lock is already released here, so the callback may pull lines itself. It gets
    // the original bytes, while the queue holds the converted text.
    if (moxLogLineCallback callback = m_logLineCallback) callback(line);
}

void moxcPlayerImpl::queueLogLineWide(const std::wstring& line) {
    appendLogLine(line);
    if (moxLogLineCallback callback = m_logLineCallback) {
        std::string narrow;
        // The callback takes narrow text, so wide lines reach it as UTF-8.
        ZE::encodeUtf8(line, narrow);
        callback(narrow);
    }
}

bool moxcPlayerImpl::pullLogLineWide(std::wstring& line) {
    ZE::zecMutexLock lock(m_logLinesLock);
    // An empty queue leaves the caller's line unchanged.
    if (m_logLines.empty()) return false;
    line = std::move(m_logLines.front());
    m_logLines.pop_front();
    return true;
}

bool moxcPlayerImpl::pullLogLine(std::string& line) {
    std::wstring wide;
    // Both pull functions empty the same queue, so a line taken by one is gone for the other.
    if (!pullLogLineWide(wide)) return false;
    ZE::encodeUtf8(wide, line);
    return true;
}

// ---------------------------------------------------------------------------
// Splash and about text

bool moxcPlayerImpl::showSplash(zeWindowHandle window, const std::wstring& path) {
    // A given path is remembered for later calls; an empty one reuses the last.
    if (!path.empty()) m_splashConfigPath = path;
    if (window == 0) window = m_window;
    std::wstring file = m_splashConfigPath;
    if (file.empty() || !ZE::isFile(file)) {
        // The fallback also replaces the remembered path, so a file that was not found is not
        // tried again by a later call without a path.
        m_splashConfigPath = kDefaultSplashConfig;
        std::wstring programFolder;
        ZE::getProgramFolder(programFolder);
        file = programFolder + m_splashConfigPath;
        ZE::getFullPath(file);
        if (!ZE::isFile(file)) {
            ZE_LOG_WIDE(ZE::ZE_LOG_ERROR, L"Splash screen config file %ls has not been founed.", file.c_str());
            return false;
        }
    }
    // The configuration must be set before the start, which takes only the window.
    ZE::setSplashScreenConfig(file, nullptr);
    ZE::startSplashScreen(window);
    return true;
}

void moxcPlayerImpl::hideSplash() {
    if (ZE::stopSplashScreen() != 0) ZE_LOG_WARNING("%s", "[splash] something goes wrong in the hide function");
}

std::string moxcPlayerImpl::getAboutText() {
    std::string version;
    // Major and minor are separate numbers, so 3 and 10 give "3.10".
    ZE::formatString(version, "%d.%d", 3, 10);
    return "Kelvra ORV V" + version + "\r\n" + "Augmented-reality player" + "\r\n" +
           "Scenarios in Lua 5.1, rendering with Ogre" + "\r\nBuild " + "17107" + " " + "Release" + " " +
           "Regular" + "\r\n";
}

}  // namespace MOX
