/*
 * Wraps an Ogre render target with its viewports, render scripts, scene-driven updates, picture
 * dumps and video recording. Ogre's listener callbacks run the render scripts, pass viewport
 * events on and hand finished frames to the recorder. With custom render parameters set, the
 * scene's PRERENDER event calls update instead of Ogre updating the target by itself. Scenes,
 * viewports and scripts are held by bare pointer, so dependency listeners clear those pointers
 * when one of them is destroyed. Releasing the Ogre side first detaches everything that uses it
 * and destroys the target last.
 */
#include "src/Objects/moxRenderTarget.h"

#include <algorithm>
#include <fstream>

#include <OgreException.h>
#include <OgreHardwareOcclusionQuery.h>
#include <OgreImage.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreViewport.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeTimeBase.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxRenderTargetRecorder.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Sender types of the recording configuration.
const int kSenderFFMPEG = 1;
const int kSenderWMV = 2;
const int kSenderQuickTime = 3;
const int kPixelFormatRGB24 = 3;

moxcScene* asScene(moxcObject* object) { return dynamic_cast<moxcScene*>(object); }

// The event manager takes methods of the base object type. Adding and removing use these same
// constants, so both name the same method.
const moxObjectMethod kUpdateMethod = static_cast<moxObjectMethod>(&moxcRenderTarget::update);
const moxObjectMethod kBreakMethod = static_cast<moxObjectMethod>(&moxcRenderTarget::onSceneBreak);
const moxObjectMethod kBreakResumeMethod = static_cast<moxObjectMethod>(&moxcRenderTarget::onSceneBreakResume);

// Copies the target's picture into the box (from its origin, the box's size); 0,
// or ZE_FAILED (logged) when Ogre cannot read it.
int copyContents(Ogre::RenderTarget* target, const Ogre::PixelBox& box, bool frontBuffer) {
    try {
        // Only Ogre exceptions are turned into a result code here; the box's memory must already
        // be large enough for its size and format.
        target->copyContentsToMemory(Ogre::Box(0, 0, box.getWidth(), box.getHeight()), box,
                                     frontBuffer ? Ogre::RenderTarget::FB_FRONT : Ogre::RenderTarget::FB_BACK);
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
        return ZE::ZE_FAILED;
    }
    return 0;
}

}  // namespace

void recorderImageSize(int width, int height, bool makeEven, int& outWidth, int& outHeight) {
    // Rounding down comes before the limits: 1367 x 769 becomes 1366 x 768, and then each side is
    // capped separately, so the proportions can change when only one side exceeds its limit.
    if (makeEven) {
        width -= width % 2;
        height -= height % 2;
    }
    outWidth = std::min(width, moxcRenderTargetRecorder::kMaxWidth);
    outHeight = std::min(height, moxcRenderTargetRecorder::kMaxHeight);
}

// ---------------------------------------------------------------------------
// Ogre listener

void zecRenderTargetListener::preRenderTargetUpdate(const Ogre::RenderTargetEvent&) { m_target->runPreRenderScript(); }

void zecRenderTargetListener::postRenderTargetUpdate(const Ogre::RenderTargetEvent&) {
    // The script runs before the frame is taken, so whatever it does to the target is done when
    // the recorder reads it.
    m_target->runPostRenderScript();
    m_target->recordFrame();
}

void zecRenderTargetListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
    // Ogre reports its own viewport; the matching wrapper is looked up, and an Ogre viewport that
    // has no wrapper in the list is ignored.
    if (moxcViewport* viewport = m_target->findViewport(event.source)) viewport->preUpdate();
}

void zecRenderTargetListener::postViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
    if (moxcViewport* viewport = m_target->findViewport(event.source)) viewport->postUpdate();
}

// ---------------------------------------------------------------------------
// Dependency listeners

moxcRenderTarget::DepViewportListener::DepViewportListener(moxcViewport* viewport, moxcRenderTarget* target)
    : DependencyListener(viewport, target) {}

void moxcRenderTarget::DepViewportListener::targetDestroyed() {
    auto* target = static_cast<moxcRenderTarget*>(m_dependant);
    // The viewport is being destroyed, so only its pointer is compared and nothing is called on
    // it. When the list becomes empty, Ogre's automatic update goes off, as in removeViewport.
    auto found = std::find(target->m_viewports.begin(), target->m_viewports.end(), m_target);
    if (found != target->m_viewports.end()) target->m_viewports.erase(found);
    if (target->m_viewports.empty()) target->setAutoUpdate(false);
}

moxcRenderTarget::DepSceneListener::DepSceneListener(moxcScene* scene, moxcRenderTarget* target)
    : DependencyListener(scene, target) {}

void moxcRenderTarget::DepSceneListener::targetDestroyed() {
    auto* target = static_cast<moxcRenderTarget*>(m_dependant);
    // One scene can be watched twice, for break events and for the custom update. Comparing the
    // listener rather than the scene clears just the role this listener serves; the other listener
    // clears its own.
    if (target->m_eventSceneListener == this) {
        target->m_eventScene = nullptr;
        target->m_eventSceneListener = nullptr;
    }
    if (target->m_renderSceneListener == this) {
        target->m_renderScene = nullptr;
        target->m_renderSceneListener = nullptr;
        target->m_registered = false;
    }
}

// ---------------------------------------------------------------------------
// Object

moxcRenderTarget::moxcRenderTarget(moxcContext* context) : moxcObject(context) {}

moxcRenderTarget::~moxcRenderTarget() {
    // A count of 0 destroys all queries. The steps after it withdraw this object from the scene's
    // events and from Ogre, and end the recorder, which was given a pointer to this target, while
    // the members are still valid.
    setBufferCount(0);
    unregisterCustomUpdate();
    removeBreakHandlers();
    removeListener();
    replaceRecorder(nullptr);
    // Viewports outlive their target: they must not keep a pointer to it.
    releaseViewports();
}

const std::string& moxcRenderTarget::getClassName() const { return KW_RENDERTARGET; }

int moxcRenderTarget::getClassID() const { return MOX_CLASS_RENDERTARGET; }

void moxcRenderTarget::create() {
    // During creation the scene being made is used, not the current one; without a context no
    // break handlers are added.
    addBreakHandlers(m_context ? m_context->getMakingScene() : nullptr);
}

void moxcRenderTarget::collectObjects(std::list<moxcObject*>& objects) {
    moxcObject::collectObjects(objects);
    for (moxcViewport* viewport : m_viewports) viewport->collectObjects(objects);
    m_renderScripts.collectObjects(objects);
}

void moxcRenderTarget::onDetach() { removeBreakHandlers(); }

void moxcRenderTarget::onAttach() { addBreakHandlers(ownOrCurrentScene()); }

moxcScene* moxcRenderTarget::ownOrCurrentScene() const {
    // The object's own scene comes first and the context's current scene is the fallback. The
    // result can still be null, which callers must check.
    moxcScene* scene = asScene(getScene());
    if (!scene && m_context) scene = m_context->getCurrentScene();
    return scene;
}

void moxcRenderTarget::watchScene(moxcScene*& slot, DependencyListener*& listener, moxcScene* scene) {
    // The old watch is removed while the slot still names its scene. The slot and listener are
    // references to one of the two member pairs, so they change together; a null scene just ends
    // the watch.
    if (slot) removeDependencyListener(slot, this, listener);
    slot = scene;
    listener = nullptr;
    if (scene) {
        auto watch = std::make_unique<DepSceneListener>(scene, this);
        // Ownership goes to the dependency list; the bare pointer stays here to remove this
        // listener later and to recognise it in targetDestroyed.
        listener = watch.get();
        addDependencyListener(scene, std::move(watch));
    }
}

void moxcRenderTarget::addBreakHandlers(moxcScene* scene) {
    // Removing first keeps the handlers on at most one scene, even when this is called again for
    // the same one.
    removeBreakHandlers();
    if (!scene || !scene->getEventManager()) return;
    scene->getEventManager()->addMethod(MOX_SCENE_BREAK, this, kBreakMethod, 0);
    scene->getEventManager()->addMethod(MOX_SCENE_BREAKRESUME, this, kBreakResumeMethod, 0);
    watchScene(m_eventScene, m_eventSceneListener, scene);
}

void moxcRenderTarget::removeBreakHandlers() {
    if (!m_eventScene) return;
    // Even if the scene has no event manager any more, the watch below must end so that
    // m_eventScene is cleared.
    if (moxcEventManager* events = m_eventScene->getEventManager()) {
        events->removeMethod(MOX_SCENE_BREAK, this, kBreakMethod);
        events->removeMethod(MOX_SCENE_BREAKRESUME, this, kBreakResumeMethod);
    }
    watchScene(m_eventScene, m_eventSceneListener, nullptr);
}

void moxcRenderTarget::setOgreTarget(Ogre::RenderTarget* target) {
    m_ogreTarget = target;
    // A listener installed before the Ogre target existed is attached now; installListener covers
    // the opposite order.
    if (m_ogreTarget && m_listener) m_ogreTarget->addListener(m_listener.get());
}

// ---------------------------------------------------------------------------
// Viewports

moxcViewport* moxcRenderTarget::getViewport(int index) const {
    if (index < 0 || index >= getViewportCount()) return nullptr;
    return m_viewports[static_cast<size_t>(index)];
}

int moxcRenderTarget::addViewport(moxcViewport* viewport) {
    m_viewports.push_back(viewport);
    // The list does not own the viewport. This listener takes it out of the list if it is
    // destroyed first.
    addDependencyListener(viewport, std::make_unique<DepViewportListener>(viewport, this));
    setAutoUpdate(true);
    return 0;
}

int moxcRenderTarget::removeViewport(moxcViewport* viewport) {
    auto found = std::find(m_viewports.begin(), m_viewports.end(), viewport);
    if (found != m_viewports.end()) m_viewports.erase(found);
    removeDependencyListener(viewport, this, nullptr);
    // Without viewports there is nothing to draw, so Ogre stops updating the target by itself;
    // addViewport turns that on again.
    if (m_viewports.empty()) setAutoUpdate(false);
    return 0;
}

void moxcRenderTarget::releaseViewports() {
    // The list is read afresh on each turn because the call on the viewport may change it. Every
    // turn removes at least the last entry, so the loop ends.
    while (!m_viewports.empty()) {
        moxcViewport* last = m_viewports.back();
        last->forgetRenderTarget();
        // A viewport that did not leave the list on its own is taken out here.
        if (!m_viewports.empty() && m_viewports.back() == last) removeViewport(last);
    }
}

moxcViewport* moxcRenderTarget::findViewport(const Ogre::Viewport* ogreViewport) const {
    for (moxcViewport* viewport : m_viewports)
        if (viewport->getOgreViewport() == ogreViewport) return viewport;
    return nullptr;
}

moxcViewport* moxcRenderTarget::pickViewport(int x, int y) const {
    // A zero size would make the divisions below divide by zero.
    if (!m_ogreTarget || m_ogreTarget->getWidth() == 0 || m_ogreTarget->getHeight() == 0) return nullptr;
    // Viewport dimensions are fractions of the target, so the pixel is converted: x = 400 on a
    // target 800 wide gives 0.5.
    const float fx = static_cast<float>(x) / static_cast<float>(m_ogreTarget->getWidth());
    const float fy = static_cast<float>(y) / static_cast<float>(m_ogreTarget->getHeight());
    moxcViewport* result = nullptr;
    for (moxcViewport* viewport : m_viewports) {
        double left, top, width, height;
        viewport->getDimensions(left, top, width, height);
        const bool inside = left <= fx && fx <= left + width && top <= fy && fy <= top + height;
        // Edges count as inside and a later viewport wins on equal z-order. At 0.5, of two
        // side-by-side halves with equal z-order, the one later in the list is returned.
        if (inside && (!result || result->getZOrder() <= viewport->getZOrder())) result = viewport;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Ogre target

void moxcRenderTarget::getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth) const {
    // The zeros stay when there is no Ogre target; makeRecorder then arrives at a 0 x 0 picture.
    width = height = colourDepth = 0;
    if (m_ogreTarget) m_ogreTarget->getMetrics(width, height, colourDepth);
}

void moxcRenderTarget::getStatistics(float& lastFps, unsigned int& batchCount, unsigned int& triangleCount) const {
    lastFps = 0.0f;
    batchCount = triangleCount = 0;
    if (!m_ogreTarget) return;
    const Ogre::RenderTarget::FrameStats& stats = m_ogreTarget->getStatistics();
    lastFps = stats.lastFPS;
    batchCount = static_cast<unsigned int>(stats.batchCount);
    triangleCount = static_cast<unsigned int>(stats.triangleCount);
}

void moxcRenderTarget::setAutoUpdate(bool autoUpdate) {
    if (m_ogreTarget) m_ogreTarget->setAutoUpdated(autoUpdate);
}

void moxcRenderTarget::installListener() {
    // Repeated calls keep the one listener, so the scripts and the recorder are not run twice per
    // update.
    if (m_listener) return;
    m_listener = std::make_unique<zecRenderTargetListener>(this);
    if (m_ogreTarget) m_ogreTarget->addListener(m_listener.get());
}

void moxcRenderTarget::removeListener() {
    if (!m_listener) return;
    // Ogre holds only a bare pointer to the listener, so it is detached before it is destroyed.
    if (m_ogreTarget) m_ogreTarget->removeListener(m_listener.get());
    m_listener.reset();
}

int moxcRenderTarget::swapBuffers() {
    if (!m_ogreTarget) return ZE::ZE_NOT_INITIALIZED;
    m_ogreTarget->swapBuffers();
    return 0;
}

// ---------------------------------------------------------------------------
// Custom update

void moxcRenderTarget::unregisterCustomUpdate() {
    // The scene's destruction clears m_renderScene and m_registered, so removeMethod is called
    // only on a scene that is still there.
    if (m_registered && m_renderScene && m_renderScene->getEventManager())
        m_renderScene->getEventManager()->removeMethod(MOX_SCENE_PRERENDER, this, kUpdateMethod);
    m_registered = false;
    watchScene(m_renderScene, m_renderSceneListener, nullptr);
}

void moxcRenderTarget::setRenderParameters(int priority, moxcScript* preRenderScript, moxcScript* postRenderScript,
                                           bool swapBuffers) {
    // The old registration goes first, so a new priority replaces the handler instead of adding a
    // second one. Automatic updating goes off as well, otherwise Ogre would also draw the target
    // on its own.
    unregisterCustomUpdate();
    setAutoUpdate(false);
    setPreRenderScript(preRenderScript);
    setPostRenderScript(postRenderScript);
    // The pre- and post-render scripts are run from the Ogre listener's callbacks, so they need it
    // installed.
    installListener();
    moxcScene* scene = ownOrCurrentScene();
    // With no scene, or one without an event manager, the scripts and values are kept but no event
    // calls update.
    if (scene && scene->getEventManager()) {
        scene->getEventManager()->addMethod(MOX_SCENE_PRERENDER, this, kUpdateMethod, priority);
        watchScene(m_renderScene, m_renderSceneListener, scene);
        m_registered = true;
    }
    m_priority = priority;
    m_swapBuffers = swapBuffers;
}

int moxcRenderTarget::update() {
    if (!m_ogreTarget) return ZE::ZE_NOT_INITIALIZED;
    // The queries form a ring that limits how far the processor runs ahead of the graphics card.
    // With 2 queries, a frame issued on query 0 moves the index to 1 and waits for the frame
    // before it. With 1 query the index stays 0, so the wait is for the frame just issued.
    const size_t count = m_frameQueries.size();
    if (count > 0) {
        Ogre::HardwareOcclusionQuery* query = m_frameQueries[m_queryIndex].query;
        query->beginOcclusionQuery();
        m_ogreTarget->update(false);
        query->endOcclusionQuery();
        m_queryIndex = static_cast<unsigned int>((m_queryIndex + 1) % count);
        // Waits until the card has finished the frame that used the next query.
        unsigned int fragments = 0;
        m_frameQueries[m_queryIndex].query->pullOcclusionQuery(&fragments);
    } else {
        // False keeps Ogre from swapping the buffers, here and in the branch above; the swap is
        // decided by m_swapBuffers below.
        m_ogreTarget->update(false);
    }
    if (m_swapBuffers) swapBuffers();
    return 0;
}

void moxcRenderTarget::setBufferCount(unsigned int count) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    Ogre::RenderSystem* system = root ? root->getRenderSystem() : nullptr;
    // Without a render system or occlusion query support the count becomes 0, which also removes
    // existing queries; update then draws without waiting.
    if (!system || !system->getCapabilities() || !system->getCapabilities()->hasCapability(Ogre::RSC_HWOCCLUSION))
        count = 0;
    while (m_frameQueries.size() < count) {
        FrameQuery record;
        record.renderSystem = system;
        record.query = system->createHardwareOcclusionQuery();
        // An empty begin and end issues the query once, so that update can pull its result before
        // any frame has used it.
        record.query->beginOcclusionQuery();
        record.query->endOcclusionQuery();
        m_frameQueries.push_back(record);
    }
    while (m_frameQueries.size() > count) {
        FrameQuery& last = m_frameQueries.back();
        // Each query goes back to the render system that made it, which was stored with it, since
        // the current one may be null here.
        last.renderSystem->destroyHardwareOcclusionQuery(last.query);
        m_frameQueries.pop_back();
    }
    // The old index could lie beyond the end of a shortened list.
    m_queryIndex = 0;
}

// ---------------------------------------------------------------------------
// Releasing the Ogre side

void moxcRenderTarget::releaseOgreTarget() {
    // With the listener gone first, neither scripts nor recorder are called while the rest is
    // taken apart. The recorder and viewports go before the Ogre target because they work on it.
    removeListener();
    m_renderScripts.keepAsAttachedScripts();
    replaceRecorder(nullptr);
    while (!m_viewports.empty()) {
        moxcViewport* last = m_viewports.back();
        // Disabling may already take the viewport out of the list, so the next line checks that it
        // is still the last entry before removing it.
        last->setEnabled(false);
        if (!m_viewports.empty() && m_viewports.back() == last) removeViewport(last);
    }
    unregisterCustomUpdate();
    if (m_ogreTarget) destroyOgreTarget();
    m_ogreTarget = nullptr;
}

void moxcRenderTarget::destroyOgreTarget() {
    moxcScene* scene = asScene(getScene());
    // The render system of the scene's own manager is preferred, then Ogre's current one. The
    // target is destroyed by name, so m_ogreTarget must not be null; releaseOgreTarget checks
    // that.
    Ogre::RenderSystem* system = scene && scene->getSceneManager()
                                     ? scene->getSceneManager()->getDestinationRenderSystem()
                                     : Ogre::Root::getSingleton().getRenderSystem();
    if (system) system->destroyRenderTarget(m_ogreTarget->getName());
}

// ---------------------------------------------------------------------------
// Pictures

int moxcRenderTarget::dump(const std::wstring& path, bool frontBuffer) {
    std::wstring fullPath = path;
    // A relative path is taken from the scenario's folder; with no scene it is used as given.
    if (!ZE::isAbsolutePath(path)) {
        moxcScene* scene = ownOrCurrentScene();
        if (scene) {
            fullPath = scene->getScenarioPath();
            ZE::appendPath(fullPath, path);
        }
    }
    ZE_LOG_TRACE("dumping %s", ZE::wideToUtf8(fullPath).c_str());
    if (!m_ogreTarget) return ZE::ZE_NOT_INITIALIZED;

    unsigned int width = 0, height = 0, depth = 0;
    getMetrics(width, height, depth);
    std::wstring name, extension;
    ZE::getFileNameFromPath(fullPath, name, true);
    // A name without an extension, such as "shot", is dumped raw just like "shot.raw"; other
    // extensions go through the image writer.
    const bool raw = !ZE::getFileExtension(name, extension) || extension == L"raw";

    // Raw dumps are rows of R, G, B bytes; image files take the holder's B, G, R order.
    ZE::zesImage image;
    image.createRgb(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // The box points into the image's own memory, so Ogre writes the pixels straight there in the
    // byte order chosen for the file.
    const Ogre::PixelBox box(width, height, 1, raw ? Ogre::PF_BYTE_RGB : Ogre::PF_BYTE_BGR, image.pixels());
    // For a render texture the front buffer is asked for, whatever the caller passed.
    if (copyContents(m_ogreTarget, box, frontBuffer || getClassID() == MOX_CLASS_RENDERTEXTURE) != 0)
        return ZE::ZE_FAILED;

    if (raw) {
        std::ofstream file(ZE::resolvePath(fullPath), std::ios::binary | std::ios::trunc);
        // Three bytes per pixel without a header: 640 x 480 gives 921600 bytes. A file that did
        // not open is skipped here and reported as an I/O error by the next line.
        if (file) file.write(reinterpret_cast<const char*>(image.pixels()), std::streamsize(width) * height * 3);
        return file.good() ? 0 : ZE::ZE_IO_ERROR;
    }
    return image.saveToFile(fullPath) ? 0 : ZE::ZE_IO_ERROR;
}

// Reads width x height pixels from the top left corner of the back buffer; the caller's memory
// must hold width * height * 3 bytes.
int moxcRenderTarget::copyToMemoryBGR(int width, int height, unsigned char* destination) {
    if (!m_ogreTarget) return ZE::ZE_NOT_INITIALIZED;
    // Ogre's byte formats: its packed ones name the bytes the other way round on this machine.
    const Ogre::PixelBox box(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, Ogre::PF_BYTE_BGR,
                             destination);
    return copyContents(m_ogreTarget, box, false);
}

int moxcRenderTarget::copyToMemoryRGB(unsigned char* destination) {
    if (!m_ogreTarget) return ZE::ZE_NOT_INITIALIZED;
    // The whole target is read, so the caller must provide its current width * height * 3 bytes.
    const Ogre::PixelBox box(m_ogreTarget->getWidth(), m_ogreTarget->getHeight(), 1, Ogre::PF_BYTE_RGB, destination);
    return copyContents(m_ogreTarget, box, false);
}

// ---------------------------------------------------------------------------
// Video recording

void moxcRenderTarget::replaceRecorder(std::unique_ptr<moxcRenderTargetRecorder> recorder) {
    // The old recorder finishes its file: a recording it made is over.
    if (m_recorder) m_recordStatus = STOPPED;
    // The old recorder is destroyed before the new one takes its place, and the break flag is
    // cleared so that the end of a break does not resume a recorder it never paused.
    m_recorder.reset();
    m_pausedByBreak = false;
    m_recorder = std::move(recorder);
}

// A recorder whose picture is sized from the target's current metrics, with
// the configuration values every recording sets.
std::unique_ptr<moxcRenderTargetRecorder> moxcRenderTarget::makeRecorder(int64_t frameInterval) {
    auto recorder = std::make_unique<moxcRenderTargetRecorder>(this, frameInterval);
    unsigned int targetWidth = 0, targetHeight = 0, depth = 0;
    getMetrics(targetWidth, targetHeight, depth);
    int imageWidth = 0, imageHeight = 0;
    // True asks for even sides: a target of 801 x 601 gives 800 x 600 before the size limits.
    recorderImageSize(static_cast<int>(targetWidth), static_cast<int>(targetHeight), true, imageWidth, imageHeight);
    recorder->setImageSize(imageWidth, imageHeight);
    ZE::zecVideoSenderConfig& config = recorder->config();
    config.pixelFormat = kPixelFormatRGB24;
    config.channel = 0;
    config.inverted = 0;
    // onSceneBreak pauses only recorders whose active value is 0, so this setting lets scene
    // breaks reach the recording.
    config.active = 0;
    return recorder;
}

int moxcRenderTarget::setVideoRecordConfig(const std::wstring& fileName, const std::string& codec, int width,
                                           int height, float frameRate, int processor, int bitRate,
                                           bool recordAudio) {
    std::string kind = codec;
    ZE::toUpperCase(kind);
    // A rate of 25 gives an interval of 0.04 seconds in ticks; zero or a negative rate gives 1
    // tick and avoids the division.
    auto recorder = makeRecorder(frameRate > 0.0f ? ZE::secondsToTicks(1.0 / frameRate) : 1);
    ZE::zecVideoSenderConfig& config = recorder->config();
    config.file = fileName;
    // The codec was put in upper case, so its spelling may vary; any name other than the two
    // tested selects WMV.
    config.senderType = kind == "FFMPEG" ? kSenderFFMPEG : kind == "QTIME" ? kSenderQuickTime : kSenderWMV;
    // These are the caller's sizes for the sender; the recorder's picture size was set separately
    // from the target's metrics.
    config.width = width;
    config.height = height;
    config.rate = frameRate;
    config.cpu = processor;
    config.bitRate = bitRate;
    config.maxPayloadSize = 30000;
    config.recordAudio = recordAudio;
    replaceRecorder(std::move(recorder));
    return 0;
}

int moxcRenderTarget::setVideoRecordConfigWMV(const std::wstring& profilePath, const std::wstring& fileName,
                                              int processor, bool recordAudio) {
    // The profile is opened just to see that it can be read. On failure the method returns before
    // replaceRecorder, so an earlier configuration stays in place.
    if (!std::ifstream(ZE::resolvePath(profilePath), std::ios::binary)) {
        ZE_LOG_ERROR("%s: %s", moxPoolText("ERR_RTVIDEORECORDWMVPROFILE"),
                     ZE::wideToUtf8(profilePath).c_str());
        return ZE::ZE_FAILED;
    }
    auto recorder = makeRecorder(ZE::secondsToTicks(static_cast<double>(1.0f / 30.0f)));
    ZE::zecVideoSenderConfig& config = recorder->config();
    config.wmvProfilePath = profilePath;
    config.file = fileName;
    config.senderType = kSenderWMV;
    config.width = 640;
    config.height = 480;
    config.cpu = processor;
    config.recordAudio = recordAudio;
    replaceRecorder(std::move(recorder));
    return 0;
}

int moxcRenderTarget::startVideoRecord() {
    if (!m_recorder) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_RTVIDEORECORDNOTINITIALIZED"));
        return ZE::ZE_FAILED;
    }
    if (m_recorder->start() != 0) {
        // The recorder is kept after a failed start, so starting can be tried again without a new
        // configuration.
        m_recordStatus = STOPPED;
        return ZE::ZE_FAILED;
    }
    // A window made before any scene hears the breaks of the scene it records in.
    if (!m_eventScene) addBreakHandlers(ownOrCurrentScene());
    m_recordStatus = RECORDING;
    return 0;
}

void moxcRenderTarget::pauseVideoRecord() {
    if (!m_recorder) return;
    m_recorder->pause();
    m_recordStatus = PAUSED;
}

void moxcRenderTarget::resumeVideoRecord() {
    if (!m_recorder) {
        ZE_LOG_ERROR("%s", moxPoolText("ERR_RTVIDEORECORDNOTINITIALIZED"));
        return;
    }
    m_recorder->resume();
    m_recordStatus = RECORDING;
}

void moxcRenderTarget::stopVideoRecord() {
    if (!m_recorder) return;
    m_recorder->stop();
    m_recordStatus = STOPPED;
}

void moxcRenderTarget::recordFrame() {
    // Reached from the Ogre listener after each update of the target; without a recorder the frame
    // is passed over.
    if (m_recorder) m_recorder->takeFrame();
}

void moxcRenderTarget::getVideoRecordImageSize(int& width, int& height) const {
    width = m_recorder ? m_recorder->imageWidth() : 0;
    height = m_recorder ? m_recorder->imageHeight() : 0;
}

const moxcRenderTargetRecorder* moxcRenderTarget::getVideoRecorder() const { return m_recorder.get(); }

// A break pauses a recording that runs (one paused or stopped by the script
// stays so after the break); the record status does not change.
int moxcRenderTarget::onSceneBreak() {
    if (m_recorder && m_recorder->config().active == 0 && m_recorder->isRunning()) {
        m_recorder->pause();
        // Remembers that the break did the pausing, so that only such a recording is resumed
        // afterwards.
        m_pausedByBreak = true;
    }
    return 0;
}

int moxcRenderTarget::onSceneBreakResume() {
    if (m_pausedByBreak && m_recorder) m_recorder->resume();
    // Cleared in every case, so a second resume event without a new break does nothing.
    m_pausedByBreak = false;
    return 0;
}

}  // namespace MOX
