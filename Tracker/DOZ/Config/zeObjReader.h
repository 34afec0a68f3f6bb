#pragma once
// The least of a Wavefront OBJ reader that target models need: vertex positions
// ("v x y z") and the first three vertex indices of each face ("f a b c ...",
// each index possibly followed by "/texture/normal"; negative indices count back
// from the last vertex). Everything else in the file is skipped.

#include <array>
#include <string>
#include <vector>

namespace ZE {

struct zesObjModel {
    // Three floats per vertex; vertex n of the file (counted from 1) starts at 3 (n - 1).
    std::vector<float> vertices;
    // The first three vertex indices of each face, counted from 1 as in the file.
    std::vector<std::array<int, 3>> faces;

    size_t vertexCount() const { return vertices.size() / 3; }
    size_t faceCount() const { return faces.size(); }
};

// False (model emptied) when the file cannot be read, a number is not finite, a
// face has fewer than three vertices or names a vertex the file does not have.
bool objRead(const std::wstring& path, zesObjModel& model);
bool objParse(const std::string& text, zesObjModel& model);

}  // namespace ZE
