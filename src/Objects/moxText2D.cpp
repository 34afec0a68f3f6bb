/*
 * Draws 2D text through Ogre text areas that all hang in one panel of one overlay, shared by the
 * texts through a function-local static. Construction leaves an object without a text area;
 * create() makes the area, joins it to the panel and counts it, and the destructor undoes these
 * steps. Until create() has succeeded, setters leave the screen unchanged and getters answer with
 * fixed defaults or leave their outputs alone. Creation, destruction and visibility changes also
 * tell the viewports, which keep lists of hidden objects.
 */
#include "src/Objects/moxText2D.h"

#include <OgreMaterial.h>
#include <Overlay/OgreFont.h>
#include <Overlay/OgreFontManager.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayContainer.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreTextAreaOverlayElement.h>

#include <cmath>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Fixed names: create() finds the overlay again by its name, and a second panel of the same name
// cannot exist beside the first in Ogre's overlay manager.
const char* const kPanelName = "Kelvra/TextPanel";
const char* const kOverlayName = "Kelvra/TextOverlay";

// The panel all texts live in, and how many texts there are.
struct TextPanel {
    Ogre::OverlayContainer* panel = nullptr;
    // Raised by create() and lowered by the destructor; at zero the panel is taken down.
    int count = 0;
};

TextPanel& sharedPanel() {
    static TextPanel shared;
    return shared;
}

Ogre::ColourValue colourOf(float r, float g, float b, float a) { return Ogre::ColourValue(r, g, b, a); }

// Writes the four channels to the caller's variables; the three colour getters share it.
void split(const Ogre::ColourValue& colour, float& r, float& g, float& b, float& a) {
    r = colour.r;
    g = colour.g;
    b = colour.b;
    a = colour.a;
}

}  // namespace

moxcText2D::moxcText2D(moxcContext* context) : moxcObject(context) {}

// The viewports forget the object first, even when it never had a text area. If the overlay
// manager is already gone, nothing else is touched. Otherwise the area leaves the panel before it
// is destroyed, so the panel holds no pointer to a dead child. The last text also takes the panel
// out of the overlay before destroying it, for the same reason. The overlay itself stays and is
// found again by the next create().
moxcText2D::~moxcText2D() {
    moxcViewport::removeHiddenEverywhere(this);
    Ogre::OverlayManager* manager = Ogre::OverlayManager::getSingletonPtr();
    if (m_textArea == nullptr || manager == nullptr) return;
    TextPanel& shared = sharedPanel();
    if (shared.panel != nullptr) {
        shared.panel->removeChild(m_textArea->getName());
        if (--shared.count == 0) shared.panel->hide();
    }
    manager->destroyOverlayElement(m_textArea);
    m_textArea = nullptr;
    if (shared.panel != nullptr && shared.count == 0) {
        if (Ogre::Overlay* overlay = manager->getByName(kOverlayName)) overlay->remove2D(shared.panel);
        manager->destroyOverlayElement(shared.panel);
        shared.panel = nullptr;
    }
}

const std::string& moxcText2D::getClassName() const { return KW_TEXT2D; }

int moxcText2D::getClassID() const { return MOX_CLASS_TEXT2D; }

// Only clears the pointer and the count and destroys no Ogre element. The next create() asks for a
// panel of the same fixed name, so the overlay manager must no longer hold the former one by then.
void moxcText2D::resetSharedPanel() { sharedPanel() = TextPanel(); }

// Without an overlay manager the object stays without a text area. The first text builds the
// panel; the overlay is looked up before it is made because it outlives the panel. Each area gets
// a unique name, since Ogre refuses duplicates and the destructor removes the child by that name.
// The viewports are told last, when the area exists.
void moxcText2D::create() {
    Ogre::OverlayManager* manager = Ogre::OverlayManager::getSingletonPtr();
    if (manager == nullptr) return;
    TextPanel& shared = sharedPanel();
    if (shared.panel == nullptr) {
        shared.panel = static_cast<Ogre::OverlayContainer*>(manager->createOverlayElement("Panel", kPanelName));
        Ogre::Overlay* overlay = manager->getByName(kOverlayName);
        if (overlay == nullptr) overlay = manager->create(kOverlayName);
        overlay->add2D(shared.panel);
        overlay->show();
        shared.count = 0;
    }
    if (!shared.panel->isVisible()) shared.panel->show();
    m_textArea = static_cast<Ogre::TextAreaOverlayElement*>(
        manager->createOverlayElement("TextArea", ZE::makeUniqueName("Kelvra/Core/Text2D/", "")));
    shared.panel->addChild(m_textArea);
    ++shared.count;
    moxcViewport::updateHiddenEverywhere(this);
}

void moxcText2D::setText(const std::string& utf8) {
    if (m_textArea == nullptr) return;
    // Ogre throws on a caption that is no UTF-8: its bytes are Latin-1 characters then.
    std::wstring decoded;
    // The decoding serves only as a test; valid text is passed on with its bytes unchanged. A lone
    // byte E9 fails the test, is widened to the Latin-1 character é and reaches Ogre as the two
    // bytes C3 A9.
    if (ZE::decodeUtf8(utf8, decoded))
        m_textArea->setCaption(Ogre::DisplayString(utf8));
    else
        m_textArea->setCaption(Ogre::DisplayString(ZE::wideToUtf8(ZE::latin1ToWide(utf8))));
}

// Answers in UTF-8 whatever setText() was given, so text taken as Latin-1 comes back longer than
// it went in: the byte E9 returns as C3 A9.
std::string moxcText2D::getText() const {
    return m_textArea != nullptr ? m_textArea->getCaption().asUTF8() : std::string();
}

void moxcText2D::setFontName(const std::string& name) {
    if (m_textArea == nullptr) return;
    Ogre::FontPtr font = Ogre::FontManager::getSingleton().getByName(name);
    if (!font) {
        ZE_LOG(ZE::ZE_LOG_ERROR, moxPoolFormat("ERR_TEXT2DUNKNOWNFONT", "%s: unknown font %s"), "setFontName",
               name.c_str());
        return;
    }
    // The glyphs are known only once the font's texture is loaded: a text laid
    // out before that (hidden, or sized, before it first drew) kept empty glyphs.
    font->load();
    if (const Ogre::MaterialPtr& material = font->getMaterial()) material->load();
    // The group of the font just found goes along with the name, so the element looks the font up
    // where it was found.
    m_textArea->setFontName(name, font->getGroup());
}

std::string moxcText2D::getFontName() const {
    if (m_textArea == nullptr || !m_textArea->getFont()) return std::string();
    return m_textArea->getFont()->getName();
}

void moxcText2D::setCharHeight(float height) {
    if (m_textArea != nullptr) m_textArea->setCharHeight(height);
}

float moxcText2D::getCharHeight() const { return m_textArea != nullptr ? m_textArea->getCharHeight() : 0.0f; }

void moxcText2D::setSpaceWidth(float width) {
    if (m_textArea != nullptr) m_textArea->setSpaceWidth(width);
}

float moxcText2D::getSpaceWidth() const { return m_textArea != nullptr ? m_textArea->getSpaceWidth() : 0.0f; }

// Ogre sets the top and the bottom colour together here, so this replaces a gradient made with
// setColourTop() and setColourBottom().
void moxcText2D::setColour(float r, float g, float b, float a) {
    if (m_textArea != nullptr) m_textArea->setColour(colourOf(r, g, b, a));
}

// Without a text area the four outputs keep what the caller had in them, so they need values
// beforehand; the top and bottom getters do the same. Ogre answers with the top colour.
void moxcText2D::getColour(float& r, float& g, float& b, float& a) const {
    if (m_textArea != nullptr) split(m_textArea->getColour(), r, g, b, a);
}

void moxcText2D::setColourTop(float r, float g, float b, float a) {
    if (m_textArea != nullptr) m_textArea->setColourTop(colourOf(r, g, b, a));
}

void moxcText2D::getColourTop(float& r, float& g, float& b, float& a) const {
    if (m_textArea != nullptr) split(m_textArea->getColourTop(), r, g, b, a);
}

void moxcText2D::setColourBottom(float r, float g, float b, float a) {
    if (m_textArea != nullptr) m_textArea->setColourBottom(colourOf(r, g, b, a));
}

void moxcText2D::getColourBottom(float& r, float& g, float& b, float& a) const {
    if (m_textArea != nullptr) split(m_textArea->getColourBottom(), r, g, b, a);
}

void moxcText2D::setAlignment(int alignment) {
    if (m_textArea == nullptr) return;
    switch (alignment) {
        case MOX_TEXT_LEFT: m_textArea->setAlignment(Ogre::TextAreaOverlayElement::Left); break;
        case MOX_TEXT_RIGHT: m_textArea->setAlignment(Ogre::TextAreaOverlayElement::Right); break;
        case MOX_TEXT_CENTER: m_textArea->setAlignment(Ogre::TextAreaOverlayElement::Center); break;
        default: break;
    }
}

int moxcText2D::getAlignment() const {
    if (m_textArea == nullptr) return MOX_TEXT_LEFT;
    switch (m_textArea->getAlignment()) {
        case Ogre::TextAreaOverlayElement::Right: return MOX_TEXT_RIGHT;
        case Ogre::TextAreaOverlayElement::Center: return MOX_TEXT_CENTER;
        default: return MOX_TEXT_LEFT;
    }
}

void moxcText2D::setDimensions(float width, float height) {
    if (m_textArea != nullptr) m_textArea->setDimensions(width, height);
}

void moxcText2D::setWidth(float width) {
    if (m_textArea != nullptr) m_textArea->setWidth(width);
}

float moxcText2D::getWidth() const { return m_textArea != nullptr ? m_textArea->getWidth() : 0.0f; }

void moxcText2D::setHeight(float height) {
    if (m_textArea != nullptr) m_textArea->setHeight(height);
}

float moxcText2D::getHeight() const { return m_textArea != nullptr ? m_textArea->getHeight() : 0.0f; }

void moxcText2D::setLeft(float left) {
    if (m_textArea != nullptr) m_textArea->setLeft(left);
}

float moxcText2D::getLeft() const { return m_textArea != nullptr ? m_textArea->getLeft() : 0.0f; }

void moxcText2D::setTop(float top) {
    if (m_textArea != nullptr) m_textArea->setTop(top);
}

float moxcText2D::getTop() const { return m_textArea != nullptr ? m_textArea->getTop() : 0.0f; }

void moxcText2D::setMetricsMode(int mode) {
    if (m_textArea == nullptr) return;
    Ogre::GuiMetricsMode ogreMode;
    switch (mode) {
        case MOX_METRICS_PIXELS: ogreMode = Ogre::GMM_PIXELS; break;
        case MOX_METRICS_RELATIVE: ogreMode = Ogre::GMM_RELATIVE; break;
        case MOX_METRICS_RELATIVE_ASPECT_ADJUSTED: ogreMode = Ogre::GMM_RELATIVE_ASPECT_ADJUSTED; break;
        default: return;
    }
    // Keeps a repeated switch to pixels from scaling twice: a left of 200 pixels would otherwise
    // be multiplied by the viewport width again.
    if (m_textArea->getMetricsMode() == ogreMode) return;
    if (ogreMode != Ogre::GMM_PIXELS) {
        m_textArea->setMetricsMode(ogreMode);
        return;
    }
    const Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
    const float width = static_cast<float>(manager.getViewportWidth());
    const float height = static_cast<float>(manager.getViewportHeight());
    // Read before the switch, while the getters still answer in relative units. In a viewport of
    // 800 by 600, left 0.25 becomes 200, top 0.5 becomes 300, and a character height of 0.031
    // gives 18.6, rounded to 19 whole pixels.
    const float left = m_textArea->getLeft();
    const float top = m_textArea->getTop();
    const float charHeight = m_textArea->getCharHeight();
    // The mode has to change before the values are written, because the setters take their numbers
    // in the mode in force.
    m_textArea->setMetricsMode(Ogre::GMM_PIXELS);
    m_textArea->setLeft(left * width);
    m_textArea->setTop(top * height);
    m_textArea->setCharHeight(std::floor(charHeight * height + 0.5f));
}

int moxcText2D::getMetricsMode() const {
    if (m_textArea == nullptr) return MOX_METRICS_RELATIVE;
    switch (m_textArea->getMetricsMode()) {
        case Ogre::GMM_PIXELS: return MOX_METRICS_PIXELS;
        case Ogre::GMM_RELATIVE_ASPECT_ADJUSTED: return MOX_METRICS_RELATIVE_ASPECT_ADJUSTED;
        default: return MOX_METRICS_RELATIVE;
    }
}

void moxcText2D::setVisible(bool visible) {
    if (m_textArea == nullptr) return;
    if (visible)
        m_textArea->show();
    else
        m_textArea->hide();
    // Comes after the change, so that the viewports see the new state.
    moxcViewport::updateHiddenEverywhere(this);
}

// The mask is stored even without a text area or a scene. The cast gives null when there is no
// scene or it is of another type, and then no viewport is told.
void moxcText2D::setVisibilityMask(unsigned int mask) {
    m_visibilityMask = mask;
    if (auto* scene = dynamic_cast<moxcScene*>(getScene())) scene->invalidateViewportMasks();
}

// The element's own flag: a hidden panel does not show in it.
bool moxcText2D::isVisible() const { return m_textArea != nullptr && m_textArea->isVisible(); }

}  // namespace MOX
