#pragma once
// The 3D models of targets: a mesh file (OBJ, or a text vertex file with a
// ".tri" triangle file beside it) or a flat plane for planar targets.

#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Geometry/zeMesh3D.h"

namespace ZE {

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

}  // namespace ZE
