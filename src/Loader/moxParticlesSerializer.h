#pragma once

// The "particles" and "particlesfx" elements: the 3D attributes plus the
// template name "particlesname" (required, set before the 3D attributes so that
// the "file" of a "particlesfx" makes its system from it) and "started".

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcParticlesSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "particles"
    int getType() const override;              // 22
    // ZE_FAILED without "particlesname"; 1 when the 3D attributes fail.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

class moxcParticlesFXSerializer : public moxcParticlesSerializer {
public:
    std::string getTypeName() const override;  // "particlesfx"
    int getType() const override;              // 23
};

}  // namespace MOX
