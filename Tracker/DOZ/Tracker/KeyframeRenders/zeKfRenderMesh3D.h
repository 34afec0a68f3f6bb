#pragma once
// The mesh keyframe renderer: a textured triangle mesh drawn through OpenGL as
// the output camera sees it, read back as an 8-bit, three-channel picture with
// its rows top first. The mesh takes the picture of the first input keyframe as
// texture, each vertex at its projection into that keyframe's camera (or the
// texture coordinates a caller wrote, with a texture image of its own).
// Draws into a framebuffer object of the output size, so the output never
// depends on a window; needs a current OpenGL context on the calling thread.

#include <memory>
#include <vector>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeFramebufferGL.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeTextureGL.h"
#include "Tracker/DOZ/TrackerLite/zeKfRender.h"

namespace ZE {

// The draw function of the renderer's meshes: filled triangles (or line loops
// in wireframe) with texture coordinates, in normal mode 0, 1 (face normals) or
// 2 (vertex normals). A missing array is reported once per check and nothing is drawn.
void zeMesh3DTextured_drawGLDirect(bool wireframe, uint32_t vertexCount, const zeVec3d* vertices,
                                   const zeTexCoord2f* textureCoordinates, int normalMode, const zeVec3d* faceNormals,
                                   const zeVec3d* vertexNormals, uint32_t triangleCount,
                                   const zeTriangle3i* triangles);

class zecKfRenderMesh3D : public zecKfRender {
public:
    enum : uint32_t {
        kMeshSet = 0x100,
        kTextureCoordinatesValid = 0x200,
        kKeyframesComplete = 0x400,
        kTextureUploaded = 0x800,
    };
    // Per input keyframe.
    enum : uint32_t {
        kKeyframeIntrinsicsSet = 0x10,
        kKeyframePoseSet = 0x20,
        kKeyframeImageSet = 0x40,
    };

    zecKfRenderMesh3D();
    ~zecKfRenderMesh3D() override;

    // The output image (8 bits, three channels) at that size.
    void SetOutputSize(int32_t width, int32_t height) override;
    // Uploads the texture when keyframes are given and it is due, then the output image.
    void Prepare() override;
    // Clears and draws the whole output (`fill` plays no part); a copy goes into
    // `target` when given. False without a mesh, an output size or an OpenGL context.
    bool Render(bool fill, cv::Mat* target = nullptr) override;
    void ReleaseBuffers() override {}

    // An owned textured copy of the mesh; its texture coordinates are to be computed.
    void SetMesh(const zecMesh3D& mesh);
    zecMesh3DTextured* GetMesh() const { return m_mesh.get(); }
    // The caller has written the mesh's texture coordinates itself.
    void MarkTextureCoordinatesValid() { m_flags |= kTextureCoordinatesValid; }
    // The caller moved the mesh's vertices: texture coordinates projected from
    // keyframes are computed again.
    void MeshVerticesMoved();

    // Drops the keyframes and makes `count` empty ones.
    void SetInputNbKeyframeToBeDefined(int32_t count);
    int32_t GetInputKeyframeCount() const { return int32_t(m_keyframes.size()); }
    // Camera and pose of keyframe `index`: its picture is to be given again.
    // Returns the first incomplete keyframe (the count when none).
    int32_t SetInputCamera(int32_t index, const pymProjectivePose& pose);
    void SetInputCameraParameters(int32_t index, const zesCameraBaseParameters& camera);
    void SetInputIntrinsics(int32_t index, const zesScaledCameraParameters& camera);
    int32_t SetInputPose(int32_t index, const double R[9], const double t[3]);
    // A copy of the picture; the keyframe's camera is scaled to it.
    void SetInputImage(int32_t index, const cv::Mat& picture);
    const cv::Mat& GetInputImage(int32_t index) const { return m_keyframes[size_t(index)].image; }
    uint32_t GetInputKeyframeState(int32_t index) const { return m_keyframes[size_t(index)].state; }

    // Drops the keyframes and uploads the picture as the texture for the mesh's
    // current texture coordinates; false when the upload failed.
    bool SetTextureImage(const cv::Mat& picture);
    // The picture last uploaded as texture, as it was given.
    const cv::Mat& GetKeyframeImage() const { return m_textureImage; }

    uint32_t Flags() const { return m_flags; }

private:
    struct Keyframe {
        pymProjectivePose camera;
        cv::Mat image;
        uint32_t state = 0;
    };

    int32_t firstIncompleteKeyframe();
    void prepareTexture();
    void computeTextureCoordinates();
    bool upload(const cv::Mat& picture);

    std::unique_ptr<zecMesh3DTextured> m_mesh;
    std::vector<Keyframe> m_keyframes;
    cv::Mat m_textureImage;
    cv::Mat m_upload8, m_upload;  // the texture picture as 8 bits, then as three channels
    std::unique_ptr<zecTextureGL> m_texture;
    zecFramebufferGL m_framebuffer;
};

// The values of an image depth: 0..255 for 8 bits unsigned, 0..65535 for 16
// bits unsigned, -128..127 and -32768..32767 for the signed ones, 0..1 for
// floating point and 0..255 for 32-bit integers.
void zeDepthValueRange(int32_t depth, double& minimum, double& maximum);

}  // namespace ZE
