#pragma once

// The project settings elements: "settings" (at the top level of a file it
// dispatches its children), "rendering" (the render settings) and "application"
// (the title and icon of the application). The loader manager owns them.

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcSettingsSerializer : public moxcSerializer {
public:
    std::string getTypeName() const override;  // "settings"
    // Only at the top level (no current object): the children are loaded; inside an object it is ignored.
    int load(TiXmlElement* element, moxcLoadingContext* context) override;
    // Writes "rendering" and "application" into the parent's "settings" element.
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
};

class moxcRenderSettingsSerializer : public moxcSerializer {
public:
    std::string getTypeName() const override;  // "rendering"
    int load(TiXmlElement* element, moxcLoadingContext* context) override;
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
    // Without loading context: the initial settings, read before the render
    // window exists. With one: the requested settings, applied to the main window.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

class moxcApplicationSettingsSerializer : public moxcSerializer {
public:
    std::string getTypeName() const override;  // "application"
    int load(TiXmlElement* element, moxcLoadingContext* context) override;
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
    // The title and icon path (an absent attribute clears its value); ZE_FAILED without loading context.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

}  // namespace MOX
