#pragma once
// A Wavefront OBJ model with its optional MTL material library, in the classic
// in-memory layout: 1-based vertex, normal and texture-coordinate arrays (entry
// 0 unused), triangles of three index triples, groups named after their usemtl
// line, materials. Files come through the package-aware file layer, so a model
// may sit in a packed file or a zip archive.
//
// Every index a face names is checked: a face that names a vertex, normal or
// texture coordinate the file does not hold, a face that gives no triangle, or
// a vertex, normal or texture-coordinate line without its finite numbers makes
// the read fail, naming the line (counted from 0). Negative indices count back
// from the last entry read before the face and are stored resolved.

#include <list>
#include <string>
#include <vector>

namespace ZE {

struct ZesObjTriangle {
    struct Corner {
        int v, t, n;
    };
    void setCorner(int k, const Corner& c) {
        vindices[k] = c.v;
        tindices[k] = c.t;
        nindices[k] = c.n;
    }

    // 1-based indices; 0 where the face gives none.
    int vindices[3] = {0, 0, 0};
    int nindices[3] = {0, 0, 0};
    int tindices[3] = {0, 0, 0};
    int findex = 0;
};

struct ZesObjMaterial {
    std::string name;
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    std::string textureMap;
};

struct ZesObjGroup {
    std::string name;
    std::vector<int> triangles;  // 0-based indices into the model's triangles
    int material = 0;
};

class ZeObjLoader {
public:
    // Reads the model; false (model emptied, error logged) when the file cannot
    // be read or does not hold together.
    bool objRead(const std::wstring& path);
    // Reads a material library from the model's folder and gives each group the
    // material of its name; false (error logged) when the file cannot be read.
    bool ReadMTL(const std::wstring& fileName);

    // The first group of the list with exactly that name, or null.
    ZesObjGroup* FindGroup(const std::string& name);
    // The group of that name, made (no triangles, material 0) at the list's head when missing.
    ZesObjGroup* AddGroup(const std::string& name);
    // The index of the material of exactly that name; 0 (trace logged) when there is none.
    int FindMaterial(const std::string& name) const;

    const std::wstring& path() const { return m_path; }
    int vertexCount() const { return static_cast<int>(m_vertices.size() / 3) - 1; }
    int normalCount() const { return m_normals.empty() ? 0 : static_cast<int>(m_normals.size() / 3) - 1; }
    int texCoordCount() const { return m_texCoords.empty() ? 0 : static_cast<int>(m_texCoords.size() / 2) - 1; }
    int triangleCount() const { return static_cast<int>(m_triangles.size()); }
    int materialCount() const { return static_cast<int>(m_materials.size()); }
    int groupCount() const { return static_cast<int>(m_groups.size()); }
    // Three floats per entry from entry 1; entry 0 is zeros.
    const float* vertex(int index) const { return &m_vertices[3 * static_cast<size_t>(index)]; }
    const float* normal(int index) const { return &m_normals[3 * static_cast<size_t>(index)]; }
    const float* texCoord(int index) const { return &m_texCoords[2 * static_cast<size_t>(index)]; }
    const ZesObjTriangle& triangle(int index) const { return m_triangles[static_cast<size_t>(index)]; }
    const ZesObjMaterial& material(int index) const { return m_materials[static_cast<size_t>(index)]; }
    // Newest first.
    const std::list<ZesObjGroup>& groups() const { return m_groups; }
    const float* position() const { return m_position; }

private:
    bool LoadFirstPass(const std::vector<std::string>& lines);
    bool LoadSecondPass(const std::vector<std::string>& lines);
    void clear();

    std::wstring m_path;
    std::vector<float> m_vertices;
    std::vector<float> m_normals;
    std::vector<float> m_texCoords;
    std::vector<ZesObjTriangle> m_triangles;
    std::vector<ZesObjMaterial> m_materials;
    std::list<ZesObjGroup> m_groups;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    // Counted by the first pass.
    size_t m_vertexTotal = 0, m_normalTotal = 0, m_texCoordTotal = 0, m_triangleTotal = 0;
};

}  // namespace ZE
