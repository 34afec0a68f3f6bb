/*
 * Turns OBJ text into flat vertex coordinates and triangles of 1-based indices. objRead fetches
 * the file's text and hands it to objParse, which sends each row by its first word to a vertex or
 * face parser, both appending to the one model. The upper range of the indices is settled only
 * after the last row, and a failure at any point leaves the model empty.
 */
#include "Tracker/DOZ/Config/zeObjReader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "Coeur/Package/zePackage.h"

namespace ZE {

namespace {

bool parseVertex(std::istringstream& line, zesObjModel& model) {
    float xyz[3];
    for (float& value : xyz) {
        std::string word;
        if (!(line >> word)) return false;
        char* end = nullptr;
        value = std::strtof(word.c_str(), &end);
        // The whole word must be a number: "1.5x" fails, and so does "1e99", which strtof turns
        // into infinity.
        if (end == word.c_str() || *end != '\0' || !std::isfinite(value)) return false;
    }
    model.vertices.insert(model.vertices.end(), xyz, xyz + 3);
    return true;
}

// The vertex index of a face corner ("7", "7/2", "7//3", "-1"), counted from 1.
bool parseCorner(const std::string& word, long vertexCount, int& index) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || (*end != '\0' && *end != '/') || errno != 0) return false;
    // Negative indices count from the vertices read so far: with 8 of them, -1 gives 8 and -8
    // gives 1, while -9 gives 0 and is refused below.
    const long absolute = value < 0 ? vertexCount + value + 1 : value;
    // A forward reference is checked once every vertex is read.
    if (absolute < 1 || absolute > INT32_MAX) return false;
    index = static_cast<int>(absolute);
    return true;
}

bool parseFace(std::istringstream& line, zesObjModel& model) {
    std::array<int, 3> face{};
    const long vertexCount = static_cast<long>(model.vertexCount());
    // Corners past the third are never read, so "f 1 2 3 4" keeps 1, 2, 3.
    for (int& index : face) {
        std::string word;
        if (!(line >> word) || !parseCorner(word, vertexCount, index)) return false;
    }
    model.faces.push_back(face);
    return true;
}

}  // namespace

bool objParse(const std::string& text, zesObjModel& model) {
    model = zesObjModel();
    std::istringstream lines(text);
    std::string row;
    while (std::getline(lines, row)) {
        std::istringstream line(row);
        std::string kind;
        if (!(line >> kind)) continue;
        const bool ok = kind == "v" ? parseVertex(line, model) : kind == "f" ? parseFace(line, model) : true;
        if (!ok) {
            model = zesObjModel();
            return false;
        }
    }
    for (const auto& face : model.faces)
        for (int index : face)
            if (static_cast<size_t>(index) > model.vertexCount()) {
                model = zesObjModel();
                return false;
            }
    return true;
}

bool objRead(const std::wstring& path, zesObjModel& model) {
    std::string text;
    if (!readPackagedFile(path, text, ZE_PKG_FILE_DAT)) {
        model = zesObjModel();
        return false;
    }
    return objParse(text, model);
}

}  // namespace ZE
