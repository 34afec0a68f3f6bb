#include "src/Lua/zecLuaScriptSerializer.h"

#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

moxcScript* currentScript(moxcLoadingContext* context) { return dynamic_cast<moxcScript*>(context->getCurrentObject()); }

}  // namespace

zecLuaScriptSerializer::~zecLuaScriptSerializer() = default;

std::string zecLuaScriptSerializer::getTypeName() const { return zecLuaScript::className(); }

int zecLuaScriptSerializer::getType() const { return zecLuaScript::classId(); }

int zecLuaScriptSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObject* current = context->getCurrentObject();
    if (current == nullptr) return -1;
    moxcModule* module = currentModule(context);
    if (module == nullptr) module = current->getOwner();
    if (module == nullptr) {
        logInvalidParent(element);
        return -1;
    }
    auto* script = dynamic_cast<moxcScript*>(module->createObject(getType()));
    if (script == nullptr) {
        logObjectLoadFailure(element);
        return -1;
    }
    current->attachScript(script);
    context->pushObject(script);
    loadAttributes(element, context);
    context->popObject();
    return 0;
}

int zecLuaScriptSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::loadAttributes(element, context);
    readScriptAttributes(element, context);
    if (result != 0) {
        if (moxcScript* script = currentScript(context)) script->setEnabled(false);
    }
    return result;
}

int zecLuaScriptSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObjectSerializer::saveAttributes(element, context);
    writeScriptAttributes(element, context);
    return 0;
}

int zecLuaScriptSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (moxcObjectSerializer::updateAttributes(element, context) != 0) {
        if (moxcScript* script = currentScript(context)) script->setEnabled(false);
        return -1;
    }
    readScriptAttributes(element, context);
    return 0;
}

int zecLuaScriptSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    writeScriptAttributes(element, context);
    moxcObjectSerializer::saveRelativeAttributes(element, context);
    return 0;
}

void zecLuaScriptSerializer::readScriptAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    moxcScript* script = currentScript(context);
    if (script == nullptr) return;
    bool flag = false;
    double rate = 0.0;
    int priority = 0;
    if (readBoolAttribute(element, "enabled", flag)) script->setEnabled(flag);
    if (readRealAttribute(element, "framerate", rate)) script->setFrameRate(rate);
    if (readIntAttribute(element, "priority", priority)) script->setPriority(priority);
    if (readBoolAttribute(element, "trigger", flag)) script->setTriggerOnPlay(flag);
    if (readBoolAttribute(element, "pause", flag)) script->setPauseOnPlay(flag);
}

void zecLuaScriptSerializer::writeScriptAttributes(TiXmlElement* element, moxcLoadingContext* context) const {
    const moxcScript* script = currentScript(context);
    if (script == nullptr) return;
    writeBoolAttribute(element, "enabled", script->isEnabled());
    writeRealAttribute(element, "framerate", script->getFrameRate());
    writeIntAttribute(element, "priority", script->getPriority());
    writeBoolAttribute(element, "trigger", script->getTriggerOnPlay());
    writeBoolAttribute(element, "pause", script->getPauseOnPlay());
}

void registerLuaScriptSerializer(moxcContext* context) {
    installSerializer<zecLuaScriptSerializer>(context);
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader != nullptr) loader->registerFileLoader(L"lua", &loadLuaScriptFile);
}

void releaseLuaScriptSerializer(moxcContext* context) {
    removeSerializer<zecLuaScriptSerializer>(context);
    moxcLoaderManager* loader = context != nullptr ? context->getLoaderManager() : nullptr;
    if (loader != nullptr) loader->registerFileLoader(L"lua", nullptr);
}

}  // namespace MOX
