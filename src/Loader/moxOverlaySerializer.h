#pragma once

// The "overlay" element: the name, the overlay script "file" and the
// "overlayname" it shows (a private copy with "copy"), then scroll, rotation,
// visibility, visibility mask, scale and Z order; and the "text2d" element: a
// caption with its metrics mode (read before the positions), position, font,
// colours, size, alignment, visibility and visibility mask. A text stands only
// directly in a module or scene.

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcOverlaySerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "overlay"
    int getType() const override;              // 3
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

class moxcText2DSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "text2d"
    int getType() const override;              // 4
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
};

// The class registry's hooks of the text serializer: registering also forgets
// the texts' shared panel.
void registerText2DSerializer(moxcContext* context);
void releaseText2DSerializer(moxcContext* context);

}  // namespace MOX
