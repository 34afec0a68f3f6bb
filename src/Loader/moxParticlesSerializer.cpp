/*
 * Loads and saves particle objects on top of the attributes common to 3D objects. The template
 * name goes into the object before the 3D attributes are loaded, since these may already build the
 * particle system from it, and the started state follows last. Both element kinds run through the
 * same code; the second one changes just its tag and type.
 */
#include "src/Loader/moxParticlesSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxParticles.h"

namespace MOX {

namespace {

// Yields null for any object that is not a particles object. The "particlesfx" serializer inherits
// the methods that use this, so its objects have to pass the same cast.
moxcParticles* currentParticles(moxcLoadingContext* context) {
    return dynamic_cast<moxcParticles*>(context->getCurrentObject());
}

// An element without "started" leaves the object's state as it is, neither starting nor stopping
// it.
void readStarted(const TiXmlElement* element, moxcParticles* particles) {
    bool started = false;
    if (readBoolAttribute(element, "started", started)) particles->setStarted(started);
}

void writeParticlesAttributes(TiXmlElement* element, const moxcParticles* particles) {
    writeBoolAttribute(element, "started", particles->getStarted());
    element->SetAttribute("particlesname", particles->getParticlesName().c_str());
}

}  // namespace

std::string moxcParticlesSerializer::getTypeName() const { return "particles"; }

int moxcParticlesSerializer::getType() const { return MOX_CLASS_PARTICLES; }

int moxcParticlesSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcParticles* particles = currentParticles(context);
    if (particles == nullptr) return ZE::ZE_FAILED;
    std::string name;
    if (!readTextAttribute(element, "particlesname", name)) {
        logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADPARTICLENONAME", "The particle element has no attribute %s",
                          "particlesname");
        return ZE::ZE_FAILED;
    }
    // Has to stay ahead of the base call below, which may need the template name to make the
    // system.
    particles->setParticlesName(name);
    if (moxcObject3DSerializer::loadAttributes(element, context) != 0) return 1;
    // Comes last, when the name and the 3D attributes are in place, and is skipped if these
    // failed.
    readStarted(element, particles);
    return 0;
}

int moxcParticlesSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcParticles* particles = currentParticles(context);
    if (particles == nullptr) return ZE::ZE_FAILED;
    moxcObject3DSerializer::updateAttributes(element, context);
    std::string name;
    // The name is required for an update too, but its absence is reported through the result
    // alone, without a log message.
    if (!readTextAttribute(element, "particlesname", name)) return ZE::ZE_FAILED;
    particles->setParticlesName(name);
    if (moxcObject3DSerializer::updateAttributes(element, context) != 0) return 1;
    readStarted(element, particles);
    return 0;
}

// The base result is returned unchanged; the particle attributes are added whether or not the base
// succeeded.
int moxcParticlesSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObject3DSerializer::saveAttributes(element, context);
    if (moxcParticles* particles = currentParticles(context)) writeParticlesAttributes(element, particles);
    return result;
}

int moxcParticlesSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (moxcParticles* particles = currentParticles(context)) writeParticlesAttributes(element, particles);
    return moxcObject3DSerializer::saveRelativeAttributes(element, context);
}

std::string moxcParticlesFXSerializer::getTypeName() const { return "particlesfx"; }

int moxcParticlesFXSerializer::getType() const { return MOX_CLASS_PARTICLESFX; }

}  // namespace MOX
