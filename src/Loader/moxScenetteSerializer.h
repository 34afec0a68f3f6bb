#pragma once

// The "scenette" element: the 3D attributes alone, its "file" a scene file. A
// scenette whose file is refused still stands. Also the loader of stand-alone
// "scene" files.

#include <string>

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcScenetteSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "scenette"
    int getType() const override;              // 21
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

// The "scene" file loader: a scenette in the target module (else the current
// scene) named after the file, showing it. A file that cannot be loaded leaves
// no scenette; its result is returned.
int loadSceneFile(const std::wstring& path, moxcObject** created, moxcModule* module);

// Class registry hooks of "scenette" (serializer and the "scene" file loader).
void registerScenetteSerializer(moxcContext* context);
void releaseScenetteSerializer(moxcContext* context);

}  // namespace MOX
