/*
 * Reads a Wavefront OBJ model and its material file into flat arrays, triangles and groups.
 * objRead goes over the lines twice: the first pass counts entries and creates the groups, then
 * the arrays get their final size, and the second pass fills them and resolves the face indexes.
 * Entry 0 of each array is a zero placeholder, so the file's 1-based indexes work directly and 0
 * can mean "none". ReadMTL comes after objRead, because it needs the model's path and groups and
 * objRead empties the materials.
 */
#include "Tracker/DOZ/Common/zeObjLoader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

// The cast matters: isspace is undefined for a negative char, which bytes above 127 can be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipBlanks(const char*& at) {
    while (*at != '\0' && isBlank(*at)) ++at;
}

// One corner of a face as the file writes it; 0 where the form gives no index.
struct Corner {
    long long v = 0, t = 0, n = 0;
};

// A "%d" of scanf: blanks, an optional sign, at least one digit. Numbers
// beyond the range saturate, which no count reaches.
bool scanInt(const char*& at, long long& value) {
    // Works on a copy, so a failed scan leaves the caller's position where it was.
    const char* start = at;
    skipBlanks(start);
    const char* digits = start + ((*start == '+' || *start == '-') ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    char* end = nullptr;
    value = std::strtoll(start, &end, 10);
    at = end;
    return true;
}

bool scanSlash(const char*& at) {
    if (*at != '/') return false;
    ++at;
    return true;
}

enum class SlashForm { VERTEX_NORMAL, VERTEX_TEXTURE_NORMAL, VERTEX_TEXTURE };

bool scanCorner(const char*& at, SlashForm form, Corner& corner) {
    switch (form) {
        case SlashForm::VERTEX_NORMAL:
            // The && chain reads strictly left to right and stops at the first mismatch. By then
            // the position and the corner may be half advanced, so a caller has to drop both on
            // false.
            return scanInt(at, corner.v) && scanSlash(at) && scanSlash(at) && scanInt(at, corner.n);
        case SlashForm::VERTEX_TEXTURE_NORMAL:
            return scanInt(at, corner.v) && scanSlash(at) && scanInt(at, corner.t) && scanSlash(at) &&
                   scanInt(at, corner.n);
        case SlashForm::VERTEX_TEXTURE:
            return scanInt(at, corner.v) && scanSlash(at) && scanInt(at, corner.t);
    }
    return false;
}

// The leading corners of one slash form; true for three or more.
bool scanSlashFace(const char* text, SlashForm form, std::vector<Corner>& corners) {
    corners.clear();
    const char* at = text;
    Corner corner;
    // The scan stops at the first corner that does not fit, and whatever follows it on the line is
    // ignored.
    while (scanCorner(at, form, corner)) {
        corners.push_back(corner);
        corner = Corner();
    }
    if (corners.size() >= 3) return true;
    // One or two corners mean that the form was wrong; the list is emptied so that the next form
    // starts clean.
    corners.clear();
    return false;
}

// Plain vertex numbers separated by blanks; a last word without digits is no vertex.
void scanPlainFace(const char* text, std::vector<Corner>& corners) {
    corners.clear();
    const char* at = text;
    for (;;) {
        skipBlanks(at);
        if (*at == '\0') return;
        const char* word = at;
        while (*at != '\0' && !isBlank(*at)) ++at;
        // Digits are looked for anywhere in the word, not just at its start: "x5" has one, yet
        // gives no number below and becomes vertex 0.
        bool hasDigit = false;
        for (const char* c = word; c < at; ++c) hasDigit = hasDigit || std::isdigit(static_cast<unsigned char>(*c));
        skipBlanks(at);
        if (!hasDigit && *at == '\0') return;
        Corner corner;
        const char* number = word;
        // Vertex 0 names no entry, so the second pass refuses the face. In "1 2 x 3" the x becomes
        // such a corner, while in "1 2 3 x" it is the last word and is dropped.
        if (!scanInt(number, corner.v)) corner.v = 0;
        corners.push_back(corner);
    }
}

// The corners of a face line's text (after "f "), in the first form that fits.
void scanFace(const char* text, std::vector<Corner>& corners) {
    // A double slash settles the form at once. If fewer than three corners fit, the list stays
    // empty and the second pass reports the line.
    if (std::string(text).find("//") != std::string::npos) {
        scanSlashFace(text, SlashForm::VERTEX_NORMAL, corners);
        return;
    }
    // The longer form is tried first. "1/2 3/4 5/6" fails it at the missing second slash and then
    // fits the next one. "1/ 2/ 3/" fits neither, and the plain scan reads vertices 1, 2 and 3
    // from it.
    if (scanSlashFace(text, SlashForm::VERTEX_TEXTURE_NORMAL, corners)) return;
    if (scanSlashFace(text, SlashForm::VERTEX_TEXTURE, corners)) return;
    scanPlainFace(text, corners);
}

// A fan of n corners has n - 2 triangles, so 4 corners give 2. The test keeps the unsigned
// subtraction from wrapping for 0 or 1 corner.
size_t triangleCountOf(const std::vector<Corner>& corners) { return corners.size() < 3 ? 0 : corners.size() - 2; }

// The length test keeps the pointer inside the string for a bare "f". The result points into the
// line and is valid only as long as the line is.
const char* faceText(const std::string& line) { return line.size() > 2 ? line.c_str() + 2 : ""; }

// The name after the first blank of a usemtl line; false when there is no blank.
bool usemtlName(const std::string& line, std::string& name) {
    // "usemtl wood" gives "wood", with anything after it kept. Both passes take the name from
    // here, so the second looks up exactly what the first one added.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    name = line.substr(blank + 1);
    return true;
}

// count finite numbers from text into out.
bool scanFloats(const char* text, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        out[i] = std::strtof(text, &end);
        // An unmoved end pointer means that no number was there. The finite test refuses "nan",
        // "inf" and values too large for a float, which strtof turns into infinity. Numbers read
        // before the failure are already in out.
        if (end == text || !std::isfinite(out[i])) return false;
        text = end;
    }
    return true;
}

// A 1-based index of the file, negative ones counting back from `seen`;
// 0 when it names no entry of the `total`.
int resolveIndex(long long index, size_t seen, size_t total) {
    // With 8 entries seen, -1 gives 8, -8 gives 1 and -9 gives 0. A positive index is checked
    // against the total, not against what was seen, so a face may name a vertex that comes later
    // in the file.
    const long long absolute = index < 0 ? static_cast<long long>(seen) + index + 1 : index;
    return absolute >= 1 && absolute <= static_cast<long long>(total) ? static_cast<int>(absolute) : 0;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    // Text without a line feed gives no lines at all. Otherwise the part after the last one counts
    // as a line too, so "a\n" gives "a" and an empty line, which the passes skip.
    if (text.find('\n') == std::string::npos) return lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

std::wstring folderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    // The separator is kept so that a file name can be appended directly: "data/a.obj" gives
    // "data/".
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The word after the first word of a line, or empty.
std::string secondWord(const std::string& line) {
    // "newmtl wood" gives "wood"; a line of one word gives an empty text.
    const char* at = line.c_str();
    skipBlanks(at);
    while (*at != '\0' && !isBlank(*at)) ++at;
    skipBlanks(at);
    const char* word = at;
    while (*at != '\0' && !isBlank(*at)) ++at;
    return std::string(word, at);
}

}  // namespace

void ZeObjLoader::clear() {
    // Even an empty model keeps the placeholder vertex 0.
    m_vertices.assign(3, 0.0f);
    m_normals.clear();
    m_texCoords.clear();
    m_triangles.clear();
    m_materials.clear();
    m_groups.clear();
    for (float& p : m_position) p = 0.0f;
    m_vertexTotal = m_normalTotal = m_texCoordTotal = m_triangleTotal = 0;
}

bool ZeObjLoader::objRead(const std::wstring& path) {
    // The old model goes before the new file is opened, so a failed read leaves an empty model and
    // not the previous one.
    clear();
    // Kept for ReadMTL, which looks for the material file in the same folder.
    m_path = path;
    std::string text;
    if (!readPackagedFile(path, text, ZE_PKG_FILE_XML)) {
        // The file test only chooses between the two messages.
        if (isFile(path))
            ZE_LOG_ERROR("objRead() failed: can't open data file \"%s\".", wideToUtf8(path).c_str());
        else
            ZE_LOG_ERROR("objRead() failed: can't find data file \"%s\".", wideToUtf8(path).c_str());
        return false;
    }
    const std::vector<std::string> lines = splitLines(text);
    if (!LoadFirstPass(lines)) {
        // Clears the counts and groups of the failed pass so that no half-read model remains.
        clear();
        return false;
    }
    // One entry more than counted, for the placeholder: 8 vertices take 27 floats, and vertex 8
    // starts at float 24.
    m_vertices.assign((m_vertexTotal + 1) * 3, 0.0f);
    // Normals and texture coordinates stay entirely empty when the file has none, without even a
    // placeholder, so a reader must test for that before using index 0.
    if (m_normalTotal > 0) m_normals.assign((m_normalTotal + 1) * 3, 0.0f);
    if (m_texCoordTotal > 0) m_texCoords.assign((m_texCoordTotal + 1) * 2, 0.0f);
    m_triangles.reserve(m_triangleTotal);
    if (!LoadSecondPass(lines)) {
        clear();
        return false;
    }
    return true;
}

bool ZeObjLoader::LoadFirstPass(const std::vector<std::string>& lines) {
    // Faces that come before any usemtl line go into this group; the second pass relies on it
    // being there.
    AddGroup("default");
    std::vector<Corner> corners;
    for (size_t number = 0; number < lines.size(); ++number) {
        const std::string& line = lines[number];
        if (line.empty()) continue;
        switch (line[0]) {
            case 'f':
                scanFace(faceText(line), corners);
                // A face with too few corners adds 0 here and is reported by the second pass.
                m_triangleTotal += triangleCountOf(corners);
                break;
            case 'u': {
                std::string name;
                if (usemtlName(line, name)) AddGroup(name);
                break;
            }
            case 'v':
                if (line.size() > 1 && (line[1] == ' ' || line[1] == '\t')) {
                    ++m_vertexTotal;
                } else if (line.size() > 1 && line[1] == 'n') {
                    ++m_normalTotal;
                } else if (line.size() > 1 && line[1] == 't') {
                    ++m_texCoordTotal;
                } else {
                    // Refusing other "v" lines here lets the second pass treat whatever is neither
                    // "vn" nor "vt" as a vertex and read line[1] without a length test. The number
                    // in the message counts from 0.
                    ZE_LOG_ERROR("LoadFirstPass(): Line %d Unknown token \"%s\".", static_cast<int>(number),
                                 line.c_str());
                    return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

bool ZeObjLoader::LoadSecondPass(const std::vector<std::string>& lines) {
    // No group is added during this pass, so the pointer stays valid until the next usemtl line
    // changes it.
    ZesObjGroup* group = FindGroup("default");
    // Entries read so far; negative face indexes count back from these.
    size_t vertices = 0, normals = 0, texCoords = 0;
    std::vector<Corner> corners;
    std::vector<ZesObjTriangle::Corner> resolved;
    for (size_t number = 0; number < lines.size(); ++number) {
        const std::string& line = lines[number];
        const int lineNumber = static_cast<int>(number);
        if (line.empty()) continue;
        switch (line[0]) {
            case 'f': {
                scanFace(faceText(line), corners);
                // This also catches a bare "f" and slash forms that did not fit.
                if (corners.size() < 3) {
                    ZE_LOG_ERROR("LoadSecondPass(): Line %d Face without three corners \"%s\".", lineNumber,
                                 line.c_str());
                    return false;
                }
                resolved.clear();
                for (const Corner& c : corners) {
                    // A vertex is required, so it is always resolved. For the other two, 0 in the
                    // file's corner means not given and passes through as 0.
                    ZesObjTriangle::Corner index{resolveIndex(c.v, vertices, m_vertexTotal),
                                                 c.t != 0 ? resolveIndex(c.t, texCoords, m_texCoordTotal) : 0,
                                                 c.n != 0 ? resolveIndex(c.n, normals, m_normalTotal) : 0};
                    // A normal or texture coordinate is missing only if the face named one and it
                    // did not resolve; one left out is no error.
                    const char* missing = index.v == 0                ? "vertex"
                                          : c.n != 0 && index.n == 0 ? "normal"
                                          : c.t != 0 && index.t == 0 ? "texture coordinate"
                                                                      : nullptr;
                    if (missing != nullptr) {
                        // Tests in the same order as the choice above, so the number printed
                        // belongs to the kind named.
                        const long long named = index.v == 0 ? c.v : c.n != 0 && index.n == 0 ? c.n : c.t;
                        ZE_LOG_ERROR("LoadSecondPass(): Line %d Face names missing %s %lld.", lineNumber, missing,
                                     named);
                        return false;
                    }
                    resolved.push_back(index);
                }
                // A fan around the first corner.
                for (size_t k = 2; k < resolved.size(); ++k) {
                    // Corners a, b, c, d give the triangles (a, b, c) and (a, c, d), which is the
                    // count the first pass reserved.
                    ZesObjTriangle triangle;
                    triangle.setCorner(0, resolved[0]);
                    triangle.setCorner(1, resolved[k - 1]);
                    triangle.setCorner(2, resolved[k]);
                    // Taken before the push, the size is the index that the new triangle is about
                    // to get.
                    group->triangles.push_back(static_cast<int>(m_triangles.size()));
                    m_triangles.push_back(triangle);
                }
                break;
            }
            case 'u': {
                std::string name;
                if (usemtlName(line, name)) {
                    // Not null, because the first pass added a group for the same name.
                    group = FindGroup(name);
                    // objRead has emptied the materials, so this gives 0 until ReadMTL repeats the
                    // look-up.
                    group->material = FindMaterial(name);
                }
                break;
            }
            case 'v': {
                bool read = false;
                // Counters rise before use, which leaves entry 0 untouched: the first vertex fills
                // floats 3 to 5. The writes stay in bounds because both passes tell the three
                // kinds of line apart in the same way. Further numbers on a line are ignored.
                if (line[1] == 'n')
                    read = scanFloats(line.c_str() + 2, &m_normals[3 * ++normals], 3);
                else if (line[1] == 't')
                    read = scanFloats(line.c_str() + 2, &m_texCoords[2 * ++texCoords], 2);
                else
                    read = scanFloats(line.c_str() + 1, &m_vertices[3 * ++vertices], 3);
                if (!read) {
                    ZE_LOG_ERROR("LoadSecondPass(): Line %d Missing or bad number in \"%s\".", lineNumber,
                                 line.c_str());
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

ZesObjGroup* ZeObjLoader::FindGroup(const std::string& name) {
    for (ZesObjGroup& group : m_groups)
        if (group.name == name) return &group;
    return nullptr;
}

ZesObjGroup* ZeObjLoader::AddGroup(const std::string& name) {
    // A name used again returns the existing group, so faces from separate usemtl sections with
    // one name end up together.
    if (ZesObjGroup* group = FindGroup(name)) return group;
    // New groups go to the front, so "default", added first, ends up last.
    m_groups.push_front(ZesObjGroup{name, {}, 0});
    return &m_groups.front();
}

int ZeObjLoader::FindMaterial(const std::string& name) const {
    for (size_t i = 0; i < m_materials.size(); ++i)
        if (m_materials[i].name == name) return static_cast<int>(i);
    ZE_LOG_TRACE("FindMaterial():  can't find material \"%s\".", name.c_str());
    // Index 0 is also the answer for an unknown name; after ReadMTL it is the "default" material.
    return 0;
}

bool ZeObjLoader::ReadMTL(const std::wstring& fileName) {
    const std::wstring path = folderOf(m_path) + fileName;
    std::string text;
    // Nothing is changed before the file has been read, so a failure keeps the materials loaded
    // earlier.
    if (!readPackagedFile(path, text, ZE_PKG_FILE_XML)) {
        ZE_LOG_ERROR("ReadMTL() failed: can't open material file \"%s\".", wideToUtf8(path).c_str());
        return false;
    }
    // Material 0 is the fallback for unknown names and takes any properties that stand before the
    // first new material.
    m_materials.assign(1, ZesObjMaterial());
    m_materials[0].name = "default";
    ZesObjMaterial* current = &m_materials[0];
    size_t start = 0;
    // With <= a last line without a line feed is still handled: end becomes the size and start one
    // more, which ends the loop. Empty text makes one pass over an empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const char* word = line.c_str();
        skipBlanks(word);
        const char* rest = word;
        while (*rest != '\0' && !isBlank(*rest)) ++rest;
        switch (word[0]) {
            case 'n':
                m_materials.emplace_back();
                // Taken again after each addition, since growing the vector may move the materials
                // and leave the old pointer dangling.
                current = &m_materials.back();
                current->name = secondWord(line);
                break;
            case 'N': {
                float shininess = 0.0f;
                // Scales 0 to 1000 in the file to 0 to 128, so 250 becomes 32; an unreadable
                // number leaves the value as it was.
                if (scanFloats(rest, &shininess, 1)) current->shininess = shininess / 1000.0f * 128.0f;
                break;
            }
            case 'K': {
                // The second letter picks the colour to fill; with another letter the pointer is
                // null and the line is skipped.
                float* colour = word[1] == 'd' ? current->diffuse
                                : word[1] == 'a' ? current->ambient
                                : word[1] == 's' ? current->specular
                                                 : nullptr;
                // Read into a temporary first, so a line with only one or two good numbers does
                // not leave a half-changed colour.
                float rgb[3];
                if (colour != nullptr && scanFloats(rest, rgb, 3))
                    for (int i = 0; i < 3; ++i) colour[i] = rgb[i];
                break;
            }
            case 'm':
                current->textureMap = secondWord(line);
                break;
            default:
                break;
        }
    }
    // Groups carry the names from the usemtl lines, so now that the materials exist each group
    // gets its index; those without a match get 0.
    for (ZesObjGroup& group : m_groups) group.material = FindMaterial(group.name);
    return true;
}

}  // namespace ZE
