#pragma once

// The scenario object that holds one Ogre scene: its scene manager, root node,
// objects, and its own event, time and animation managers. Only the context's
// current scene is attached to the context's frame: it advances its clock and
// fires its processing events while it plays, then its rendering events, the
// middle one of which renders the frame with Ogre.

#include <memory>
#include <string>
#include <vector>

#include <OgreRenderTarget.h>

#include "src/Objects/moxModule.h"

namespace Ogre {
class SceneManager;
}

namespace MOX {

class moxcAnimationManager;
class moxcCamera;
class moxcEventManager;
class moxcRenderTarget;
class moxcText2D;
class moxcTimeline;
class moxcTimeManager;
class moxcViewport;

// Shadow techniques: 1 to 6 as Ogre's stencil and texture kinds; anything else none (0).
enum moxeShadowTechnique : int {
    MOX_SHADOW_NONE = 0,
    MOX_SHADOW_STENCIL_MODULATIVE = 1,
    MOX_SHADOW_STENCIL_ADDITIVE = 2,
    MOX_SHADOW_TEXTURE_MODULATIVE = 3,
    MOX_SHADOW_TEXTURE_ADDITIVE = 4,
    MOX_SHADOW_TEXTURE_ADDITIVE_INTEGRATED = 5,
    MOX_SHADOW_TEXTURE_MODULATIVE_INTEGRATED = 6,
};

// The frame-rate panel's text (into text): Ogre's frame statistics, then the
// statistics of every video capture that has some, one per line.
void formatFrameStatistics(const Ogre::RenderTarget::FrameStats& statistics, std::string& text);

class moxcScene : public moxcModule {
public:
    class _VisibilityListener;

    explicit moxcScene(moxcContext* context);
    ~moxcScene() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    void create() override;
    bool isVisible() const override;
    void setVisible(bool visible) override;
    // A scene is never a child: logs and returns ZE_FAILED.
    int setParent(moxcObject3D* parent) override;

    // Stops, deactivates, deletes the objects, then the Ogre scene and the managers;
    // the destructor runs it too, and a second run does nothing.
    int destroy();
    int activate();
    int deactivate();
    void play();
    void pause();
    void resume();
    void stop();
    void breakScene();
    void resumeBreak();
    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool isBroken() const { return m_broken; }
    double getTime() const;
    double getDeltaTime() const;
    void setScenarioPath(const std::wstring& path) { m_scenarioPath = path; }
    const std::wstring& getScenarioPath() const { return m_scenarioPath; }

    // Event callbacks.
    int onContextProcess();
    int onContextRender();
    int onRender();

    // The frame-rate panel is a 2D text in the top left corner, made on first show
    // (a system object that a stop deletes); it shows the render target's frame statistics.
    void setFpsPanelVisible(bool visible);
    bool isFpsPanelVisible() const { return m_fpsPanelVisible; }
    moxcText2D* getFpsPanel() const { return m_fpsPanel; }

    // Lighting and shadows.
    int setAmbientLight(double red, double green, double blue);
    int getAmbientLight(double& red, double& green, double& blue) const;
    void setShadowTechnique(int technique);
    int getShadowTechnique() const;
    void setShadowTextureSettings(unsigned short size, unsigned short count, int pixelFormat);
    void getShadowTextureSettings(int& pixelFormat, unsigned int& size, unsigned int& count) const;
    void setShadowTextureSelfShadow(bool selfShadow);
    bool getShadowTextureSelfShadow() const;
    void setShadowTextureCasterMaterial(const std::string& name);
    std::string getShadowTextureCasterMaterial() const { return m_shadowCasterMaterial; }
    void setShadowCasterRenderBackFaces(bool backFaces);
    bool getShadowCasterRenderBackFaces() const;
    void setShadowFarDistance(float distance);
    float getShadowFarDistance() const;
    void setShadowColour(float red, float green, float blue);
    void getShadowColour(float& red, float& green, float& blue) const;

    // Cameras, viewports and the render target. The first viewport added while
    // there is no main viewport becomes the main one.
    moxcCamera* getCurrentCamera();
    int setCurrentCamera(moxcCamera* camera);
    // Called by a camera that is going.
    void forgetCamera(const moxcCamera* camera);
    void addViewport(moxcViewport* viewport);
    int removeViewport(moxcViewport* viewport);
    int setRenderTarget(moxcRenderTarget* target);
    moxcRenderTarget* getRenderTarget() const { return m_renderTarget; }
    moxcViewport* getMainViewport() const { return m_mainViewport; }
    const std::vector<moxcViewport*>& getViewports() const { return m_viewports; }
    // The viewports the scene holds itself rebuild their lists of hidden objects
    // before their next update (an object's visibility or mask changed).
    void invalidateViewportMasks();

    Ogre::SceneManager* getSceneManager() const { return m_sceneManager; }
    moxcTimeline* getMainTimeline() const { return m_mainTimeline; }
    moxcAnimationManager* getAnimationManager() const { return m_animationManager.get(); }
    moxcEventManager* getEventManager() const { return m_eventManager.get(); }
    moxcTimeManager* getTimeManager() const { return m_timeManager.get(); }

private:
    class DepRenderTargetListener;
    class DepTimelineListener;
    class DepFpsPanelListener;

    void fire(int event);
    void refreshSectionNames();
    // Borrows the target and watches it, so that a destroyed target is forgotten.
    void watchRenderTarget(moxcRenderTarget* target);
    void handleDebugKeys();
    void updateFpsPanel();

    Ogre::SceneManager* m_sceneManager = nullptr;
    moxcRenderTarget* m_renderTarget = nullptr;
    moxcCamera* m_currentCamera = nullptr;
    moxcViewport* m_mainViewport = nullptr;
    std::string m_shadowCasterMaterial;
    // The profiler sections of the scene's frames, made again when its name changes.
    std::string m_processSection;
    std::string m_renderSection;
    std::string m_sectionsName;
    bool m_sectionsMade = false;
    std::wstring m_scenarioPath;
    moxcTimeline* m_mainTimeline = nullptr;
    // Deleted by destroy in the reverse order of declaration.
    std::unique_ptr<moxcTimeManager> m_timeManager;
    std::unique_ptr<moxcEventManager> m_eventManager;
    std::unique_ptr<moxcAnimationManager> m_animationManager;
    std::vector<moxcViewport*> m_viewports;
    bool m_playing = false;
    bool m_paused = false;
    bool m_broken = false;
    bool m_fpsPanelVisible = false;
    moxcText2D* m_fpsPanel = nullptr;
    std::string m_fpsPanelText;
    std::unique_ptr<_VisibilityListener> m_visibilityListener;
};

}  // namespace MOX
