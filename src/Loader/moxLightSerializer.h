#pragma once

// The "light" element: the 3D attributes, then the light's kind, colours, spot
// cone, power, attenuation, shadow casting and shadow-camera set-up, read and
// written in that order. A light whose "file" is refused still stands.

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcLightSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "light"
    int getType() const override;              // 19
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The light's attributes first, then the 3D attributes.
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readLightAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
    void writeLightAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
};

}  // namespace MOX
