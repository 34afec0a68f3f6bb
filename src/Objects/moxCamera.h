#pragma once

// The scenario object that owns one Ogre camera at its scene node. Besides the
// Ogre camera's field of view, clip distances and aspect ratio it carries a
// camera model (the intrinsics and distortion of a real camera) and a flag that
// makes the viewports showing it build their projection from that model, so
// that rendered objects line up with the live video. Three navigation moves
// (trackball, pan, travelling) work around a target point of its own.

#include <memory>
#include <vector>

#include <OgreMatrix4.h>
#include <OgreVector.h>

#include "src/Objects/moxObject3D.h"

namespace Ogre {
class Camera;
}

namespace ZE {
class zecCameraBaseConfig;
}

namespace MOX {

class moxcRenderTarget;
class moxcViewport;

class moxcCamera : public moxcObject3D {
public:
    // On a viewport that shows the camera: the going viewport leaves the camera's list.
    class DepViewportListener : public DependencyListener {
    public:
        DepViewportListener(moxcViewport* viewport, moxcCamera* camera);
        void targetDestroyed() override;
    };

    explicit moxcCamera(moxcContext* context);
    ~moxcCamera() override;

    const std::string& getClassName() const override;  // "camera"
    int getClassID() const override;                   // 18
    void create() override;
    // Stores the path and loads the camera model from it (applied).
    int setResource(const std::wstring& path) override;
    void setVisibilityMask(unsigned int mask) override;
    unsigned int getVisibilityMask() const override;

    Ogre::Camera* getOgreCamera() const { return m_camera; }

    int setFOVy(double radians);
    double getFOVy() const;
    int setNearClip(float distance);  // ZE_BAD_INDEX unless the distance is positive
    int setFarClip(float distance);
    float getNearClip() const;
    float getFarClip() const;
    void setAspectRatio(float ratio);
    float getAspectRatio() const;
    Ogre::Matrix4 getProjectionMatrix() const;
    Ogre::Matrix4 getViewMatrix() const;
    Ogre::Matrix4 getViewProjectionMatrix() const;

    // Stores the flag and binds every viewport of the camera again (nothing when
    // both the flag and the stored one are false); 0.
    int setModelProjection(bool useCameraModel);
    bool isUsingCameraModel() const { return m_useCameraModel; }
    ZE::zecCameraBaseConfig* getCameraModel() const { return m_cameraModel.get(); }
    // Takes other parameters and switches the model projection on; equal ones change nothing.
    // ZE_FAILED (logged, nothing changes) for a model without a positive size or
    // finite focal values above 0.
    int setCameraModel(const ZE::zecCameraBaseConfig& model);
    // The "CAMERABASE" section of a file (an empty path: the defaults); ZE_FAILED when
    // unreadable or when the model has no positive size or finite focal values above 0.
    int loadCameraModel(const std::wstring& path, bool apply);

    // Called by moxcViewport::setCamera.
    void addViewport(moxcViewport* viewport);
    void removeViewport(moxcViewport* viewport);
    const std::vector<moxcViewport*>& getViewports() const { return m_viewports; }
    // A viewport of the camera's scene showing this camera over the target.
    moxcViewport* createViewport(moxcRenderTarget* target, bool installListener);

    // Navigation around the target point (world coordinates).
    const Ogre::Vector3& getTarget() const { return m_target; }
    // Normalised coordinates (-1..1, y up).
    void trackballMove(float x1, float y1, float x2, float y2);
    // Pixel coordinates in a width x height area; nothing for an empty area.
    void trackballMove(int x1, int y1, int x2, int y2, int width, int height);
    void panMove(float dx, float dy);
    void travellingMove(float threshold, float factor);

private:
    Ogre::Camera* m_camera = nullptr;
    Ogre::Vector3 m_target{0.0f, 0.0f, 0.0f};  // Ogre::Real precision, as the node it follows
    bool m_useCameraModel = false;
    std::unique_ptr<ZE::zecCameraBaseConfig> m_cameraModel;
    std::vector<moxcViewport*> m_viewports;
};

}  // namespace MOX
