#pragma once

// The background picture of a viewport: a textured rectangle given directly in
// clip space (identity projection and view), drawn first and without depth, so
// that it fills its part of the viewport whatever the camera does. Its material
// is a system object of the current scene.

#include <OgreSimpleRenderable.h>

namespace ZE {
struct zesCameraBaseParameters;
}

namespace MOX {

class moxcContext;
class moxcMaterial;
class moxcTexture;
class moxcVideoTexture;

class moxcBackgroundVideoSupport : public Ogre::SimpleRenderable {
public:
    explicit moxcBackgroundVideoSupport(moxcContext* context);
    ~moxcBackgroundVideoSupport() override;
    moxcBackgroundVideoSupport(const moxcBackgroundVideoSupport&) = delete;
    moxcBackgroundVideoSupport& operator=(const moxcBackgroundVideoSupport&) = delete;

    // Makes the material object (system and transient) in the current scene and
    // gives it to the renderable. Returns 0.
    int createMaterial();
    moxcMaterial* getMaterialObject() const { return m_material; }
    // The material object is going: the renderable keeps drawing its engine
    // material, and setTexture does nothing any more.
    void forgetMaterial() { m_material = nullptr; }

    // Shows the texture's engine texture (null: no texture). A video texture
    // keeps the unit's transform and may give the pass its YUV conversion
    // program; any other texture leaves the pass without GPU programs.
    void setTexture(moxcTexture* texture);
    moxcVideoTexture* getVideoTexture() const { return m_videoTexture; }
    // Rebuilds the rectangle: fractions of the viewport, top-left origin. The
    // grid replaces the single quad when a picture is shown, the camera uses its
    // model and the model asks for dedistortion.
    void updateGeometry(bool useCameraModel, const ZE::zesCameraBaseParameters& model, float left, float top,
                        float width, float height);
    bool isGrid() const { return m_grid; }

    void getWorldTransforms(Ogre::Matrix4* xform) const override;
    Ogre::Real getSquaredViewDepth(const Ogre::Camera* camera) const override;
    Ogre::Real getBoundingRadius() const override;
    // Nothing is queued before the first geometry.
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;

private:
    void buildGeometry(bool grid, float left, float top, float width, float height);
    // Texture coordinates of the grid through the model's distortion, for a
    // picture of width x height pixels.
    void distortTextureCoordinates(const ZE::zesCameraBaseParameters& model, int width, int height);
    int vertexIndex(int row, int column) const { return row * (m_columns + 1) + column; }
    void deleteGeometry();

    moxcContext* m_context;
    moxcMaterial* m_material = nullptr;
    // The video texture shown, null for a plain texture or none.
    moxcVideoTexture* m_videoTexture = nullptr;
    bool m_hasPicture = false;  // a texture with an engine texture is shown
    bool m_grid = false;
    int m_columns = 1;
    int m_rows = 1;
};

}  // namespace MOX
