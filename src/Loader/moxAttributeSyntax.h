#pragma once

// The text syntax of scenario attribute values, shared by every serializer.
// Attribute names are compared exactly; the read functions return false when
// the attribute is absent or its value is rejected, and then leave the output
// unchanged, so a missing or malformed attribute keeps the object's value.

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>
#include <vector>

class TiXmlElement;

namespace MOX {

class moxcLoadingContext;

// ---- values of a text ----

// The leading decimal number (optional sign), 0 without one.
int parseInteger(const std::string& text);
// The leading decimal real number (optional sign and exponent), 0 without one.
double parseReal(const std::string& text);
// Split at ',': empty pieces between two commas are skipped, the last piece is kept.
std::vector<std::string> splitParts(const std::string& text);
// The text without '{', ' ' and '}'.
std::string removeBracesAndBlanks(const std::string& text);
// Cleaned and split; the first three parts as reals. False for fewer than three parts.
bool parseVector3(const std::string& text, Ogre::Vector3& out);
// Cleaned and split; exactly four parts.
bool parseVector4(const std::string& text, double out[4]);
// Four parts in the order w, x, y, z.
bool parseQuaternion(const std::string& text, Ogre::Quaternion& out);
// Three parts: Euler degrees x, y, z (Ry(y) * Rx(x) * Rz(z)); four: a quaternion
// w, x, y, z. False for any other count of parts of the raw text.
bool parseOrientation(const std::string& text, Ogre::Quaternion& out);
// A name of the pixel-format table; 26 for any other text.
int parsePixelFormat(const std::string& text);
// A path that contains ':' or starts with '/' is used unchanged; any other is
// appended to the loading context's folder.
std::wstring resolveAttributePath(const std::string& text, const moxcLoadingContext* context);

// ---- angle conversions (degrees, rotation Ry(y) * Rx(x) * Rz(z)) ----

Ogre::Vector3 quaternionToEulerDegrees(const Ogre::Quaternion& rotation);
Ogre::Quaternion eulerToQuaternion(double x, double y, double z);  // radians
Ogre::Quaternion eulerDegreesToQuaternion(double x, double y, double z);

// ---- attributes of an element ----

const char* attributeText(const TiXmlElement* element, const char* name);  // null when absent
bool readTextAttribute(const TiXmlElement* element, const char* name, std::string& out);
bool readIntAttribute(const TiXmlElement* element, const char* name, int& out);
bool readRealAttribute(const TiXmlElement* element, const char* name, double& out);
bool readBoolAttribute(const TiXmlElement* element, const char* name, bool& out);
bool readVector3Attribute(const TiXmlElement* element, const char* name, Ogre::Vector3& out);
bool readVector4Attribute(const TiXmlElement* element, const char* name, double out[4]);

// ---- written forms ----

std::string formatVector3(const Ogre::Vector3& value);                       // "{%f, %f, %f}"
std::string formatVector4(double a, double b, double c, double d);           // "{%f, %f, %f, %f}"
std::string formatQuaternion(const Ogre::Quaternion& rotation);              // w, x, y, z
std::string formatReal(double value);                                        // "%f"
void writeBoolAttribute(TiXmlElement* element, const char* name, bool value);  // "true" / "false"
void writeIntAttribute(TiXmlElement* element, const char* name, int value);
void writeRealAttribute(TiXmlElement* element, const char* name, double value);

// The path with the scene's folder cut off its front, narrowed for a file.
std::string pathRelativeToFolder(const std::wstring& path, const std::wstring& folder);

}  // namespace MOX
