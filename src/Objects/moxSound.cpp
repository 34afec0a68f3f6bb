/*
 * Plays a sound file, or captures from a device, through one source that is registered with the
 * sound renderer and attached to the object's scene node. The source comes from setResource or
 * setCapture and is missing when the renderer is not ready, so methods that need it test for it
 * first. A listener carries the node's movements over to the source. Scene pauses are followed
 * through one-time callbacks that arm each other: playing arms the pause callback, a scene pause
 * arms the resume callback, and a scene resume arms the pause callback again.
 */
#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxSound.h"

#include <OgreSceneNode.h>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxMovableSound.h"
#include "src/Objects/moxScene.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Callbacks are added and removed by member pointer, so each has one constant in the type the
// event manager takes.
const moxObjectMethod kScenePlay = static_cast<moxObjectMethod>(&moxcSound::onScenePlay);
const moxObjectMethod kSceneReset = static_cast<moxObjectMethod>(&moxcSound::onSceneReset);
const moxObjectMethod kScenePause = static_cast<moxObjectMethod>(&moxcSound::onScenePause);
const moxObjectMethod kSceneResume = static_cast<moxObjectMethod>(&moxcSound::onSceneResume);

// What the methods with an int result return while there is no source.
constexpr int kNoSource = ZE::ZE_NOT_INITIALIZED;

}  // namespace

// Keeps the OpenAL source at the node's world position.
class moxcSound::SoundWatcher : public Ogre::MovableObject::Listener {
public:
    explicit SoundWatcher(moxcSound& sound) : m_sound(sound) {}
    // Ogre calls this when the node carrying the source moves. The position is the derived one
    // because OpenAL knows nothing of parent nodes.
    void objectMoved(Ogre::MovableObject*) override {
        Ogre::SceneNode* node = m_sound.getNode();
        if (node == nullptr || m_sound.getSource() == nullptr) return;
        const Ogre::Vector3 position = node->_getDerivedPosition();
        m_sound.getSource()->setPosition(position.x, position.y, position.z);
    }

private:
    moxcSound& m_sound;
};

// The renderer lets go of the source before it is deleted, so that its thread never services a deleted sound.
void moxcSound::SourceDeleter::operator()(moxcMovableSound* source) const {
    if (ZE::g_soundRenderer != nullptr) ZE::g_soundRenderer->detachSound(source);
    delete source;
}

moxcSound::moxcSound(moxcContext* context) : moxcObject3D(context) {}

// stop takes the pause and resume callbacks off the scene's events before the source goes.
moxcSound::~moxcSound() {
    stop();
    releaseSource();
}

const std::string& moxcSound::getClassName() const { return KW_SOUND; }

int moxcSound::getClassID() const { return MOX_CLASS_SOUND; }

moxcEventManager* moxcSound::sceneEvents() const {
    auto* scene = dynamic_cast<moxcScene*>(getScene());
    return scene != nullptr ? scene->getEventManager() : nullptr;
}

// The listener is cleared first, so that detaching cannot reach the watcher. The source leaves its
// node before it is deleted, or the node would keep a dead pointer. The watcher goes last, once
// nothing refers to it.
void moxcSound::releaseSource() {
    if (!m_source) return;
    m_source->setListener(nullptr);
    if (m_source->isAttached()) m_source->detachFromParent();
    m_source.reset();
    m_watcher.reset();
}

// The old source is gone even when the renderer is not ready and no new one is made. Without a
// node the source stays unattached, and the watcher then has nothing to copy.
void moxcSound::createSource(const std::wstring& path) {
    releaseSource();
    if (ZE::g_soundRenderer == nullptr || !ZE::g_soundRenderer->isInitialized()) return;
    m_source.reset(new moxcMovableSound(path));
    ZE::g_soundRenderer->addSound(m_source.get());
    m_source->setSpatialize(false);
    if (m_node != nullptr) m_node->attachObject(m_source.get());
    m_watcher = std::make_unique<SoundWatcher>(*this);
    m_source->setListener(m_watcher.get());
}

// Returns 0 even if no source could be made; the lack of one shows later, when play returns
// kNoSource.
int moxcSound::setResource(const std::wstring& path) {
    moxcObject3D::setResource(path);
    createSource(path);
    return 0;
}

// Mirrors onDetach: the base part is attached before the callback is added and detached after it
// is removed.
void moxcSound::onAttach() {
    moxcObject3D::onAttach();
    if (sceneEvents() != nullptr) sceneEvents()->addMethod(MOX_SCENE_PLAY, this, kScenePlay, 0);
}

void moxcSound::onDetach() {
    if (sceneEvents() != nullptr) sceneEvents()->removeMethod(MOX_SCENE_PLAY, this, kScenePlay);
    moxcObject3D::onDetach();
}

// Does not start the sound; it arms the callback that stops it at the scene's reset. Removing
// first keeps a repeated PLAY from arming it twice.
int moxcSound::onScenePlay() {
    if (moxcEventManager* events = sceneEvents()) {
        events->removeOnceMethod(MOX_SCENE_RESET, this, kSceneReset);
        events->addOnceMethod(MOX_SCENE_RESET, this, kSceneReset);
    }
    return 0;
}

int moxcSound::onSceneReset() {
    stop();
    return 0;
}

// Reached after play, resume or onSceneResume has armed it. The flag makes isPaused answer false
// while the scene holds the sound, so that a true answer means the sound itself was paused.
int moxcSound::onScenePause() {
    m_pausedByScene = true;
    if (moxcEventManager* events = sceneEvents()) events->addOnceMethod(MOX_SCENE_RESUME, this, kSceneResume);
    if (m_source) m_source->pause();
    return 0;
}

int moxcSound::onSceneResume() {
    m_pausedByScene = false;
    if (m_source) m_source->play();
    // The earlier registration was used up by the pause, so a second scene pause needs a new one.
    if (moxcEventManager* events = sceneEvents()) events->addOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
    return 0;
}

// Returns 1 when the source started and 0 when it did not. The callback is removed before it is
// added, so playing twice leaves one registration.
int moxcSound::play() {
    if (!m_source) return kNoSource;
    if (moxcEventManager* events = sceneEvents()) {
        events->removeOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
        events->addOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
    }
    return m_source->play() ? 1 : 0;
}

// The callbacks are removed before the source is tested, so they go even without one. The flag is
// cleared here because the resume callback that would clear it has just been removed.
int moxcSound::stop() {
    if (moxcEventManager* events = sceneEvents()) {
        events->removeOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
        events->removeOnceMethod(MOX_SCENE_RESUME, this, kSceneResume);
    }
    m_pausedByScene = false;
    if (!m_source) return kNoSource;
    return m_source->stop() ? 1 : 0;
}

int moxcSound::pause() {
    if (!m_source) return kNoSource;
    // Without this, a scene pause would arm the resume callback, and the scene's resume would
    // restart a sound that was paused on purpose.
    if (moxcEventManager* events = sceneEvents()) events->removeOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
    m_source->pause();
    return 0;
}

// Arms the scene's pause callback again, which pause had removed.
int moxcSound::resume() {
    if (!m_source) return kNoSource;
    if (moxcEventManager* events = sceneEvents()) {
        events->removeOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
        events->addOnceMethod(MOX_SCENE_PAUSE, this, kScenePause);
    }
    m_source->play();
    return 0;
}

bool moxcSound::isPlaying() const { return m_source && m_source->isPlaying(); }

bool moxcSound::isPaused() const { return !m_pausedByScene && m_source && m_source->isPaused(); }

// Without a source the setting is dropped, not kept for a later one. Gain, pitch and
// spatialization behave the same way.
void moxcSound::setLoop(bool loop) {
    if (m_source) m_source->setLoop(loop);
}

bool moxcSound::getLoop() const { return m_source && m_source->getLoop(); }

void moxcSound::setGain(double gain) {
    if (m_source) m_source->setGain(static_cast<float>(gain));
}

double moxcSound::getGain() const { return m_source ? m_source->getGain() : 0.0; }

void moxcSound::setPitch(double pitch) {
    if (m_source) m_source->setPitch(static_cast<float>(pitch));
}

double moxcSound::getPitch() const { return m_source ? m_source->getPitch() : 0.0; }

void moxcSound::setSpatialize(bool spatialize) {
    if (m_source) m_source->setSpatialize(spatialize);
}

bool moxcSound::getSpatialize() const { return m_source && m_source->getSpatialize(); }

// The name is remembered once the source has accepted it. A refused name puts the source on "NULL"
// and returns ZE_BAD_INDEX.
int moxcSound::setPredefinedFx(const std::string& name) {
    if (!m_source) return kNoSource;
    if (m_source->setPredefinedFx(name)) {
        m_effectName = name;
        return 0;
    }
    m_source->setPredefinedFx("NULL");
    return ZE::ZE_BAD_INDEX;
}

// Turning streaming off passes a null listener, which also ends a recording started by
// setRecording.
int moxcSound::setStreaming(bool streaming) {
    if (!m_source) return kNoSource;
    // A stream feeds the recording mix, from the queue it is loaded with on.
    m_source->setRecordingListener(streaming && ZE::g_soundRenderer ? ZE::g_soundRenderer->getCaptureListener()
                                                                    : nullptr);
    m_source->setStreaming(streaming);
    return 0;
}

bool moxcSound::getStreaming() const { return m_source && m_source->isStreaming(); }

int moxcSound::setRecording(bool recording) {
    if (!m_source) return kNoSource;
    if (!m_source->isCapturing()) return ZE::ZE_BAD_ARGUMENT;  // a sound that plays no device
    m_source->setRecordingListener(recording && ZE::g_soundRenderer ? ZE::g_soundRenderer->getCaptureListener()
                                                                    : nullptr);
    return 0;
}

int moxcSound::setCapture(bool capture) {
    m_capture = capture;
    // Turning capture off closes the device and the recording but keeps the source.
    if (!capture) {
        if (!m_source) return kNoSource;
        m_source->closeCapture();
        m_source->setRecordingListener(nullptr);
        return 0;
    }
    // A sound without a source gets one with an empty path; an existing source is reused. Creation
    // can fail, hence the second test below.
    if (!m_source) createSource(std::wstring());
    if (m_source && m_source->openCapture()) {
        m_source->setRecordingListener(ZE::g_soundRenderer->getCaptureListener());
        m_source->setMetering(true);
        return 0;
    }
    ZE_LOG_WARNING("Failed to open capture sound : %s", getName().c_str());
    // Applies to a source that existed before the call too, so the sound needs setResource or
    // another setCapture before it can play.
    releaseSource();
    return ZE::ZE_FAILED;
}

// Read from the listener, not from a flag of its own, so a stream that feeds the recording mix
// counts as recording.
bool moxcSound::getRecording() const { return m_source && m_source->getRecordingListener() != nullptr; }

// Here, as in setTime and jump, 0 means success and -1 refusal, whereas play and stop answer 1 for
// success.
int moxcSound::preload() {
    if (!m_source) return kNoSource;
    return m_source->load() ? 0 : -1;
}

int moxcSound::setTime(double seconds) {
    if (!m_source) return kNoSource;
    return m_source->setTime(static_cast<float>(seconds)) ? 0 : -1;
}

int moxcSound::jump(double seconds) {
    if (!m_source) return kNoSource;
    return m_source->jump(static_cast<float>(seconds)) ? 0 : -1;
}

// Without a source the answer is 0.0, the same as for a sound at its start.
double moxcSound::getTime() const { return m_source ? m_source->getTime() : 0.0; }

double moxcSound::getAmplitude() const { return m_source ? m_source->getAmplitude() : 0.0; }

}  // namespace MOX
