#pragma once

// The "rendertarget" and "rendertexture" elements. A custom target is updated
// by the scene with a priority and pre- and post-render scripts of its module;
// a target left without viewport child gets one from its "camera"; the
// "backgroundcolor" goes to every viewport of the target. A render texture
// first makes its texture ("width", "height", "pixelformat", "fsaa").

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcModule;
class moxcRenderTarget;

class moxcRenderTargetSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "rendertarget"
    // The attributes, the attached scripts other than the render scripts, then the viewports.
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int getType() const override;  // 64
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // A custom element waits for the render scripts it names.
    int checkDependencies(TiXmlElement* element, moxcLoadingContext* context) override;
    // The viewport from "camera", the auto-update of a custom target, the background colour.
    int finishLoad(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    // "custom" and its parameters, the scripts looked up in the module (none: no scripts).
    void applyRenderParameters(TiXmlElement* element, moxcRenderTarget* target, const moxcModule* module) const;
    void finishTarget(TiXmlElement* element, moxcRenderTarget* target) const;
    int writeTargetAttributes(TiXmlElement* element, const moxcRenderTarget* target, bool relative) const;
};

class moxcRenderTextureSerializer : public moxcRenderTargetSerializer {
public:
    std::string getTypeName() const override;  // "rendertexture"
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int getType() const override;  // 65
    // The texture is made again with the element's size, format and anti-aliasing.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

}  // namespace MOX
