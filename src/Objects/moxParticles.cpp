/*
 * Makes particle effects follow the life of their scene and drives the Ogre particle system behind
 * them. The base class registers for the scene's play, pause, resume and stop events while
 * attached and turns them into play state. The FX class holds the Ogre system, created from a
 * named template and attached to the object's scene node, and maps play and stop to its emitters,
 * pause and resume to its speed factor. Its m_system is null until setResource succeeds; until
 * then setters do nothing and getters return a default.
 */
#include "src/Objects/moxParticles.h"

#include <OgreException.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemRenderer.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Pairs a scene event with its handler. One table serves both registering and removing, so the two
// cannot drift apart.
struct SceneHandler {
    int event;
    moxObjectMethod method;
};

// Shared by the emitter and affector accessors; the operation fills the %s of the message to tell
// which call was refused.
void logBadIndex(const char* identifier, const char* operation) {
    ZE_LOG(ZE::ZE_LOG_ERROR, moxPoolFormat(identifier, "%s: no particle emitter or affector of that index"),
           operation);
}

}  // namespace

// ---- moxcParticles ----

moxcParticles::moxcParticles(moxcContext* context) : moxcObject3D(context) {}

void moxcParticles::onAttach() {
    moxcObject3D::onAttach();
    watchSceneEvents(true);
}

void moxcParticles::onDetach() {
    // The reverse order of onAttach: the handlers are removed before the base class detaches,
    // because the event manager is reached through getScene().
    watchSceneEvents(false);
    moxcObject3D::onDetach();
}

void moxcParticles::watchSceneEvents(bool watch) {
    auto* scene = dynamic_cast<moxcScene*>(getScene());
    moxcEventManager* events = scene != nullptr ? scene->getEventManager() : nullptr;
    // Without a moxcScene or its event manager there is nothing to register with, and the object
    // is then played and stopped only by direct calls.
    if (events == nullptr) return;
    const SceneHandler handlers[] = {
        {MOX_SCENE_PLAY, static_cast<moxObjectMethod>(&moxcParticles::onScenePlay)},
        {MOX_SCENE_PAUSE, static_cast<moxObjectMethod>(&moxcParticles::onScenePause)},
        {MOX_SCENE_RESUME, static_cast<moxObjectMethod>(&moxcParticles::onSceneResume)},
        {MOX_SCENE_STOP, static_cast<moxObjectMethod>(&moxcParticles::onSceneStop)},
    };
    for (const SceneHandler& handler : handlers) {
        if (watch)
            events->addMethod(handler.event, this, handler.method, 0);
        else
            events->removeMethod(handler.event, this, handler.method);
    }
}

const std::string& moxcParticles::getClassName() const { return KW_PARTICLES; }

int moxcParticles::getClassID() const { return MOX_CLASS_PARTICLES; }

// Ignores the mask, as this level has nothing of its own to draw. moxcParticlesFX passes it to its
// Ogre system.
void moxcParticles::setVisibilityMask(unsigned int) {}

// The path is not used. The qualified call runs the 3D object's own create and bypasses any
// override of it.
void moxcParticles::recreate(const std::wstring&) { moxcObject3D::create(); }

void moxcParticles::play() { m_playing = true; }

void moxcParticles::stop() { m_playing = false; }

void moxcParticles::pause() { m_playing = false; }

void moxcParticles::resume() { m_playing = true; }

// m_started decides whether the effect runs from the start of the scene. Otherwise it is stopped
// explicitly, so an effect left playing does not carry over into the new run.
int moxcParticles::onScenePlay() {
    if (m_started)
        play();
    else
        stop();
    return 0;
}

// Remembers whether the effect was idle, so that resuming the scene restarts only what the pause
// interrupted. An effect stopped before the pause sets the flag, and onSceneResume then leaves it
// stopped.
int moxcParticles::onScenePause() {
    if (isPlaying()) {
        pause();
        m_notPlayingAtPause = false;
    } else {
        m_notPlayingAtPause = true;
    }
    return 0;
}

int moxcParticles::onSceneResume() {
    if (!m_notPlayingAtPause) resume();
    m_notPlayingAtPause = false;
    return 0;
}

int moxcParticles::onSceneStop() {
    stop();
    // Forgets the pause, so a flag set in this run cannot hold back a resume in the next one.
    m_notPlayingAtPause = false;
    return 0;
}

// ---- moxcParticlesFX ----

moxcParticlesFX::moxcParticlesFX(moxcContext* context) : moxcParticles(context) {}

// Runs before the base destructor, while m_node can still be used to detach and destroy the
// system.
moxcParticlesFX::~moxcParticlesFX() { destroySystem(); }

const std::string& moxcParticlesFX::getClassName() const { return KW_PARTICLESFX; }

int moxcParticlesFX::getClassID() const { return MOX_CLASS_PARTICLESFX; }

void moxcParticlesFX::destroySystem() {
    if (m_system == nullptr) return;
    m_system->clear();
    if (m_node != nullptr) {
        // Detached first, so the node keeps no pointer to a destroyed object. The system is then
        // destroyed by name through the scene manager that created the node, the same one that
        // created the system.
        m_node->detachObject(m_system);
        m_node->getCreator()->destroyParticleSystem(m_system->getName());
    }
    m_system = nullptr;
}

int moxcParticlesFX::setResource(const std::wstring& path) {
    m_resource = path;
    // The folder is registered first, so that Ogre can find the template and the files it refers
    // to.
    moxcResourceManager::addScenarioLocation(path);
    try {
        // Inside the try block because Ogre calls can throw here too. The old effect is gone even
        // if the new one then fails.
        destroySystem();
        if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
            ZE::logRecordWideFormat(ZE::g_logManager, loadingLogModule(), ZE::ZE_LOG_TRACE, __LINE__, __FILE__,
                                    L"%s Fx particle system %s %ls", moxPoolText("TRACE_LOADINGOBJECT"),
                                    getParticlesName().c_str(), path.c_str());
        if (m_node != nullptr) {
            m_system = m_node->getCreator()->createParticleSystem(
                ZE::makeUniqueName("Kelvra/Core/ParticlesFX/", ""), getParticlesName());
            m_node->attachObject(m_system);
        }
    } catch (const Ogre::Exception& error) {
        // Back to null, so that the checks in the other methods turn them into no-ops after a
        // failure.
        m_system = nullptr;
        if (ZE::isLogEnabled(ZE::ZE_LOG_ERROR))
            ZE::logRecordWideFormat(ZE::g_logManager, loadingLogModule(), ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                                    L"%s [FX particle system:%s] [file:%ls] (%s)",
                                    moxPoolText("ERR_SETRESOURCEFAILED"), getParticlesName().c_str(), path.c_str(),
                                    error.getDescription().c_str());
        return ZE::ZE_FAILED;
    }
    // Reached with null when the object has no scene node; nothing was created, and that counts as
    // a failure.
    if (m_system == nullptr) return ZE::ZE_FAILED;
    // Emitters normally start enabled, so a system loaded into an object that is not playing would
    // emit at once without this.
    if (!isPlaying()) stop();
    return 0;
}

void moxcParticlesFX::setVisibilityMask(unsigned int mask) {
    if (m_system != nullptr) m_system->setVisibilityFlags(mask);
}

// The mask lives in the Ogre system; without one, all bits are reported as set.
unsigned int moxcParticlesFX::getVisibilityMask() const {
    return m_system != nullptr ? m_system->getVisibilityFlags() : 0xFFFFFFFFu;
}

// Needs a system: play and stop check for one before calling.
void moxcParticlesFX::enableEmitters(bool enabled) {
    for (unsigned short i = 0; i < m_system->getNumEmitters(); ++i) m_system->getEmitter(i)->setEnabled(enabled);
}

void moxcParticlesFX::play() {
    if (m_system == nullptr) return;
    m_playing = true;
    enableEmitters(true);
}

// Only the emitters are switched off. Particles already in the air live out their time, so the
// effect fades instead of vanishing.
void moxcParticlesFX::stop() {
    if (m_system == nullptr) return;
    m_playing = false;
    enableEmitters(false);
}

// A speed factor of 0 freezes living particles in place and leaves the emitters enabled, unlike
// stop. Without a system, m_playing keeps its value too.
void moxcParticlesFX::pause() {
    if (m_system == nullptr) return;
    m_playing = false;
    m_system->setSpeedFactor(0.0f);
}

void moxcParticlesFX::resume() {
    if (m_system == nullptr) return;
    m_playing = true;
    m_system->setSpeedFactor(1.0f);
}

// Ogre does not shrink its pool below the particles it has already allocated.
void moxcParticlesFX::setParticleQuota(unsigned int quota) {
    if (m_system != nullptr) m_system->setParticleQuota(quota);
}

unsigned int moxcParticlesFX::getParticleQuota() const {
    return m_system != nullptr ? static_cast<unsigned int>(m_system->getParticleQuota()) : 0u;
}

void moxcParticlesFX::setSpeedFactor(float factor) {
    if (m_system != nullptr) m_system->setSpeedFactor(factor);
}

float moxcParticlesFX::getSpeedFactor() const { return m_system != nullptr ? m_system->getSpeedFactor() : 0.0f; }

// Simulates ahead in steps of the interval: a time of 2 with an interval of 0.5 makes 4 updates.
// The interval must be above zero for the stepping to end.
void moxcParticlesFX::fastForward(float time, float interval) {
    if (m_system != nullptr) m_system->fastForward(time, interval);
}

// A fixed step in seconds for the simulation; 0 makes Ogre update once per frame with the frame's
// own time.
void moxcParticlesFX::setIterationInterval(float interval) {
    if (m_system != nullptr) m_system->setIterationInterval(interval);
}

float moxcParticlesFX::getIterationInterval() const {
    return m_system != nullptr ? m_system->getIterationInterval() : 0.0f;
}

// Seconds out of view after which Ogre stops updating the system; 0 turns the timeout off.
void moxcParticlesFX::setNonVisibleUpdateTimeout(float timeout) {
    if (m_system != nullptr) m_system->setNonVisibleUpdateTimeout(timeout);
}

float moxcParticlesFX::getNonVisibleUpdateTimeout() const {
    return m_system != nullptr ? m_system->getNonVisibleUpdateTimeout() : 0.0f;
}

// Applies to particles that have no size of their own.
void moxcParticlesFX::setDefaultDimensions(float width, float height) {
    if (m_system != nullptr) m_system->setDefaultDimensions(width, height);
}

float moxcParticlesFX::getDefaultWidth() const { return m_system != nullptr ? m_system->getDefaultWidth() : 0.0f; }

void moxcParticlesFX::setCullIndividually(bool cull) {
    if (m_system != nullptr) m_system->setCullIndividually(cull);
}

bool moxcParticlesFX::getCullIndividually() const { return m_system != nullptr && m_system->getCullIndividually(); }

void moxcParticlesFX::setSortingEnabled(bool sorting) {
    if (m_system != nullptr) m_system->setSortingEnabled(sorting);
}

bool moxcParticlesFX::getSortingEnabled() const { return m_system != nullptr && m_system->getSortingEnabled(); }

// When true, living particles move with the node; when false, they stay where they were emitted
// and a moving node leaves a trail.
void moxcParticlesFX::setKeepParticlesInLocalSpace(bool keep) {
    if (m_system != nullptr) m_system->setKeepParticlesInLocalSpace(keep);
}

bool moxcParticlesFX::getKeepParticlesInLocalSpace() const {
    return m_system != nullptr && m_system->getKeepParticlesInLocalSpace();
}

// False means either that there is no system or that Ogre does not know the parameter name.
bool moxcParticlesFX::setParameter(const std::string& name, const std::string& value) {
    return m_system != nullptr && m_system->setParameter(name, value);
}

std::string moxcParticlesFX::getParameter(const std::string& name) const {
    return m_system != nullptr ? m_system->getParameter(name) : std::string();
}

void moxcParticlesFX::setEmitterParameter(unsigned short index, const std::string& name, const std::string& value) {
    if (m_system == nullptr) return;
    // Checked here because Ogre does not report a bad index as an ordinary error. With 2 emitters,
    // 0 and 1 are accepted and 2 is logged and ignored.
    if (index >= m_system->getNumEmitters()) {
        logBadIndex("ERR_PARTICLESFXINVALIDEMITTERINDEX", "setEmitterParameter ");
        return;
    }
    m_system->getEmitter(index)->setParameter(name, value);
}

std::string moxcParticlesFX::getEmitterParameter(unsigned short index, const std::string& name) const {
    if (m_system == nullptr) return std::string();
    if (index >= m_system->getNumEmitters()) {
        logBadIndex("ERR_PARTICLESFXINVALIDEMITTERINDEX", "getEmitterParameter ");
        // The caller gets the same empty string as for a missing system; only the bad index leaves
        // a log entry.
        return std::string();
    }
    return m_system->getEmitter(index)->getParameter(name);
}

void moxcParticlesFX::setAffectorParameter(unsigned short index, const std::string& name, const std::string& value) {
    if (m_system == nullptr) return;
    // Affectors are counted separately from emitters, so an index valid for one may be out of
    // range for the other.
    if (index >= m_system->getNumAffectors()) {
        logBadIndex("ERR_PARTICLESFXINVALIDAFFECTORINDEX", "setAffectorParameter ");
        return;
    }
    m_system->getAffector(index)->setParameter(name, value);
}

std::string moxcParticlesFX::getAffectorParameter(unsigned short index, const std::string& name) const {
    if (m_system == nullptr) return std::string();
    if (index >= m_system->getNumAffectors()) {
        logBadIndex("ERR_PARTICLESFXINVALIDAFFECTORINDEX", "getAffectorParameter ");
        return std::string();
    }
    return m_system->getAffector(index)->getParameter(name);
}

void moxcParticlesFX::setRendererParameter(const std::string& name, const std::string& value) {
    // The renderer is a separate object with its own parameters, and a system may not have one
    // yet.
    if (m_system != nullptr && m_system->getRenderer() != nullptr) m_system->getRenderer()->setParameter(name, value);
}

std::string moxcParticlesFX::getRendererParameter(const std::string& name) const {
    if (m_system == nullptr || m_system->getRenderer() == nullptr) return std::string();
    return m_system->getRenderer()->getParameter(name);
}

}  // namespace MOX
