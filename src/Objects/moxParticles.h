#pragma once

// Particle effects at a scene node. moxcParticles holds the Ogre particle-system
// template's name, a playing state and a started flag, and follows the scene's
// PLAY, PAUSE, RESUME and STOP events; moxcParticlesFX makes the real Ogre
// particle system from the template when its resource (the particle script's
// file) is set, and reaches its quota, speed, updates, sorting, emitters,
// affectors and renderer.

#include <string>

#include "src/Objects/moxObject3D.h"

namespace Ogre {
class ParticleSystem;
}

namespace MOX {

class moxcParticles : public moxcObject3D {
public:
    explicit moxcParticles(moxcContext* context);

    const std::string& getClassName() const override;  // "particles"
    int getClassID() const override;                   // 22
    void setVisibilityMask(unsigned int mask) override;  // nothing

    // Runs the 3D object's create again; the path is not used.
    virtual void recreate(const std::wstring& path);
    virtual void play();
    virtual void stop();
    virtual void pause();
    virtual void resume();
    virtual bool isPlaying() const { return m_playing; }
    void onAttach() override;
    void onDetach() override;

    // Takes effect at the next setResource.
    void setParticlesName(const std::string& name) { m_templateName = name; }
    const std::string& getParticlesName() const { return m_templateName; }
    void setStarted(bool started) { m_started = started; }
    bool getStarted() const { return m_started; }

protected:
    bool m_playing = false;

private:
    // Adds or removes the handlers of its scene's events.
    void watchSceneEvents(bool watch);
    int onScenePlay();
    int onScenePause();
    int onSceneResume();
    int onSceneStop();

    std::string m_templateName;
    bool m_notPlayingAtPause = false;
    bool m_started = false;
};

class moxcParticlesFX : public moxcParticles {
public:
    explicit moxcParticlesFX(moxcContext* context);
    ~moxcParticlesFX() override;

    const std::string& getClassName() const override;  // "particlesfx"
    int getClassID() const override;                   // 23
    // Makes the particle system from the template: 0, or ZE_FAILED (logged).
    int setResource(const std::wstring& path) override;
    void setVisibilityMask(unsigned int mask) override;
    unsigned int getVisibilityMask() const override;
    void play() override;
    void stop() override;
    void pause() override;
    void resume() override;

    Ogre::ParticleSystem* getOgreSystem() const { return m_system; }

    void setParticleQuota(unsigned int quota);
    unsigned int getParticleQuota() const;
    void setSpeedFactor(float factor);
    float getSpeedFactor() const;
    void fastForward(float time, float interval);
    void setIterationInterval(float interval);
    float getIterationInterval() const;
    void setNonVisibleUpdateTimeout(float timeout);
    float getNonVisibleUpdateTimeout() const;
    void setDefaultDimensions(float width, float height);
    float getDefaultWidth() const;
    void setCullIndividually(bool cull);
    bool getCullIndividually() const;
    void setSortingEnabled(bool sorting);
    bool getSortingEnabled() const;
    void setKeepParticlesInLocalSpace(bool keep);
    bool getKeepParticlesInLocalSpace() const;
    bool setParameter(const std::string& name, const std::string& value);
    std::string getParameter(const std::string& name) const;
    // A bad index is logged; the getters then answer "".
    void setEmitterParameter(unsigned short index, const std::string& name, const std::string& value);
    std::string getEmitterParameter(unsigned short index, const std::string& name) const;
    void setAffectorParameter(unsigned short index, const std::string& name, const std::string& value);
    std::string getAffectorParameter(unsigned short index, const std::string& name) const;
    void setRendererParameter(const std::string& name, const std::string& value);
    std::string getRendererParameter(const std::string& name) const;

private:
    void destroySystem();
    void enableEmitters(bool enabled);

    Ogre::ParticleSystem* m_system = nullptr;
};

}  // namespace MOX
