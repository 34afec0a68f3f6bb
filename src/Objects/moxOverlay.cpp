/*
 * Binds a scenario object to one Ogre overlay, found by name or duplicated under a fresh name, and
 * forwards display calls to it. setResource decides which: a shared overlay still belongs to Ogre
 * and is only hidden when the object goes, while a copy belongs to the object and is destroyed
 * with its elements. m_overlay stays null until a load succeeds, so the forwarding methods test it
 * first and fall back to a neutral value or an error code. Changes of visibility are also reported
 * to the viewports, which keep lists of hidden overlays.
 */
#include "src/Objects/moxOverlay.h"

#include <OgreException.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayContainer.h>
#include <Overlay/OgreOverlayManager.h>

#include <algorithm>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFile.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// Destroys the element and, first, everything it contains.
void destroyElementTree(Ogre::OverlayManager& manager, Ogre::OverlayElement* element) {
    if (element->isContainer()) {
        auto* container = static_cast<Ogre::OverlayContainer*>(element);
        std::vector<Ogre::OverlayElement*> children;
        // The children are gathered first because removeChild changes the map that getChildren()
        // exposes, which would break a loop running over it.
        for (const auto& child : container->getChildren()) children.push_back(child.second);
        for (Ogre::OverlayElement* child : children) {
            // An element leaves its container before it is destroyed, so the container never holds
            // a pointer to a dead child.
            container->removeChild(child->getName());
            destroyElementTree(manager, child);
        }
    }
    manager.destroyOverlayElement(element);
}

// The first name of the template followed by 1, 2, 3 ... that no overlay has.
std::string freeCopyName(Ogre::OverlayManager& manager, const std::string& templateName) {
    for (unsigned int number = 1;; ++number) {
        std::string name = templateName + std::to_string(number);
        if (manager.getByName(name) == nullptr) return name;
    }
}

}  // namespace

moxcOverlay::moxcOverlay(moxcContext* context) : moxcObject(context) {}

moxcOverlay::~moxcOverlay() {
    // Viewports hold this object in their hidden lists, so it must leave them before its memory
    // goes.
    moxcViewport::removeHiddenEverywhere(this);
    if (m_overlay == nullptr) return;
    m_overlay->hide();
    // A shared overlay stays in Ogre, hidden, because other objects may have found the same one by
    // name.
    if (m_copied) destroyCopy();
}

const std::string& moxcOverlay::getClassName() const { return KW_OVERLAY; }

int moxcOverlay::getClassID() const { return MOX_CLASS_OVERLAY; }

void moxcOverlay::create() {
    m_overlay = nullptr;
    m_visibilityMask = 0xFFFFFFFFu;
    m_copied = false;
}

int moxcOverlay::refuse(int result, const std::wstring& path, const std::string& overlayName, const char* reason) {
    // The flag is set before the log level is tested, so a refusal is recorded even when nothing
    // is logged. The result passes through unchanged, which lets setResource flag, log and return
    // in one statement.
    m_flags |= MOX_OBJECT_RESOURCE_REFUSED;
    if (!ZE::isLogEnabled(ZE::ZE_LOG_ERROR)) return result;
    if (reason != nullptr)
        ZE::logRecordWideFormat(ZE::g_logManager, loadingLogModule(), ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                                L"%s [overlay:%s] [file:%ls] (%s)", moxPoolText("ERR_SETRESOURCEFAILED"),
                                overlayName.c_str(), path.c_str(), reason);
    else
        ZE::logRecordWideFormat(ZE::g_logManager, loadingLogModule(), ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                                L"%s [overlay:%s] [file:%ls]", moxPoolText("ERR_SETRESOURCEFAILED"),
                                overlayName.c_str(), path.c_str());
    return result;
}

void moxcOverlay::destroyCopy() {
    Ogre::OverlayManager* manager = Ogre::OverlayManager::getSingletonPtr();
    if (manager != nullptr && m_overlay != nullptr) {
        // A copy of the list, since remove2D below alters the one that the overlay owns.
        const std::vector<Ogre::OverlayContainer*> containers(m_overlay->get2DElements().begin(),
                                                              m_overlay->get2DElements().end());
        for (Ogre::OverlayContainer* container : containers) {
            m_overlay->remove2D(container);
            destroyElementTree(*manager, container);
        }
        // The overlay goes last, once it no longer refers to any of the destroyed containers.
        manager->destroy(m_overlay);
    }
    // The fields are reset even when Ogre's manager is already gone, so a second call finds
    // nothing to destroy.
    m_overlay = nullptr;
    m_copied = false;
}

int moxcOverlay::setResource(const std::wstring& path, const std::string& overlayName, bool copy) {
    // Read before the overlay is replaced, so that a reload keeps the current visibility; a first
    // load has no earlier state and shows the overlay.
    const bool visible = m_overlay == nullptr || m_overlay->isVisible();
    m_resource = path;
    moxcResourceManager::addScenarioLocation(path);
    // A missing file is refused before anything is released, so the overlay loaded earlier stays
    // in use.
    if (!ZE::isFile(path)) return refuse(ZE::ZE_BAD_INDEX, path, overlayName, nullptr);
    if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
        ZE::logRecordWideFormat(ZE::g_logManager, loadingLogModule(), ZE::ZE_LOG_TRACE, __LINE__, __FILE__,
                                L"%s overlay %s %ls", moxPoolText("TRACE_LOADINGOBJECT"), overlayName.c_str(),
                                path.c_str());
    try {
        Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
        // The old copy is destroyed before a new name is sought, which frees its name: reloading a
        // copy of "Hud" that was called "Hud1" can take "Hud1" again instead of moving on to
        // "Hud2".
        if (m_copied) destroyCopy();
        m_overlay = nullptr;
        if (copy) {
            if (Ogre::Overlay* source = manager.getByName(overlayName)) {
                const std::string name = freeCopyName(manager, overlayName);
                m_overlay = manager.create(name);
                // Marked as a copy before its elements are created: if one of them throws, the
                // partly built overlay is still destroyed by the next load or by the destructor.
                m_copied = true;
                m_templateName = overlayName;
                unsigned int number = 1;
                // Only the top-level containers are walked here, because copyFromTemplate also
                // duplicates their children. For a copy named "Hud1" they become
                // "Hud1/Container1", "Hud1/Container2" and so on.
                for (Ogre::OverlayContainer* element : source->get2DElements()) {
                    // Ogre's clone would append the source's name: copy into an element of our name.
                    Ogre::OverlayElement* clone = manager.createOverlayElement(
                        element->getTypeName(), name + "/Container" + std::to_string(number++));
                    clone->copyFromTemplate(element);
                    // The cast holds because the new element was created with the type name of a
                    // container.
                    m_overlay->add2D(static_cast<Ogre::OverlayContainer*>(clone));
                }
            }
        } else {
            m_overlay = manager.getByName(overlayName);
            m_copied = false;
        }
    } catch (const Ogre::Exception& error) {
        return refuse(ZE::ZE_BAD_INDEX, path, overlayName, error.getDescription().c_str());
    }
    if (m_overlay == nullptr) {
        // With no overlay left to hide, the viewports must drop any entry kept from the previous
        // one.
        moxcViewport::removeHiddenEverywhere(this);
        return refuse(ZE::ZE_FAILED, path, overlayName, nullptr);
    }
    // Applies the remembered visibility to the new overlay and makes the viewports update their
    // hidden lists.
    setVisible(visible);
    m_flags &= ~MOX_OBJECT_RESOURCE_REFUSED;
    return 0;
}

void moxcOverlay::setZOrder(unsigned short zOrder) {
    // Ogre ends the process on a z-order above its highest.
    if (m_overlay != nullptr) m_overlay->setZOrder(std::min(zOrder, kHighestZOrder));
}

unsigned short moxcOverlay::getZOrder() const { return m_overlay != nullptr ? m_overlay->getZOrder() : 0; }

// On a shared overlay this shows or hides it for every object bound to the same name. The
// viewports are told after the change, so they see the new state.
void moxcOverlay::setVisible(bool visible) {
    if (m_overlay == nullptr) return;
    if (visible)
        m_overlay->show();
    else
        m_overlay->hide();
    moxcViewport::updateHiddenEverywhere(this);
}

// The mask is kept here and not handed to Ogre. Outside a moxcScene it is only stored.
void moxcOverlay::setVisibilityMask(unsigned int mask) {
    m_visibilityMask = mask;
    if (auto* scene = dynamic_cast<moxcScene*>(getScene())) scene->invalidateViewportMasks();
}

bool moxcOverlay::isVisible() const { return m_overlay != nullptr && m_overlay->isVisible(); }

bool moxcOverlay::isInitialised() const { return m_overlay != nullptr && m_overlay->isInitialised(); }

void moxcOverlay::setScroll(double x, double y) {
    if (m_overlay != nullptr) m_overlay->setScroll(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y));
}

void moxcOverlay::scroll(double x, double y) {
    if (m_overlay != nullptr) m_overlay->scroll(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y));
}

int moxcOverlay::getScroll(double& x, double& y) const {
    if (m_overlay == nullptr) return ZE::ZE_NOT_INITIALIZED;
    x = m_overlay->getScrollX();
    y = m_overlay->getScrollY();
    return 0;
}

const moxcViewport* moxcOverlay::pixelViewport(const moxcViewport* viewport) const {
    if (viewport != nullptr) return viewport;
    moxcRenderWindow* window = m_context->getRenderWindow(0);
    return window != nullptr ? window->getViewport(0) : nullptr;
}

void moxcOverlay::setScrollPixel(double x, double y, const moxcViewport* viewport) {
    const moxcViewport* used = pixelViewport(viewport);
    // A viewport without a size would mean dividing by zero, so the scroll is left as it is.
    if (used == nullptr || used->getActualWidth() <= 0 || used->getActualHeight() <= 0) return;
    // Ogre's scroll spans the viewport in 2 units, from -1 to 1. With a width of 800, 100 pixels
    // give 2 * 100 / 800 = 0.25.
    setScroll(2.0 * x / used->getActualWidth(), 2.0 * y / used->getActualHeight());
}

void moxcOverlay::scrollPixel(double x, double y, const moxcViewport* viewport) {
    const moxcViewport* used = pixelViewport(viewport);
    if (used == nullptr || used->getActualWidth() <= 0 || used->getActualHeight() <= 0) return;
    // The same conversion works for a relative move, since it is a pure scale without an offset.
    scroll(2.0 * x / used->getActualWidth(), 2.0 * y / used->getActualHeight());
}

int moxcOverlay::getScrollPixel(double& x, double& y, const moxcViewport* viewport) const {
    if (m_overlay == nullptr) return ZE::ZE_NOT_INITIALIZED;
    const moxcViewport* used = pixelViewport(viewport);
    if (used == nullptr) return ZE::ZE_FAILED;
    // The inverse of setScrollPixel: 800 * 0.25 * 0.5 gives back 100 pixels. Nothing is divided
    // here, so an empty viewport simply yields 0.
    x = used->getActualWidth() * m_overlay->getScrollX() * 0.5;
    y = used->getActualHeight() * m_overlay->getScrollY() * 0.5;
    return 0;
}

void moxcOverlay::setRotate(double radians) {
    if (m_overlay != nullptr) m_overlay->setRotate(Ogre::Radian(static_cast<Ogre::Real>(radians)));
}

// Adds to the current angle, where setRotate replaces it.
void moxcOverlay::rotate(double radians) {
    if (m_overlay != nullptr) m_overlay->rotate(Ogre::Radian(static_cast<Ogre::Real>(radians)));
}

double moxcOverlay::getRotate() const { return m_overlay != nullptr ? m_overlay->getRotate().valueRadians() : 0.0; }

void moxcOverlay::setScale(float x, float y) {
    if (m_overlay != nullptr) m_overlay->setScale(x, y);
}

float moxcOverlay::getScaleX() const { return m_overlay != nullptr ? m_overlay->getScaleX() : 0.0f; }

float moxcOverlay::getScaleY() const { return m_overlay != nullptr ? m_overlay->getScaleY() : 0.0f; }

std::string moxcOverlay::getOverlayName() const {
    if (m_overlay == nullptr) return std::string();
    // A copy called "Hud1" answers "Hud", so the result can be passed to setResource again and
    // finds the template.
    return m_copied ? m_templateName : m_overlay->getName();
}

}  // namespace MOX
