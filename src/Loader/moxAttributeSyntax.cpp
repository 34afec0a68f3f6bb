/*
 * Converts scenario attribute values between text and numbers, vectors, rotations and paths. The
 * read functions fetch the text through attributeText and pass it to a parser. The vector and
 * quaternion parsers check the number of parts before they write their output. The format
 * functions write the braced form that those parsers accept, with the quaternion in the same w, x,
 * y, z order.
 */
#include "src/Loader/moxAttributeSyntax.h"

#include <OgreMatrix3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>

#include "Coeur/Base/zeString.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

const double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// "{1, 2, 3}" is cleaned to "1,2,3" and gives 1, 2, 3. A part that is no number becomes 0 and
// still counts, so callers can reject a text only by its number of parts.
std::vector<double> cleanedReals(const std::string& text) {
    std::vector<double> values;
    for (const std::string& part : splitParts(removeBracesAndBlanks(text))) {
        values.push_back(parseReal(part));
    }
    return values;
}

// Reads four elements without a check; callers must have verified the count.
Ogre::Quaternion quaternionOf(const std::vector<double>& wxyz) {
    return Ogre::Quaternion(static_cast<Ogre::Real>(wxyz[0]), static_cast<Ogre::Real>(wxyz[1]),
                            static_cast<Ogre::Real>(wxyz[2]), static_cast<Ogre::Real>(wxyz[3]));
}

}  // namespace

int parseInteger(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Text after the number is ignored, so "1.5abc" gives 1.5. strtod also accepts "inf" and "nan", so
// the result need not be finite.
double parseReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::vector<std::string> splitParts(const std::string& text) {
    std::vector<std::string> parts;
    ZE::splitString(parts, text, ',');
    return parts;
}

std::string removeBracesAndBlanks(const std::string& text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c != '{' && c != '}' && c != ' ') {
            cleaned += c;
        }
    }
    return cleaned;
}

bool parseVector3(const std::string& text, Ogre::Vector3& out) {
    const std::vector<double> values = cleanedReals(text);
    // Further parts are ignored: "1,2,3,4" gives (1, 2, 3), whereas the four-value parsers insist
    // on the exact count.
    if (values.size() < 3) {
        return false;
    }
    out = Ogre::Vector3(static_cast<Ogre::Real>(values[0]), static_cast<Ogre::Real>(values[1]),
                        static_cast<Ogre::Real>(values[2]));
    return true;
}

bool parseVector4(const std::string& text, double out[4]) {
    const std::vector<double> values = cleanedReals(text);
    if (values.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = values[i];
    }
    return true;
}

bool parseQuaternion(const std::string& text, Ogre::Quaternion& out) {
    const std::vector<double> values = cleanedReals(text);
    if (values.size() != 4) {
        return false;
    }
    out = quaternionOf(values);
    return true;
}

bool parseOrientation(const std::string& text, Ogre::Quaternion& out) {
    // Here the text is split before it is cleaned: "{10, 20, 30}" gives "{10", " 20" and " 30}".
    // Each part is then cleaned on its own, since strtod would stop at the brace of "{10" and
    // return 0.
    const std::vector<std::string> raw = splitParts(text);
    if (raw.size() != 3 && raw.size() != 4) {
        return false;
    }
    std::vector<double> values;
    for (const std::string& part : raw) {
        values.push_back(parseReal(removeBracesAndBlanks(part)));
    }
    out = raw.size() == 3 ? eulerDegreesToQuaternion(values[0], values[1], values[2]) : quaternionOf(values);
    return true;
}

int parsePixelFormat(const std::string& text) { return pixelFormatFromName(text); }

// With the folder "/scene/", "a.png" becomes "/scene/a.png", while "C:/a.png" stays as it is. No
// separator is inserted, so the folder has to end with one. Without a context a relative path is
// returned unchanged.
std::wstring resolveAttributePath(const std::string& text, const moxcLoadingContext* context) {
    std::wstring path = ZE::utf8ToWide(text);
    // A leading backslash is not absolute: Windows network paths go under the folder too.
    const bool absolute = path.find(L':') != std::wstring::npos || (!path.empty() && path[0] == L'/');
    if (absolute || context == nullptr) {
        return path;
    }
    return context->getBaseDirectory() + path;
}

// Ogre fills the angles in the order y, x, z, but the result holds them as x, y, z. When x is 90
// or -90 degrees, many pairs of y and z describe the same rotation, so angles converted to a
// quaternion and back may differ from the original ones.
Ogre::Vector3 quaternionToEulerDegrees(const Ogre::Quaternion& rotation) {
    Ogre::Matrix3 matrix;
    rotation.ToRotationMatrix(matrix);
    Ogre::Radian y, x, z;
    matrix.ToEulerAnglesYXZ(y, x, z);
    return Ogre::Vector3(x.valueDegrees(), y.valueDegrees(), z.valueDegrees());
}

Ogre::Quaternion eulerToQuaternion(double x, double y, double z) {
    Ogre::Matrix3 matrix;
    // The arguments go in as y, x, z to match the YXZ order of the rotation; swapping them would
    // give a different orientation.
    matrix.FromEulerAnglesYXZ(Ogre::Radian(static_cast<Ogre::Real>(y)), Ogre::Radian(static_cast<Ogre::Real>(x)),
                              Ogre::Radian(static_cast<Ogre::Real>(z)));
    return Ogre::Quaternion(matrix);
}

Ogre::Quaternion eulerDegreesToQuaternion(double x, double y, double z) {
    return eulerToQuaternion(x * kRadiansPerDegree, y * kRadiansPerDegree, z * kRadiansPerDegree);
}

// A null element is treated like an absent attribute, so the read functions can be called with the
// result of a failed element lookup. The returned text belongs to the element.
const char* attributeText(const TiXmlElement* element, const char* name) {
    return element != nullptr ? element->Attribute(name) : nullptr;
}

bool readTextAttribute(const TiXmlElement* element, const char* name, std::string& out) {
    const char* text = attributeText(element, name);
    if (text == nullptr) {
        return false;
    }
    out = text;
    return true;
}

// Only a missing attribute returns false. A present value without a leading number, such as "abc",
// is stored as 0 and counts as read.
bool readIntAttribute(const TiXmlElement* element, const char* name, int& out) {
    const char* text = attributeText(element, name);
    if (text == nullptr) {
        return false;
    }
    out = parseInteger(text);
    return true;
}

bool readRealAttribute(const TiXmlElement* element, const char* name, double& out) {
    const char* text = attributeText(element, name);
    if (text == nullptr) {
        return false;
    }
    out = parseReal(text);
    return true;
}

bool readBoolAttribute(const TiXmlElement* element, const char* name, bool& out) {
    const char* text = attributeText(element, name);
    // parseBool signals success with 0, hence the comparison.
    return text != nullptr && ZE::parseBool(text, out) == 0;
}

bool readVector3Attribute(const TiXmlElement* element, const char* name, Ogre::Vector3& out) {
    const char* text = attributeText(element, name);
    // The null test must come first, because parseVector3 takes a std::string, which cannot be
    // built from a null pointer.
    return text != nullptr && parseVector3(text, out);
}

bool readVector4Attribute(const TiXmlElement* element, const char* name, double out[4]) {
    const char* text = attributeText(element, name);
    return text != nullptr && parseVector4(text, out);
}

std::string formatVector3(const Ogre::Vector3& value) {
    // A float printed with %f takes at most 47 characters (sign, 39 digits, point, 6 decimals), so
    // three of them with braces and separators need 147 plus the terminator.
    char text[160];
    std::snprintf(text, sizeof(text), "{%f, %f, %f}", static_cast<double>(value.x), static_cast<double>(value.y),
                  static_cast<double>(value.z));
    return text;
}

std::string formatVector4(double a, double b, double c, double d) {
    // Four values of float range need at most 196 characters plus the terminator; snprintf cuts
    // off anything longer.
    char text[200];
    std::snprintf(text, sizeof(text), "{%f, %f, %f, %f}", a, b, c, d);
    return text;
}

std::string formatQuaternion(const Ogre::Quaternion& rotation) {
    return formatVector4(rotation.w, rotation.x, rotation.y, rotation.z);
}

// Six decimals are kept, so 0.0000001 is written as "0.000000" and reads back as 0.
std::string formatReal(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

void writeBoolAttribute(TiXmlElement* element, const char* name, bool value) {
    element->SetAttribute(name, value ? "true" : "false");
}

void writeIntAttribute(TiXmlElement* element, const char* name, int value) { element->SetAttribute(name, value); }

void writeRealAttribute(TiXmlElement* element, const char* name, double value) {
    element->SetAttribute(name, formatReal(value).c_str());
}

// The counterpart of resolveAttributePath: with the folder "/scene/", "/scene/a.png" becomes
// "a.png". The prefix is compared character by character, so a difference in case or separators
// leaves the path whole. A folder without its final separator would leave "/a.png", which
// resolveAttributePath takes as absolute.
std::string pathRelativeToFolder(const std::wstring& path, const std::wstring& folder) {
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) {
        return ZE::wideToUtf8(path.substr(folder.size()));
    }
    return ZE::wideToUtf8(path);
}

}  // namespace MOX
