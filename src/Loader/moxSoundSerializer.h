#pragma once

// The "sound" element: the 3D attributes, then the sound's streaming, position
// (relative to its parent), loop, spatialisation, predefined effect and capture; and the
// loader that makes a sound object of a stand-alone ".wav" or ".ogg" file. Its
// registration also creates the process-wide sound renderer, its release deletes it.

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcContext;

class moxcSoundSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "sound"
    int getType() const override;              // 20
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The sound's attributes first, then the 3D attributes.
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readPlayback(TiXmlElement* element, moxcLoadingContext* context) const;
    void writeSoundAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
};

void registerSoundSerializer(moxcContext* context);
void releaseSoundSerializer(moxcContext* context);

}  // namespace MOX
