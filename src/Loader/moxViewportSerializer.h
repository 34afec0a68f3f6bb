#pragma once

// The "viewport" element: its camera makes it on the render target the element
// lies in, or on the main window. The element waits until the camera, the
// background texture and the render scripts it names exist; once nothing waits
// any more, a viewport whose camera is missing is refused.

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcViewport;

class moxcViewportSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "viewport"
    // The attributes and the attached scripts other than the render scripts.
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int getType() const override;  // 2
    // Enables the viewport, binds the named camera, then the attributes; without
    // "background" the background is hidden.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int checkDependencies(TiXmlElement* element, moxcLoadingContext* context) override;
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void applyViewportAttributes(TiXmlElement* element, moxcViewport* viewport) const;
    int writeViewportAttributes(TiXmlElement* element, const moxcViewport* viewport) const;
};

}  // namespace MOX
