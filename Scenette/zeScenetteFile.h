#pragma once
// Scene files: XML documents of version "0.2" read into and written from a
// scene description; version "0.1" documents are converted, then read by the
// same rules. Failures are thrown as zecScenette::Exception.

#include <string>
#include <vector>

#include "Scenette/zeScenette.h"

class TiXmlElement;

namespace ZE {

// Writer flags.
enum zeSceneWriteFlags : unsigned int {
    ZE_SCENE_WRITE_ALL = 1,          // every value, defaults and empty prefixes and targets too
    ZE_SCENE_WRITE_SHORT_KEYS = 2,   // track keys as "k", "t", "v"
    ZE_SCENE_WRITE_NODES_LIST = 4,   // child nodes inside a "nodes" element
    ZE_SCENE_WRITE_OBJECTS_LIST = 8, // objects inside an "objects" element
};

// Reads the file (through the packed-file read path) into the scene, with the
// prefix in front of the names it declares and its top-level nodes placed by
// the pose. The clear flag empties the scene first. Imports are only listed.
void readScene(const std::wstring& path, zecScenette& scene, bool clear, const std::string& prefix,
               const zecScenette::Pose& pose);

// Writes a version "0.2" document whatever the version; the old file is
// replaced only once the new one is whole ("Scene write failure" otherwise).
void writeScene(const std::wstring& path, const zecScenette& scene, const std::string& version,
                unsigned int flags);

// The reading behind readScene and the import resolution: origin lists the
// files whose reading led here, and the imports the file declares carry it
// with this file added.
void readSceneNested(const std::wstring& path, zecScenette& scene, bool clear, const std::string& prefix,
                     const zecScenette::Pose& pose, const std::vector<std::wstring>& origin);

// The identity of a scene file's path for the import cycle check: absolute,
// with "." and ".." resolved and symbolic links followed.
std::wstring scenePathIdentity(const std::wstring& path);

// Reads a version "0.2" root element into the scene: names get the prefix,
// import paths the base folder (when not empty); identity is the file's own
// (scenePathIdentity), added to the origin of the imports it declares.
void readSceneDocument(const TiXmlElement& root, zecScenette& scene, const std::string& prefix,
                       const zecScenette::Pose& pose, const std::wstring& folder,
                       const std::vector<std::wstring>& origin, const std::wstring& identity);

// The parameters every binding read from a file starts with: "mode" absolute,
// "loop" false, "reset" true, "weight" 1.
const zecScenette::Binding& defaultSceneBinding();

// Reads the converted form of a version "0.1" root into the scene.
void convertScene01(const TiXmlElement& root, zecScenette& scene, const std::string& prefix);

}  // namespace ZE
