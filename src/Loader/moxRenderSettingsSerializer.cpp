/*
 * Carries the project settings between XML and the application context. The outer element only
 * passes its children on when loaded and calls the registered serializers of its two parts when
 * saved. Render settings have two destinations: read without a loading context they fill the
 * current settings directly, read with one they fill the requested settings, which are then
 * applied. Title and icon need a loading context in both directions.
 */
#include "src/Loader/moxRenderSettingsSerializer.h"

#include <tinyxml.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// The parent's first child element of that name, appended when there is none.
TiXmlElement* childElement(TiXmlNode* parent, const char* name) {
    // Reusing an existing element keeps a repeated save from adding a second one of the same name.
    if (TiXmlElement* found = parent->FirstChildElement(name)) {
        return found;
    }
    // TinyXML inserts a copy of the temporary element. The returned pointer is that copy, which
    // belongs to the parent and must not be deleted by the caller.
    TiXmlNode* added = parent->InsertEndChild(TiXmlElement(name));
    return added != nullptr ? added->ToElement() : nullptr;
}

// Width and height change together or not at all: an element with width="800" and no height leaves
// both as they were, so a new width is never paired with an old height.
void readSize(const TiXmlElement* element, moxcRenderSettings& settings) {
    int width = 0;
    int height = 0;
    if (readIntAttribute(element, "width", width) && readIntAttribute(element, "height", height)) {
        settings.width = width;
        settings.height = height;
    }
}

}  // namespace

// ---- settings ----

std::string moxcSettingsSerializer::getTypeName() const { return "settings"; }

int moxcSettingsSerializer::load(TiXmlElement* element, moxcLoadingContext* context) {
    // Returns 0 and not an error, so a nested "settings" element does not make the load of the
    // surrounding object fail.
    if (context == nullptr || context->getCurrentObject() != nullptr) {
        return 0;
    }
    return context->traceAndLoadChildren(element);
}

int moxcSettingsSerializer::save(TiXmlNode* parent, moxcLoadingContext* context) {
    TiXmlElement* settings = childElement(parent, "settings");
    if (settings == nullptr) {
        return ZE::ZE_FAILED;
    }
    // The registered serializers of the two elements write them.
    for (const char* tag : {"rendering", "application"}) {
        // A missing loader manager or an unregistered tag just skips that part. The parts' own
        // results are not passed on; this save fails only when its element cannot be made.
        if (moxcSerializer* serializer = getLoaderManager() ? getLoaderManager()->getSerializer(tag) : nullptr) {
            serializer->save(settings, context);
        }
    }
    return 0;
}

// ---- rendering ----

std::string moxcRenderSettingsSerializer::getTypeName() const { return "rendering"; }

int moxcRenderSettingsSerializer::load(TiXmlElement* element, moxcLoadingContext* context) {
    return loadAttributes(element, context);
}

// The null context is a valid input here and selects the destination of the values, in contrast to
// the application settings, which refuse it.
int moxcRenderSettingsSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcContext* owner = getContext();
    if (owner == nullptr) {
        return ZE::ZE_FAILED;
    }
    if (context == nullptr) {
        // Held by reference, so each read writes straight into the context's settings and an
        // absent attribute keeps the value that is there. Nothing is applied in this branch, and
        // "letAppDecide" is read in this one alone.
        moxcRenderSettings& initial = owner->currentSettings();
        readSize(element, initial);
        readIntAttribute(element, "antialiasing", initial.antialiasing);
        readIntAttribute(element, "fullscreenrefreshrate", initial.fullScreenRefreshRate);
        readBoolAttribute(element, "vsync", initial.vsync);
        readBoolAttribute(element, "fullscreen", initial.fullScreen);
        readBoolAttribute(element, "letAppDecide", initial.letAppDecide);
        readTextAttribute(element, "renderer", initial.renderer);
        return 0;
    }
    // Attributes that are absent keep the values of the earlier request, so an element may change
    // a single setting, such as "vsync".
    moxcRenderSettings& requested = owner->requestedSettings();
    readSize(element, requested);
    readBoolAttribute(element, "fullscreen", requested.fullScreen);
    readIntAttribute(element, "antialiasing", requested.antialiasing);
    readIntAttribute(element, "fullscreenrefreshrate", requested.fullScreenRefreshRate);
    readBoolAttribute(element, "vsync", requested.vsync);
    readTextAttribute(element, "renderer", requested.renderer);
    if (owner->currentSettings().letAppDecide) {
        ZE_LOG_ERROR("%s", "Error : modifying render settings dynamically is currently forbidden by Engine!");
    }
    // The reads above only change the stored request; this call makes it take effect, so it has to
    // come after them.
    owner->applyRenderSettings(nullptr);
    return 0;
}

int moxcRenderSettingsSerializer::save(TiXmlNode* parent, moxcLoadingContext*) {
    moxcContext* owner = getContext();
    TiXmlNode* added = parent->InsertEndChild(TiXmlElement("rendering"));
    if (owner == nullptr || added == nullptr) {
        return ZE::ZE_FAILED;
    }
    TiXmlElement* element = added->ToElement();
    // Saves what was requested and not the current settings, with the same attributes that loading
    // with a context reads back.
    const moxcRenderSettings& requested = owner->requestedSettings();
    writeBoolAttribute(element, "fullscreen", requested.fullScreen);
    writeBoolAttribute(element, "vsync", requested.vsync);
    writeIntAttribute(element, "antialiasing", requested.antialiasing);
    writeIntAttribute(element, "width", requested.width);
    writeIntAttribute(element, "height", requested.height);
    element->SetAttribute("renderer", requested.renderer.c_str());
    writeIntAttribute(element, "fullscreenrefreshrate", requested.fullScreenRefreshRate);
    return 0;
}

// ---- application ----

std::string moxcApplicationSettingsSerializer::getTypeName() const { return "application"; }

int moxcApplicationSettingsSerializer::load(TiXmlElement* element, moxcLoadingContext* context) {
    return loadAttributes(element, context);
}

int moxcApplicationSettingsSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcContext* owner = getContext();
    if (context == nullptr || owner == nullptr) {
        return ZE::ZE_FAILED;
    }
    const char* title = attributeText(element, "title");
    const char* icon = attributeText(element, "icon");
    // Both setters are called on every load, with an empty text for an absent attribute, so a
    // title or icon from an earlier file does not linger.
    owner->setTitle(title != nullptr ? title : "");
    owner->setIconPath(icon != nullptr ? icon : "");
    return 0;
}

int moxcApplicationSettingsSerializer::save(TiXmlNode* parent, moxcLoadingContext* context) {
    moxcContext* owner = getContext();
    if (context == nullptr || owner == nullptr) {
        return ZE::ZE_FAILED;
    }
    TiXmlElement* element = childElement(parent, "application");
    if (element == nullptr) {
        return ZE::ZE_FAILED;
    }
    // The icon is written relative to the current scene's scenario folder. Without a scene the
    // folder stays empty.
    std::wstring folder;
    if (const moxcScene* scene = owner->getCurrentScene()) {
        folder = scene->getScenarioPath();
    }
    element->SetAttribute("title", owner->getTitle().c_str());
    // The context keeps the icon path as UTF-8 while the folder is a wide string, hence the
    // conversion before the two are compared.
    element->SetAttribute("icon", pathRelativeToFolder(ZE::utf8ToWide(owner->getIconPath()), folder).c_str());
    return 0;
}

}  // namespace MOX
