/*
 * Loads and saves the placement of 3D objects, the contents of modules and the lighting and shadow
 * settings of scenes. The base 3D serializer creates the object in its owning module, loads it and
 * then wakes elements waiting for its name; placement is a separate finishing step. A scene
 * element makes a top-level scene when the object stack is empty and becomes a module otherwise.
 * Scene settings are split into shadows, applied before the children are read, and lighting,
 * applied after them. Saving walks the same structure and skips transient objects.
 */
#include "src/Loader/moxObject3DSerializer.h"

#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

const int kLookAtAxis = 5;  // the local -Z axis
const int kDefaultShadowPixelFormat = 6;  // "PF_X8R8G8B8"

// Pairs a shadow technique's word in the XML with the engine's constant; reader and writer search
// the same table, so a new technique needs one new row.
struct ShadowTechniqueName {
    const char* name;
    int technique;
};

const ShadowTechniqueName kShadowTechniqueNames[] = {
    {"stencilmodulative", MOX_SHADOW_STENCIL_MODULATIVE},
    {"stenciladditive", MOX_SHADOW_STENCIL_ADDITIVE},
    {"texturemodulative", MOX_SHADOW_TEXTURE_MODULATIVE},
    {"textureadditive", MOX_SHADOW_TEXTURE_ADDITIVE},
    {"textureadditiveintegrated", MOX_SHADOW_TEXTURE_ADDITIVE_INTEGRATED},
    {"texturemodulativeintegrated", MOX_SHADOW_TEXTURE_MODULATIVE_INTEGRATED},
};

const char* shadowTechniqueName(int technique) {
    for (const ShadowTechniqueName& entry : kShadowTechniqueNames) {
        if (entry.technique == technique) {
            return entry.name;
        }
    }
    return "none";
}

moxcObject3D* current3D(moxcLoadingContext* context) {
    return dynamic_cast<moxcObject3D*>(context->getCurrentObject());
}

moxcScene* currentScene(moxcLoadingContext* context) { return dynamic_cast<moxcScene*>(context->getCurrentObject()); }

// A text that is one real number and nothing else (blanks and braces aside).
bool readWholeReal(const std::string& text, double& out) {
    const std::string cleaned = removeBracesAndBlanks(text);
    if (cleaned.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(cleaned.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over means the text is
    // not purely a number: "2.5" passes, "2.5x" stops at the x and is refused. The output is
    // untouched on refusal.
    if (end == nullptr || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

// "rendergroup": only the low 8 bits reach the object.
void applyRenderGroup(const TiXmlElement* element, moxcObject3D* object) {
    // The mask wraps larger numbers instead of clamping them: 300 becomes 44, and -1 becomes 255.
    int group = 0;
    if (readIntAttribute(element, "rendergroup", group)) {
        object->setRenderGroup(static_cast<unsigned char>(group & 0xFF));
    }
}

// "scale": three parts per axis, or one part that is exactly a number; any other form is ignored.
void applyScale(const TiXmlElement* element, moxcObject3D* object) {
    std::string text;
    if (!readTextAttribute(element, "scale", text)) {
        return;
    }
    // The part count is checked before parsing, so a list of two numbers is not mistaken for
    // either form. A lone 2 goes to setUniformScale, three parts go to the axes in x, y, z order.
    const std::vector<std::string> parts = splitParts(removeBracesAndBlanks(text));
    Ogre::Vector3 scale;
    double uniform = 0.0;
    if (parts.size() == 3 && parseVector3(text, scale)) {
        object->setScale(scale.x, scale.y, scale.z);
    } else if (parts.size() == 1 && readWholeReal(parts[0], uniform)) {
        object->setUniformScale(uniform);
    }
}

// The transform and visibility attributes, in the parent object's space.
void applyPlacement(const TiXmlElement* element, moxcObject3D* object) {
    // Position and orientation are given relative to this parent, so the object has to be attached
    // to it before this runs; createAndLoad does so right after creating the object.
    const moxcObject3D* parent = object->getParent();
    Ogre::Vector3 vector;
    if (readVector3Attribute(element, "position", vector)) {
        object->setPositionRelativeTo(vector, parent);
    }
    std::string text;
    if (readTextAttribute(element, "orientation", text)) {
        Ogre::Quaternion orientation;
        if (parseOrientation(text, orientation)) {
            object->setOrientation(orientation, parent);
        } else {
            // A malformed orientation costs a warning and not the object, which keeps the
            // orientation it had.
            ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_WARNING,
                          moxPoolFormat("WARN_LOADINVALIDORIENTATION", "Invalid orientation for the object %s"),
                          object->getName().c_str());
        }
    }
    // Comes after position and orientation, so the object turns from the place just set, and an
    // element with both attributes has its orientation changed by the look-at.
    if (readVector3Attribute(element, "lookat", vector)) {
        object->lookAt(vector, kLookAtAxis);
    }
    applyScale(element, object);
    bool visible = true;
    if (readBoolAttribute(element, "visible", visible)) {
        object->setVisible(visible);
    }
    // The mask travels as a signed number with its bits kept: writePlacement stores a mask with
    // all 32 bits set as -1, and the cast here turns -1 back into that mask.
    int mask = 0;
    if (readIntAttribute(element, "visibilitymask", mask)) {
        object->setVisibilityMask(static_cast<unsigned int>(mask));
    }
}

// Uses the same parent space as applyPlacement, so the values can be read back unchanged. A
// look-at has no attribute of its own here, since the orientation already holds its result. The
// render group is written along with the placement although loading applies it at an earlier step.
void writePlacement(TiXmlElement* element, const moxcObject3D* object) {
    const moxcObject3D* parent = object->getParent();
    element->SetAttribute("position", formatVector3(object->getPosition(parent)).c_str());
    element->SetAttribute("orientation", formatQuaternion(object->getOrientation(parent)).c_str());
    writeBoolAttribute(element, "visible", object->isVisible());
    writeIntAttribute(element, "rendergroup", object->getRenderGroup());
    element->SetAttribute("scale", formatVector3(object->getScale()).c_str());
    writeIntAttribute(element, "visibilitymask", static_cast<int>(object->getVisibilityMask()));
}

// The scene's shadow attributes, read with its other attributes.
void applySceneShadows(const TiXmlElement* element, moxcScene* scene) {
    std::string text;
    if (readTextAttribute(element, "shadowtechnique", text)) {
        // The words are compared exactly; a text that matches no row leaves the scene's technique
        // as it is.
        for (const ShadowTechniqueName& entry : kShadowTechniqueNames) {
            if (text == entry.name) {
                scene->setShadowTechnique(entry.technique);
                break;
            }
        }
    }
    double distance = 0.0;
    if (readRealAttribute(element, "shadowfardistance", distance)) {
        scene->setShadowFarDistance(static_cast<float>(distance));
    }
    int size = 0;
    int count = 0;
    // Size and count are applied together or not at all, since the setter takes both; one without
    // the other is ignored, along with any pixel format given.
    if (readIntAttribute(element, "shadowtexturesize", size) && readIntAttribute(element, "shadowtexturecount", count)) {
        int pixelFormat = kDefaultShadowPixelFormat;
        if (readTextAttribute(element, "shadowtexturepixelformat", text)) {
            pixelFormat = parsePixelFormat(text);
        }
        // Both numbers are cut to 16 bits, not clamped: a size of 2048 passes unchanged, while
        // 70000 becomes 4464.
        scene->setShadowTextureSettings(static_cast<unsigned short>(size & 0xFFFF),
                                        static_cast<unsigned short>(count & 0xFFFF), pixelFormat);
    }
    bool selfShadow = false;
    if (readBoolAttribute(element, "shadowtextureselfshadow", selfShadow)) {
        scene->setShadowTextureSelfShadow(selfShadow);
    }
    Ogre::Vector3 colour;
    if (readVector3Attribute(element, "shadowcolour", colour)) {
        scene->setShadowColour(colour.x, colour.y, colour.z);
    }
}

// The scene's attributes read after its children.
void applySceneLighting(const TiXmlElement* element, moxcScene* scene) {
    Ogre::Vector3 ambient = Ogre::Vector3::ZERO;
    readVector3Attribute(element, "ambient", ambient);  // absent or rejected: black
    scene->setAmbientLight(ambient.x, ambient.y, ambient.z);
    // There are three outcomes: a missing attribute sets false, a readable one sets its value, and
    // one that is present but not a boolean leaves the scene's setting alone.
    bool backFaces = false;
    if (attributeText(element, "shadowcasterrenderbackfaces") == nullptr ||
        readBoolAttribute(element, "shadowcasterrenderbackfaces", backFaces)) {
        scene->setShadowCasterRenderBackFaces(backFaces);
    }
    std::string material;
    // A missing material is not applied, so an update without it keeps the current caster
    // material.
    if (readTextAttribute(element, "shadowcastermaterial", material)) {
        scene->setShadowTextureCasterMaterial(material);
    }
}

void writeSceneAttributes(TiXmlElement* element, const moxcScene* scene) {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    scene->getAmbientLight(red, green, blue);
    element->SetAttribute("ambient", formatVector3(Ogre::Vector3(static_cast<Ogre::Real>(red),
                                                                 static_cast<Ogre::Real>(green),
                                                                 static_cast<Ogre::Real>(blue)))
                                         .c_str());
    element->SetAttribute("shadowtechnique", shadowTechniqueName(scene->getShadowTechnique()));
    writeRealAttribute(element, "shadowfardistance", scene->getShadowFarDistance());
    int pixelFormat = 0;
    unsigned int size = 0;
    unsigned int count = 0;
    scene->getShadowTextureSettings(pixelFormat, size, count);
    // Without shadow textures there are no settings worth reading back.
    if (count > 0) {
        writeIntAttribute(element, "shadowtexturesize", static_cast<int>(size));
        writeIntAttribute(element, "shadowtexturecount", static_cast<int>(count));
        // A pixel format without a name is left out, and the reader then falls back to
        // kDefaultShadowPixelFormat.
        const std::string formatName = pixelFormatToName(pixelFormat);
        if (!formatName.empty()) {
            element->SetAttribute("shadowtexturepixelformat", formatName.c_str());
        }
    }
    writeBoolAttribute(element, "shadowtextureselfshadow", scene->getShadowTextureSelfShadow());
    float shadowRed = 0.0f;
    float shadowGreen = 0.0f;
    float shadowBlue = 0.0f;
    scene->getShadowColour(shadowRed, shadowGreen, shadowBlue);
    element->SetAttribute("shadowcolour", formatVector3(Ogre::Vector3(shadowRed, shadowGreen, shadowBlue)).c_str());
    writeBoolAttribute(element, "shadowcasterrenderbackfaces", scene->getShadowCasterRenderBackFaces());
    // An empty name means there is no caster material to record, so the attribute is omitted
    // instead of being written empty.
    if (!scene->getShadowTextureCasterMaterial().empty()) {
        element->SetAttribute("shadowcastermaterial", scene->getShadowTextureCasterMaterial().c_str());
    }
}

}  // namespace

// ---- moxcObject3DSerializer ----

std::string moxcObject3DSerializer::getTypeName() const { return KW_OBJECT3D; }

int moxcObject3DSerializer::getType() const { return MOX_CLASS_OBJECT3D; }

int moxcObject3DSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    // The owner is the current module when there is one. Otherwise a current 3D object becomes the
    // parent and lends its own owner, so a child lives in the same module as its parent. With
    // neither, the element is in the wrong place and fails before anything is created.
    moxcModule* owner = currentModule(context);
    moxcObject3D* parent = nullptr;
    if (owner == nullptr) {
        moxcObject* current = context->getCurrentObject();
        if (current != nullptr && isObjectOfType(current, current->getContext(), MOX_CLASS_OBJECT3D)) {
            parent = dynamic_cast<moxcObject3D*>(current);
            owner = parent != nullptr ? parent->getOwner() : nullptr;
        }
    }
    if (owner == nullptr) {
        logInvalidParent(element);
        return ZE::ZE_FAILED;
    }
    // getType is virtual, so entities, cameras and lights are created by this same code, each with
    // its own class constant.
    moxcObject* object = owner->createObject(getType());
    auto* object3D = dynamic_cast<moxcObject3D*>(object);
    if (object3D == nullptr) {
        // An object that was created but is not a 3D object would stay behind in the module, so it
        // is deleted before the failure is reported.
        if (object != nullptr) {
            owner->deleteObject(object, true);
        }
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    // The link is made before loading because placement is read in the parent's space; attached
    // later, the same numbers would be taken relative to something else.
    if (parent != nullptr) {
        parent->addChild(object3D);
    }
    const int result = loadCreatedObject(object3D, owner, element, context);
    if (result != 0) {
        return result;
    }
    // Reached after a successful load only, so elements waiting for this name are retried when the
    // object is complete, not halfway through.
    context->resolvePendingLoads(object3D->getName());
    return 0;
}

int moxcObject3DSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::loadAttributes(element, context);
    moxcObject3D* object = current3D(context);
    // The render group is left alone when the base load failed; the base's result goes back to the
    // caller, and derived serializers decide whether it matters.
    if (result == 0 && object != nullptr) {
        applyRenderGroup(element, object);
    }
    return result;
}

// Placement is kept out of loadAttributes, so that it can follow the work done in between; for a
// top-level scene that work is the loading of its children.
int moxcObject3DSerializer::finishLoad(TiXmlElement* element, moxcLoadingContext* context) {
    if (moxcObject3D* object = current3D(context)) {
        applyPlacement(element, object);
    }
    return 0;
}

int moxcObject3DSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::updateAttributes(element, context);
    moxcObject3D* object = current3D(context);
    // An update has no separate finishing step here, so render group and placement are applied
    // together, provided the base update succeeded.
    if (result == 0 && object != nullptr) {
        applyRenderGroup(element, object);
        applyPlacement(element, object);
    }
    return result;
}

int moxcObject3DSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    // The placement is written even when the base reports an error; that error is still returned.
    if (const moxcObject3D* object = current3D(context)) {
        writePlacement(element, object);
    }
    return result;
}

int moxcObject3DSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::saveRelativeAttributes(element, context);
    if (const moxcObject3D* object = current3D(context)) {
        writePlacement(element, object);
    }
    return result;
}

int moxcObject3DSerializer::saveChildren(TiXmlElement* element, moxcLoadingContext* context) {
    saveAttributes(element, context);
    moxcObject3D* object = current3D(context);
    if (object == nullptr) {
        return 0;
    }
    saveAttachedScripts(object, element, context);
    // Each child is written inside this element by the serializer of its own type, so the XML
    // nesting mirrors the object tree. Skipping a transient child also skips what hangs below it.
    for (int index = 0; index < object->getChildrenCount(); ++index) {
        moxcObject3D* child = object->getChild(index);
        if (!child->hasFlags(MOX_OBJECT_TRANSIENT)) {
            context->saveObject(element, child);
        }
    }
    return 0;
}

// ---- moxcModuleSerializer ----

std::string moxcModuleSerializer::getTypeName() const { return KW_MODULE; }

int moxcModuleSerializer::getType() const { return MOX_CLASS_MODULE; }

int moxcModuleSerializer::saveChildren(TiXmlElement* element, moxcLoadingContext* context) {
    saveAttributes(element, context);
    const auto* module = dynamic_cast<const moxcModule*>(context->getCurrentObject());
    if (module == nullptr) {
        return 0;
    }
    std::vector<moxcObject*> objects;
    // The module itself picks the objects to be saved, in contrast to a 3D object, which walks its
    // direct children; the transient test is still made here on what it returns.
    module->collectSaveableObjects(objects);
    for (moxcObject* object : objects) {
        if (!object->hasFlags(MOX_OBJECT_TRANSIENT)) {
            context->saveObject(element, object);
        }
    }
    return 0;
}

// ---- moxcSceneSerializer ----

std::string moxcSceneSerializer::getTypeName() const { return KW_SCENE; }

int moxcSceneSerializer::getType() const { return MOX_CLASS_SCENE; }

int moxcSceneSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcLoaderManager* manager = context->getLoaderManager();
    if (context->getCurrentObject() != nullptr) {
        // Nested in an object, the element is a module.
        moxcObjectSerializer* module = manager->getSerializerByType(MOX_CLASS_MODULE);
        return module != nullptr ? module->load(element, context) : ZE::ZE_FAILED;
    }
    moxcContext* engine = manager->getContext();
    // Success is judged by the scene count, since it is what the code looks at after createScene.
    // The new scene is taken to be the last one: going from 1 to 2 scenes, it is read at index 1.
    const int before = engine->getSceneCount();
    engine->createScene();
    if (engine->getSceneCount() == before) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    moxcScene* scene = engine->getScene(engine->getSceneCount() - 1);
    scene->setScenarioPath(context->getBaseDirectory());
    // The attribute methods find their scene through the top of the stack, so it is pushed before
    // they run and stays there until finishLoad is done.
    context->pushObject(scene);
    // The scene stands whatever its own attributes say.
    loadAttributes(element, context);
    const int result = context->traceAndLoadChildren(element);
    // Runs while the scene is still the current object, so lighting and placement reach it after
    // its children exist. The result returned at the end is that of the children, not of this
    // step.
    finishLoad(element, context);
    context->popObject();
    // Left until the scene is off the stack, because each retry pushes the parent stored with its
    // entry. By now the scene's children have been read, so what still fails has no later object
    // to wait for.
    context->flushPendingLoads();
    return result;
}

int moxcSceneSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObject3DSerializer::loadAttributes(element, context);
    // Shadows are applied even when the base load fails, in contrast to updateAttributes, which
    // requires success.
    if (moxcScene* scene = currentScene(context)) {
        applySceneShadows(element, scene);
    }
    return result;
}

int moxcSceneSerializer::finishLoad(TiXmlElement* element, moxcLoadingContext* context) {
    // The base places the scene first; the ambient light and shadow-caster settings follow.
    const int result = moxcObject3DSerializer::finishLoad(element, context);
    if (moxcScene* scene = currentScene(context)) {
        applySceneLighting(element, scene);
    }
    return result;
}

int moxcSceneSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObject3DSerializer::updateAttributes(element, context);
    moxcScene* scene = currentScene(context);
    // Both halves of the scene settings are applied at once, as no children are read between them.
    // Attributes with an applied default count here too: an update without "ambient" turns the
    // ambient light black.
    if (result == 0 && scene != nullptr) {
        applySceneShadows(element, scene);
        applySceneLighting(element, scene);
    }
    return result;
}

int moxcSceneSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObject3DSerializer::saveAttributes(element, context);
    // The scene's own settings are added after the base attributes, whatever result the base gave.
    if (const moxcScene* scene = currentScene(context)) {
        writeSceneAttributes(element, scene);
    }
    return result;
}

int moxcSceneSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObject3DSerializer::saveRelativeAttributes(element, context);
    if (const moxcScene* scene = currentScene(context)) {
        writeSceneAttributes(element, scene);
    }
    return result;
}

// ---- the "dpd" file loader and the registry hooks ----

int loadModuleFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    if (created != nullptr) {
        *created = nullptr;
    }
    moxcContext* engine = getContext();
    // A module given by the caller wins; otherwise the current scene takes the new module, if
    // there is an engine context and a scene. The test on engine comes first because a null
    // context cannot be asked for its scene.
    moxcModule* target = module != nullptr ? module : (engine != nullptr ? engine->getCurrentScene() : nullptr);
    if (target == nullptr) {
        return ZE::ZE_NOT_INITIALIZED;
    }
    moxcObject* object = target->createObject(MOX_CLASS_MODULE);
    if (object == nullptr) {
        return ZE::ZE_FAILED;
    }
    // The file is handed over as the module's resource. On failure the fresh module is removed
    // from its target and the error code is passed on, while the caller's output is still null.
    const int result = object->setResource(path);
    if (result != 0) {
        target->deleteObject(object, true);
        return result;
    }
    if (created != nullptr) {
        *created = object;
    }
    return 0;
}

void registerModuleSerializer(moxcContext* context) {
    installSerializer<moxcModuleSerializer>(context);
    // The file loader is added only if the context has a loader manager to hold it.
    if (context != nullptr && context->getLoaderManager() != nullptr) {
        context->getLoaderManager()->registerFileLoader(L"dpd", &loadModuleFile);
    }
}

void releaseModuleSerializer(moxcContext* context) { removeSerializer<moxcModuleSerializer>(context); }

}  // namespace MOX
