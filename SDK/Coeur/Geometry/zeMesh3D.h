#pragma once
// Triangle mesh with optional face and vertex normals and a float bounding box,
// and its binary file (little-endian, no header). Failures are reported through
// the assertion report and the mesh goes on (a failed read leaves it empty).

#include <cstdint>
#include <cstdio>
#include <memory>

#include "Coeur/Geometry/zeVector.h"

namespace ZE {

typedef int32_t zeTriangle3i[3];  // vertex indices of one triangle
typedef float zeTexCoord2f[2];    // u, v

struct zesBoundingBox {
    uint8_t defined = 0;
    zeVec3f minimum = {0, 0, 0};
    zeVec3f maximum = {0, 0, 0};

    void clear() { defined = 0; }
    void extend(float x, float y, float z);
    void setMinimum(const float* point);
    void setMaximum(const float* point);
    void getMinimum(float* out) const;
    void getMaximum(float* out) const;
    float getRadius() const;
    void getCenter(float* out) const;
    bool isDefined() const { return defined != 0; }
};

// normalMode: 0 none, 1 face normals, 2 vertex normals.
using zeMeshDrawFunction = void (*)(bool wireframe, uint32_t vertexCount, const zeVec3d* vertices, int normalMode,
                                    const zeVec3d* faceNormals, const zeVec3d* vertexNormals,
                                    uint32_t triangleCount, const zeTriangle3i* triangles);
using zeTexturedMeshDrawFunction = void (*)(bool wireframe, uint32_t vertexCount, const zeVec3d* vertices,
                                            const zeTexCoord2f* textureCoordinates, int normalMode,
                                            const zeVec3d* faceNormals, const zeVec3d* vertexNormals,
                                            uint32_t triangleCount, const zeTriangle3i* triangles);

class zecMesh3D {
public:
    static constexpr uint32_t FACE_NORMALS = 1;    // face normals and dominant axes
    static constexpr uint32_t VERTEX_NORMALS = 2;  // vertex normals

    zecMesh3D();
    zecMesh3D(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags);
    explicit zecMesh3D(FILE* file);  // reads a mesh file
    // Replaces the mesh by the one of a mesh file; false (after the report) when
    // the file is damaged or short, and the mesh is then empty.
    bool read(FILE* file);
    zecMesh3D(const zecMesh3D& other);
    zecMesh3D& operator=(const zecMesh3D& other);
    virtual ~zecMesh3D();
    virtual void draw(bool wireframe, int normalMode);

    // Allocates the arrays for the counts and flags (triangles all -1).
    void init(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags);

    uint32_t getVertexCount() const { return m_vertexCount; }
    uint32_t getTriangleCount() const { return m_triangleCount; }
    uint32_t getNormalFlags() const { return m_normalFlags; }
    zeVec3d* getVertices() const { return m_vertices.get(); }
    zeTriangle3i* getTriangles() const { return m_triangles.get(); }
    zeVec3d* getFaceNormals() const { return m_faceNormals.get(); }
    int32_t* getDominantAxes() const { return m_dominantAxes.get(); }
    zeVec3d* getVertexNormals() const { return m_vertexNormals.get(); }
    bool faceNormalsOutOfDate() const { return m_faceNormalsOutOfDate != 0; }
    bool vertexNormalsOutOfDate() const { return m_vertexNormalsOutOfDate != 0; }
    bool boundingBoxValid() const { return m_boundingBoxValid != 0; }

    void getVertex(double* out, uint32_t index) const;
    bool setVertex(uint32_t index, double x, double y, double z);
    void getTriangle(uint32_t index, int32_t* a, int32_t* b, int32_t* c) const;
    bool setTriangle(uint32_t index, int32_t a, int32_t b, int32_t c);
    void setFaceNormal(uint32_t index, double x, double y, double z);
    void getFaceNormal(double* out, uint32_t index) const;

    void scaleVertices(double sx, double sy, double sz);
    void scaleX(double s) { scaleVertices(s, 1.0, 1.0); }
    void scaleY(double s) { scaleVertices(1.0, s, 1.0); }
    void scaleZ(double s) { scaleVertices(1.0, 1.0, s); }

    void computeBoundingBox();
    void getBoundingBox(zesBoundingBox* out);
    void computeFaceNormals();

    bool operator==(const zecMesh3D& other) const;
    bool operator!=(const zecMesh3D& other) const { return !(*this == other); }

    void setDrawFunction(zeMeshDrawFunction function) { m_drawFunction = function; }
    zeMeshDrawFunction getDrawFunction() const { return m_drawFunction; }

    void save(FILE* file) const;

    // 0 x, 1 y, 2 z: the axis of the strictly largest component, ties to the lower axis.
    static int32_t dominantAxis(const double* normal);

    // Set by whoever builds the mesh as a flat plane, with the plane's size; copied
    // with the mesh, neither compared nor saved.
    bool isPlane = false;
    double planeWidth = 0.0;
    double planeHeight = 0.0;

private:
    void release();
    void copyFrom(const zecMesh3D& other, const char* function);
    bool allocate(uint32_t vertexCount, uint32_t triangleCount, uint32_t normalFlags, const char* function);

    uint32_t m_vertexCount = 0;
    std::unique_ptr<zeVec3d[]> m_vertices;
    uint32_t m_normalFlags = 0;
    std::unique_ptr<zeVec3d[]> m_faceNormals;
    std::unique_ptr<int32_t[]> m_dominantAxes;
    std::unique_ptr<zeVec3d[]> m_vertexNormals;
    uint8_t m_faceNormalsOutOfDate = 0;
    uint8_t m_vertexNormalsOutOfDate = 0;
    uint32_t m_triangleCount = 0;
    std::unique_ptr<zeTriangle3i[]> m_triangles;
    uint8_t m_boundingBoxValid = 0;
    zesBoundingBox m_boundingBox;
    zeMeshDrawFunction m_drawFunction = nullptr;
};

// A mesh with one texture coordinate pair per vertex; saves as a plain mesh.
class zecMesh3DTextured : public zecMesh3D {
public:
    explicit zecMesh3DTextured(const zecMesh3D& mesh);
    ~zecMesh3DTextured() override;
    void draw(bool wireframe, int normalMode) override;

    void setTextureCoordinate(uint32_t index, float u, float v);
    zeTexCoord2f* getTextureCoordinates() const { return m_textureCoordinates.get(); }
    void setTexturedDrawFunction(zeTexturedMeshDrawFunction function) { m_texturedDrawFunction = function; }

private:
    std::unique_ptr<zeTexCoord2f[]> m_textureCoordinates;
    zeTexturedMeshDrawFunction m_texturedDrawFunction = nullptr;
};

}  // namespace ZE
