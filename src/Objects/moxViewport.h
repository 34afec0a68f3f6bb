#pragma once

// One camera shown in a rectangle of one render target. The viewport owns the
// Ogre viewport it makes on the target's Ogre render target while it is
// enabled; around every update of that Ogre viewport it gives the camera the
// projection of this viewport and runs its pre- and post-render scripts. A
// camera that uses its camera model renders through an off-centre projection
// fitted to the rectangle where the camera picture lies (the background
// rectangle). A texture can be shown behind the scene in that rectangle.
// Overlays and 2D texts are global to Ogre, scene-file instances hang in the
// scene: those whose visibility mask shares no bit with the viewport's are
// hidden (instances detached) while the viewport updates. A viewport
// can run a chain of Ogre compositors.

#include <string>
#include <vector>

#include <OgreMatrix4.h>
#include <OgreVector.h>

#include "src/Objects/moxObject.h"
#include "src/Objects/moxRenderScripts.h"
#include "src/Objects/moxViewportCompositors.h"

namespace Ogre {
class Viewport;
}

namespace ZE {
struct zesCameraBaseParameters;
}

namespace MOX {

class moxcBackgroundVideoSupport;
class moxcCamera;
class moxcMaterial;
class moxcObject3D;
class moxcOverlay;
class moxcRenderTarget;
class moxcScript;
class moxcScenette;
class moxcText2D;
class moxcTexture;

// The picture rectangle in viewport pixels.
struct moxsPixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The perspective matrix that lines the virtual camera up with a real camera of
// the given model whose picture lies in the rectangle `picture` of a viewport of
// viewportWidth x viewportHeight pixels (an empty rectangle is the whole
// viewport). farClip <= 0 stands for 100000.
Ogre::Matrix4 cameraModelProjection(const ZE::zesCameraBaseParameters& model, float nearClip, float farClip,
                                    moxsPixelRect picture, int viewportWidth, int viewportHeight);

class moxcViewport : public moxcObject {
public:
    // On the camera: the viewport is left without camera.
    class DepCameraListener : public DependencyListener {
    public:
        DepCameraListener(moxcCamera* camera, moxcViewport* viewport);
        void targetDestroyed() override;
    };
    // On the render target: a going target leaves the viewport without target (a
    // listed viewport was disabled by the target before).
    class DepRenderTargetListener : public DependencyListener {
    public:
        DepRenderTargetListener(moxcRenderTarget* target, moxcViewport* viewport);
        void targetDestroyed() override;
    };
    // On the background texture: the background goes with it.
    class DepBackgroundTextureListener : public DependencyListener {
    public:
        DepBackgroundTextureListener(moxcTexture* texture, moxcViewport* viewport);
        void targetDestroyed() override;
    };
    // On the background's material object: the background forgets it.
    class DepBackgroundMaterialListener : public DependencyListener {
    public:
        DepBackgroundMaterialListener(moxcMaterial* material, moxcViewport* viewport);
        void targetDestroyed() override;
    };
    // On the render scripts: the script leaves the viewport, and its reference is cleared.
    using DepPreUpdateScriptListener = moxcRenderScripts::DepPreUpdateScriptListener;
    using DepPostUpdateScriptListener = moxcRenderScripts::DepPostUpdateScriptListener;

    explicit moxcViewport(moxcContext* context);
    ~moxcViewport() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    void collectObjects(std::list<moxcObject*>& objects) override;

    int setCamera(moxcCamera* camera);
    moxcCamera* getCamera() const { return m_camera; }
    // ZE_NOT_INITIALIZED without camera; re-enables the viewport on the new target.
    int setRenderTarget(moxcRenderTarget* target);
    moxcRenderTarget* getRenderTarget() const { return m_renderTarget; }
    // Called by a render target that is going: disabled, and no target any more.
    void forgetRenderTarget();
    // On: makes the Ogre viewport (ZE_NOT_INITIALIZED without camera or target); off: destroys it.
    int setEnabled(bool enabled);
    bool getEnabled() const { return m_enabled; }

    // Fractions of the render target.
    void setDimensions(double left, double top, double width, double height);
    void getDimensions(double& left, double& top, double& width, double& height) const;
    // A new Ogre viewport at the first free z-order from zOrder on; colour and mask are kept.
    void setZOrder(int zOrder);
    int getZOrder() const { return m_zOrder; }
    int getCurrentZOrder() const { return m_actualZOrder; }

    // These live in the Ogre viewport only: without one a set is ignored. A new
    // mask rebuilds the lists of hidden objects before the next update.
    void setVisibilityMask(unsigned int mask);
    // 0xFFFFFFFF (-1) without Ogre viewport.
    unsigned int getVisibilityMask() const;
    void setBackgroundColour(float red, float green, float blue, float alpha);
    // The outputs stay untouched without Ogre viewport.
    void getBackgroundColour(float& red, float& green, float& blue, float& alpha) const;
    void setMaterialScheme(const std::string& scheme);
    std::string getMaterialScheme() const;

    // The Ogre viewport's dimensions; 0 without one.
    double getLeft() const;
    double getTop() const;
    double getWidth() const;
    double getHeight() const;
    int getActualLeft() const;
    int getActualTop() const;
    int getActualWidth() const;
    int getActualHeight() const;

    void setPreRenderScript(moxcScript* script) { m_renderScripts.setPre(script); }
    void setPostRenderScript(moxcScript* script) { m_renderScripts.setPost(script); }
    moxcScript* getPreRenderScript() const { return m_renderScripts.getPre(); }
    moxcScript* getPostRenderScript() const { return m_renderScripts.getPost(); }

    // Around one update of the Ogre viewport (called by the render target's
    // listener) and of each render texture of its compositors, which Ogre updates
    // inside the viewport's own update: the hidden objects and the background
    // change only around the outermost one.
    void preUpdate();
    void postUpdate();
    // Updates the Ogre viewport once with nothing visible: clears it.
    void updateNow();

    // The point's normalized device coordinates; (0, 0) without camera.
    void getScreenPosition(const Ogre::Vector3& point, float& x, float& y) const;
    // The point under (x, y) in normalized device coordinates, at the given
    // distance from the camera when distance > -1.
    Ogre::Vector3 get3DPosition(float x, float y, float distance = -1.0f) const;
    // The nearest pickable entity, visible with its parents, under the pixel
    // (x, y) counted from the viewport's top left: by bounding box, or by
    // front-facing triangle of its mesh as loaded when boxOnly is false. An
    // entity of a scene file stands for its pickable scenette. Null without
    // Ogre viewport, camera or hit.
    moxcObject3D* pick(int x, int y, bool boxOnly) const;

    // Where the camera picture lies, as fractions of the viewport.
    void setBackgroundVideoRect(float left, float top, float width, float height);
    void getBackgroundVideoRect(float& left, float& top, float& width, float& height) const;
    // The same in pixels of the viewport; (0, 0, 0, 0) is the whole viewport.
    void setActualBackgroundVideoRect(int left, int top, int width, int height);
    void getActualBackgroundVideoRect(int& left, int& top, int& width, int& height) const;

    // Shows the texture behind the scene in the background rectangle (null hides
    // the background). The background is made at the first texture, in the
    // camera's scene when there is a camera. ZE_BAD_INDEX for a texture without engine
    // texture (the background stays as it was).
    int setBackgroundTexture(moxcTexture* texture);
    // Null without background.
    moxcMaterial* getBackgroundMaterial() const;
    moxcTexture* getBackgroundTexture() const;
    // Deletes the background and clears the viewport once.
    void clearBackground();

    // Hidden-object hooks: the object leaves the matching list and comes back
    // when it is visible and its visibility mask shares no bit with the viewport's.
    void updateHiddenOverlay(moxcOverlay* overlay);
    void removeHiddenOverlay(moxcOverlay* overlay);
    void updateHiddenText(moxcText2D* text);
    void removeHiddenText(moxcText2D* text);
    void updateHiddenScenette(moxcScenette* scenette);
    void removeHiddenScenette(moxcScenette* scenette);
    // The lists are rebuilt from the current scene before the next update.
    void invalidateHiddenLists() { m_hiddenListsDirty = true; }
    const std::vector<moxcOverlay*>& getHiddenOverlays() const { return m_hiddenOverlays; }
    const std::vector<moxcText2D*>& getHiddenTexts() const { return m_hiddenTexts; }
    const std::vector<moxcScenette*>& getHiddenScenettes() const { return m_hiddenScenettes; }
    // Every viewport of the context calls the hook for the object (created,
    // shown, hidden) or drops it (destroyed).
    static void updateHiddenEverywhere(moxcOverlay* overlay);
    static void removeHiddenEverywhere(moxcOverlay* overlay);
    static void updateHiddenEverywhere(moxcText2D* text);
    static void removeHiddenEverywhere(moxcText2D* text);
    static void updateHiddenEverywhere(moxcScenette* scenette);
    static void removeHiddenEverywhere(moxcScenette* scenette);

    // Compositors (nothing without an Ogre viewport): added disabled at the
    // position in the chain (-1: at the end).
    void addCompositor(const std::string& name, int position = -1) { m_compositors.add(name, position); }
    void activateCompositor(const std::string& name) { m_compositors.activate(name); }
    void deactivateCompositor(const std::string& name) { m_compositors.deactivate(name); }
    void removeCompositor(const std::string& name) { m_compositors.remove(name); }
    // Removes the chain and clears the viewport once.
    void removeAllCompositors();
    // A compositor render texture was made again: its listeners go on the new one.
    void invalidateCompositors() { m_compositors.setDirty(); }
    // The material of a pass of the chain's first compositor matching the pattern.
    moxcMaterial* getMaterialCompositor(const std::string& pattern, int targetPass, int pass = 0,
                                        int technique = 0) const {
        return m_compositors.getMaterial(pattern, targetPass, pass, technique);
    }

    // Recomputes the camera-model projection (needs an Ogre viewport and a camera).
    void refitProjection();
    const Ogre::Matrix4& getProjection() const { return m_projection; }
    Ogre::Viewport* getOgreViewport() const { return m_ogreViewport; }

private:
    friend class DepCameraListener;
    friend class DepRenderTargetListener;
    friend class DepBackgroundTextureListener;
    friend class DepBackgroundMaterialListener;

    int createOgreViewport();
    void destroyOgreViewport();
    bool cameraUsesModel() const;
    void watchRenderTarget(moxcRenderTarget* target);
    // Builds the background (material, scene node under the camera's root node).
    void createBackground();
    void deleteBackground();
    // Places the background in the background rectangle (needs a camera).
    void refitBackground();
    // The visible overlays and texts of the current scene that this viewport hides.
    void rebuildHiddenLists();
    void hideHiddenObjects();
    void showHiddenObjects();

    float m_backgroundRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // left, top, width, height
    Ogre::Viewport* m_ogreViewport = nullptr;
    moxcBackgroundVideoSupport* m_backgroundSupport = nullptr;
    moxcTexture* m_backgroundTexture = nullptr;
    bool m_backgroundActive = false;
    Ogre::Matrix4 m_projection = Ogre::Matrix4::ZERO;
    moxcRenderTarget* m_renderTarget = nullptr;
    moxcCamera* m_camera = nullptr;
    bool m_enabled = false;
    int m_zOrder = 0;
    int m_actualZOrder = 0;
    double m_left = 0.0;
    double m_top = 0.0;
    double m_right = 1.0;
    double m_bottom = 1.0;
    moxcRenderScripts m_renderScripts{this};
    bool m_hiddenListsDirty = false;
    std::vector<moxcOverlay*> m_hiddenOverlays;
    std::vector<moxcText2D*> m_hiddenTexts;
    std::vector<moxcScenette*> m_hiddenScenettes;  // their instances are detached while the viewport updates
    // How many updates (the viewport's, its compositors' render textures') are running.
    int m_updateDepth = 0;
    moxcViewportCompositors m_compositors{this};
};

}  // namespace MOX
