/*
 * Holds an indexed triangle mesh with optional face and vertex normals, a cached bounding box and
 * a binary file form, plus a variant with texture coordinates. All array creation goes through
 * allocate(), which either sets up every requested array together with the counts or leaves the
 * mesh empty. Face normals and the box are computed on demand, steered by byte marks that
 * setVertex() and setTriangle() update. Drawing is handed to a function pointer that has to be set
 * beforehand. Failures are reported and the call then returns, so callers see them as an empty
 * mesh or a false result.
 */
#include "Coeur/Geometry/zeMesh3D.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Coeur/Geometry/zeBinaryFile.h"
#include "Coeur/Geometry/zeGeometryReport.h"

namespace ZE {

namespace {

const char* const kSource = ".\\Geometry\\zeMesh3D";
const char* const kTexturedSource = ".\\Geometry\\zeMesh3DTextured";

template <typename T>
std::unique_ptr<T[]> allocateArray(size_t count) {
    // nothrow turns a failed allocation into a null pointer that callers must test. The elements
    // are not initialised; a count of 0 still yields a non-null pointer.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

template <typename T>
bool sameArray(const T* a, const T* b, size_t count) {
    // Optional arrays may be absent: two null pointers count as equal, one null and one set as
    // different.
    if (!a || !b) return a == b;
    return std::memcmp(a, b, count * sizeof(T)) == 0;
}

}  // namespace

// ---- zesBoundingBox

void zesBoundingBox::extend(float x, float y, float z) {
    const float p[3] = {x, y, z};
    // The first point becomes both corners, so no artificial start values are needed. After
    // setMinimum() alone the box already counts as defined, so both corners must be set before
    // extending it.
    if (!defined) {
        setMinimum(p);
        setMaximum(p);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (minimum[i] > p[i]) minimum[i] = p[i];
        if (maximum[i] < p[i]) maximum[i] = p[i];
    }
}

void zesBoundingBox::setMinimum(const float* point) {
    minimum[0] = point[0];
    minimum[1] = point[1];
    minimum[2] = point[2];
    defined = 1;
}

void zesBoundingBox::setMaximum(const float* point) {
    maximum[0] = point[0];
    maximum[1] = point[1];
    maximum[2] = point[2];
    defined = 1;
}

void zesBoundingBox::getMinimum(float* out) const {
    out[0] = minimum[0];
    out[1] = minimum[1];
    out[2] = minimum[2];
}

void zesBoundingBox::getMaximum(float* out) const {
    out[0] = maximum[0];
    out[1] = maximum[1];
    out[2] = maximum[2];
}

float zesBoundingBox::getRadius() const {
    // Half the space diagonal, the radius of the sphere around the box centre through its corners.
    // For (0, 0, 0) to (2, 4, 4) the diagonal is 6 and the radius 3.
    zeVec3f size;
    subtractVector3f(maximum, minimum, size);
    return 0.5f * std::sqrt(dotVector3f(size, size));
}

void zesBoundingBox::getCenter(float* out) const {
    for (int i = 0; i < 3; ++i) out[i] = (minimum[i] + maximum[i]) * 0.5f;
}

// ---- zecMesh3D: lifetime

zecMesh3D::zecMesh3D() = default;

zecMesh3D::zecMesh3D(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags) {
    init(vertexCount, triangleCount, normalFlags);
}

// The result of read() is dropped here. After a failed load the mesh is empty, so callers can only
// recognise it by its counts.
zecMesh3D::zecMesh3D(FILE* file) { read(file); }

zecMesh3D::zecMesh3D(const zecMesh3D& other) { copyFrom(other, "zecMesh3D::zecMesh3D"); }

zecMesh3D& zecMesh3D::operator=(const zecMesh3D& other) {
    // Copying onto itself has to be skipped: copyFrom() releases the target's arrays first, which
    // would also be the source's.
    if (this != &other) copyFrom(other, "zecMesh3D::operator =");
    return *this;
}

zecMesh3D::~zecMesh3D() = default;

// Returns to the empty state that allocate() and read() start from. The draw function and the
// plane fields are not touched.
void zecMesh3D::release() {
    m_vertices.reset();
    m_triangles.reset();
    m_faceNormals.reset();
    m_dominantAxes.reset();
    m_vertexNormals.reset();
    m_vertexCount = m_triangleCount = m_normalFlags = 0;
    m_faceNormalsOutOfDate = m_vertexNormalsOutOfDate = m_boundingBoxValid = 0;
    m_boundingBox.clear();
}

bool zecMesh3D::allocate(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags, const char* function) {
    // The old content goes first, so a failed allocation does not bring it back.
    release();
    m_vertices = allocateArray<zeVec3d>(vertexCount);
    m_triangles = allocateArray<zeTriangle3i>(triangleCount);
    // Failures are collected rather than returned at once, so each missing array gets its own
    // report before everything is released.
    bool ok = true;
    if (!m_vertices) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_ALLOCATION, "ASS_VERTICESARRAYALLOCATEMEMORY");
        ok = false;
    }
    if (!m_triangles) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_ALLOCATION, "ASS_TGLARRAYALLOCATEMEMORY");
        ok = false;
    }
    // Face normals and dominant axes are created as a pair; other code tests only one of them to
    // know that both exist.
    if (normalFlags & FACE_NORMALS) {
        m_faceNormals = allocateArray<zeVec3d>(triangleCount);
        m_dominantAxes = allocateArray<int32_t>(triangleCount);
        if (!m_faceNormals) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_ALLOCATION, "ASS_FACENORMALARRAYALLOCATEMEMORY");
            ok = false;
        }
        if (!m_dominantAxes) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_ALLOCATION, "ASS_DOMINANTAXISARRAYALLOCATEMEMORY");
            ok = false;
        }
    }
    if (normalFlags & VERTEX_NORMALS) {
        m_vertexNormals = allocateArray<zeVec3d>(vertexCount);
        if (!m_vertexNormals) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_ALLOCATION, "ASS_VERTEXNORMALSARRAYALLOCATEMEMORY");
            ok = false;
        }
    }
    if (!ok) {
        release();
        return false;
    }
    // The counts are set last, once every array exists, so loops bounded by them never run over a
    // missing array.
    m_vertexCount = vertexCount;
    m_triangleCount = triangleCount;
    m_normalFlags = normalFlags;
    return true;
}

void zecMesh3D::init(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags) {
    if (!allocate(vertexCount, triangleCount, normalFlags, "zecMesh3D::init")) return;
    // −1 marks a corner not yet set. Such triangles must be filled by setTriangle() before
    // computeFaceNormals(), which uses the indices unchecked. The vertices hold no defined values
    // yet either.
    for (uint32_t i = 0; i < triangleCount; ++i) m_triangles[i][0] = m_triangles[i][1] = m_triangles[i][2] = -1;
    m_faceNormalsOutOfDate = (normalFlags & FACE_NORMALS) ? 1 : 0;
    m_vertexNormalsOutOfDate = (normalFlags & VERTEX_NORMALS) ? 1 : 0;
}

void zecMesh3D::copyFrom(const zecMesh3D& other, const char* function) {
    // Counts and flags are passed by value, so releasing this mesh inside allocate() does not
    // disturb them. On failure this mesh stays empty and keeps its own draw function and plane
    // fields.
    if (!allocate(other.m_vertexCount, other.m_triangleCount, other.m_normalFlags, function)) return;
    std::memcpy(m_vertices.get(), other.m_vertices.get(), sizeof(zeVec3d) * m_vertexCount);
    std::memcpy(m_triangles.get(), other.m_triangles.get(), sizeof(zeTriangle3i) * m_triangleCount);
    if (m_faceNormals) {
        std::memcpy(m_faceNormals.get(), other.m_faceNormals.get(), sizeof(zeVec3d) * m_triangleCount);
        std::memcpy(m_dominantAxes.get(), other.m_dominantAxes.get(), sizeof(int32_t) * m_triangleCount);
    }
    if (m_vertexNormals)
        std::memcpy(m_vertexNormals.get(), other.m_vertexNormals.get(), sizeof(zeVec3d) * m_vertexCount);
    m_faceNormalsOutOfDate = other.m_faceNormalsOutOfDate;
    m_vertexNormalsOutOfDate = other.m_vertexNormalsOutOfDate;
    m_boundingBoxValid = other.m_boundingBoxValid;
    // A stale box is not worth copying: release() has cleared this one, and getBoundingBox()
    // rebuilds it when asked.
    if (other.m_boundingBoxValid) m_boundingBox = other.m_boundingBox;
    m_drawFunction = other.m_drawFunction;
    isPlane = other.isPlane;
    planeWidth = other.planeWidth;
    planeHeight = other.planeHeight;
}

// ---- queries and edits

void zecMesh3D::getVertex(double* out, uint32_t index) const {
    out[0] = m_vertices[index][0];
    out[1] = m_vertices[index][1];
    out[2] = m_vertices[index][2];
}

// The index is not checked and must be below the vertex count. Moving a vertex invalidates the box
// as well as both kinds of normals.
bool zecMesh3D::setVertex(uint32_t index, double x, double y, double z) {
    m_vertices[index][0] = x;
    m_vertices[index][1] = y;
    m_vertices[index][2] = z;
    m_boundingBoxValid = 0;
    m_faceNormalsOutOfDate = m_vertexNormalsOutOfDate = 1;
    return true;
}

void zecMesh3D::getTriangle(uint32_t index, int32_t* a, int32_t* b, int32_t* c) const {
    *a = m_triangles[index][0];
    *b = m_triangles[index][1];
    *c = m_triangles[index][2];
}

bool zecMesh3D::setTriangle(uint32_t index, int32_t a, int32_t b, int32_t c) {
    m_triangles[index][0] = a;
    m_triangles[index][1] = b;
    m_triangles[index][2] = c;
    // The box mark stays as it is, because the box spans all vertices whether or not a triangle
    // uses them.
    m_faceNormalsOutOfDate = m_vertexNormalsOutOfDate = 1;
    return true;
}

// Gives the index of the largest component by magnitude. z wins only when strictly largest, and x
// wins a tie with y: (0, 1, 1) gives 1, while (1, 0, 1), (1, 1, 1) and the zero vector give 0.
int32_t zecMesh3D::dominantAxis(const double* n) {
    const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (az > ax && az > ay) return 2;
    if (ay > ax) return 1;
    return 0;
}

void zecMesh3D::setFaceNormal(uint32_t index, double x, double y, double z) {
    m_faceNormals[index][0] = x;
    m_faceNormals[index][1] = y;
    m_faceNormals[index][2] = z;
    // The axis is derived from the stored normal, so the two arrays stay in step.
    m_dominantAxes[index] = dominantAxis(m_faceNormals[index]);
    m_faceNormalsOutOfDate = m_vertexNormalsOutOfDate = 1;
}

void zecMesh3D::getFaceNormal(double* out, uint32_t index) const {
    out[0] = m_faceNormals[index][0];
    out[1] = m_faceNormals[index][1];
    out[2] = m_faceNormals[index][2];
}

void zecMesh3D::scaleVertices(double sx, double sy, double sz) {
    for (uint32_t i = 0; i < m_vertexCount; ++i) {
        m_vertices[i][0] *= sx;
        m_vertices[i][1] *= sy;
        m_vertices[i][2] *= sz;
    }
}

// Corners are rounded to float although the vertices are doubles. A mesh without vertices keeps
// the cleared box, and that still counts as up to date.
void zecMesh3D::computeBoundingBox() {
    m_boundingBox.clear();
    for (uint32_t i = 0; i < m_vertexCount; ++i)
        m_boundingBox.extend(static_cast<float>(m_vertices[i][0]), static_cast<float>(m_vertices[i][1]),
                             static_cast<float>(m_vertices[i][2]));
    m_boundingBoxValid = 1;
}

void zecMesh3D::getBoundingBox(zesBoundingBox* out) {
    // Computes the box at the first request after a change and reuses it until the mark is reset,
    // which is why this getter is not const.
    if (!m_boundingBoxValid) computeBoundingBox();
    *out = m_boundingBox;
}

void zecMesh3D::computeFaceNormals() {
    // Without the flag the normal array does not exist, so the flag is tested before the mark;
    // setVertex() raises the mark even on meshes without normals.
    if (!(m_normalFlags & FACE_NORMALS) || !m_faceNormalsOutOfDate) return;
    for (uint32_t i = 0; i < m_triangleCount; ++i) {
        const zeTriangle3i& t = m_triangles[i];
        // Corner indices must lie in 0 to vertex count − 1. read() enforces this for loaded
        // meshes; for others it is up to the caller of setTriangle().
        computeFaceNormal3d(m_vertices[t[0]], m_vertices[t[1]], m_vertices[t[2]], m_faceNormals[i]);
        m_dominantAxes[i] = dominantAxis(m_faceNormals[i]);
    }
    m_faceNormalsOutOfDate = 0;
}

bool zecMesh3D::operator==(const zecMesh3D& other) const {
    if (this == &other) return true;
    if (m_vertexCount != other.m_vertexCount || m_triangleCount != other.m_triangleCount ||
        m_normalFlags != other.m_normalFlags)
        return false;
    // Compares bytes, not numbers: 0.0 and −0.0 differ. Stored normals count too, while the
    // out-of-date marks, the box, the draw function and the plane fields are left out.
    return sameArray(m_triangles.get(), other.m_triangles.get(), m_triangleCount) &&
           sameArray(m_vertices.get(), other.m_vertices.get(), m_vertexCount) &&
           sameArray(m_faceNormals.get(), other.m_faceNormals.get(), m_triangleCount) &&
           sameArray(m_vertexNormals.get(), other.m_vertexNormals.get(), m_vertexCount) &&
           sameArray(m_dominantAxes.get(), other.m_dominantAxes.get(), m_triangleCount);
}

void zecMesh3D::draw(bool wireframe, int normalMode) {
    if (!m_drawFunction) {
        ZE_GEOMETRY_REPORT(kSource, "zecMesh3D::draw", ZE_ASSERT_PARAMETER_CHECK, "ASS_MESHUNDEFINEDDRAWINFCT");
        return;
    }
    // Wireframe forces normal mode 0. The normal pointers are null when the mesh was created
    // without those arrays, so the draw function has to allow for that.
    m_drawFunction(wireframe, m_vertexCount, m_vertices.get(), wireframe ? 0 : normalMode, m_faceNormals.get(),
                   m_vertexNormals.get(), m_triangleCount, m_triangles.get());
}

// ---- the mesh file

bool zecMesh3D::read(FILE* file) {
    using namespace zeBinaryFile;
    const char* function = "zecMesh3D::zecMesh3D";
    // Whatever the mesh held is dropped even if the file pointer turns out to be null.
    release();
    if (!file) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_PARAMETER_CHECK, "ASS_FILEPOINTERNULL");
        return false;
    }
    int32_t vertexCount = 0, triangleCount = 0, flags = 0;
    // Counts are read as signed values so that negative ones can be refused before the conversion
    // to unsigned.
    if (!readValue(file, vertexCount) || vertexCount < 0) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADNBVERT");
        return false;
    }
    if (!readValue(file, triangleCount) || triangleCount < 0) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADNBTGL");
        return false;
    }
    if (!readValue(file, flags)) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADNORMALMODE");
        return false;
    }
    const uint32_t normalFlags = static_cast<uint32_t>(flags);
    const uint64_t v = static_cast<uint64_t>(vertexCount), t = static_cast<uint64_t>(triangleCount);

    // The arrays must fit in what is left of the file before anything is allocated.
    struct Field {
        uint64_t size;
        const char* identifier;
    };
    const bool face = (normalFlags & FACE_NORMALS) != 0, vertex = (normalFlags & VERTEX_NORMALS) != 0;
    // Sizes in the order in which save() writes the arrays, with 0 for those the flags leave out.
    // The counts are below 2^31, so neither the 64-bit products nor their sum can overflow.
    const Field fields[] = {{v * sizeof(zeVec3d), "ASS_MESHUNABLETOLOADVERT"},
                            {t * sizeof(zeTriangle3i), "ASS_MESHUNABLETOLOADTGL"},
                            {face ? t * sizeof(zeVec3d) : 0, "ASS_MESHUNABLETOLOADFACENORMAL"},
                            {face ? t * sizeof(int32_t) : 0, "ASS_MESHUNABLETOLOADFACENORMALDOMINANT"},
                            {vertex ? v * sizeof(zeVec3d) : 0, "ASS_MESHUNABLETOLOADVERTEXNORMAL"}};
    uint64_t needed = 0;
    for (const Field& field : fields) {
        // The sum is tested after each array, so the report names the first one that no longer
        // fits.
        needed += field.size;
        if (!fits(file, needed)) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, field.identifier);
            return false;
        }
    }

    init(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(triangleCount), normalFlags);
    // init() returns nothing; a failed allocation shows in the counts, which release() has set to
    // 0.
    if (m_vertexCount != v || m_triangleCount != t) return false;  // allocation failed and was reported

    const struct {
        void* data;
        uint64_t size;
        const char* identifier;
    } arrays[] = {{m_vertices.get(), fields[0].size, fields[0].identifier},
                  {m_triangles.get(), fields[1].size, fields[1].identifier},
                  {m_faceNormals.get(), fields[2].size, fields[2].identifier},
                  {m_dominantAxes.get(), fields[3].size, fields[3].identifier},
                  {m_vertexNormals.get(), fields[4].size, fields[4].identifier}};
    // Once reading has begun, any failure empties the mesh, so a half-filled one never remains.
    // All rows share one report site and thus one ignore flag.
    for (const auto& array : arrays) {
        if (!readBytes(file, array.data, array.size)) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, array.identifier);
            release();
            return false;
        }
    }
    // Every triangle names vertices of the mesh: the normals, boxes and trees index the vertices by them.
    for (uint32_t i = 0; i < m_triangleCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            // This also refuses a file saved while some triangles still held the −1 of init().
            if (m_triangles[i][k] < 0 || static_cast<uint64_t>(m_triangles[i][k]) >= v) {
                ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADTGL");
                release();
                return false;
            }
        }
    }
    uint8_t defined = 0;
    const struct {
        uint8_t* value;
        const char* identifier;
    } states[] = {{&m_faceNormalsOutOfDate, "ASS_MESHUNABLETOLOADFACENORMALSTATE"},
                  {&m_vertexNormalsOutOfDate, "ASS_MESHUNABLETOLOADVERTEXNORMALSTATE"},
                  {&m_boundingBoxValid, "ASS_MESHUNABLETOLOADBOUNDINGBOXSTATE"},
                  {&defined, "ASS_MESHUNABLETOLOADBOUNDINGBOXSTATEDEFINED"}};
    // These bytes replace the marks that init() set, so normals saved as current are not computed
    // again.
    for (const auto& state : states) {
        if (!readValue(file, *state.value)) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, state.identifier);
            release();
            return false;
        }
    }
    // save() writes the two corners only for a defined box, so the file data ends here otherwise.
    if (!defined) return true;
    zeVec3f minimum, maximum;
    if (!readBytes(file, minimum, sizeof minimum)) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADMINPOINT");
        release();
        return false;
    }
    if (!readBytes(file, maximum, sizeof maximum)) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, "ASS_MESHUNABLETOLOADMAXPOINT");
        release();
        return false;
    }
    // The corners are restored even when the box is marked out of date; getBoundingBox() then
    // recomputes them.
    m_boundingBox.setMinimum(minimum);
    m_boundingBox.setMaximum(maximum);
    return true;
}

void zecMesh3D::save(FILE* file) const {
    using namespace zeBinaryFile;
    const char* function = "zecMesh3D::save";
    if (!file) {
        ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_PARAMETER_CHECK, "ASS_FILEPOINTERNULL");
        return;
    }
    // The row order is the file format and must match the reading order in read(). Absent arrays
    // and the corners of an undefined box get size 0 and so take no room in the file.
    const struct {
        const void* data;
        size_t size;
        const char* identifier;
    } fields[] = {
        {&m_vertexCount, 4, "ASS_MESHUNABLETOSAVENUMBERVERT"},
        {&m_triangleCount, 4, "ASS_MESHUNABLETOSAVENUMBERTGL"},
        {&m_normalFlags, 4, "ASS_MESHUNABLETOSAVENORMALMODE"},
        {m_vertices.get(), sizeof(zeVec3d) * m_vertexCount, "ASS_MESHUNABLETOSAVEVERT"},
        {m_triangles.get(), sizeof(zeTriangle3i) * m_triangleCount, "ASS_MESHUNABLETOSAVETGL"},
        {m_faceNormals.get(), m_faceNormals ? sizeof(zeVec3d) * m_triangleCount : 0,
         "ASS_MESHUNABLETOSAVEFACENORMAL"},
        {m_dominantAxes.get(), m_dominantAxes ? sizeof(int32_t) * m_triangleCount : 0,
         "ASS_MESHUNABLETOSAVEFACENORMALDOMINANT"},
        {m_vertexNormals.get(), m_vertexNormals ? sizeof(zeVec3d) * m_vertexCount : 0,
         "ASS_MESHUNABLETOSAVEVERTNORMAL"},
        {&m_faceNormalsOutOfDate, 1, "ASS_MESHUNABLETOSAVEFACENORMALSTATE"},
        {&m_vertexNormalsOutOfDate, 1, "ASS_MESHUNABLETOSAVEVERTNORMALSTATE"},
        {&m_boundingBoxValid, 1, "ASS_MESHUNABLETOSAVEBOUNDINGBOXSTATEUPDATE"},
        {&m_boundingBox.defined, 1, "ASS_MESHUNABLETOSAVEBOUNDINGBOXSTATEDEFINED"},
        {m_boundingBox.minimum, m_boundingBox.defined ? sizeof(zeVec3f) : 0, "ASS_MESHUNABLETOSAVEMINPOINT"},
        {m_boundingBox.maximum, m_boundingBox.defined ? sizeof(zeVec3f) : 0, "ASS_MESHUNABLETOSAVEMAXPOINT"},
    };
    for (const auto& field : fields) {
        // Stops at the first failed write; what was written before stays in the file, and the
        // caller learns of it only through the report.
        if (!writeBytes(file, field.data, field.size)) {
            ZE_GEOMETRY_REPORT(kSource, function, ZE_ASSERT_FILE_IO, field.identifier);
            return;
        }
    }
}

// ---- zecMesh3DTextured

zecMesh3DTextured::zecMesh3DTextured(const zecMesh3D& mesh) : zecMesh3D(mesh) {
    // The mesh part has been copied by now, so its vertex count gives one coordinate pair per
    // vertex. The pairs get no values here; setTextureCoordinate() must fill them before drawing.
    m_textureCoordinates = allocateArray<zeTexCoord2f>(getVertexCount());
    if (!m_textureCoordinates)
        ZE_GEOMETRY_REPORT(kTexturedSource, "zecMesh3DTextured::zecMesh3DTextured", ZE_ASSERT_ALLOCATION,
                           "ASS_TEXTURECOORDINATESARRAYALLOCATEMEMORY");
}

zecMesh3DTextured::~zecMesh3DTextured() = default;

// The index must be below the vertex count, and the array must exist: it is null if the
// constructor reported a failed allocation.
void zecMesh3DTextured::setTextureCoordinate(uint32_t index, float u, float v) {
    m_textureCoordinates[index][0] = u;
    m_textureCoordinates[index][1] = v;
}

void zecMesh3DTextured::draw(bool wireframe, int normalMode) {
    // The textured variant has a draw function of its own, with an extra coordinate argument. One
    // set for the plain mesh is not used as a substitute.
    if (!m_texturedDrawFunction) {
        ZE_GEOMETRY_REPORT(kTexturedSource, "zecMesh3D::draw", ZE_ASSERT_PARAMETER_CHECK,
                           "ASS_MESHUNDEFINEDDRAWINFCT");
        return;
    }
    m_texturedDrawFunction(wireframe, getVertexCount(), getVertices(), m_textureCoordinates.get(),
                           wireframe ? 0 : normalMode, getFaceNormals(), getVertexNormals(), getTriangleCount(),
                           getTriangles());
}

}  // namespace ZE
