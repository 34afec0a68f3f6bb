#pragma once
// The 3D models of targets: a mesh file (OBJ, or a text vertex file with a
// ".tri" triangle file beside it) or a flat plane for planar targets.

#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Geometry/zeMesh3D.h"

namespace ZE {

class pymProjectivePose;
class pymViewRays;
class zecVoxelOBBTreeMesh;

// "*.obj" (any letter case) through the OBJ reader, any other name as a text
// vertex file with its triangle file (path + ".tri"). Null when a file cannot
// be read, holds fewer than three vertices or no triangle, or a triangle names
// a vertex the model does not have.
std::unique_ptr<zecMesh3D> loadModelMesh(const std::wstring& path);
// The same for the texts of a vertex and a triangle file.
std::unique_ptr<zecMesh3D> parseTextMesh(const std::string& vertexText, const std::string& triangleText);
// A plane of width x height centred on the origin in z = 0, cut into columns x
// rows cells of two triangles each, with face normals (0, 0, 1), marked as a plane.
std::unique_ptr<zecMesh3D> createPlaneMesh(double width, double height, uint32_t columns, uint32_t rows);

// The smallest and largest x, y and z of the model's vertices (all 0 without any).
void GetModelBounds(const zecMesh3D& model, double minimum[3], double maximum[3]);
// The image rectangle (left, top, right, bottom, each truncated towards zero)
// that the eight corners of the box cover under the pose.
void GetBoxImageRect(const double minimum[3], const double maximum[3], const pymProjectivePose& pose, double rect[4]);
// The same over the model's bounding box.
void GetModelImageRect(const zecMesh3D& model, const pymProjectivePose& pose, double rect[4]);
// A plane of width x height centred in z = 0: its corners (w/2, h/2), (-w/2, h/2),
// (-w/2, -h/2), (w/2, -h/2) projected, and the rectangle they cover.
void GetPlaneImageRect(double width, double height, const pymProjectivePose& pose, double corners[4][2],
                       double rect[4]);

// The triangle under image point (u, v) by casting a pose's view ray (of its
// pymViewRays, made once for the points of one pose): every triangle in mesh
// order (no back-face culling, hits at t >= 0) when the mesh has fewer than 20
// triangles or no tree is given, otherwise the tree's segment test over the
// mesh's extent. With nearest the closest hit (t below 100000), else the first.
// Writes the hit point and returns the triangle index, or -1 (point untouched).
int32_t pickMeshPoint(double& X, double& Y, double& Z, double u, double v, const pymViewRays& rays,
                      zecMesh3D& mesh, zecVoxelOBBTreeMesh* tree, bool nearest);
// The unit normal of a triangle: the mesh's face normal when it has them, else
// the normalised cross product of its edges from the first vertex.
void meshTriangleNormal(const zecMesh3D& mesh, uint32_t triangle, double normal[3]);

}  // namespace ZE
