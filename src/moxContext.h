#pragma once

// The engine context of the player: one process-wide object that owns Ogre (its
// root, its render windows, the archive factory for wide-character folders), the
// player-level message pool, the managers, the class registry of scenario
// objects and the list of scenes with the current one. A frame is two fixed
// groups of context events: PREPROCESS, PROCESS, POSTPROCESS, then PRERENDER,
// RENDER, POSTRENDER.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"
#include "src/moxRenderSettings.h"

namespace Ogre {
class LogManager;
class OverlaySystem;
class RenderWindow;
class Root;
}  // namespace Ogre

namespace ZE {
class zecInputManager;
class zecLogManager;
class zecProfiler;
class zecStringPool;
}  // namespace ZE

namespace MOX {

using ZE::zePlatform::zeWindowHandle;

class moxcContext;
class moxcDownloadManager;
class moxcEventManager;
class moxcLoaderManager;
class moxcObject;
class moxcPluginManager;
class moxcRenderWindow;
class moxcResourceManager;
class moxcScene;
class moxcStateManager;
class moxOgreFileSystemArchiveFactoryW;
struct moxsCurrentScript;

// Makes a new object of one class (serial number, default name, create), or null.
using moxObjectCreator = moxcObject* (*)(moxcContext* context);
// Creates or deletes a class's serializer with the loader manager.
using moxRegistryHook = void (*)(moxcContext* context);

// The parent class id of a class without parent.
const int MOX_CLASS_NO_PARENT = -1;

struct moxsRegistryEntry {
    moxObjectCreator creator = nullptr;
    int classId = 0;
    int parentClassId = MOX_CLASS_NO_PARENT;
    std::string tag;
};

class moxcContext {
public:
    class zecOgreLogListener;

    moxcContext();
    moxcContext(const moxcContext&) = delete;
    moxcContext& operator=(const moxcContext&) = delete;
    virtual const std::string& getClassName() const;  // "CONTEXT"
    virtual ~moxcContext();

    // Ogre, render window 0, the managers and the class registry; 0 or the failing step's code.
    int initialize(zeWindowHandle window, zeWindowHandle parentWindow, bool threaded);
    int shutdown();
    int frame();
    void closeScenario();
    void destroyScenes();

    // Ogre's root with the archive factory and the log listener, without render system
    // (the first steps of initialize; also what a test needs for scene managers).
    int createOgreRoot();
    // The managers in their fixed order (a step of initialize); 0, or ZE_ALLOC_FAILED
    // when one cannot be made (those made before stay until shutdown).
    int createManagers();

    // Scenes.
    void createScene();
    void setCurrentScene(moxcScene* scene);
    int makeCurrentScene(moxcObject* scene);
    moxcScene* getCurrentScene() const { return m_currentScene; }
    // A scene is deleted (one a module held, not the context): when it was the
    // current one, the last listed scene becomes current.
    void sceneDeleted(const moxcScene* scene);
    int getSceneCount() const { return static_cast<int>(m_scenes.size()); }
    moxcScene* getScene(int index) const;

    // Render windows and the display.
    moxcRenderWindow* getRenderWindow(int index) const;
    int getRenderWindowCount() const { return static_cast<int>(m_renderWindows.size()); }
    moxcRenderWindow* createRenderWindow(bool threaded);
    int applyRenderSettings(moxcRenderWindow* window);
    int setFullScreen(bool on, moxcRenderWindow* window);
    int toggleFullScreen();
    bool isFullScreen() const { return m_fullScreen; }
    int windowMovedOrResized(zeWindowHandle window);
    moxcRenderSettings& currentSettings() { return m_currentSettings; }
    moxcRenderSettings& requestedSettings() { return m_requestedSettings; }

    // Class registry.
    void registerObjectType(moxObjectCreator creator, int classId, int parentClassId, const std::string& tag,
                            moxRegistryHook registrationHook);
    void unregisterObjectType(int classId, moxRegistryHook unregistrationHook);
    bool inheritsFrom(int classId, int baseClassId) const;
    moxcObject* createObject(int classId);
    // The same for a module of the scene: what the new object builds in a
    // scene (its scene node) goes into that scene, current or not.
    moxcObject* createObjectIn(int classId, moxcScene* scene);
    // The scene objects being made now build in: the module's, else the current one.
    moxcScene* getMakingScene() const { return m_makingScene != nullptr ? m_makingScene : m_currentScene; }
    void registerObjectTypes();
    void unregisterObjectTypes();
    const std::vector<moxsRegistryEntry>& getRegistryEntries() const { return m_registryEntries; }

    // The renderer pattern that a renderer setting stands for: "Platform Default"
    // and Direct3D names select the OpenGL render system here.
    static std::string rendererPattern(const std::string& renderer);

    // The project's application title and icon path ("application" settings).
    void setTitle(const std::string& title) { m_title = title; }
    const std::string& getTitle() const { return m_title; }
    void setIconPath(const std::string& path) { m_iconPath = path; }
    const std::string& getIconPath() const { return m_iconPath; }

    void setHostString(const std::string& text) { m_hostString = text; }
    std::string getHostString() const { return m_hostString; }
    void setScenarioPath(const std::wstring& path) { m_scenarioPath = path; }
    const std::wstring& getScenarioPath() const { return m_scenarioPath; }
    const std::wstring& getBaseFolder() const { return m_baseFolder; }
    zeWindowHandle getWindow() const { return m_window; }
    bool isThreaded() const { return m_threaded; }
    // Set from construction on and never cleared by the player; clear only for a
    // host that embeds the context as an authoring component.
    bool isPlayerMode() const { return m_playerMode; }
    void setPlayerMode(bool playerMode) { m_playerMode = playerMode; }
    // Whether the player runs inside a host's window.
    bool isHosted() const { return m_hosted; }
    void setHosted(bool hosted) { m_hosted = hosted; }

    Ogre::Root* getRoot() const { return m_root.get(); }
    // Overlays need it: every scene manager adds it as a render-queue listener
    // (and removes it before the scene manager goes). Null without root.
    Ogre::OverlaySystem* getOverlaySystem() const { return m_overlaySystem.get(); }
    Ogre::RenderWindow* getMainOgreWindow() const { return m_mainOgreWindow; }
    ZE::zecStringPool* getMessagePool() const { return m_messagePool.get(); }
    moxcEventManager* getEventManager() const { return m_eventManager.get(); }
    moxcLoaderManager* getLoaderManager() const { return m_loaderManager.get(); }
    moxcStateManager* getStateManager() const { return m_stateManager.get(); }
    moxcResourceManager* getResourceManager() const { return m_resourceManager.get(); }
    moxcPluginManager* getPluginManager() const { return m_pluginManager.get(); }
    moxcDownloadManager* getDownloadManager() const { return m_downloadManager.get(); }
    ZE::zecInputManager* getInputManager() const { return m_inputManager; }
    ZE::zecProfiler* getProfiler() const { return m_profiler; }
    moxsCurrentScript* getCurrentScript() const { return m_currentScript; }

private:
    int initializeOgre(zeWindowHandle parentWindow, bool threaded);
    void loadOgrePlugins();
    int chooseRenderSystem();
    void teardownOgre();
    void destroyManagers();

    // What the context owns is declared in the reverse order of shutdown (the
    // managers go last, after Ogre; the scenes first), so that destruction goes
    // the way shutdown does; shutdown itself resets each one in that order.
    std::unique_ptr<ZE::zecStringPool> m_messagePool;
    std::unique_ptr<moxcEventManager> m_eventManager;
    std::unique_ptr<moxcLoaderManager> m_loaderManager;
    std::unique_ptr<moxcStateManager> m_stateManager;
    std::unique_ptr<moxcResourceManager> m_resourceManager;
    std::unique_ptr<moxcDownloadManager> m_downloadManager;
    std::unique_ptr<moxcPluginManager> m_pluginManager;
    std::unique_ptr<Ogre::LogManager> m_ogreLogManager;
    std::unique_ptr<moxOgreFileSystemArchiveFactoryW> m_archiveFactory;
    std::unique_ptr<Ogre::Root> m_root;
    std::unique_ptr<Ogre::OverlaySystem> m_overlaySystem;
    std::vector<std::unique_ptr<moxcRenderWindow>> m_renderWindows;
    std::unique_ptr<zecOgreLogListener> m_ogreLogListener;
    std::vector<std::unique_ptr<moxcScene>> m_scenes;

    std::vector<moxsRegistryEntry> m_registryEntries;
    std::map<int, moxsRegistryEntry> m_registryById;
    Ogre::RenderWindow* m_mainOgreWindow = nullptr;
    moxcRenderWindow* m_fullScreenWindow = nullptr;
    std::wstring m_baseFolder;
    std::wstring m_scenarioPath;
    zeWindowHandle m_window = 0;
    bool m_fullScreen = false;
    bool m_threaded = false;
    bool m_playerMode = true;
    bool m_hosted = false;
    moxcRenderSettings m_currentSettings;
    moxcRenderSettings m_requestedSettings;
    std::string m_hostString;
    std::string m_title;
    std::string m_iconPath;
    // Process-wide services the context counts itself a user of.
    ZE::zecLogManager* m_logManager = nullptr;
    ZE::zecInputManager* m_inputManager = nullptr;
    moxsCurrentScript* m_currentScript = nullptr;
    ZE::zecProfiler* m_profiler = nullptr;
    moxcScene* m_currentScene = nullptr;
    moxcScene* m_makingScene = nullptr;  // while createObjectIn runs
    bool m_destroyingScenes = false;
    bool m_videoModuleStarted = false;
    bool m_playerAcquired = false;
    bool m_componentChannelAcquired = false;
};

// The process-wide context: created by the first user, deleted by the last.
moxcContext* createContext();
void destroyContext();
// The context, or null when none exists.
moxcContext* getContext();

// The player's message text of an identifier: the context's pool, else the core
// pool (the identifier itself when neither has it).
const char* moxPoolText(const char* identifier);
// The same text used as a printf format: taken only when its conversions are
// those of the built-in format, else the built-in format.
const char* moxPoolFormat(const char* identifier, const char* builtinFormat);

// Kind-of test through the registry; false for null.
bool isObjectOfType(const moxcObject* object, moxcContext* context, int baseClassId);

}  // namespace MOX
