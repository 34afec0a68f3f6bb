#pragma once
// Which facet of a mesh lies under an image point: either from the triangle-
// identifier picture (the mesh drawn through OpenGL with facet i in the colour
// i + 1, read back into the calling thread's own buffer), or by casting the
// camera ray against the triangles one by one or through the mesh's voxel/OBB
// tree. Pixel (u, v) of the picture covers image points [u, u + 1) x [v, v + 1).
// A thread reads only the picture it drew, in the OpenGL context current on it.

#include <cstdint>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

// 4,000,000 pixels of four bytes.
constexpr int64_t kPickingBufferPixels = 4000000;

// Allocates the calling thread's buffer when it is absent.
void allocatePickingBuffer();
// Frees it (the OpenGL objects of the picture stay with their context); a
// thread's buffer also goes when the thread ends.
void releasePickingBuffer();
// The calling thread's buffer (RGBA bytes, bottom row first), null when absent.
uint8_t* pickingBuffer();

// One user's claim on the buffer: holding it allocates the calling thread's
// buffer; letting go of the process's last claim frees the calling thread's.
class zecPickingBufferClaim {
public:
    zecPickingBufferClaim() = default;
    ~zecPickingBufferClaim() { Hold(false); }
    zecPickingBufferClaim(const zecPickingBufferClaim&) = delete;
    zecPickingBufferClaim& operator=(const zecPickingBufferClaim&) = delete;

    void Hold(bool on);
    bool IsHeld() const { return m_held; }

private:
    bool m_held = false;
};

// Draws every triangle in the colour of its identifier; returns the triangle count.
uint32_t drawTriangleIds(const zecMesh3D& mesh);
// The identifier picture of the mesh seen by the camera (its image size), in the
// buffer. False, with the buffer unchanged, when the buffer is absent, the image
// is empty or larger than the buffer, or no OpenGL context is current. Draws
// into a framebuffer of the thread's own (of the context current at its first
// use); the GL state it changes is put back.
bool renderTriangleIds(const pymProjectivePose& pose, const zecMesh3D& mesh);

// The same in the context given (made current first) and a framebuffer of its
// own: the tracker's picture. False, the picture not to be used, when the
// context cannot be had or the picture cannot be drawn.
bool renderTriangleIdBuffer(const pymProjectivePose& pose, const zecMesh3D& mesh,
                            zecKfRenderContext& context = zecKfRenderContext::ForThisThread());

// The triangle at column u, row v (rows from the top) and its three vertices; -1
// (vertices untouched) for background, an identifier beyond the mesh's triangles,
// a pixel outside the image or no buffer.
int32_t triangleAtPixel(int32_t height, int32_t u, int32_t v, const zecMesh3D& mesh, int32_t width,
                        double vertices[3][3]);
// The identifier - 1 at that pixel, after clearing the pixel's alpha byte; -1
// outside the image or without buffer.
int32_t takeTriangleAtPixel(int32_t u, int32_t v, int32_t width, int32_t height);
// The pixel count of every triangle in the picture (counts zeroed first);
// identifiers beyond the triangle count are skipped.
void countVisiblePixels(int32_t width, int32_t height, uint32_t triangleCount, double* counts);

// The triangle under image point (u, v) and the point hit on it, or -1 (point
// untouched). With the picture (rendered for this pose) the pixel gives the
// triangle and the ray its plane; otherwise the ray is cast, against each triangle
// in turn when the mesh has fewer than 20 or no tree is given, else through the
// tree. Hits behind the camera are ignored; `nearest` false takes the first hit
// (in mesh order one by one, in voxel order through the tree).
int32_t pickMeshPoint(double point[3], double u, double v, const pymProjectivePose& pose, zecMesh3D& mesh,
                      zecVoxelOBBTreeMesh* tree, bool usePicture, bool nearest);
// The picture's part of it for the many points of one pose (its rays and image
// size): the triangle at the pixel under (u, v), and the point where the ray
// meets that triangle's plane; -1 (point untouched) for background or a ray
// parallel to the plane.
int32_t pickMeshPointInPicture(double& X, double& Y, double& Z, double u, double v, const pymViewRays& rays,
                               int32_t width, int32_t height, const zecMesh3D& mesh);

}  // namespace ZE
