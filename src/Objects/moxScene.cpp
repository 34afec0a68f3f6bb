/*
 * Builds an Ogre scene with its managers, ties it to the context's frame and tears it down again.
 * create makes the scene manager first, then the event manager whose events carry the rest of the
 * work, onRender included. activate hooks two callbacks into the context's events; each frame
 * these fire the scene's own processing and rendering events in a set order. Without a scene
 * manager the setters do nothing or return an error. Render target, timeline and frame-rate panel
 * are held as plain pointers, which dependency listeners clear when the object is destroyed.
 */
#include "src/Objects/moxScene.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreOverlaySystem.h>

#include <algorithm>
#include <atomic>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/Video/zeVideoModule.h"
#include "src/Managers/moxAnimationManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxTimeline.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Scan codes of the debug keys.
const int kKeyLeftAlt = 0x38;
const int kKeyF1 = 0x3B;
const int kKeyR = 0x13;
// Video captures whose statistics the frame-rate panel and the reset key visit.
const int kMaxVideoCaptures = 1024;
// The built-in font of resources/kelvra.fontdef.
const char* const kFpsPanelFont = "ZE/Kelvra/Core/DefaultFont";

// Scenes that hold an Ogre scene manager: the overlays, which Ogre shares between
// all of them, are destroyed with the last one.
std::atomic<int> g_scenesWithSceneManager{0};

// One row of a table read in both directions: setShadowTechnique looks up by number,
// getShadowTechnique by Ogre's value.
struct ShadowTechniqueEntry {
    int number;
    Ogre::ShadowTechnique ogre;
};
// MOX_SHADOW_NONE has no row, because both lookups fall back to "none" when nothing matches. A new
// technique needs only its row here.
const ShadowTechniqueEntry kShadowTechniques[] = {
    {MOX_SHADOW_STENCIL_MODULATIVE, Ogre::SHADOWTYPE_STENCIL_MODULATIVE},
    {MOX_SHADOW_STENCIL_ADDITIVE, Ogre::SHADOWTYPE_STENCIL_ADDITIVE},
    {MOX_SHADOW_TEXTURE_MODULATIVE, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE},
    {MOX_SHADOW_TEXTURE_ADDITIVE, Ogre::SHADOWTYPE_TEXTURE_ADDITIVE},
    {MOX_SHADOW_TEXTURE_ADDITIVE_INTEGRATED, Ogre::SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED},
    {MOX_SHADOW_TEXTURE_MODULATIVE_INTEGRATED, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
};

// Casts a pointer to a method of T to the general method type the event manager takes. The object
// registered with it must really be a T. Adding and removing go through the same cast, so both
// pass equal values for the same method.
template <class T>
moxObjectMethod method(int (T::*member)()) {
    return static_cast<moxObjectMethod>(member);
}

// The line comes from the caller, so that the log shows where the scene changed state and not this
// helper.
void traceScene(int line, const char* text) {
    if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
        ZE::logByModuleName(ZE::g_logManager, "KELVRA2", ZE::ZE_LOG_TRACE, line, __FILE__, "%s", text);
}

// A profiler section for a scope (nothing without profiler).
class ProfilerSection {
public:
    // The profiler is looked up once and kept, so enter and leave go to the same one even if the
    // context's profiler changes within the scope.
    ProfilerSection(const moxcContext* context, const char* name) : m_profiler(context->getProfiler()) {
        if (m_profiler != nullptr) m_profiler->enter(name);
    }
    // Leaving in the destructor closes the section on every way out of the scope, early returns
    // and exceptions included.
    ~ProfilerSection() {
        if (m_profiler != nullptr) m_profiler->leave();
    }
    // A copy would leave the section a second time for a single enter.
    ProfilerSection(const ProfilerSection&) = delete;
    ProfilerSection& operator=(const ProfilerSection&) = delete;

private:
    ZE::zecProfiler* m_profiler;
};

// Passes null through, so callers test one result for both a missing target and a target without
// an Ogre one.
Ogre::RenderTarget* ogreTargetOf(const moxcRenderTarget* target) {
    return target != nullptr ? target->getOgreTarget() : nullptr;
}

}  // namespace

// The casts make each argument match its format: %u for the frame times, %d for the two counts.
// Arguments passed through a variable list are not converted to fit.
void formatFrameStatistics(const Ogre::RenderTarget::FrameStats& statistics, std::string& text) {
    ZE::formatString(text,
                     "current FPS : %f\nbestFPS/worstFPS : %f / %f\nbest frameTime/worst frameTime : %u / %u\n"
                     "average FPS : %f\npolygons drawn : %d\nbatch count : %d",
                     statistics.lastFPS, statistics.bestFPS, statistics.worstFPS,
                     static_cast<unsigned int>(statistics.bestFrameTime),
                     static_cast<unsigned int>(statistics.worstFrameTime), statistics.avgFPS,
                     static_cast<int>(statistics.triangleCount), static_cast<int>(statistics.batchCount));
    for (int index = 0; index < kMaxVideoCaptures; ++index) {
        // All the indices are tried, since captures need not be numbered without gaps; an index
        // without statistics gives null and adds no line.
        if (const char* captureStatistics = ZE::getVideoCaptureStatistics(index)) {
            text += "\n";
            text += captureStatistics;
        }
    }
}

// Runs the visibility passes of the scene's objects around Ogre's search for visible objects.
class moxcScene::_VisibilityListener : public Ogre::SceneManager::Listener {
public:
    explicit _VisibilityListener(moxcScene* scene) : m_scene(scene) {}
    // Objects that are hidden are taken out of the node tree before Ogre searches it; the matching
    // call after the search puts them back. The two calls must stay paired.
    void preFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage, Ogre::Viewport*) override {
        m_scene->detachNodeIfHidden();
    }
    void postFindVisibleObjects(Ogre::SceneManager*, Ogre::SceneManager::IlluminationRenderStage, Ogre::Viewport*) override {
        m_scene->attachNodeIfHidden();
    }

private:
    // Borrowed: destroy removes this listener from the scene manager before the scene goes.
    moxcScene* m_scene;
};

// On the borrowed render target, for its scene: a destroyed target is forgotten.
class moxcScene::DepRenderTargetListener : public moxcObject::DependencyListener {
public:
    DepRenderTargetListener(moxcRenderTarget* target, moxcScene* scene) : DependencyListener(target, scene) {}
    // The cast holds because the constructor accepts only a scene as the dependant.
    void targetDestroyed() override { static_cast<moxcScene*>(m_dependant)->m_renderTarget = nullptr; }
};

// The frame-rate panel is a system object: a stop deletes it, and the scene forgets it.
class moxcScene::DepFpsPanelListener : public moxcObject::DependencyListener {
public:
    DepFpsPanelListener(moxcText2D* panel, moxcScene* scene) : DependencyListener(panel, scene) {}
    // Clearing the flag along with the pointer makes the next Alt+F1 ask for a visible panel,
    // which makes a new one.
    void targetDestroyed() override {
        auto* scene = static_cast<moxcScene*>(m_dependant);
        scene->m_fpsPanel = nullptr;
        scene->m_fpsPanelVisible = false;
    }
};

// Scripts may delete the main timeline like any object of the scene.
class moxcScene::DepTimelineListener : public moxcObject::DependencyListener {
public:
    DepTimelineListener(moxcTimeline* timeline, moxcScene* scene) : DependencyListener(timeline, scene) {}
    // From then on the scene's time and delta time read 0.
    void targetDestroyed() override { static_cast<moxcScene*>(m_dependant)->m_mainTimeline = nullptr; }
};

moxcScene::moxcScene(moxcContext* context) : moxcModule(context) {}

moxcScene::~moxcScene() {
    // Runs while the scene is still whole, as it fires events and deletes objects that may refer
    // to the scene. The context is told only afterwards.
    destroy();
    if (m_context != nullptr) m_context->sceneDeleted(this);
}

const std::string& moxcScene::getClassName() const { return KW_SCENE; }

int moxcScene::getClassID() const { return MOX_CLASS_SCENE; }

// Without an Ogre root nothing is made: the managers stay null, and activate then returns
// ZE_NOT_INITIALIZED.
void moxcScene::create() {
    Ogre::Root* root = m_context->getRoot();
    if (root == nullptr) return;

    m_sceneManager = root->createSceneManager();
    // Balanced by the decrement in destroy, which happens only when m_sceneManager is set, so a
    // scene without one is never counted.
    ++g_scenesWithSceneManager;
    m_visibilityListener = std::make_unique<_VisibilityListener>(this);
    m_sceneManager->addListener(m_visibilityListener.get());
    if (Ogre::OverlaySystem* overlays = Ogre::OverlaySystem::getSingletonPtr())
        m_sceneManager->addRenderQueueListener(overlays);
    // The scene gets its own node below Ogre's root node, because setVisible hides the scene by
    // detaching that node and the root itself cannot be detached.
    m_node = m_sceneManager->getRootSceneNode()->createChildSceneNode(ZE::makeUniqueName("ZE/Core/Node/", ""),
                                                                      Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);

    m_eventManager = std::make_unique<moxcEventManager>(m_context, this);
    m_eventManager->registerEvents(kSceneEventNames, MOX_SCENE_EVENT_COUNT);
    // Posted events are collected in the first event of a processing frame and delivered in the
    // second, so this order rests on onContextProcess firing PREPROCESS before PROCESS.
    m_eventManager->addObjectFunction(MOX_SCENE_PREPROCESS, m_eventManager.get(),
                                      &moxcEventManager::collectPostedEventsOf);
    m_eventManager->addObjectFunction(MOX_SCENE_PROCESS, m_eventManager.get(),
                                      &moxcEventManager::deliverPostedEventsOf);
    m_timeManager = std::make_unique<moxcTimeManager>(m_context, this);
    m_animationManager = std::make_unique<moxcAnimationManager>(m_context, this);

    m_context->makeCurrentScene(this);

    m_mainTimeline = static_cast<moxcTimeline*>(createObject(MOX_CLASS_TIMELINE));
    if (m_mainTimeline != nullptr) {
        m_mainTimeline->attachToScene(this);
        addDependencyListener(m_mainTimeline, std::make_unique<DepTimelineListener>(m_mainTimeline, this));
    }
    // With no window at index 0 this leaves the scene without a target, and the statistics code
    // then skips its work.
    watchRenderTarget(m_context->getRenderWindow(0));
    // Drawing hangs on the scene's own render event, so PRERENDER handlers run before Ogre's frame
    // and POSTRENDER handlers after it.
    m_eventManager->addMethod(MOX_SCENE_RENDER, this, method(&moxcScene::onRender), 0);

    m_shadowCasterMaterial.clear();
    setAmbientLight(0.2, 0.2, 0.2);
    setShadowFarDistance(1000.0f);
}

// The scene is visible exactly while its node hangs directly below the root node; no separate flag
// is kept that could disagree.
bool moxcScene::isVisible() const {
    return m_sceneManager != nullptr && m_node->getParent() == m_sceneManager->getRootSceneNode();
}

void moxcScene::setVisible(bool visible) {
    if (m_sceneManager == nullptr) return;
    Ogre::SceneNode* root = m_sceneManager->getRootSceneNode();
    Ogre::Node* parent = m_node->getParent();
    if (visible && parent != root) {
        // Ogre refuses to add a node that still has a parent, so it is detached first.
        if (parent != nullptr) parent->removeChild(m_node);
        root->addChild(m_node);
    } else if (!visible && parent != nullptr) {
        parent->removeChild(m_node);
    }
}

int moxcScene::setParent(moxcObject3D*) {
    ZE_LOG_ERROR("%s", moxPoolText("ERR_ADDSCENEASCHILD"));
    return ZE::ZE_FAILED;
}

// Does nothing without an event manager, so destroy can fire its events on a scene that was never
// created or is already destroyed.
void moxcScene::fire(int event) {
    if (m_eventManager != nullptr) m_eventManager->fireEvent(event);
}

int moxcScene::destroy() {
    // Stopping comes first, so that STOP handlers still find the objects and the hooks in place.
    if (m_playing) stop();
    deactivate();
    // Fired while the objects still exist; CLOSED follows once they and the Ogre scene are gone,
    // but before the event manager is deleted.
    fire(MOX_SCENE_CLOSING);

    destroyObjects();
    m_mainTimeline = nullptr;
    watchRenderTarget(nullptr);

    if (m_sceneManager != nullptr) {
        // With two scenes, destroying the first takes the count from 2 to 1 and keeps the
        // overlays; the second takes it to 0 and clears them.
        const bool lastSceneManager = --g_scenesWithSceneManager == 0;
        Ogre::OverlayManager* overlays = Ogre::OverlayManager::getSingletonPtr();
        if (overlays != nullptr && lastSceneManager) {
            // The argument picks the kind: false destroys the element instances, true the
            // templates.
            overlays->destroyAllOverlayElements(false);
            overlays->destroyAllOverlayElements(true);
            overlays->destroyAll();
        }
        if (Ogre::OverlaySystem* overlaySystem = Ogre::OverlaySystem::getSingletonPtr())
            m_sceneManager->removeRenderQueueListener(overlaySystem);
        // Both listeners come off while the scene manager still exists; the visibility listener
        // object is deleted only after that.
        m_sceneManager->removeListener(m_visibilityListener.get());
        if (Ogre::Root* root = m_context->getRoot()) root->destroySceneManager(m_sceneManager);
        m_sceneManager = nullptr;
        // The scene manager owned the node and deleted it, even if the scene was hidden and the
        // node detached.
        m_node = nullptr;
    }
    m_visibilityListener.reset();

    fire(MOX_SCENE_CLOSED);
    // Unhooks itself from the event manager.
    m_animationManager.reset();
    // From here fire does nothing and deactivate returns early, which is how a second destroy
    // finds no work.
    m_eventManager.reset();
    m_timeManager.reset();
    return 0;
}

int moxcScene::activate() {
    if (m_eventManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    // The loop runs over a copy, so it stays valid if enabling a viewport changes m_viewports.
    const std::vector<moxcViewport*> viewports = m_viewports;
    for (moxcViewport* viewport : viewports) viewport->setEnabled(true);
    if (moxcEventManager* events = m_context->getEventManager()) {
        // Activating twice must not hook the scene twice.
        events->removeMethod(MOX_CONTEXT_PROCESS, this, method(&moxcScene::onContextProcess));
        events->removeMethod(MOX_CONTEXT_RENDER, this, method(&moxcScene::onContextRender));
        events->addMethod(MOX_CONTEXT_PROCESS, this, method(&moxcScene::onContextProcess), 0);
        events->addMethod(MOX_CONTEXT_RENDER, this, method(&moxcScene::onContextRender), 0);
    }
    fire(MOX_SCENE_ACTIVATE);
    return 0;
}

// Whether the scene was active is not tested: the DISACTIVATE event fires on each call while the
// event manager exists.
int moxcScene::deactivate() {
    if (m_eventManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    const std::vector<moxcViewport*> viewports = m_viewports;
    for (moxcViewport* viewport : viewports) viewport->setEnabled(false);
    if (moxcEventManager* events = m_context->getEventManager()) {
        events->removeMethod(MOX_CONTEXT_PROCESS, this, method(&moxcScene::onContextProcess));
        events->removeMethod(MOX_CONTEXT_RENDER, this, method(&moxcScene::onContextRender));
    }
    fire(MOX_SCENE_DISACTIVATE);
    return 0;
}

// On a scene that is already playing this only ends a pause, without resetting the time manager or
// firing PLAY again.
void moxcScene::play() {
    if (m_playing) {
        resume();
        return;
    }
    traceScene(__LINE__, "Playing scene");
    if (m_timeManager != nullptr) m_timeManager->reset();
    // Handlers run before the flag changes, so isPlaying still returns false inside them. pause,
    // resume and stop also fire before they change their flags.
    fire(MOX_SCENE_PLAY);
    m_playing = true;
    m_paused = false;
}

void moxcScene::pause() {
    if (m_paused) return;
    traceScene(__LINE__, "Scene paused");
    fire(MOX_SCENE_PAUSE);
    m_paused = true;
}

void moxcScene::resume() {
    if (!m_paused) return;
    fire(MOX_SCENE_RESUME);
    m_paused = false;
}

void moxcScene::stop() {
    traceScene(__LINE__, "Scene stopped");
    fire(MOX_SCENE_STOP);
    m_playing = false;
    m_paused = false;
    // The frame-rate panel is one of these; its listener forgets it.
    purgeSystemObjects();
}

// Here the flag is set before the event, so handlers already see isBroken as true.
// onContextProcess tests m_playing and m_paused, not this flag.
void moxcScene::breakScene() {
    m_broken = true;
    fire(MOX_SCENE_BREAK);
}

void moxcScene::resumeBreak() {
    m_broken = false;
    fire(MOX_SCENE_BREAKRESUME);
}

double moxcScene::getTime() const { return m_mainTimeline != nullptr ? m_mainTimeline->getTime() : 0.0; }

double moxcScene::getDeltaTime() const { return m_mainTimeline != nullptr ? m_mainTimeline->getDeltaTime() : 0.0; }

void moxcScene::refreshSectionNames() {
    // The flag is needed for a scene without a name: m_sectionsName starts empty too, and
    // comparing names alone would leave both section texts unmade.
    if (m_sectionsMade && m_sectionsName == m_name) return;
    ZE::formatString(m_processSection, "PROCESS scene %s", m_name.c_str());
    ZE::formatString(m_renderSection, "RENDER scene %s", m_name.c_str());
    m_sectionsName = m_name;
    m_sectionsMade = true;
}

int moxcScene::onContextProcess() {
    refreshSectionNames();
    ProfilerSection profiled(m_context, m_processSection.c_str());
    if (m_eventManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    // A stopped or paused scene gets no time update, no debug keys and no processing events.
    if (m_playing && !m_paused) {
        // The clock moves first, so handlers see this frame's time. The keys come before the
        // panel, so a panel just switched on gets its statistics in the same frame.
        m_timeManager->update();
        handleDebugKeys();
        updateFpsPanel();
        fire(MOX_SCENE_PREPROCESS);
        fire(MOX_SCENE_PROCESS);
        fire(MOX_SCENE_POSTPROCESS);
    }
    return 0;
}

// Unlike processing, rendering does not depend on m_playing or m_paused: an active scene is still
// drawn while stopped or paused.
int moxcScene::onContextRender() {
    refreshSectionNames();
    ProfilerSection profiled(m_context, m_renderSection.c_str());
    if (m_eventManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    fire(MOX_SCENE_PRERENDER);
    fire(MOX_SCENE_RENDER);
    fire(MOX_SCENE_POSTRENDER);
    return 0;
}

int moxcScene::onRender() {
    ProfilerSection profiled(m_context, "Scene Render");
    Ogre::Root* root = m_context->getRoot();
    // Ogre renders only with a render system.
    if (root == nullptr || root->getRenderSystem() == nullptr || !root->isInitialised()) return ZE::ZE_NOT_INITIALIZED;
    try {
        // Ogre updates all its automatically updated targets here, not just m_renderTarget. An
        // exception is logged and turned into ZE_FAILED, so it does not travel up through the
        // event manager.
        root->renderOneFrame();
    } catch (const Ogre::Exception& exception) {
        ZE_LOG_ERROR("%s", exception.getFullDescription().c_str());
        return ZE::ZE_FAILED;
    }
    return 0;
}

void moxcScene::handleDebugKeys() {
    ZE::zecInputManager* input = m_context->getInputManager();
    const auto* keyboard =
        input != nullptr ? dynamic_cast<const ZE::zecKeyboard*>(input->getDevice(ZE::ZE_INPUT_KEYBOARD)) : nullptr;
    // Also covers a missing input manager and a keyboard device of another type, for which the
    // cast gives null. Both shortcuts need left Alt held.
    if (keyboard == nullptr || !keyboard->isKeyDown(false, kKeyLeftAlt)) return;
    if (keyboard->wasKeyPressed(false, kKeyF1)) setFpsPanelVisible(!m_fpsPanelVisible);
    if (keyboard->wasKeyPressed(false, kKeyR)) {
        if (Ogre::RenderTarget* target = ogreTargetOf(m_renderTarget)) target->resetStatistics();
        for (int index = 0; index < kMaxVideoCaptures; ++index) ZE::resetVideoCaptureStatistics(index);
    }
}

void moxcScene::setFpsPanelVisible(bool visible) {
    if (m_fpsPanel == nullptr) {
        // If no text object can be made, the visible flag keeps its old value and the next call
        // tries again.
        m_fpsPanel = dynamic_cast<moxcText2D*>(createObject(MOX_CLASS_TEXT2D));
        if (m_fpsPanel == nullptr) {
            ZE_LOG_WARNING("%s", "No 2D text object can be made: the frame-rate panel is not shown");
            return;
        }
        m_fpsPanel->setMetricsMode(MOX_METRICS_PIXELS);
        m_fpsPanel->setCharHeight(16.0f);
        m_fpsPanel->setColour(1.0f, 0.0f, 0.0f, 1.0f);
        m_fpsPanel->setText("FPS : 60");
        m_fpsPanel->setLeft(0.0f);
        m_fpsPanel->setTop(0.01f);
        m_fpsPanel->setFontName(kFpsPanelFont);
        m_fpsPanel->setDimensions(500.0f, 300.0f);
        m_fpsPanel->setFlags(MOX_OBJECT_TRANSIENT | MOX_OBJECT_SYSTEM);
        addDependencyListener(m_fpsPanel, std::make_unique<DepFpsPanelListener>(m_fpsPanel, this));
    }
    m_fpsPanelVisible = visible;
    m_fpsPanel->setVisible(visible);
}

void moxcScene::updateFpsPanel() {
    if (!m_fpsPanelVisible || m_fpsPanel == nullptr) return;
    Ogre::RenderTarget* target = ogreTargetOf(m_renderTarget);
    // Without a target the panel keeps the text it had.
    if (target == nullptr) return;
    formatFrameStatistics(target->getStatistics(), m_fpsPanelText);
    m_fpsPanel->setText(m_fpsPanelText);
}

// Lighting and shadows.

int moxcScene::setAmbientLight(double red, double green, double blue) {
    if (m_sceneManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    m_sceneManager->setAmbientLight(Ogre::ColourValue(static_cast<float>(red), static_cast<float>(green),
                                                      static_cast<float>(blue), 1.0f));
    return 0;
}

// Without a scene manager the outputs are left untouched. Ogre stores floats, so a 0.2 that was
// set comes back as about 0.200000003: do not compare for equality.
int moxcScene::getAmbientLight(double& red, double& green, double& blue) const {
    if (m_sceneManager == nullptr) return ZE::ZE_NOT_INITIALIZED;
    const Ogre::ColourValue& colour = m_sceneManager->getAmbientLight();
    red = colour.r;
    green = colour.g;
    blue = colour.b;
    return 0;
}

void moxcScene::setShadowTechnique(int technique) {
    if (m_sceneManager == nullptr) return;
    // A number without a row, such as 9, keeps this value and so switches shadows off, while 3
    // becomes Ogre's modulative texture technique.
    Ogre::ShadowTechnique ogre = Ogre::SHADOWTYPE_NONE;
    for (const ShadowTechniqueEntry& entry : kShadowTechniques)
        if (entry.number == technique) ogre = entry.ogre;
    // Ogre checks the render system's capabilities for shadows (and crashes without one).
    if (ogre != Ogre::SHADOWTYPE_NONE && m_sceneManager->getDestinationRenderSystem() == nullptr) {
        ZE_LOG_WARNING("%s", "Shadows need a render system: the shadow technique is left off");
        return;
    }
    m_sceneManager->setShadowTechnique(ogre);
}

int moxcScene::getShadowTechnique() const {
    if (m_sceneManager == nullptr) return MOX_SHADOW_NONE;
    const Ogre::ShadowTechnique ogre = m_sceneManager->getShadowTechnique();
    for (const ShadowTechniqueEntry& entry : kShadowTechniques)
        if (entry.ogre == ogre) return entry.number;
    return MOX_SHADOW_NONE;
}

void moxcScene::setShadowTextureSettings(unsigned short size, unsigned short count, int pixelFormat) {
    if (m_sceneManager == nullptr) return;
    m_sceneManager->setShadowTextureSettings(size, count, pixelFormatToOgre(pixelFormat));
}

void moxcScene::getShadowTextureSettings(int& pixelFormat, unsigned int& size, unsigned int& count) const {
    if (m_sceneManager == nullptr) return;
    // Ogre makes shadow textures (from its configuration) only for the texture techniques.
    const Ogre::ShadowTextureConfigList& textures = m_sceneManager->getShadowTextureConfigList();
    // A count of 0 also keeps front() below from being called on an empty list. Size and format
    // are those of the first texture only.
    count = m_sceneManager->isShadowTechniqueTextureBased() ? static_cast<unsigned int>(textures.size()) : 0;
    if (count != 0) {
        size = textures.front().width;
        pixelFormat = pixelFormatFromOgre(textures.front().format);
    } else {
        size = 0;
        pixelFormat = MOX_PIXEL_FORMAT_UNKNOWN;
    }
}

void moxcScene::setShadowTextureSelfShadow(bool selfShadow) {
    if (m_sceneManager != nullptr) m_sceneManager->setShadowTextureSelfShadow(selfShadow);
}

bool moxcScene::getShadowTextureSelfShadow() const {
    return m_sceneManager != nullptr && m_sceneManager->getShadowTextureSelfShadow();
}

void moxcScene::setShadowTextureCasterMaterial(const std::string& name) {
    if (m_sceneManager == nullptr) return;
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name);
    // An unknown name leaves both the earlier material and its stored name in place, so the getter
    // keeps matching what Ogre uses.
    if (!material) {
        ZE_LOG_ERROR(moxPoolFormat("ERR_MATERIALNOTFOUND", "%s: the material %s does not exist"),
                     "setShadowTextureCasterMaterial", name.c_str());
        return;
    }
    m_sceneManager->setShadowTextureCasterMaterial(material);
    m_shadowCasterMaterial = name;
}

void moxcScene::setShadowCasterRenderBackFaces(bool backFaces) {
    if (m_sceneManager != nullptr) m_sceneManager->setShadowCasterRenderBackFaces(backFaces);
}

bool moxcScene::getShadowCasterRenderBackFaces() const {
    return m_sceneManager != nullptr && m_sceneManager->getShadowCasterRenderBackFaces();
}

void moxcScene::setShadowFarDistance(float distance) {
    if (m_sceneManager != nullptr) m_sceneManager->setShadowFarDistance(distance);
}

float moxcScene::getShadowFarDistance() const {
    return m_sceneManager != nullptr ? m_sceneManager->getShadowFarDistance() : 0.0f;
}

void moxcScene::setShadowColour(float red, float green, float blue) {
    if (m_sceneManager != nullptr) m_sceneManager->setShadowColour(Ogre::ColourValue(red, green, blue, 1.0f));
}

// Leaves the outputs untouched without a scene manager, so callers should set them beforehand.
void moxcScene::getShadowColour(float& red, float& green, float& blue) const {
    if (m_sceneManager == nullptr) return;
    const Ogre::ColourValue& colour = m_sceneManager->getShadowColour();
    red = colour.r;
    green = colour.g;
    blue = colour.b;
}

// Cameras, viewports and the render target.

moxcCamera* moxcScene::getCurrentCamera() {
    // With no camera chosen, or after the chosen one was forgotten, the main viewport's camera is
    // taken and remembered.
    if (m_currentCamera == nullptr && m_mainViewport != nullptr) m_currentCamera = m_mainViewport->getCamera();
    return m_currentCamera;
}

int moxcScene::setCurrentCamera(moxcCamera* camera) {
    if (camera == nullptr) return ZE::ZE_BAD_INDEX;
    // Kept even when there is no main viewport and ZE_FAILED is returned: setRenderTarget can
    // still use this camera to make a viewport.
    m_currentCamera = camera;
    if (m_mainViewport != nullptr) return m_mainViewport->setCamera(camera);
    return ZE::ZE_FAILED;
}

void moxcScene::forgetCamera(const moxcCamera* camera) {
    // Only the address is compared, so this works for a camera that is already being destroyed.
    if (m_currentCamera == camera) m_currentCamera = nullptr;
}

void moxcScene::addViewport(moxcViewport* viewport) {
    if (viewport == nullptr || std::find(m_viewports.begin(), m_viewports.end(), viewport) != m_viewports.end())
        return;
    m_viewports.push_back(viewport);
    if (m_mainViewport == nullptr) {
        // Must be set before setCurrentCamera, which passes the camera on to the main viewport. A
        // viewport without a camera leaves the current one unchanged.
        m_mainViewport = viewport;
        setCurrentCamera(viewport->getCamera());
    }
}

void moxcScene::invalidateViewportMasks() {
    std::vector<moxcObject*> viewports;
    // Goes through the scene's objects and not through m_viewports; the search by class is what
    // makes the cast below valid.
    getObjectListByType(viewports, MOX_CLASS_VIEWPORT, false, false, false);
    for (moxcObject* viewport : viewports) static_cast<moxcViewport*>(viewport)->invalidateHiddenLists();
}

int moxcScene::removeViewport(moxcViewport* viewport) {
    auto found = std::find(m_viewports.begin(), m_viewports.end(), viewport);
    if (found == m_viewports.end()) return ZE::ZE_BAD_INDEX;
    m_viewports.erase(found);
    // The viewport is going (its destructor removes it): never keep it as the main one.
    if (m_mainViewport == viewport) m_mainViewport = nullptr;
    return 0;
}

void moxcScene::watchRenderTarget(moxcRenderTarget* target) {
    // The old listener goes first, or the end of a former target would clear the pointer to the
    // new one. Setting the same target twice also leaves just one listener.
    if (m_renderTarget != nullptr) removeDependencyListener(m_renderTarget, this, nullptr);
    m_renderTarget = target;
    if (target != nullptr) addDependencyListener(target, std::make_unique<DepRenderTargetListener>(target, this));
}

// A null target is only forgotten, and the main viewport stays.
int moxcScene::setRenderTarget(moxcRenderTarget* target) {
    watchRenderTarget(target);
    moxcCamera* camera = getCurrentCamera();
    if (camera != nullptr && target != nullptr) {
        // The main viewport changes only if the camera really made one for the new target.
        if (moxcViewport* viewport = camera->createViewport(target, true)) m_mainViewport = viewport;
    }
    return 0;
}

}  // namespace MOX
