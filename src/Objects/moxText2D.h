#pragma once

// A line (or block) of 2D text over the picture: one Ogre text area. All texts
// share one panel in one overlay, so no overlay script is needed. Captions are
// UTF-8 both ways. Positions and sizes are in the element's metrics units:
// 0 pixels, 1 relative, 2 relative and aspect adjusted.

#include <string>

#include "src/Objects/moxObject.h"

namespace Ogre {
class TextAreaOverlayElement;
}

namespace MOX {

enum moxeTextAlignment : int {
    MOX_TEXT_LEFT = 0,
    MOX_TEXT_RIGHT = 1,
    MOX_TEXT_CENTER = 2,
};

enum moxeMetricsMode : int {
    MOX_METRICS_PIXELS = 0,
    MOX_METRICS_RELATIVE = 1,
    MOX_METRICS_RELATIVE_ASPECT_ADJUSTED = 2,
};

class moxcText2D : public moxcObject {
public:
    explicit moxcText2D(moxcContext* context);
    ~moxcText2D() override;

    const std::string& getClassName() const override;  // "text2d"
    int getClassID() const override;                   // 4
    void create() override;

    // Forgets the shared panel (the class registry is being filled again).
    static void resetSharedPanel();

    Ogre::TextAreaOverlayElement* getTextArea() const { return m_textArea; }

    // A text that is no UTF-8 is taken byte by byte as Latin-1.
    void setText(const std::string& utf8);
    std::string getText() const;
    // An unknown font is logged and the font stays.
    void setFontName(const std::string& name);
    std::string getFontName() const;
    void setCharHeight(float height);
    float getCharHeight() const;
    void setSpaceWidth(float width);
    float getSpaceWidth() const;
    void setColour(float r, float g, float b, float a);
    void getColour(float& r, float& g, float& b, float& a) const;
    void setColourTop(float r, float g, float b, float a);
    void getColourTop(float& r, float& g, float& b, float& a) const;
    void setColourBottom(float r, float g, float b, float a);
    void getColourBottom(float& r, float& g, float& b, float& a) const;
    // Other values than the three alignments are ignored.
    void setAlignment(int alignment);
    int getAlignment() const;
    void setDimensions(float width, float height);
    void setWidth(float width);
    float getWidth() const;
    void setHeight(float height);
    float getHeight() const;
    void setLeft(float left);
    float getLeft() const;
    void setTop(float top);
    float getTop() const;
    // Switching to pixels converts left, top and the character height with the
    // overlay manager's current viewport size; the other switches keep the values.
    void setMetricsMode(int mode);
    int getMetricsMode() const;
    void setVisible(bool visible);
    bool isVisible() const;
    // The viewports of the object's scene rebuild their hidden lists.
    void setVisibilityMask(unsigned int mask);
    unsigned int getVisibilityMask() const { return m_visibilityMask; }

private:
    Ogre::TextAreaOverlayElement* m_textArea = nullptr;
    unsigned int m_visibilityMask = 0xFFFFFFFFu;
};

}  // namespace MOX
