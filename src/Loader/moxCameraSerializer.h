#pragma once

// The "camera" element: the 3D attributes (its "file" is the camera-model
// file), then the field of view (radians), the clip distances and the aspect
// ratio. A camera whose model file is refused still stands.

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcCameraSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "camera"
    int getType() const override;              // 18
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The camera's attributes first, then the 3D attributes.
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readCameraAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
    void writeCameraAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
};

}  // namespace MOX
