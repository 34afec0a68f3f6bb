/*
 * Builds triangle meshes for target models and answers geometric questions about them. Meshes come
 * from an OBJ file, from a pair of text files or from a generated plane grid; a failed build
 * returns null, and a finished mesh already has its face normals. The rectangle functions project
 * a box or plane through a pose and bound the image points. pickMeshPoint goes the other way, from
 * an image position along a view ray to a triangle, whose normal meshTriangleNormal can supply.
 */
#include "Tracker/DOZ/Config/zeTargetModels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeRayTriangle.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "Coeur/Package/zePackage.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeObjLoader.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

namespace {

bool isObjName(const std::wstring& path) {
    if (path.size() < 4) return false;
    std::wstring extension = path.substr(path.size() - 4);
    toLowerCaseWide(extension);
    return extension == L".obj";
}

std::unique_ptr<zecMesh3D> meshFromObj(const ZeObjLoader& obj) {
    if (obj.vertexCount() == 0 || obj.triangleCount() == 0) return nullptr;
    auto mesh = std::make_unique<zecMesh3D>(static_cast<uint32_t>(obj.vertexCount()),
                                            static_cast<uint32_t>(obj.triangleCount()), zecMesh3D::FACE_NORMALS);
    for (int i = 0; i < obj.vertexCount(); ++i) {
        // The loader counts vertices from 1 but triangles from 0, while the mesh counts both from
        // 0; hence i + 1 here and the - 1 on each corner below.
        const float* v = obj.vertex(i + 1);
        mesh->setVertex(static_cast<uint32_t>(i), v[0], v[1], v[2]);
    }
    for (int j = 0; j < obj.triangleCount(); ++j) {
        const int* v = obj.triangle(j).vindices;
        mesh->setTriangle(static_cast<uint32_t>(j), v[0] - 1, v[1] - 1, v[2] - 1);
    }
    mesh->computeFaceNormals();
    return mesh;
}

// Reads numbers in triples the way a formatted stream does: while the text is
// not at its end, three numbers are taken; a number that cannot be read keeps
// the value of the previous triple. A triple that reads nothing from a text that
// is not at its end (a word that is no number), and a number out of the type's
// range, end the reading with a failure.
template <typename Number>
bool readTriples(const std::string& text, std::vector<Number>& out) {
    const char* position = text.c_str();
    const char* const end = position + text.size();
    // Declared outside the loop so that values carry over: "1 2 3 4" gives (1, 2, 3) and then (4,
    // 2, 3).
    Number triple[3] = {0, 0, 0};
    while (position < end) {
        // Trailing white space still counts as text left, so "1 2 3" followed by a newline gives
        // that triple twice.
        const char* start = position;
        for (Number& value : triple) {
            while (position < end && std::isspace(static_cast<unsigned char>(*position))) ++position;
            if (position == end) break;
            char* stop = nullptr;
            // strtoll stops at a decimal point: of "1.5" it takes 1, and the ".5" left over makes
            // the next round fail. Other numbers go through strtof, so they carry single precision
            // even in a double.
            const double number = std::is_integral<Number>::value ? double(std::strtoll(position, &stop, 10))
                                                                  : double(std::strtof(position, &stop));
            if (stop == position) break;
            // A number the field cannot hold is damage, not a value.
            if (!std::isfinite(number) || number < double(std::numeric_limits<Number>::lowest()) ||
                number > double(std::numeric_limits<Number>::max()))
                return false;
            value = static_cast<Number>(number);
            position = stop;
        }
        if (position == start) return false;
        out.insert(out.end(), triple, triple + 3);
    }
    return true;
}

}  // namespace

std::unique_ptr<zecMesh3D> parseTextMesh(const std::string& vertexText, const std::string& triangleText) {
    std::vector<double> vertices;
    std::vector<int32_t> triangles;
    if (!readTriples(vertexText, vertices) || vertices.size() / 3 <= 2) return nullptr;
    if (!readTriples(triangleText, triangles) || triangles.empty()) return nullptr;
    const size_t vertexCount = vertices.size() / 3;
    // Indices count from 0 here, unlike in OBJ files. They are checked before the mesh is built
    // because the face normals depend on the vertices they name.
    for (int32_t index : triangles)
        if (index < 0 || static_cast<size_t>(index) >= vertexCount) return nullptr;
    auto mesh = std::make_unique<zecMesh3D>(static_cast<uint32_t>(vertexCount),
                                            static_cast<uint32_t>(triangles.size() / 3), zecMesh3D::FACE_NORMALS);
    for (uint32_t i = 0; i < vertexCount; ++i)
        mesh->setVertex(i, vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    for (uint32_t j = 0; j < triangles.size() / 3; ++j)
        mesh->setTriangle(j, triangles[3 * j], triangles[3 * j + 1], triangles[3 * j + 2]);
    mesh->computeFaceNormals();
    return mesh;
}

std::unique_ptr<zecMesh3D> loadModelMesh(const std::wstring& path) {
    if (isObjName(path)) {
        ZeObjLoader obj;
        return obj.objRead(path) ? meshFromObj(obj) : nullptr;
    }
    // A text model is two files: the path itself holds the vertices, and the same name with ".tri"
    // appended holds the triangles.
    std::string vertexText, triangleText;
    if (!readPackagedFile(path + L".tri", triangleText, ZE_PKG_FILE_DAT)) return nullptr;
    if (!readPackagedFile(path, vertexText, ZE_PKG_FILE_DAT)) return nullptr;
    return parseTextMesh(vertexText, triangleText);
}

std::unique_ptr<zecMesh3D> createPlaneMesh(double width, double height, uint32_t columns, uint32_t rows) {
    if (columns == 0 || rows == 0) return nullptr;
    const uint32_t c = columns, r = rows;
    // A grid has one more vertex than cells each way and two triangles per cell: 2 columns by 1
    // row give 6 vertices and 4 triangles.
    auto mesh = std::make_unique<zecMesh3D>((c + 1) * (r + 1), 2 * c * r, zecMesh3D::FACE_NORMALS);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Rows run along y and the grid is centred on the origin: with width 2 and two columns, x
    // takes -1, 0 and 1.
    for (uint32_t j = 0; j <= r; ++j)
        for (uint32_t k = 0; k <= c; ++k)
            mesh->setVertex(j * (c + 1) + k, float(k) * w / float(c) - w / 2.0f, float(j) * h / float(r) - h / 2.0f,
                            0.0);
    uint32_t triangle = 0;
    for (uint32_t j = 0; j < r; ++j) {
        for (uint32_t k = 0; k < c; ++k) {
            const int32_t v = static_cast<int32_t>(j * (c + 1) + k), up = static_cast<int32_t>(c + 1);
            // The last cell is split along the other diagonal. With 2 columns and 1 row the first
            // cell gives (0, 1, 3) and (3, 1, 4), the last (1, 2, 5) and (4, 1, 5). All wind
            // counter-clockwise seen from +z, matching the normal set below.
            if (j == r - 1 && k == c - 1) {
                mesh->setTriangle(triangle++, v, v + 1, v + up + 1);
                mesh->setTriangle(triangle++, v + up, v, v + up + 1);
            } else {
                mesh->setTriangle(triangle++, v, v + 1, v + up);
                mesh->setTriangle(triangle++, v + up, v + 1, v + up + 1);
            }
        }
    }
    for (uint32_t t = 0; t < triangle; ++t) mesh->setFaceNormal(t, 0.0, 0.0, 1.0);
    mesh->isPlane = true;
    mesh->planeWidth = width;
    mesh->planeHeight = height;
    return mesh;
}

namespace {

// The rectangle over projected points: extremes truncated towards zero.
void rectOfPoints(const double (*points)[2], int count, double rect[4]) {
    // The first point seeds the extremes, so count must be at least 1.
    double left = points[0][0], top = points[0][1], right = left, bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, points[i][0]);
        right = std::max(right, points[i][0]);
        top = std::min(top, points[i][1]);
        bottom = std::max(bottom, points[i][1]);
    }
    // Truncation gives -3 for -3.7 and 10 for 10.9, so a point may lie outside the rectangle by
    // less than one unit.
    rect[0] = std::trunc(left);
    rect[1] = std::trunc(top);
    rect[2] = std::trunc(right);
    rect[3] = std::trunc(bottom);
}

}  // namespace

void GetModelBounds(const zecMesh3D& model, double minimum[3], double maximum[3]) {
    // A model without vertices keeps this zero box.
    for (int k = 0; k < 3; ++k) minimum[k] = maximum[k] = 0.0;
    const zeVec3d* vertices = model.getVertices();
    for (uint32_t i = 0; i < model.getVertexCount(); ++i) {
        for (int k = 0; k < 3; ++k) {
            minimum[k] = i == 0 ? vertices[i][k] : std::min(minimum[k], vertices[i][k]);
            maximum[k] = i == 0 ? vertices[i][k] : std::max(maximum[k], vertices[i][k]);
        }
    }
}

void GetBoxImageRect(const double minimum[3], const double maximum[3], const pymProjectivePose& pose, double rect[4]) {
    double points[8][2];
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose maximum or minimum on x, y and z: corner 5 is maximum x,
        // minimum y, maximum z.
        pose.Project(points[corner][0], points[corner][1], (corner & 1) ? maximum[0] : minimum[0],
                     (corner & 2) ? maximum[1] : minimum[1], (corner & 4) ? maximum[2] : minimum[2]);
    }
    rectOfPoints(points, 8, rect);
}

void GetModelImageRect(const zecMesh3D& model, const pymProjectivePose& pose, double rect[4]) {
    double minimum[3], maximum[3];
    // Projecting the box takes eight projections whatever the vertex count, but the rectangle can
    // be larger than the model's outline.
    GetModelBounds(model, minimum, maximum);
    GetBoxImageRect(minimum, maximum, pose, rect);
}

void GetPlaneImageRect(double width, double height, const pymProjectivePose& pose, double corners[4][2],
                       double rect[4]) {
    const double x = width / 2.0, y = height / 2.0;
    const double plane[4][2] = {{x, y}, {-x, y}, {-x, -y}, {x, -y}};
    for (int i = 0; i < 4; ++i) pose.Project(corners[i][0], corners[i][1], plane[i][0], plane[i][1], 0.0);
    rectOfPoints(corners, 4, rect);
}

int32_t pickMeshPoint(double& X, double& Y, double& Z, double u, double v, const pymViewRays& rays,
                      zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool nearest) {
    zeVec3d origin = {0.0, 0.0, 0.0}, direction = {0.0, 0.0, 0.0};
    rays.Get(origin, direction, u, v);
    double t = 0.0;
    int32_t hit = -1;
    if (mesh.getTriangleCount() < 20 || tree == nullptr) {
        // In nearest mode a hit at 100000 or farther along the ray counts as a miss.
        double nearestT = 100000.0;
        for (uint32_t i = 0; i < mesh.getTriangleCount(); ++i) {
            const zeTriangle3i& triangle = mesh.getTriangles()[i];
            const zeVec3d* vertices = mesh.getVertices();
            double ti = 0.0;
            if (!intersectRayTriangle(origin, direction, vertices[triangle[0]], vertices[triangle[1]],
                                      vertices[triangle[2]], false, &ti, nullptr, nullptr) ||
                ti < 0.0)
                continue;
            // Without nearest, the lowest-numbered triangle struck is returned even if another
            // lies in front of it.
            if (!nearest) {
                t = ti;
                hit = int32_t(i);
                break;
            }
            if (ti < nearestT) {
                nearestT = t = ti;
                hit = int32_t(i);
            }
        }
        // On a miss X, Y and Z keep the caller's values.
        if (hit < 0) return kNoIndex;
        X = origin[0] + t * direction[0];
        Y = origin[1] + t * direction[1];
        Z = origin[2] + t * direction[2];
        return hit;
    }
    zesBoundingBox box;
    mesh.getBoundingBox(&box);
    float centre[3];
    box.getCenter(centre);
    const double toCentre[3] = {centre[0] - origin[0], centre[1] - origin[1], centre[2] - origin[2]};
    // The tree takes a segment, so the ray is cut at the centre's distance along it plus the
    // bounding radius, with a tenth to spare. For a unit direction, a centre 100 ahead and a
    // radius of 20 give (100 + 20) * 1.1 = 132.
    const double length =
        (std::fabs(toCentre[0] * direction[0] + toCentre[1] * direction[1] + toCentre[2] * direction[2]) +
         box.getRadius()) *
        1.1;
    const double end[3] = {origin[0] + length * direction[0], origin[1] + length * direction[1],
                           origin[2] + length * direction[2]};
    double point[3];
    hit = IntersectSegmentWithVoxelOBBTreeMesh(point, &t, tree, origin, end, nearest);
    if (hit < 0) return kNoIndex;
    X = point[0];
    Y = point[1];
    Z = point[2];
    return hit;
}

void meshTriangleNormal(const zecMesh3D& mesh, uint32_t triangle, double normal[3]) {
    if (mesh.getFaceNormals() != nullptr) {
        mesh.getFaceNormal(normal, triangle);
        return;
    }
    // Without stored normals the cross product of two edges serves, so the corner order decides
    // the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives (0, 0, 1).
    const zeVec3d* vertices = mesh.getVertices();
    const zeTriangle3i& t = mesh.getTriangles()[triangle];
    const double a[3] = {vertices[t[1]][0] - vertices[t[0]][0], vertices[t[1]][1] - vertices[t[0]][1],
                         vertices[t[1]][2] - vertices[t[0]][2]};
    const double b[3] = {vertices[t[2]][0] - vertices[t[0]][0], vertices[t[2]][1] - vertices[t[0]][1],
                         vertices[t[2]][2] - vertices[t[0]][2]};
    normal[0] = a[1] * b[2] - a[2] * b[1];
    normal[1] = a[2] * b[0] - a[0] * b[2];
    normal[2] = a[0] * b[1] - a[1] * b[0];
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // A triangle without area keeps the zero vector, as dividing by its length would give NaN.
    if (length > 0.0)
        for (int i = 0; i < 3; ++i) normal[i] /= length;
}

}  // namespace ZE
