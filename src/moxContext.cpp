/*
 * Owns the process-wide context, which brings up the engine, its managers and the class registry,
 * runs the frames and takes everything down again. createContext and destroyContext count users
 * around one instance; initialize then builds Ogre, the managers and the registry in that order,
 * because each stage uses the one before. frame only fires a range of context events, and the work
 * hangs on the functions registered for them. Scenes and render windows are owned by lists here,
 * while the current scene and the main Ogre window are plain pointers into them that must be
 * cleared before their targets go. shutdown copes with an initialization that stopped half way.
 */
#include "src/moxContext.h"

#include "Coeur/System/zeSystemManager.h"
#include "src/moxKeywords.h"

#include <OgreArchiveManager.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreWorkQueue.h>
#include <OgreString.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoModule.h"
#include "src/Loader/moxCameraSerializer.h"
#include "src/Loader/moxEntitySerializer.h"
#include "src/Loader/moxLightSerializer.h"
#include "src/Loader/moxObject3DSerializer.h"
#include "src/Loader/moxOverlaySerializer.h"
#include "src/Loader/moxParticlesSerializer.h"
#include "src/Loader/moxRenderTargetSerializer.h"
#include "src/Loader/moxScenetteSerializer.h"
#include "src/Loader/moxScriptSerializer.h"
#include "src/Loader/moxTextureSerializer.h"
#include "src/Loader/moxTimelineSerializer.h"
#include "src/Loader/moxSoundSerializer.h"
#include "src/Loader/moxVideoCaptureSerializer.h"
#include "src/Loader/moxVideoTextureSerializer.h"
#include "src/Loader/moxViewportSerializer.h"
#include "src/Managers/moxDownloadManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Managers/moxStateManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxEntity.h"
#include "src/Objects/moxLight.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxParticles.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScenette.h"
#include "src/Objects/moxSound.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxTimeline.h"
#include "src/Objects/moxTimer.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/Objects/moxViewport.h"
#include "src/Plugins/moxPluginManager.h"
#include "src/moxComponentComManager.h"
#include "src/moxCurrentScript.h"
#include "src/moxIPlayer.h"
#include "src/moxOgreFileSystemW.h"

namespace MOX {

namespace {

// The process-wide context and its users: created and deleted under the lock;
// getContext reads the published pointer without it (the context's own shutdown
// and the threads it stops still see it while it goes).
std::mutex g_contextLock;
std::unique_ptr<moxcContext> g_ownedContext;
// Raised only after the context exists, so a createContext that returned null must not be matched
// by a destroyContext.
int g_contextUsers = 0;
std::atomic<moxcContext*> g_context{nullptr};

// The Ogre plug-ins of this system, in the order they are tried.
const char* const kOgrePlugins[] = {"RenderSystem_GL", "Plugin_ParticleFX", "Codec_STBI"};

// Ogre's name of its default log; nothing is written to a file or stdout.
const char* const kOgreLogName = "Ogre.log";

// Called through the event manager in each preprocess event. The instance is looked up every time,
// so a missing input manager just skips the update.
int updateInputManager() {
    if (ZE::zecInputManager* input = ZE::zecInputManager::instance()) {
        input->update();
    }
    return 0;
}

// Enters the two profiler sections of a frame and leaves them however the frame ends.
class FrameSections {
public:
    explicit FrameSections(ZE::zecProfiler* profiler) : m_profiler(profiler) {
        if (m_profiler != nullptr) {
            m_profiler->enter("MAIN");
            m_profiler->enter("MAIN - no profiler");
        }
    }
    ~FrameSections() {
        // leave takes no section name, so the two enters of the constructor need exactly two
        // leaves here.
        if (m_profiler != nullptr) {
            m_profiler->leave();
            m_profiler->leave();
        }
    }
    FrameSections(const FrameSections&) = delete;
    FrameSections& operator=(const FrameSections&) = delete;

private:
    ZE::zecProfiler* m_profiler;
};

// The creation sequence of every class: construct, serial number, default name, create.
template <typename T>
moxcObject* createOf(moxcContext* context) {
    // A failed allocation gives null, which createObject hands to its caller unchanged.
    T* object = new (std::nothrow) T(context);
    if (object == nullptr) {
        return nullptr;
    }
    object->assignSerialNumber();
    object->setDefaultName();
    object->create();
    return object;
}

// One row of the class table. The two hooks belong together: what registerSerializer installs,
// releaseSerializer removes; both are null for a class without a serializer of its own.
struct moxsRegistration {
    const char* tag;
    int classId;
    int parentClassId;
    moxObjectCreator creator;  // null: the class does not exist yet
    moxRegistryHook registerSerializer;  // creates the class's serializer (and file loaders)
    moxRegistryHook releaseSerializer;
};

// A parent stands before the classes derived from it, for example texture before videotexture.
// Registration walks the table forwards and unregistration backwards, so the hooks of a derived
// class run after those of its parent on the way up and before them on the way down. Keep that
// order when adding a row.
const moxsRegistration kRegistrations[] = {
    {"object3d", MOX_CLASS_OBJECT3D, MOX_CLASS_OBJECT, &createOf<moxcObject3D>,
     &installSerializer<moxcObject3DSerializer>, &removeSerializer<moxcObject3DSerializer>},
    {"entity", MOX_CLASS_ENTITY, MOX_CLASS_OBJECT3D, &createOf<moxcEntity>, &registerEntitySerializer,
     &releaseEntitySerializer},
    {"scenette", MOX_CLASS_SCENETTE, MOX_CLASS_OBJECT3D, &createOf<moxcScenette>, &registerScenetteSerializer,
     &releaseScenetteSerializer},
    {"camera", MOX_CLASS_CAMERA, MOX_CLASS_OBJECT3D, &createOf<moxcCamera>, &installSerializer<moxcCameraSerializer>,
     &removeSerializer<moxcCameraSerializer>},
    {"light", MOX_CLASS_LIGHT, MOX_CLASS_OBJECT3D, &createOf<moxcLight>, &installSerializer<moxcLightSerializer>,
     &removeSerializer<moxcLightSerializer>},
    {"module", MOX_CLASS_MODULE, MOX_CLASS_OBJECT3D, &createOf<moxcModule>, &registerModuleSerializer,
     &releaseModuleSerializer},
    {"scene", MOX_CLASS_SCENE, MOX_CLASS_MODULE, &createOf<moxcScene>, &installSerializer<moxcSceneSerializer>,
     &removeSerializer<moxcSceneSerializer>},
    {"sound", MOX_CLASS_SOUND, MOX_CLASS_OBJECT3D, &createOf<moxcSound>, &registerSoundSerializer,
     &releaseSoundSerializer},
    {"script", MOX_CLASS_SCRIPT, MOX_CLASS_OBJECT, &createOf<moxcScript>, &installSerializer<moxcScriptSerializer>,
     &removeSerializer<moxcScriptSerializer>},
    {"timeline", MOX_CLASS_TIMELINE, MOX_CLASS_OBJECT, &createOf<moxcTimeline>,
     &installSerializer<moxcTimelineSerializer>, &removeSerializer<moxcTimelineSerializer>},
    {"material", MOX_CLASS_MATERIAL, MOX_CLASS_OBJECT, &createOf<moxcMaterial>, nullptr, nullptr},
    {"texture", MOX_CLASS_TEXTURE, MOX_CLASS_OBJECT, &createOf<moxcTexture>, &registerTextureSerializer,
     &releaseTextureSerializer},
    {"viewport", MOX_CLASS_VIEWPORT, MOX_CLASS_OBJECT, &createOf<moxcViewport>,
     &installSerializer<moxcViewportSerializer>, &removeSerializer<moxcViewportSerializer>},
    {"videotexture", MOX_CLASS_VIDEOTEXTURE, MOX_CLASS_TEXTURE, &createOf<moxcVideoTexture>,
     &installSerializer<moxcVideoTextureSerializer>, &removeSerializer<moxcVideoTextureSerializer>},
    {"videocapture", MOX_CLASS_VIDEOCAPTURE, MOX_CLASS_OBJECT, &createOf<moxcVideoCapture>,
     &installSerializer<moxcVideoCaptureSerializer>, &removeSerializer<moxcVideoCaptureSerializer>},
    {"rendertarget", MOX_CLASS_RENDERTARGET, MOX_CLASS_OBJECT, &createOf<moxcRenderTarget>,
     &installSerializer<moxcRenderTargetSerializer>, &removeSerializer<moxcRenderTargetSerializer>},
    {"rendertexture", MOX_CLASS_RENDERTEXTURE, MOX_CLASS_RENDERTARGET, &createOf<moxcRenderTexture>,
     &installSerializer<moxcRenderTextureSerializer>, &removeSerializer<moxcRenderTextureSerializer>},
    {"overlay", MOX_CLASS_OVERLAY, MOX_CLASS_OBJECT, &createOf<moxcOverlay>, &installSerializer<moxcOverlaySerializer>,
     &removeSerializer<moxcOverlaySerializer>},
    {"particles", MOX_CLASS_PARTICLES, MOX_CLASS_OBJECT3D, &createOf<moxcParticles>,
     &installSerializer<moxcParticlesSerializer>, &removeSerializer<moxcParticlesSerializer>},
    {"particlesfx", MOX_CLASS_PARTICLESFX, MOX_CLASS_PARTICLES, &createOf<moxcParticlesFX>,
     &installSerializer<moxcParticlesFXSerializer>, &removeSerializer<moxcParticlesFXSerializer>},
    {"text2d", MOX_CLASS_TEXT2D, MOX_CLASS_OBJECT, &createOf<moxcText2D>, &registerText2DSerializer,
     &releaseText2DSerializer},
    {"timer", MOX_CLASS_TIMER, MOX_CLASS_OBJECT, &createOf<moxcTimer>, nullptr, nullptr},
};

}  // namespace

// Every Ogre message goes to our log as a warning of the module "OGRE".
class moxcContext::zecOgreLogListener : public Ogre::LogListener {
public:
    zecOgreLogListener() {
        // Without a log manager the module number stays 0.
        if (ZE::zecLogManager* manager = ZE::logManager()) {
            m_module = manager->addModuleName("OGRE");
        }
    }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override {
        ZE_LOG_MODULE(m_module, ZE::ZE_LOG_WARNING, "OGRE : %s, level %d", message.c_str(), static_cast<int>(level));
    }

private:
    int m_module = 0;
};

// Looks in the context's own message pool first and in the general pool second. A text equal to
// its identifier counts as not found, so the general pool still gets its chance. Before the
// context is published, only the general pool is asked.
const char* moxPoolText(const char* identifier) {
    moxcContext* context = g_context;
    if (context != nullptr && context->getMessagePool() != nullptr) {
        const char* text = context->getMessagePool()->getText(identifier);
        if (text != nullptr && std::string(text) != identifier) {
            return text;
        }
    }
    return ZE::poolText(identifier);
}

const char* moxPoolFormat(const char* identifier, const char* builtinFormat) {
    const char* text = moxPoolText(identifier);
    // The pool text comes from a loaded file but is used as a format for arguments fixed in the
    // code. If its conversions differ from the built-in ones, for example one %s where two strings
    // are passed, the built-in format is used, so that formatting never reads an argument of the
    // wrong kind.
    return ZE::sameConversions(text, builtinFormat) ? text : builtinFormat;
}

// Every successful call adds a user and returns the same context, so each one needs its own
// destroyContext. The pointer is published and the time base started only by the call that creates
// the context. When memory runs out, the result is null and the count is unchanged.
moxcContext* createContext() {
    std::lock_guard<std::mutex> guard(g_contextLock);
    if (g_ownedContext == nullptr) {
        try {
            g_ownedContext = std::make_unique<moxcContext>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        g_context = g_ownedContext.get();
        ZE::initTimeBase(0.001, 0.02);
    }
    ++g_contextUsers;
    return g_ownedContext.get();
}

void destroyContext() {
    std::lock_guard<std::mutex> guard(g_contextLock);
    // A surplus call is ignored, so the count cannot fall below zero.
    if (g_contextUsers == 0) {
        return;
    }
    if (--g_contextUsers == 0) {
        ZE::resetTimeBase();
        // The destructor runs shutdown with the lock still held. The mutex is not recursive, so
        // nothing reached from shutdown may call createContext or destroyContext; getContext takes
        // no lock and stays usable.
        g_ownedContext.reset();
        g_context = nullptr;
    }
}

moxcContext* getContext() { return g_context; }

// True for the class itself as well as for classes derived from it; a null object or context gives
// false.
bool isObjectOfType(const moxcObject* object, moxcContext* context, int baseClassId) {
    if (object == nullptr || context == nullptr) {
        return false;
    }
    return context->inheritsFrom(object->getClassID(), baseClassId);
}

moxcContext::moxcContext() : m_messagePool(std::make_unique<ZE::zecStringPool>()) {}

moxcContext::~moxcContext() { shutdown(); }

const std::string& moxcContext::getClassName() const {
    return KW_CONTEXT;
}

// Stops at the first stage that fails and returns its code, leaving the earlier stages in place
// for shutdown to undo. A video module or input manager that is already running is not started
// again.
int moxcContext::initialize(zeWindowHandle window, zeWindowHandle parentWindow, bool threaded) {
    m_window = window;
    std::wstring programFolder;
    ZE::getProgramFolder(programFolder);
    // Loaded before the stages that look up their error texts in it.
    m_messagePool->load(programFolder + L"resources/msgPoolORV.xml", false);
    ZE::zecWindowsSystemManager::acquire();

    if (!m_videoModuleStarted) {
        ZE::startVideoModule();
        m_videoModuleStarted = true;
    }
    m_logManager = ZE::logManager();
    // A failed start is no error here: m_inputManager stays null and the context runs without
    // input.
    if (m_inputManager == nullptr && ZE::zecInputManager::start() == ZE::ZE_OK) {
        m_inputManager = ZE::zecInputManager::instance();
        // Input is bound to the window passed in, even when initializeOgre then replaces m_window
        // by the parent window for rendering.
        m_inputManager->setParameters(nullptr, window);
        m_inputManager->initialize();
        m_inputManager->activate();
    }
    m_threaded = threaded;

    const int result = initializeOgre(parentWindow, threaded);
    if (result != ZE::ZE_OK) {
        return result;
    }
    const int managers = createManagers();
    if (managers != ZE::ZE_OK) {
        return managers;
    }
    // Comes last because the registration hooks receive this context and may count on its
    // managers.
    registerObjectTypes();
    return ZE::ZE_OK;
}

// Builds the Ogre objects that must exist before plug-ins can be loaded. If Ogre throws, whatever
// was made is torn down again, so the caller finds either a complete set or none.
int moxcContext::createOgreRoot() {
    // Ogre's root is a singleton, so an earlier one has to go before the next is constructed.
    if (m_root != nullptr) {
        teardownOgre();
    }
    try {
        // Ogre's log manager first, so that Ogre's root takes it instead of a log on stdout.
        m_ogreLogManager = std::make_unique<Ogre::LogManager>();
        m_ogreLogManager->createLog(kOgreLogName, true, false, true);
        m_root = std::make_unique<Ogre::Root>("", "", "");
        // Nothing is loaded in the background: without worker threads none of
        // them can log into Ogre's log while the context tears it down.
        if (auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(m_root->getWorkQueue()))
            queue->setWorkerThreadCount(0);
        m_overlaySystem = std::make_unique<Ogre::OverlaySystem>();
    } catch (const Ogre::Exception& exception) {
        ZE_LOG_ERROR("%s", exception.getFullDescription().c_str());
        teardownOgre();
        return ZE::ZE_FAILED;
    }
    m_archiveFactory = std::make_unique<moxOgreFileSystemArchiveFactoryW>();
    // The archive manager keeps only the pointer; m_archiveFactory owns the object and has to
    // outlive the root.
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(m_archiveFactory.get());
    // Attached last, so messages Ogre writes while its root is being constructed do not reach our
    // log.
    m_ogreLogListener = std::make_unique<zecOgreLogListener>();
    m_ogreLogManager->getDefaultLog()->addListener(m_ogreLogListener.get());
    return ZE::ZE_OK;
}

// The order is fixed by Ogre: plug-ins bring the render systems, one of them must be chosen before
// the root is initialised, and the window needs an initialised root.
int moxcContext::initializeOgre(zeWindowHandle parentWindow, bool threaded) {
    if (parentWindow != 0) {
        m_window = parentWindow;
    }
    int result = createOgreRoot();
    if (result != ZE::ZE_OK) {
        return result;
    }
    loadOgrePlugins();
    result = chooseRenderSystem();
    if (result != ZE::ZE_OK) {
        return result;
    }
    try {
        // False keeps Ogre from opening a window of its own; createRenderWindow makes it on the
        // handle in m_window.
        m_root->initialise(false, "OGRE Render Window");
    } catch (const Ogre::Exception& exception) {
        ZE_LOG_ERROR("%s", exception.getFullDescription().c_str());
        return ZE::ZE_FAILED;
    }
    if (createRenderWindow(threaded) == nullptr) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_RENDERWINDOWCREATE"));
        return ZE::ZE_BAD_INDEX;
    }
    ZE::getProgramFolder(m_baseFolder);
    moxcResourceManager::initialize(m_baseFolder);
    return ZE::ZE_OK;
}

// A plug-in that cannot be loaded is logged and the next one is tried. If the render system is the
// one that failed, this shows up in chooseRenderSystem, which then finds no match.
void moxcContext::loadOgrePlugins() {
    for (const char* plugin : kOgrePlugins) {
        try {
            m_root->loadPlugin(std::string(KELVRA_OGRE_PLUGIN_DIR) + "/" + plugin);
        } catch (const Ogre::Exception&) {
            ZE_LOG_ERROR("%s %s", moxPoolText("ERR_CANNOTLOADOGREPLUGIN"), plugin);
        }
    }
}

// Turns the configured renderer name into a wildcard pattern. "Platform Default" and any name
// containing "Direct3D" become "*OpenGL*"; every other name is returned unchanged and, without
// wildcards of its own, has to equal Ogre's name in full.
std::string moxcContext::rendererPattern(const std::string& renderer) {
    if (renderer == "Platform Default" || renderer.find("Direct3D") != std::string::npos) {
        return "*OpenGL*";
    }
    return renderer;
}

int moxcContext::chooseRenderSystem() {
    const std::string pattern = rendererPattern(m_currentSettings.renderer);
    Ogre::RenderSystem* chosen = nullptr;
    for (Ogre::RenderSystem* renderer : m_root->getAvailableRenderers()) {
        // The comparison respects case, and the first renderer that matches wins.
        if (Ogre::StringUtil::match(renderer->getName(), pattern, true)) {
            chosen = renderer;
            break;
        }
    }
    if (chosen == nullptr) {
        ZE_LOG_ERROR("%s : %s", moxPoolText("ERR_RENDERSYSTEMNOTEXIST"), pattern.c_str());
        return ZE::ZE_BAD_INDEX;
    }
    m_root->setRenderSystem(chosen);
    std::string videoMode;
    // A width of 1280, a height of 720 and a depth of 32 give "1280 x 720 @ 32-bit colour".
    ZE::formatString(videoMode, "%d x %d @ %d-bit colour", m_currentSettings.width, m_currentSettings.height,
                     m_currentSettings.colourDepth);
    try {
        chosen->setConfigOption("Video Mode", videoMode);
    } catch (const Ogre::Exception& exception) {
        // Our windows are made by hand: the option only informs Ogre.
        ZE_LOG_WARNING("%s", exception.getFullDescription().c_str());
    }
    return ZE::ZE_OK;
}

// The event manager comes first because the handlers of the frame are attached to it at once. A
// failed allocation ends the sequence and leaves the managers made so far to destroyManagers.
int moxcContext::createManagers() {
    m_eventManager.reset(new (std::nothrow) moxcEventManager(this, nullptr));
    if (m_eventManager == nullptr) {
        return ZE::ZE_ALLOC_FAILED;
    }
    m_eventManager->registerEvents(kContextEventNames, MOX_CONTEXT_EVENT_COUNT);
    // Posted events are collected in the preprocess event and delivered in the process event,
    // which frame fires in that order.
    m_eventManager->addObjectFunction(MOX_CONTEXT_PREPROCESS, m_eventManager.get(),
                                      &moxcEventManager::collectPostedEventsOf);
    m_eventManager->addObjectFunction(MOX_CONTEXT_PROCESS, m_eventManager.get(),
                                      &moxcEventManager::deliverPostedEventsOf);
    m_eventManager->addFunction(MOX_CONTEXT_PREPROCESS, &updateInputManager, 65000);
    m_loaderManager.reset(new (std::nothrow) moxcLoaderManager(this));
    m_stateManager.reset(new (std::nothrow) moxcStateManager(this));
    m_resourceManager.reset(new (std::nothrow) moxcResourceManager(this));
    if (m_loaderManager == nullptr || m_stateManager == nullptr || m_resourceManager == nullptr) {
        return ZE::ZE_ALLOC_FAILED;
    }
    if (ZE::zecProfiler::start() == ZE::ZE_OK) {
        m_profiler = ZE::zecProfiler::instance();
    }
    m_currentScript = acquireCurrentScript();
    m_pluginManager.reset(new (std::nothrow) moxcPluginManager(this));
    m_downloadManager.reset(new (std::nothrow) moxcDownloadManager(this));
    if (m_pluginManager == nullptr || m_downloadManager == nullptr) {
        return ZE::ZE_ALLOC_FAILED;
    }
    // A player or component channel that cannot be had does not fail the initialization. The flags
    // record what was really acquired, because both are shared by counting and a release without
    // its acquire would take away another user's share.
    m_playerAcquired = acquirePlayer() == ZE::ZE_OK;
    m_componentChannelAcquired = acquireComponentChannel() == ZE::ZE_OK;
    return ZE::ZE_OK;
}

// Takes the managers down from any state: pointers and flags are tested and cleared, so a partial
// set or a second call does no harm. Plug-ins are unloaded first, while the other managers still
// exist, and the event manager outlives the managers that were made after it.
void moxcContext::destroyManagers() {
    if (m_pluginManager != nullptr) {
        m_pluginManager->unloadAll();
        m_pluginManager.reset();
    }
    m_downloadManager.reset();
    if (m_currentScript != nullptr) {
        releaseCurrentScript();
        m_currentScript = nullptr;
    }
    if (m_profiler != nullptr) {
        ZE::zecProfiler::stop();
        m_profiler = nullptr;
    }
    m_resourceManager.reset();
    m_stateManager.reset();
    m_loaderManager.reset();
    if (m_inputManager != nullptr) {
        ZE::zecInputManager::shutdown();
        m_inputManager = nullptr;
    }
    m_eventManager.reset();
    if (m_playerAcquired) {
        releasePlayer();
        m_playerAcquired = false;
    }
    if (m_componentChannelAcquired) {
        releaseComponentChannel();
        m_componentChannelAcquired = false;
    }
}

// The order matters: scenes close while Ogre and the event manager are alive, Ogre goes next, and
// the classes are unregistered before the managers their hooks may use. It runs again from the
// destructor, where the tests on pointers and flags skip what is already gone.
int moxcContext::shutdown() {
    closeScenario();
    teardownOgre();
    ZE::closeAllVideoCaptures();
    unregisterObjectTypes();
    destroyManagers();
    if (m_videoModuleStarted) {
        ZE::stopVideoModule();
        m_videoModuleStarted = false;
    }
    return ZE::ZE_OK;
}

void moxcContext::teardownOgre() {
    // The log holds a bare pointer to the listener, so it is removed there before it is deleted. A
    // listener exists only when the log manager does, which is why one test covers both.
    if (m_ogreLogListener != nullptr) {
        m_ogreLogManager->getDefaultLog()->removeListener(m_ogreLogListener.get());
        m_ogreLogListener.reset();
    }
    if (m_root != nullptr) {
        moxcResourceManager::resetScenarioGroup();
    }
    // These point at windows about to be deleted, so they are cleared first.
    m_mainOgreWindow = nullptr;
    m_fullScreenWindow = nullptr;
    m_fullScreen = false;
    // The windows, the overlays and every resource pointer before the root; the
    // archive factory and Ogre's log manager after it.
    m_renderWindows.clear();
    m_overlaySystem.reset();
    m_root.reset();
    m_archiveFactory.reset();
    m_ogreLogManager.reset();
}

// Listeners of the closing event still find the scenes; those of the closed event run when the
// scenes are gone and no scene is current. Without an event manager the scenes are destroyed
// silently.
void moxcContext::closeScenario() {
    if (m_eventManager != nullptr) {
        m_eventManager->fireEvent(MOX_CONTEXT_CLOSING);
    }
    destroyScenes();
    m_currentScene = nullptr;
    if (m_eventManager != nullptr) {
        m_eventManager->fireEvent(MOX_CONTEXT_CLOSED);
    }
}

void moxcContext::destroyScenes() {
    // Each scene leaves the list before it goes: objects destroyed with the
    // scenes that follow walk the list (scripts leave every scene's events).
    m_destroyingScenes = true;
    while (!m_scenes.empty()) {
        std::unique_ptr<moxcScene> scene = std::move(m_scenes.front());
        m_scenes.erase(m_scenes.begin());
        scene->destroy();
        // Kept only as an address to compare with once the scene is deleted; it must not be
        // dereferenced after the reset.
        const moxcScene* gone = scene.get();
        scene.reset();
        // The scenes that follow must not see a deleted current scene.
        if (gone == m_currentScene) {
            m_currentScene = nullptr;
        }
    }
    m_destroyingScenes = false;
    if (m_root != nullptr) {
        moxcResourceManager::resetScenarioGroup();
    }
    m_currentScene = nullptr;
}

int moxcContext::frame() {
    // Declared before the events are fired, so its destructor closes the profiler sections after
    // the last of them, even if a handler throws.
    FrameSections sections(m_profiler);
    if (m_eventManager != nullptr) {
        // Fires each event from preprocess to postrender in the order of the ids, so an id
        // inserted between the two becomes part of every frame.
        for (int id = MOX_CONTEXT_PREPROCESS; id <= MOX_CONTEXT_POSTRENDER; ++id) {
            m_eventManager->fireEvent(id);
        }
    }
    return ZE::ZE_OK;
}

// Scenes.

void moxcContext::createScene() {
    // Counted before the new scene joins the list, so the first one is called "scene_0". The scene
    // is owned by m_scenes from the end of this method on, but it does not become the current one.
    const int number = getSceneCount();
    moxcObject* object = createObject(MOX_CLASS_SCENE);
    if (object == nullptr) {
        return;
    }
    moxcScene* scene = static_cast<moxcScene*>(object);
    std::string name;
    ZE::formatString(name, "scene_%d", number);
    scene->setName(name);
    m_scenes.emplace_back(scene);
}

// The old scene is deactivated while it is still the current one, and the new scene is activated
// when it already is. Null leaves no scene current. Passing the current scene again deactivates
// and reactivates it.
void moxcContext::setCurrentScene(moxcScene* scene) {
    if (m_currentScene != nullptr) {
        m_currentScene->deactivate();
    }
    m_currentScene = scene;
    if (m_currentScene != nullptr) {
        m_currentScene->activate();
    }
}

void moxcContext::sceneDeleted(const moxcScene* scene) {
    if (scene != m_currentScene || m_destroyingScenes) return;
    // Cleared first, otherwise setCurrentScene would call deactivate on the scene that is going.
    m_currentScene = nullptr;
    // Searches from the newest scene backwards and skips the one going, which may still be in the
    // list. With scenes A, B and C, the loss of the current C makes B current; with no other
    // scene, none is current.
    for (auto it = m_scenes.rbegin(); it != m_scenes.rend(); ++it) {
        if (it->get() != scene) {
            setCurrentScene(it->get());
            return;
        }
    }
}

int moxcContext::makeCurrentScene(moxcObject* scene) {
    // Compares the class exactly instead of asking inheritsFrom. Null is refused too, so this call
    // cannot clear the current scene.
    if (scene == nullptr || scene->getClassID() != MOX_CLASS_SCENE) {
        return ZE::ZE_BAD_INDEX;
    }
    setCurrentScene(static_cast<moxcScene*>(scene));
    return ZE::ZE_OK;
}

moxcScene* moxcContext::getScene(int index) const {
    if (index < 0 || index >= getSceneCount()) {
        return nullptr;
    }
    return m_scenes[static_cast<size_t>(index)].get();
}

// Render windows and the display.

moxcRenderWindow* moxcContext::getRenderWindow(int index) const {
    if (index < 0 || index >= getRenderWindowCount()) {
        return nullptr;
    }
    return m_renderWindows[static_cast<size_t>(index)].get();
}

// Makes a window on the handle in m_window and adds it to the list only when its Ogre window
// exists; on any failure the unfinished object is deleted and the list is unchanged.
moxcRenderWindow* moxcContext::createRenderWindow(bool threaded) {
    if (m_window == 0) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_CONTEXTNEEDWINDOW"));
        return nullptr;
    }
    std::unique_ptr<moxcRenderWindow> window(new (std::nothrow) moxcRenderWindow(this));
    if (window == nullptr) {
        return nullptr;
    }
    if (threaded) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // In threaded mode the size of the existing window replaces the configured one. If it
        // cannot be read, this is logged and the configured size is used.
        if (ZE::zePlatform::getWindowRect(m_window, x, y, width, height)) {
            m_currentSettings.width = width;
            m_currentSettings.height = height;
        } else {
            ZE_LOG_ERROR("Cannot retrieve size of the web render window.");
        }
    }
    window->setSize(m_currentSettings.width, m_currentSettings.height);
    if (window->createOgreWindow(m_window, m_currentSettings.antialiasing, m_currentSettings.fullScreenRefreshRate,
                                 m_currentSettings.vsync, threaded) != ZE::ZE_OK) {
        return nullptr;
    }
    ZE::zePlatform::pumpMessages();
    window->getWindowHandle();
    m_renderWindows.push_back(std::move(window));
    // The first window in the list is the main one; full screen switching works through its Ogre
    // window.
    if (m_renderWindows.size() == 1) {
        m_mainOgreWindow = m_renderWindows.front()->getOgreWindow();
    }
    return m_renderWindows.back().get();
}

// Takes over only size and full screen state from the requested settings; antialiasing, vertical
// sync and the rest stay as they are. Null stands for the main window. Without a main window the
// values are just stored for later use.
int moxcContext::applyRenderSettings(moxcRenderWindow* window) {
    m_currentSettings.width = m_requestedSettings.width;
    m_currentSettings.height = m_requestedSettings.height;
    m_currentSettings.fullScreen = m_requestedSettings.fullScreen;
    moxcRenderWindow* main = getRenderWindow(0);
    if (window == nullptr || window == main) {
        if (main == nullptr) {
            return ZE::ZE_OK;
        }
        // The platform window is resized first, then the main render window is told to follow it.
        // Other windows get their size directly.
        ZE::zePlatform::placeWindow(m_window, 0, 0, m_currentSettings.width, m_currentSettings.height, false);
        main->windowMovedOrResized();
        if (m_currentSettings.fullScreen != m_fullScreen) {
            setFullScreen(m_currentSettings.fullScreen, nullptr);
        }
    } else {
        window->setSize(m_currentSettings.width, m_currentSettings.height);
        window->windowMovedOrResized();
    }
    return ZE::ZE_OK;
}

// Both directions keep m_fullScreen and the settings in step, and asking for the state already in
// force changes nothing. Switching on while another window is full screen also returns at once,
// without changing the target.
int moxcContext::setFullScreen(bool on, moxcRenderWindow* window) {
    if (!on) {
        if (!m_fullScreen) {
            return ZE::ZE_OK;
        }
        // All three flags are cleared before applyRenderSettings runs. It copies the requested
        // state and compares it with m_fullScreen, so a flag left true would send it straight back
        // into full screen.
        m_fullScreen = false;
        m_currentSettings.fullScreen = false;
        m_requestedSettings.fullScreen = false;
        if (m_mainOgreWindow != nullptr) {
            m_mainOgreWindow->setFullscreen(false, static_cast<unsigned int>(m_currentSettings.width),
                                            static_cast<unsigned int>(m_currentSettings.height));
        }
        applyRenderSettings(m_fullScreenWindow);
        ZE::zePlatform::setCursorVisible(true);
        return ZE::ZE_OK;
    }
    if (m_fullScreen) {
        if (m_fullScreenWindow != nullptr) {
            return ZE::ZE_OK;
        }
        // Full screen without a recorded window is left first, so that the switch below starts
        // from windowed mode.
        setFullScreen(false, nullptr);
    }
    moxcRenderWindow* target = window != nullptr ? window : getRenderWindow(0);
    if (target == nullptr || m_mainOgreWindow == nullptr) {
        // Nothing to show full screen: the display stays as it is.
        return ZE::ZE_NOT_INITIALIZED;
    }
    m_fullScreen = true;
    m_currentSettings.fullScreen = true;
    m_fullScreenWindow = target;

    int width = target->getWidth();
    int height = target->getHeight();
    int refreshRate = target->getDisplayFrequency();
    bool accepted = false;
    // A mode that cannot be tested or is refused does not stop the switch. A refused mode is
    // replaced by the closest one: if 1366x768 is refused and the search gives 1280x720, the
    // latter is used. If the search fails, the window's own size is kept.
    if (ZE::testDisplayMode(width, height, refreshRate, accepted) != ZE::ZE_OK) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_VALIDATEFULLSCREEN"));
    } else if (!accepted) {
        ZE_LOG_WARNING("%s", moxPoolText("WARN_FULLSCREENMODEINCOMPATIBLE"));
        // The search works on copies, so a failure cannot spoil the values used below.
        int closestWidth = width;
        int closestHeight = height;
        int closestRate = refreshRate;
        if (ZE::findClosestDisplayMode(closestWidth, closestHeight, closestRate) != ZE::ZE_OK) {
            ZE_LOG_ERROR("%s", moxPoolText("ERR_FULLSCREENNOMATCH"));
        } else {
            width = closestWidth;
            height = closestHeight;
            refreshRate = closestRate;
            ZE_LOG_WARNING("%s : %dx%d@%dHz", moxPoolText("WARN_FULLSCREENCLOSEST"), width, height, refreshRate);
        }
    }
    // Only width and height are passed on; the refresh rate serves the mode test, the search and
    // the log.
    m_mainOgreWindow->setFullscreen(true, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    ZE::zePlatform::setCursorVisible(false);
    return ZE::ZE_OK;
}

int moxcContext::toggleFullScreen() { return setFullScreen(!m_fullScreen, nullptr); }

int moxcContext::windowMovedOrResized(zeWindowHandle window) {
    // Windows are found by their platform handle; an unknown handle changes nothing and gives
    // ZE_BAD_INDEX.
    for (const std::unique_ptr<moxcRenderWindow>& renderWindow : m_renderWindows) {
        if (renderWindow->getWindowHandle() == window) {
            renderWindow->windowMovedOrResized();
            return ZE::ZE_OK;
        }
    }
    return ZE::ZE_BAD_INDEX;
}

// Class registry.

void moxcContext::registerObjectType(moxObjectCreator creator, int classId, int parentClassId,
                                     const std::string& tag, moxRegistryHook registrationHook) {
    // The entry is stored both in the list and in the map by id before the hook runs, so the hook
    // already finds its class registered. Registering an id again replaces the map entry and adds
    // another one to the list.
    moxsRegistryEntry entry;
    entry.creator = creator;
    entry.classId = classId;
    entry.parentClassId = parentClassId;
    entry.tag = tag;
    m_registryEntries.push_back(entry);
    m_registryById[classId] = entry;
    if (registrationHook != nullptr) {
        registrationHook(this);
    }
}

void moxcContext::unregisterObjectType(int classId, moxRegistryHook unregistrationHook) {
    // An id that is not registered returns before the hook, so nothing is released twice. For a
    // known id the hook runs while the class can still be looked up.
    auto found = m_registryById.find(classId);
    if (found == m_registryById.end()) {
        return;
    }
    if (unregistrationHook != nullptr) {
        unregistrationHook(this);
    }
    m_registryById.erase(found);
    // Removes every list entry with this id, including those of repeated registrations.
    m_registryEntries.erase(std::remove_if(m_registryEntries.begin(), m_registryEntries.end(),
                                           [classId](const moxsRegistryEntry& entry) {
                                               return entry.classId == classId;
                                           }),
                            m_registryEntries.end());
}

bool moxcContext::inheritsFrom(int classId, int baseClassId) const {
    // A registry with a cycle in it stops after as many steps as it has entries.
    size_t steps = m_registryById.size() + 1;
    for (int id = classId; id != MOX_CLASS_NO_PARENT && steps-- > 0;) {
        // Compared before the lookup, so a base without an entry still matches. MOX_CLASS_OBJECT
        // has no row in the table, yet particlesfx reaches it by way of particles and object3d.
        if (id == baseClassId) {
            return true;
        }
        auto found = m_registryById.find(id);
        if (found == m_registryById.end()) {
            return false;
        }
        id = found->second.parentClassId;
    }
    return false;
}

moxcObject* moxcContext::createObject(int classId) {
    // Null covers an unknown id, a class without a creator and a failed allocation alike.
    auto found = m_registryById.find(classId);
    if (found == m_registryById.end() || found->second.creator == nullptr) {
        return nullptr;
    }
    return found->second.creator(this);
}

moxcObject* moxcContext::createObjectIn(int classId, moxcScene* scene) {
    // The previous value is restored afterwards, so calls can nest: if making an object in scene A
    // makes another in scene B, m_makingScene is A again when the inner call returns.
    moxcScene* outer = m_makingScene;
    m_makingScene = scene;
    moxcObject* made = createObject(classId);
    m_makingScene = outer;
    return made;
}

void moxcContext::registerObjectTypes() {
    for (const moxsRegistration& registration : kRegistrations) {
        registerObjectType(registration.creator, registration.classId, registration.parentClassId,
                           registration.tag, registration.registerSerializer);
    }
}

void moxcContext::unregisterObjectTypes() {
    // Classes that were never registered, as after an early failure of initialize, are passed over
    // by unregisterObjectType, so the whole table can be walked in any state.
    for (auto it = std::rbegin(kRegistrations); it != std::rend(kRegistrations); ++it) {
        unregisterObjectType(it->classId, it->releaseSerializer);
    }
}

}  // namespace MOX
