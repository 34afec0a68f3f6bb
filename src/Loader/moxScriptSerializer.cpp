/*
 * Turns a script element into a script object with typed parameters, and writes such an object
 * back. createAndLoad makes the script, attaches it and pushes it on the loading context; the
 * attribute methods take no script argument and find theirs as the context's current object.
 * Parameters pass through loadParameter when read and writeParameter when written, both using the
 * same tag and type tables, so the two directions must change together. In a full save the
 * parameters come from saveChildren, in a relative save from saveRelativeAttributes itself.
 */
#include "src/Loader/moxScriptSerializer.h"

#include <tinyxml.h>

#include <cstring>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Parameter elements: tag and list, in the order they are written.
enum ParameterList { INPUT, OUTPUT, LOCAL };
// Indexed by ParameterList, so the tags must stay in the order of the enumerators.
const char* const kListTags[] = {"inputparameter", "outputparameter", "localparameter"};

// Type names by parameter kind.
const char* const kTypeNames[] = {"string", "double", "int", "object", "vector3", "quaternion"};
// Must equal the length of kTypeNames: kindOfType and writeParameter both stop here, so a type
// name added without raising it is not recognised. A name's index is also compared with the
// ScriptParameter kinds, which fixes the order of the names.
const int kTypeCount = 6;
// What the lookups below answer for a name they do not know.
const int kNone = -1;

// Null when there is no current object or it is not a script; the callers test for that.
moxcScript* currentScript(moxcLoadingContext* context) {
    return dynamic_cast<moxcScript*>(context->getCurrentObject());
}

// The tag has to match in exact letter case, unlike the type names.
int listOfTag(const char* tag) {
    for (int list = INPUT; list <= LOCAL; ++list)
        if (std::strcmp(tag, kListTags[list]) == 0) return list;
    return kNone;
}

// The kind of a type name in any letter case; kNone for none.
int kindOfType(const char* type) {
    std::string lowered = type;
    ZE::toLowerCase(lowered);
    for (int kind = 0; kind < kTypeCount; ++kind)
        if (lowered == kTypeNames[kind]) return kind;
    return kNone;
}

// The default branch takes LOCAL but would take kNone as well, so the tag has to be checked before
// this is called.
ScriptParameter* addParameter(moxcScript* script, int list, int kind) {
    switch (list) {
        case INPUT: return script->addInputParameter(kind);
        case OUTPUT: return script->addOutputParameter(kind);
        default: return script->addLocalParameter(kind);
    }
}

// The format receives one string, the script's name, so a text for the identifier may hold one %s
// only.
void logParameterError(const char* identifier, const char* builtinFormat, const moxcScript* script) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, moxPoolFormat(identifier, builtinFormat),
                  script->getName().c_str());
}

// Two strings go into the format, first the type as written in the element, then the script's
// name; a text for the identifier must keep that order.
void logMissingValue(const char* type, const moxcScript* script) {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR,
                  moxPoolFormat("ERR_LOADSCRIPTPARAMNOVALUE", "The %s parameter of the script %s has no value"), type,
                  script->getName().c_str());
}

// A setter runs only when its attribute was read. On an update, a script therefore keeps its
// current value for an attribute the element does not give.
void readScriptAttributes(const TiXmlElement* element, moxcScript* script) {
    bool flag = false;
    double rate = 0.0;
    int priority = 0;
    if (readBoolAttribute(element, "enabled", flag)) script->setEnabled(flag);
    if (readRealAttribute(element, "framerate", rate)) script->setFrameRate(rate);
    if (readIntAttribute(element, "priority", priority)) script->setPriority(priority);
    if (readBoolAttribute(element, "trigger", flag)) script->setTriggerOnPlay(flag);
    if (readBoolAttribute(element, "pause", flag)) script->setPauseOnPlay(flag);
}

void writeScriptAttributes(TiXmlElement* element, const moxcScript* script) {
    writeBoolAttribute(element, "enabled", script->isEnabled());
    writeRealAttribute(element, "framerate", script->getFrameRate());
    writeIntAttribute(element, "priority", script->getPriority());
    writeBoolAttribute(element, "trigger", script->getTriggerOnPlay());
    writeBoolAttribute(element, "pause", script->getPauseOnPlay());
}

// The object as the script's module finds it again: its path from the module,
// else its name; empty for no object.
std::string objectReference(const moxcObject* object, const moxcScript* script) {
    // The empty text is what loadParameter accepts as "no object", so a parameter without an
    // object survives saving and loading.
    if (object == nullptr) return std::string();
    std::string path;
    if (object->getPathName(path, script->getOwner()) == 0) return path;
    return object->getName();
}

// A kind outside the table is written as type "null" without a value. Read back, kindOfType does
// not know "null" and loadParameter skips the element without an error, so such a parameter is
// dropped on loading.
void writeParameter(TiXmlElement* parent, int list, const ScriptParameter& parameter, const moxcScript* script) {
    TiXmlElement element(kListTags[list]);
    const int kind = parameter.getKind();
    element.SetAttribute("type", kind >= 0 && kind < kTypeCount ? kTypeNames[kind] : "null");
    switch (kind) {
        case ScriptParameter::STRING: element.SetAttribute("value", parameter.getString().c_str()); break;
        case ScriptParameter::DOUBLE: element.SetAttribute("value", formatReal(parameter.getDouble()).c_str()); break;
        case ScriptParameter::INT: writeIntAttribute(&element, "value", parameter.getInt()); break;
        case ScriptParameter::OBJECT:
            element.SetAttribute("value", objectReference(parameter.getObject(), script).c_str());
            break;
        case ScriptParameter::VECTOR3: {
            const double* v = parameter.getVector3();
            const Ogre::Vector3 value(static_cast<Ogre::Real>(v[0]), static_cast<Ogre::Real>(v[1]),
                                      static_cast<Ogre::Real>(v[2]));
            element.SetAttribute("value", formatVector3(value).c_str());
            break;
        }
        case ScriptParameter::QUATERNION: {
            const double* q = parameter.getQuaternion();  // x, y, z, w
            // Ogre's constructor takes w first while the parameter stores it last, hence q[3] in
            // front: stored 0, 0, 0, 1 becomes Quaternion(1, 0, 0, 0), the identity.
            const Ogre::Quaternion value(static_cast<Ogre::Real>(q[3]), static_cast<Ogre::Real>(q[0]),
                                         static_cast<Ogre::Real>(q[1]), static_cast<Ogre::Real>(q[2]));
            element.SetAttribute("value", formatQuaternion(value).c_str());
            break;
        }
        default: break;
    }
    // TinyXML inserts a copy, so the local element may go out of scope here.
    parent->InsertEndChild(element);
}

// Each list is written in index order. Loading appends in document order, so the parameters return
// to the same positions in their lists.
void writeParameters(TiXmlElement* element, const moxcScript* script) {
    for (int index = 0; index < script->getInputParameterCount(); ++index)
        writeParameter(element, INPUT, *script->getInputParameter(static_cast<unsigned int>(index)), script);
    for (int index = 0; index < script->getOutputParameterCount(); ++index)
        writeParameter(element, OUTPUT, *script->getOutputParameter(static_cast<unsigned int>(index)), script);
    for (int index = 0; index < script->getLocalParameterCount(); ++index)
        writeParameter(element, LOCAL, *script->getLocalParameter(static_cast<unsigned int>(index)), script);
}

}  // namespace

moxcScriptSerializer::~moxcScriptSerializer() = default;

std::string moxcScriptSerializer::getTypeName() const { return KW_SCRIPT; }

int moxcScriptSerializer::getType() const { return MOX_CLASS_SCRIPT; }

// ---- loading ----

int moxcScriptSerializer::checkDependencies(TiXmlElement* element, moxcLoadingContext* context) {
    // While the context is closing the element no longer waits; a name that is still unknown is
    // then left to loadParameter, which logs it and leaves that parameter out.
    if (context->isClosing()) return 0;
    const moxcModule* module = owningModuleOf(context->getCurrentObject());
    if (module == nullptr) return 0;  // refused when the script is made
    for (TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
        const TiXmlElement* child = node->ToElement();
        const char* type = attributeText(child, "type");
        const char* value = attributeText(child, "value");
        // Only object parameters with a name can hold the script back. An empty value means no
        // object, and other incomplete children are reported by loadParameter.
        if (type == nullptr || value == nullptr || *value == '\0' || kindOfType(type) != ScriptParameter::OBJECT)
            continue;
        // The first missing name ends the search: if a script names A and B and neither exists,
        // the pending load awaits A alone.
        if (module->findObject(value) == nullptr) return deferElement(context, value, element);
    }
    return 0;
}

// Ties the script to two objects: the owning module creates it, and the current object, which may
// be the module itself, has it attached.
int moxcScriptSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* current = context->getCurrentObject();
    if (current == nullptr) return ZE::ZE_FAILED;
    moxcModule* module = owningModuleOf(current);
    if (module == nullptr) {
        logInvalidParent(element);
        return ZE::ZE_FAILED;
    }
    // getType() is virtual, so a derived serializer creates its own class here; the cast below
    // then demands that this class is a script.
    moxcObject* made = module->createObject(getType());
    auto* script = dynamic_cast<moxcScript*>(made);
    if (script == nullptr) {
        // An object of another class was still created in the module and would stay there if it
        // were not deleted.
        if (made != nullptr) module->deleteObject(made, true);
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    current->attachScript(script);
    // loadAttributes finds the script through the context, so the push must come before it. The
    // pop below restores the previous current object for the elements that follow.
    context->pushObject(script);
    // A refused file or parameter leaves the script (disabled) and its other parameters.
    loadAttributes(element, context);
    loadParameters(element, script);
    context->popObject();
    return 0;
}

int moxcScriptSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::loadAttributes(element, context);
    moxcScript* script = currentScript(context);
    if (script == nullptr) return ZE::ZE_FAILED;
    readScriptAttributes(element, script);
    // Comes after readScriptAttributes, because enabled="true" in the element would otherwise
    // switch a script with a refused file on again.
    if (result != 0) script->setEnabled(false);
    return result;
}

// Checks tag, type, value and object name before addParameter, so a refused node leaves no
// half-filled entry in the script's list.
int moxcScriptSerializer::loadParameter(TiXmlNode* node, moxcScript* script) const {
    const TiXmlElement* element = node->ToElement();
    const int list = element != nullptr ? listOfTag(element->Value()) : kNone;
    // A text node has no element and so ends up here too, logged as an invalid child.
    if (list < 0) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADSCRIPTINVALIDCHILD"));
        return ZE::ZE_FAILED;
    }
    const char* type = attributeText(element, "type");
    if (type == nullptr) {
        logParameterError("ERR_LOADSCRIPTPARAMNOTYPE", "A parameter of the script %s has no type", script);
        return ZE::ZE_FAILED;
    }
    const int kind = kindOfType(type);
    // Tested before the value, so that the "null" type, written without one, passes without an
    // error.
    if (kind < 0) return 0;
    const char* value = attributeText(element, "value");
    // Only an absent attribute is an error; value="" is a valid empty string, or no object.
    if (value == nullptr) {
        logMissingValue(type, script);
        return ZE::ZE_FAILED;
    }
    moxcObject* object = nullptr;
    // An empty name stands for no object (how a parameter without one is written).
    if (kind == ScriptParameter::OBJECT && *value != '\0') {
        object = script->getOwner() != nullptr ? script->getOwner()->findObject(value) : nullptr;
        if (object == nullptr) {
            logParameterError("ERR_LOADSCRIPTPARAMNOOBJECT", "An object parameter of the script %s names no object",
                              script);
            return ZE::ZE_FAILED;
        }
    }
    ScriptParameter* parameter = addParameter(script, list, kind);
    Ogre::Vector3 vector = Ogre::Vector3::ZERO;
    Ogre::Quaternion rotation = Ogre::Quaternion::IDENTITY;
    switch (kind) {
        case ScriptParameter::STRING: parameter->setString(value); break;
        case ScriptParameter::DOUBLE: parameter->setDouble(parseReal(value)); break;
        case ScriptParameter::INT: parameter->setInt(parseInteger(value)); break;
        case ScriptParameter::OBJECT: parameter->setObject(object); break;
        // A rejected vector or quaternion keeps the parameter's initial value.
        case ScriptParameter::VECTOR3:
            if (parseVector3(value, vector)) parameter->setVector3(vector.x, vector.y, vector.z);
            break;
        case ScriptParameter::QUATERNION:
            // Passed with w last, the order in which writeParameter reads it back from
            // getQuaternion.
            if (parseQuaternion(value, rotation)) parameter->setQuaternion(rotation.x, rotation.y, rotation.z, rotation.w);
            break;
        default: break;
    }
    return 0;
}

// Comments are left out because loadParameter would log them as invalid children. A bad parameter
// does not stop the ones after it.
void moxcScriptSerializer::loadParameters(TiXmlElement* element, moxcScript* script) const {
    for (TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling())
        if (node->Type() != TiXmlNode::TINYXML_COMMENT) loadParameter(node, script);
}

int moxcScriptSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcScript* script = currentScript(context);
    if (script == nullptr) return ZE::ZE_FAILED;
    // Returns before the lists are cleared, so a script with a refused file keeps its old
    // parameters along with its old run attributes, apart from being disabled.
    if (moxcObjectSerializer::updateAttributes(element, context) != 0) {
        script->setEnabled(false);
        return ZE::ZE_FAILED;
    }
    readScriptAttributes(element, script);
    // loadParameter only appends. Without clearing, a script with two input parameters would have
    // four after an update from the same element.
    script->clearInputParameters();
    script->clearOutputParameters();
    script->clearLocalParameters();
    loadParameters(element, script);
    return 0;
}

// ---- writing ----

int moxcScriptSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObjectSerializer::saveAttributes(element, context);
    // The parameters are child elements and are left to saveChildren.
    if (const moxcScript* script = currentScript(context)) writeScriptAttributes(element, script);
    return 0;
}

// Writes the parameters here as well, so calling saveChildren on the same element too would put
// each of them in twice.
int moxcScriptSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (const moxcScript* script = currentScript(context)) {
        writeScriptAttributes(element, script);
        writeParameters(element, script);
    }
    moxcObjectSerializer::saveRelativeAttributes(element, context);
    return 0;
}

int moxcScriptSerializer::saveChildren(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObjectSerializer::saveChildren(element, context);
    // Comes after the base has written its children, so the parameters stand last in the element.
    if (const moxcScript* script = currentScript(context)) writeParameters(element, script);
    return 0;
}

}  // namespace MOX
