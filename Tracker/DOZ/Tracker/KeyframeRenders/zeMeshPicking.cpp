/*
 * Finds the mesh triangle under an image point, and the point hit on it, in one of two ways. The
 * first draws each triangle in a colour that encodes its index plus one, reads the picture back
 * into a buffer of the calling thread, and then answers lookups from that memory. The second casts
 * the camera ray against the mesh and needs no picture. For the first way the buffer must be
 * allocated, then the picture rendered, and the lookups given the same image size, since the
 * buffer does not record its own dimensions.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"

// Has to stand before the includes: glext.h declares functions such as glBindFramebuffer only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "Coeur/Geometry/zeRayTriangle.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeFramebufferGL.h"

namespace ZE {

namespace {

// Parts of the mesh nearer or farther than these are clipped, so they leave no identifier in the
// picture.
constexpr double kNearPlane = 0.1, kFarPlane = 800.0;
constexpr uint32_t kRayCastTriangleLimit = 20;
// Bounds only the search for the nearest hit in castOneByOne; a hit at this ray parameter or
// beyond is not reported there.
constexpr double kFarthestHit = 100000.0;

// Each thread draws and reads its own picture, as it does in its own OpenGL
// context: tracking instances on two threads never see each other's.
thread_local std::unique_ptr<uint8_t[]> g_pickingBuffer;
// Counts the claims of the whole process, while the buffer itself belongs to one thread.
std::atomic<int32_t> g_claims{0};

// The framebuffer renderTriangleIds draws into, in the context current on this thread.
thread_local zecFramebufferGL t_framebuffer;

bool insideImage(int32_t u, int32_t v, int32_t width, int32_t height) {
    // The size test keeps pixelAt within the buffer for whatever dimensions a caller passes; the
    // product is taken in 64 bits so that it cannot overflow.
    return g_pickingBuffer && u >= 0 && v >= 0 && u < width && v < height &&
           int64_t(width) * height <= kPickingBufferPixels;
}

uint8_t* pixelAt(int32_t u, int32_t v, int32_t width, int32_t height) {
    // OpenGL stores the bottom row first while v counts from the top: in a 640 x 480 image, pixel
    // (2, 0) is in stored row 479, at byte 4 * (479 * 640 + 2) = 1226248.
    return g_pickingBuffer.get() + 4 * (int64_t(height - v - 1) * width + u);
}

// The identifier in the lowest 24 bits (the alpha byte ignored).
uint32_t identifierAt(const uint8_t* pixel) { return pixel[0] | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16; }

void triangleVertices(const zecMesh3D& mesh, uint32_t triangle, double vertices[3][3]) {
    const zeTriangle3i& corners = mesh.getTriangles()[triangle];
    for (int k = 0; k < 3; ++k) std::memcpy(vertices[k], mesh.getVertices()[corners[k]], sizeof(zeVec3d));
}

void pointOnRay(double point[3], const zeVec3d origin, const zeVec3d direction, double t) {
    for (int k = 0; k < 3; ++k) point[k] = origin[k] + t * direction[k];
}

int32_t castOneByOne(double point[3], const zeVec3d origin, const zeVec3d direction, const zecMesh3D& mesh,
                     bool nearest) {
    int32_t best = -1;
    double bestT = kFarthestHit;
    for (uint32_t i = 0; i < mesh.getTriangleCount(); ++i) {
        double vertices[3][3], t = 0.0, a = 0.0, b = 0.0;
        triangleVertices(mesh, i, vertices);
        if (!intersectRayTriangle(origin, direction, vertices[0], vertices[1], vertices[2], false, &t, &a, &b) ||
            t < 0.0)
            continue;
        if (!nearest) {
            pointOnRay(point, origin, direction, t);
            return int32_t(i);
        }
        // The strict comparison gives a tie to the triangle with the lower index.
        if (t < bestT) {
            bestT = t;
            best = int32_t(i);
        }
    }
    if (best >= 0) pointOnRay(point, origin, direction, bestT);
    return best;
}

int32_t castThroughTree(double point[3], const zeVec3d origin, const zeVec3d direction, zecMesh3D& mesh,
                        zecVoxelOBBTreeMesh* tree, bool nearest) {
    zesBoundingBox box;
    mesh.getBoundingBox(&box);
    float centre[3];
    box.getCenter(centre);
    const double toCentre = (centre[0] - origin[0]) * direction[0] + (centre[1] - origin[1]) * direction[1] +
                            (centre[2] - origin[2]) * direction[2];
    // For a direction of unit length this reaches past the far side of the mesh's bounding sphere:
    // a centre 50 along the ray and a radius of 10 give 66. The absolute value keeps the length
    // positive when the centre lies behind the origin.
    const double length = (std::fabs(toCentre) + box.getRadius()) * 1.1;
    double end[3], hit[3], distance = 0.0;
    pointOnRay(end, origin, direction, length);
    const int32_t triangle = IntersectSegmentWithVoxelOBBTreeMesh(hit, &distance, tree, origin, end, nearest);
    // Copied only on a hit, so a miss leaves the caller's point as it was.
    if (triangle >= 0) std::memcpy(point, hit, sizeof(hit));
    return triangle;
}

}  // namespace

void allocatePickingBuffer() {
    if (!g_pickingBuffer) g_pickingBuffer = std::make_unique<uint8_t[]>(size_t(4 * kPickingBufferPixels));
}

void releasePickingBuffer() { g_pickingBuffer.reset(); }

void zecPickingBufferClaim::Hold(bool on) {
    // Repeating the same request must not count twice, or the process's total would never return
    // to zero.
    if (on == m_held) return;
    m_held = on;
    if (on) {
        g_claims.fetch_add(1);
        allocatePickingBuffer();
    } else if (g_claims.fetch_sub(1) == 1) {
        releasePickingBuffer();
    }
}

uint8_t* pickingBuffer() { return g_pickingBuffer.get(); }

uint32_t drawTriangleIds(const zecMesh3D& mesh) {
    const uint32_t count = mesh.getTriangleCount();
    // One primitive list: the same pixels as a polygon per triangle, far less work for the driver.
    glBegin(GL_TRIANGLES);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = i + 1;
        // Index 299 becomes identifier 300, stored as red 44, green 1, blue 0. Zero is left for
        // the background, and because the readers ignore alpha, identifiers are distinct only up
        // to 24 bits.
        glColor4ub(GLubyte(id), GLubyte(id >> 8), GLubyte(id >> 16), GLubyte(id >> 24));
        for (int k = 0; k < 3; ++k) glVertex3dv(mesh.getVertices()[mesh.getTriangles()[i][k]]);
    }
    glEnd();
    return count;
}

namespace {

bool renderTriangleIdsInto(zecFramebufferGL& framebuffer, const pymProjectivePose& pose, const zecMesh3D& mesh) {
    const int32_t width = pose.Width(), height = pose.Height();
    // glGetString returns null when no context is current; all of these tests come before any
    // OpenGL state is touched.
    if (!g_pickingBuffer || width <= 0 || height <= 0 || int64_t(width) * height > kPickingBufferPixels ||
        glGetString(GL_VERSION) == nullptr)
        return false;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    if (!framebuffer.Bind(width, height)) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        return false;
    }
    // The framebuffer binding and the matrix stacks are not part of these attribute groups, which
    // is why they are saved and restored separately.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                 GL_CURRENT_BIT | GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Triangles facing away are not drawn, so the picture can never report them.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Lighting, blending or dithering would alter the colours, and a change of one step in a byte
    // already names another triangle.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // The nearest triangle wins a pixel; at equal depth it is the one drawn last, hence the higher
    // index.
    glDepthFunc(GL_LEQUAL);
    glPolygonMode(GL_FRONT, GL_FILL);
    glDisable(GL_POLYGON_OFFSET_FILL);

    float projection[16];
    pose.GetGLProjection(projection, width, height, kNearPlane, kFarPlane);
    double modelView[16];
    pose.GetGLModelView(modelView);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelView);
    glViewport(0, 0, width, height);
    drawTriangleIds(mesh);
    glFlush();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // Rows must arrive without gaps, because the lookups step through the buffer by width * 4
    // bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, g_pickingBuffer.get());
    glPopClientAttrib();
    glPopAttrib();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    return true;
}

}  // namespace

bool renderTriangleIds(const pymProjectivePose& pose, const zecMesh3D& mesh) {
    return renderTriangleIdsInto(t_framebuffer, pose, mesh);
}

bool renderTriangleIdBuffer(const pymProjectivePose& pose, const zecMesh3D& mesh, zecKfRenderContext& context) {
    // The scope object lives until the function returns, so it spans both the drawing and the
    // reading back.
    const zecKfRenderContext::Scope drawing(context, true);
    return drawing.Acquired() && renderTriangleIdsInto(context.Framebuffer(), pose, mesh);
}

int32_t triangleAtPixel(int32_t height, int32_t u, int32_t v, const zecMesh3D& mesh, int32_t width,
                        double vertices[3][3]) {
    if (!insideImage(u, v, width, height)) return kNoIndex;
    const uint32_t id = identifierAt(pixelAt(u, v, width, height));
    // An identifier can exceed the count when the buffer holds the picture of another mesh; the
    // test keeps the vertex lookup in range.
    if (id == 0 || id > mesh.getTriangleCount()) return kNoIndex;
    triangleVertices(mesh, id - 1, vertices);
    return int32_t(id - 1);
}

int32_t takeTriangleAtPixel(int32_t u, int32_t v, int32_t width, int32_t height) {
    if (!insideImage(u, v, width, height)) return kNoIndex;
    uint8_t* pixel = pixelAt(u, v, width, height);
    // The identifier ignores alpha, so asking again gives the same triangle; the zero only marks
    // the pixel as taken for code that reads the buffer directly.
    pixel[3] = 0;
    return int32_t(identifierAt(pixel)) - 1;
}

void countVisiblePixels(int32_t width, int32_t height, uint32_t triangleCount, double* counts) {
    // Done before the checks, so the caller gets zeros even without a buffer; counts must have
    // room for triangleCount values.
    std::fill(counts, counts + triangleCount, 0.0);
    if (!g_pickingBuffer || width <= 0 || height <= 0 || int64_t(width) * height > kPickingBufferPixels) return;
    const uint8_t* pixel = g_pickingBuffer.get();
    for (int64_t k = 0; k < int64_t(width) * height; ++k, pixel += 4) {
        const uint32_t id = identifierAt(pixel);
        if (id != 0 && id <= triangleCount) counts[id - 1] += 1.0;
    }
}

int32_t pickMeshPoint(double point[3], double u, double v, const pymProjectivePose& pose, zecMesh3D& mesh,
                      zecVoxelOBBTreeMesh* tree, bool usePicture, bool nearest) {
    // The depth test has already chosen the front triangle, so `tree` and `nearest` have no effect
    // on this path.
    if (usePicture)
        return pickMeshPointInPicture(point[0], point[1], point[2], u, v, pymViewRays(pose), pose.Width(),
                                      pose.Height(), mesh);
    zeVec3d origin = {0, 0, 0}, direction = {0, 0, 0};
    pose.GetViewRay(origin, direction, u, v);
    if (mesh.getTriangleCount() < kRayCastTriangleLimit || tree == nullptr)
        return castOneByOne(point, origin, direction, mesh, nearest);
    return castThroughTree(point, origin, direction, mesh, tree, nearest);
}

int32_t pickMeshPointInPicture(double& X, double& Y, double& Z, double u, double v, const pymViewRays& rays,
                               int32_t width, int32_t height, const zecMesh3D& mesh) {
    double vertices[3][3];
    const int32_t triangle = triangleAtPixel(height, int32_t(u), int32_t(v), mesh, width, vertices);
    if (triangle < 0) return kNoIndex;
    zeVec3d origin = {0, 0, 0}, direction = {0, 0, 0};
    rays.Get(origin, direction, u, v);
    double t = 0.0;
    // The plane is used rather than the triangle because a pixel is drawn by its centre: image
    // point (12.9, 7.1) can lie just outside the triangle that covers (12.5, 7.5), and still gets
    // a point.
    if (!intersectRayTrianglePlane(origin, direction, vertices[0], vertices[1], vertices[2], false, &t))
        return kNoIndex;
    X = origin[0] + t * direction[0];
    Y = origin[1] + t * direction[1];
    Z = origin[2] + t * direction[2];
    return triangle;
}

}  // namespace ZE
