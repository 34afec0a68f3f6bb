#pragma once

// The "entity" element: the 3D attributes, then the entity's bounding-box and
// shadow-casting flags. A mesh that cannot be loaded fails the element, so no
// entity is left behind. Also the loader of stand-alone "mesh" files.

#include <string>

#include "src/Loader/moxObject3DSerializer.h"

namespace MOX {

class moxcEntitySerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "entity"
    int getType() const override;              // 17
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The entity's two flags first, then the 3D attributes.
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    // "boundingbox" and "castshadows", each applied only when it is a boolean.
    void readEntityAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
    void writeEntityAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
};

// The "mesh" file loader: an entity in the target module (else the current
// scene) showing the mesh. A mesh that cannot be loaded is logged, its entity
// deleted and null handed out.
int loadMeshFile(const std::wstring& path, moxcObject** created, moxcModule* module);

// Class registry hooks of "entity" (serializer and the "mesh" file loader).
void registerEntitySerializer(moxcContext* context);
void releaseEntitySerializer(moxcContext* context);

}  // namespace MOX
