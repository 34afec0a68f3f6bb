#pragma once

// The "videotexture" element: a video texture bound to the capture that its
// "videocapture" attribute names (a name or "a:b" path in the texture's
// module). An element read before its capture waits until the capture exists.

#include <string>

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcVideoTextureSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "videotexture"
    int getType() const override;  // 50
    // Waits (ZE_DEFERRED) while the named capture does not exist.
    int checkDependencies(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes, then the binding: a failed binding is logged and
    // returned; a capture that does not exist (once nothing can wait) is logged, ZE_FAILED.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

}  // namespace MOX
