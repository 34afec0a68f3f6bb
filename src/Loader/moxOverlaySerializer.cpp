/*
 * Translates overlays and 2D texts between XML attributes and live objects. Loading and updating
 * share one reader per kind, and both ways of saving share one writer, so a new attribute belongs
 * in a reader and in its writer. Readers and writers work on the loading context's current object,
 * which has to be of the matching class. An overlay element must name both a file and an overlay
 * before its display attributes are applied, while a text takes whatever attributes are present.
 * Texts are also created here, because they demand a module as parent.
 */
#include "src/Loader/moxOverlaySerializer.h"

#include <tinyxml.h>

#include <algorithm>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxSerializerLookup.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxText2D.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// Indexed by the metrics mode and by the alignment.
const char* const kMetricsKeywords[] = {"pixel", "relative", "relativeaspectadjusted"};
// The position in either table is the value stored in the object, for reading as well as writing:
// "center" is read as 2, and 2 is written as "center". Reordering entries would change the meaning
// of stored values.
const char* const kAlignmentKeywords[] = {"left", "right", "center"};

// keywordIndex's answer for a text that is none of the keywords.
constexpr int kUnknownKeyword = -1;

// The array is taken by reference so that N comes from its type, and a longer table needs no
// change here. The comparison is exact, so "Left" does not match "left".
template <std::size_t N>
int keywordIndex(const std::string& text, const char* const (&keywords)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == keywords[i]) return static_cast<int>(i);
    return kUnknownKeyword;
}

// The reverse of keywordIndex. An index outside the table, negative or too large, falls back to
// the first keyword, so the writer always puts out a text that the reader recognises.
template <std::size_t N>
const char* keywordOf(int index, const char* const (&keywords)[N]) {
    return index >= 0 && index < static_cast<int>(N) ? keywords[index] : keywords[0];
}

// An absent name leaves the object's present name alone. The readers call this first, so that
// later messages about a text print the name from the element.
void readName(const TiXmlElement* element, moxcObject* object) {
    if (const char* name = attributeText(element, "name")) object->setName(name);
}

// ---- overlay ----

int readOverlayAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    auto* overlay = dynamic_cast<moxcOverlay*>(context->getCurrentObject());
    if (overlay == nullptr) return ZE::ZE_FAILED;
    readName(element, overlay);

    // Failures are collected here instead of returning at once, so an element that lacks both
    // "overlayname" and "file" gets both messages in one pass.
    int result = 0;
    std::string overlayName;
    if (!readTextAttribute(element, "overlayname", overlayName)) {
        logLoadingMessage(ZE::ZE_LOG_ERROR, "ERR_LOADOVERLAYNONAME", "The overlay element has no attribute %s",
                          "overlayname");
        result = ZE::ZE_FAILED;
    }
    bool copy = false;
    readBoolAttribute(element, "copy", copy);
    const char* file = attributeText(element, "file");
    if (file == nullptr) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR,
                      moxPoolFormat("ERR_LOADOVERLAYNOFILE", "The overlay %s has no attribute %s"),
                      overlayName.c_str(), "file");
        result = ZE::ZE_FAILED;
    } else if (result == 0) {
        // Reached only with a file and an overlay name at hand. The file attribute is resolved
        // through the context first, so the overlay receives the resolved path and not the text of
        // the element.
        result = overlay->setResource(resolveAttributePath(file, context), overlayName, copy);
    }
    // Without a resource none of the display attributes below are applied. The object's name has
    // already been set by then.
    if (result != 0) return result;

    // Scroll differs from the attributes below: it is set even when both attributes are absent, so
    // an update without them moves the overlay back to 0, 0. Rotation, visibility, mask, scale and
    // Z order keep their present values when absent.
    double x = 0.0, y = 0.0;
    readRealAttribute(element, "scrollx", x);
    readRealAttribute(element, "scrolly", y);
    overlay->setScroll(x, y);
    double rotation = 0.0;
    if (readRealAttribute(element, "rotation", rotation)) overlay->setRotate(rotation);
    bool visible = true;
    if (readBoolAttribute(element, "visible", visible)) overlay->setVisible(visible);
    // The mask passes through a signed int, so -1 stands for a mask with all bits set; the writer
    // makes the same conversion in reverse.
    int mask = 0;
    if (readIntAttribute(element, "visibilitymask", mask)) overlay->setVisibilityMask(static_cast<unsigned int>(mask));
    // One factor is enough to set the scale, and the missing one counts as 1: scalex="2" alone
    // gives 2 by 1, whatever the scale was before. With neither attribute the scale stays.
    double scaleX = 1.0, scaleY = 1.0;
    const bool hasScaleX = readRealAttribute(element, "scalex", scaleX);
    const bool hasScaleY = readRealAttribute(element, "scaley", scaleY);
    if (hasScaleX || hasScaleY)
        overlay->setScale(static_cast<float>(hasScaleX ? scaleX : 1.0), static_cast<float>(hasScaleY ? scaleY : 1.0));
    // Clamped before the narrowing cast, which would otherwise wrap: 70000 becomes 65535 instead
    // of 4464, and -5 becomes 0.
    int zOrder = 0;
    if (readIntAttribute(element, "zorder", zOrder))
        overlay->setZOrder(static_cast<unsigned short>(std::clamp(zOrder, 0, 65535)));
    return 0;
}

void writeOverlayAttributes(TiXmlElement* element, const moxcOverlay* overlay) {
    element->SetAttribute("overlayname", overlay->getOverlayName().c_str());
    writeBoolAttribute(element, "copy", overlay->isCopied());
    double x = 0.0, y = 0.0;
    overlay->getScroll(x, y);
    writeRealAttribute(element, "scrollx", x);
    writeRealAttribute(element, "scrolly", y);
    writeRealAttribute(element, "scalex", overlay->getScaleX());
    writeRealAttribute(element, "scaley", overlay->getScaleY());
    writeRealAttribute(element, "rotation", overlay->getRotate());
    writeIntAttribute(element, "zorder", overlay->getZOrder());
    writeBoolAttribute(element, "visible", overlay->isVisible());
    writeIntAttribute(element, "visibilitymask", static_cast<int>(overlay->getVisibilityMask()));
}

// ---- text2d ----

void readColour(const TiXmlElement* element, const char* name, moxcText2D* text,
                void (moxcText2D::*set)(float, float, float, float)) {
    // The setter runs only when the vector was read, so a failed read keeps the colour the text
    // already has. Passing the setter as a member pointer lets the three colours share this code.
    double colour[4];
    if (!readVector4Attribute(element, name, colour)) return;
    (text->*set)(static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2]),
                 static_cast<float>(colour[3]));
}

// Calls the given setter only if the attribute could be read; otherwise the text keeps its value.
void readReal(const TiXmlElement* element, const char* name, moxcText2D* text, void (moxcText2D::*set)(float)) {
    double value = 0.0;
    if (readRealAttribute(element, name, value)) (text->*set)(static_cast<float>(value));
}

// Serves loading and updating alike. Everything is optional, so the result is a failure only when
// the current object is not a text.
int readTextAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    auto* text = dynamic_cast<moxcText2D*>(context->getCurrentObject());
    if (text == nullptr) return ZE::ZE_FAILED;
    readName(element, text);
    std::string value;
    if (readTextAttribute(element, "value", value)) text->setText(value);
    // An unknown keyword is passed over silently and the mode stays as it was. This must come
    // before the position and size setters, whose numbers are meant in the chosen mode.
    if (readTextAttribute(element, "metricsmode", value)) {
        const int mode = keywordIndex(value, kMetricsKeywords);
        if (mode != kUnknownKeyword) text->setMetricsMode(mode);
    }
    readReal(element, "left", text, &moxcText2D::setLeft);
    readReal(element, "top", text, &moxcText2D::setTop);
    readReal(element, "charheight", text, &moxcText2D::setCharHeight);
    readReal(element, "spacewidth", text, &moxcText2D::setSpaceWidth);
    // A missing font is only a warning: the text keeps the font it has and the remaining
    // attributes are still read.
    if (readTextAttribute(element, "fontname", value))
        text->setFontName(value);
    else
        logLoadingMessage(ZE::ZE_LOG_WARNING, "WARN_LOADTEXTNOFONT", "The text %s names no font",
                          text->getName());
    readColour(element, "colour", text, &moxcText2D::setColour);
    readColour(element, "colourbottom", text, &moxcText2D::setColourBottom);
    readColour(element, "colourtop", text, &moxcText2D::setColourTop);
    readReal(element, "width", text, &moxcText2D::setWidth);
    readReal(element, "height", text, &moxcText2D::setHeight);
    if (readTextAttribute(element, "textalignment", value)) {
        const int alignment = keywordIndex(value, kAlignmentKeywords);
        if (alignment != kUnknownKeyword) text->setAlignment(alignment);
    }
    bool show = true;
    if (readBoolAttribute(element, "show", show)) text->setVisible(show);
    int mask = 0;
    if (readIntAttribute(element, "visibilitymask", mask)) text->setVisibilityMask(static_cast<unsigned int>(mask));
    return 0;
}

void writeColour(TiXmlElement* element, const char* name, const moxcText2D* text,
                 void (moxcText2D::*get)(float&, float&, float&, float&) const) {
    // The getter fills these four through references, the counterpart of the setter pointer in
    // readColour.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    (text->*get)(r, g, b, a);
    element->SetAttribute(name, formatVector4(r, g, b, a).c_str());
}

// Writes the attribute names that readTextAttributes understands, so names and keywords have to be
// changed in both places.
void writeTextAttributes(TiXmlElement* element, const moxcText2D* text) {
    element->SetAttribute("value", text->getText().c_str());
    element->SetAttribute("metricsmode", keywordOf(text->getMetricsMode(), kMetricsKeywords));
    writeRealAttribute(element, "left", text->getLeft());
    writeRealAttribute(element, "top", text->getTop());
    writeRealAttribute(element, "charheight", text->getCharHeight());
    writeRealAttribute(element, "spacewidth", text->getSpaceWidth());
    element->SetAttribute("fontname", text->getFontName().c_str());
    writeColour(element, "colour", text, &moxcText2D::getColour);
    writeColour(element, "colourbottom", text, &moxcText2D::getColourBottom);
    writeColour(element, "colourtop", text, &moxcText2D::getColourTop);
    writeRealAttribute(element, "width", text->getWidth());
    writeRealAttribute(element, "height", text->getHeight());
    element->SetAttribute("textalignment", keywordOf(text->getAlignment(), kAlignmentKeywords));
    writeBoolAttribute(element, "show", text->isVisible());
    writeIntAttribute(element, "visibilitymask", static_cast<int>(text->getVisibilityMask()));
}

}  // namespace

std::string moxcOverlaySerializer::getTypeName() const { return "overlay"; }

int moxcOverlaySerializer::getType() const { return MOX_CLASS_OVERLAY; }

int moxcOverlaySerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    return readOverlayAttributes(element, context);
}

int moxcOverlaySerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    return readOverlayAttributes(element, context);
}

// The base class writes first and its result is returned; the overlay's own attributes are added
// even if the base reported a failure. A current object of another class just adds nothing.
int moxcOverlaySerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    if (auto* overlay = dynamic_cast<moxcOverlay*>(context->getCurrentObject())) writeOverlayAttributes(element, overlay);
    return result;
}

int moxcOverlaySerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    if (auto* overlay = dynamic_cast<moxcOverlay*>(context->getCurrentObject())) writeOverlayAttributes(element, overlay);
    return moxcObjectSerializer::saveRelativeAttributes(element, context);
}

std::string moxcText2DSerializer::getTypeName() const { return "text2d"; }

int moxcText2DSerializer::getType() const { return MOX_CLASS_TEXT2D; }

// Replaces the inherited creation because a text needs a module as its direct parent. The current
// object is that parent here, not the text.
int moxcText2DSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    if (context->getCurrentObject() == nullptr) return ZE::ZE_BAD_INDEX;
    moxcModule* module = currentModule(context);
    if (module == nullptr) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADTEXTINVALIDPARENT"));
        return ZE::ZE_FAILED;
    }
    // The module makes the text, and loadCreatedObject then carries on with the element. Failing
    // to create it is logged against the element.
    moxcObject* text = module->createObject(MOX_CLASS_TEXT2D);
    if (text == nullptr) {
        logObjectLoadFailure(element);
        return ZE::ZE_FAILED;
    }
    return loadCreatedObject(text, module, element, context);
}

int moxcText2DSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    return readTextAttributes(element, context);
}

int moxcText2DSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    return readTextAttributes(element, context);
}

int moxcText2DSerializer::saveAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    const int result = moxcObjectSerializer::saveAttributes(element, context);
    if (auto* text = dynamic_cast<moxcText2D*>(context->getCurrentObject())) writeTextAttributes(element, text);
    return result;
}

// Unlike the overlay's version this does not call the base class, so the name has to be written
// here.
int moxcText2DSerializer::saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    auto* text = dynamic_cast<moxcText2D*>(context->getCurrentObject());
    if (text == nullptr) return ZE::ZE_FAILED;
    element->SetAttribute("name", text->getName().c_str());
    writeTextAttributes(element, text);
    return 0;
}

// The shared panel is reset before the serializer is installed, so no text can be loaded through
// it while the old panel is still remembered.
void registerText2DSerializer(moxcContext* context) {
    moxcText2D::resetSharedPanel();
    installSerializer<moxcText2DSerializer>(context);
}

void releaseText2DSerializer(moxcContext* context) { removeSerializer<moxcText2DSerializer>(context); }

}  // namespace MOX
