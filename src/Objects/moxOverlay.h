#pragma once

// The scenario object for one Ogre overlay defined in an overlay script: the
// overlay itself or a private copy of it, its Z order, visibility, scroll,
// rotation and scale. Overlays are global to Ogre: the visibility mask says in
// which viewports (those whose mask shares a bit with it) the overlay is drawn.

#include <string>

#include "src/Objects/moxObject.h"

namespace Ogre {
class Overlay;
}

namespace MOX {

class moxcViewport;

class moxcOverlay : public moxcObject {
public:
    explicit moxcOverlay(moxcContext* context);
    ~moxcOverlay() override;

    const std::string& getClassName() const override;  // "overlay"
    int getClassID() const override;                   // 3
    void create() override;

    // Loads the script file's folder and shows the overlay of the name, or a
    // private copy of it: 0; ZE_BAD_INDEX for a missing file or an Ogre failure,
    // ZE_FAILED when there is no overlay of that name. A failure flags the
    // resource as refused.
    int setResource(const std::wstring& path, const std::string& overlayName, bool copy);
    using moxcObject::setResource;

    Ogre::Overlay* getOgreOverlay() const { return m_overlay; }
    bool isCopied() const { return m_copied; }

    // Ogre's highest overlay z-order; a higher one is taken as it.
    static constexpr unsigned short kHighestZOrder = 650;
    void setZOrder(unsigned short zOrder);
    unsigned short getZOrder() const;
    void setVisible(bool visible);
    bool isVisible() const;
    bool isInitialised() const;
    // The viewports of the object's scene rebuild their hidden lists.
    void setVisibilityMask(unsigned int mask);
    unsigned int getVisibilityMask() const { return m_visibilityMask; }
    void setScroll(double x, double y);
    void scroll(double x, double y);
    // ZE_NOT_INITIALIZED without an overlay.
    int getScroll(double& x, double& y) const;
    // In pixels of the viewport (null: the first viewport of render window 0).
    void setScrollPixel(double x, double y, const moxcViewport* viewport);
    void scrollPixel(double x, double y, const moxcViewport* viewport);
    // ZE_NOT_INITIALIZED without an overlay, ZE_FAILED without a viewport.
    int getScrollPixel(double& x, double& y, const moxcViewport* viewport) const;
    void setRotate(double radians);
    void rotate(double radians);
    double getRotate() const;
    void setScale(float x, float y);
    float getScaleX() const;
    float getScaleY() const;
    // Empty without an overlay; the template's name for a copy.
    std::string getOverlayName() const;

private:
    // The viewport whose size converts pixels, or null.
    const moxcViewport* pixelViewport(const moxcViewport* viewport) const;
    // Destroys the private copy with all its elements.
    void destroyCopy();
    int refuse(int result, const std::wstring& path, const std::string& overlayName, const char* reason);

    Ogre::Overlay* m_overlay = nullptr;
    unsigned int m_visibilityMask = 0xFFFFFFFFu;
    bool m_copied = false;
    std::string m_templateName;
};

}  // namespace MOX
