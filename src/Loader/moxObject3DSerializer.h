#pragma once

// Serializers of the scene graph: "object3d" (a plain 3D object, and the base of
// every serializer whose objects have a scene node), "module" and "scene".
// A 3D element stands in a module (it becomes the module's object) or in a 3D
// object (it becomes that object's child and an object of its module); its
// transform attributes are applied after its children have been loaded.

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcObject3DSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "object3d"
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int getType() const override;  // 16
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // "position", "orientation", "lookat", "scale", "visible", "visibilitymask".
    int finishLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveChildren(TiXmlElement* element, moxcLoadingContext* context) override;
};

class moxcModuleSerializer : public moxcObject3DSerializer {
public:
    std::string getTypeName() const override;  // "module"
    int getType() const override;              // 32
    // The attributes, then the module's saveable objects.
    int saveChildren(TiXmlElement* element, moxcLoadingContext* context) override;
};

class moxcSceneSerializer : public moxcModuleSerializer {
public:
    std::string getTypeName() const override;  // "scene"
    int getType() const override;              // 33
    // At the top level a new scene; inside an object the element is a module.
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int finishLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

// The "dpd" file loader of modules: a module in the target module (else the
// current scene) that loads the file into itself.
int loadModuleFile(const std::wstring& path, moxcObject** created, moxcModule* module);
// Class registry hooks of "module" (serializer and file loader).
void registerModuleSerializer(moxcContext* context);
void releaseModuleSerializer(moxcContext* context);

}  // namespace MOX
