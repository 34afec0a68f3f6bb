/*
 * Keeps one entry per texture definition of each compositor added to the viewport's Ogre chain,
 * keyed by the compositor instance, and hangs a listener on the render target behind that texture
 * while the compositor is active. The listener passes updates of that target on to the viewport,
 * so they go through the same pre- and post-update steps as the viewport's own. Adding creates
 * entries without listeners, activating installs them, and deactivating or removing takes them off
 * before Ogre is told. When a target loses a viewport the listener only sets a dirty flag, and the
 * next restore puts fresh listeners on the current targets.
 */
#include "src/Objects/moxViewportCompositors.h"

#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>
#include <OgreCompositorManager.h>
#include <OgreException.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"

namespace MOX {

void moxcCompositorRenderTargetListener::preRenderTargetUpdate(const Ogre::RenderTargetEvent&) {
    m_viewport->preUpdate();
}

void moxcCompositorRenderTargetListener::postRenderTargetUpdate(const Ogre::RenderTargetEvent&) {
    m_viewport->postUpdate();
}

// Only marks the chain dirty: reinstalling here would destroy this very listener while its
// callback is still running.
void moxcCompositorRenderTargetListener::viewportRemoved(const Ogre::RenderTargetViewportEvent&) {
    m_viewport->invalidateCompositors();
}

moxcViewportCompositors::~moxcViewportCompositors() { forget(); }

// Turns both a missing instance and an Ogre exception into null, so callers have a single "no
// target" case to handle.
Ogre::RenderTarget* moxcViewportCompositors::renderTargetOf(Ogre::CompositorInstance* instance, const Entry& entry) {
    if (instance == nullptr) return nullptr;
    try {
        return instance->getRenderTarget(entry.textureName);
    } catch (const Ogre::Exception&) {
        return nullptr;
    }
}

// Unregisters before freeing, because the target keeps a raw pointer to the listener. With a null
// target the listener is just freed.
void moxcViewportCompositors::dropListener(Ogre::RenderTarget* target, Entry& entry) {
    if (!entry.listener) return;
    if (target != nullptr) target->removeListener(entry.listener.get());
    entry.listener.reset();
}

void moxcViewportCompositors::installListener(Ogre::RenderTarget* target, Entry& entry) {
    // Replaces an earlier listener instead of adding a second one, so activating twice doesn't run
    // the viewport's update hooks twice per texture update.
    dropListener(target, entry);
    entry.listener = std::make_unique<moxcCompositorRenderTargetListener>(m_viewport);
    target->addListener(entry.listener.get());
}

void moxcViewportCompositors::add(const std::string& name, int position) {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    if (viewport == nullptr) return;
    Ogre::CompositorInstance* instance = nullptr;
    try {
        instance = Ogre::CompositorManager::getSingleton().addCompositor(viewport, name, position);
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
    }
    // Also covers the exception path above, which leaves the instance null.
    if (instance == nullptr || instance->getTechnique() == nullptr) return;
    // A compositor with two texture definitions gets two entries under the same instance key; one
    // without any gets none.
    for (const Ogre::CompositionTechnique::TextureDefinition* texture :
         instance->getTechnique()->getTextureDefinitions())
        m_entries.emplace(instance, Entry{texture->name, nullptr});
}

void moxcViewportCompositors::activate(const std::string& name) {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    if (viewport == nullptr) return;
    try {
        // Enabling comes first, since Ogre makes the instance's render textures then and the
        // lookup below needs them.
        Ogre::CompositorManager::getSingleton().setCompositorEnabled(viewport, name, true);
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
        return;
    }
    for (auto& [instance, entry] : m_entries) {
        if (instance->getCompositor()->getName() != name) continue;
        if (Ogre::RenderTarget* target = renderTargetOf(instance, entry)) installListener(target, entry);
    }
}

void moxcViewportCompositors::deactivate(const std::string& name) {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    if (viewport == nullptr) return;
    for (auto& [instance, entry] : m_entries) {
        if (instance->getCompositor()->getName() != name) continue;
        Ogre::RenderTarget* target = renderTargetOf(instance, entry);
        if (target == nullptr) {
            ZE_LOG_ERROR(moxPoolFormat("ERR_VIEWPORTCOMPOSITORNORT",
                                       "The compositor has no render target for the texture %s"),
                         entry.textureName.c_str());
            continue;
        }
        // Done before the compositor is disabled, while its render target can still be looked up.
        dropListener(target, entry);
    }
    try {
        Ogre::CompositorManager::getSingleton().setCompositorEnabled(viewport, name, false);
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
    }
}

void moxcViewportCompositors::remove(const std::string& name) {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    if (viewport == nullptr) return;
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    if (manager.hasCompositorChain(viewport)) {
        for (Ogre::CompositorInstance* instance : manager.getCompositorChain(viewport)->getCompositorInstances()) {
            // Instances without entries are passed over, as they have no listener to take off.
            if (instance->getCompositor()->getName() != name || m_entries.count(instance) == 0) continue;
            auto range = m_entries.equal_range(instance);
            for (auto it = range.first; it != range.second; ++it) dropListener(renderTargetOf(instance, it->second), it->second);
            // The entries must go before the manager removes the compositor, or their keys would
            // point to a destroyed instance.
            m_entries.erase(range.first, range.second);
            break;
        }
    }
    manager.removeCompositor(viewport, name);
}

void moxcViewportCompositors::removeAll() {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    if (viewport == nullptr) return;
    // Must precede the removal of the chain, because forgetting calls into the instances that the
    // chain owns.
    forget();
    Ogre::CompositorManager::getSingleton().removeCompositorChain(viewport);
}

// Looks up each target through its instance, so the instances must still be alive whenever entries
// remain, also when the destructor calls this.
void moxcViewportCompositors::forget() {
    for (auto& [instance, entry] : m_entries) dropListener(renderTargetOf(instance, entry), entry);
    m_entries.clear();
    m_dirty = false;
}

void moxcViewportCompositors::restoreIfDirty() {
    if (!m_dirty) return;
    for (auto& [instance, entry] : m_entries) {
        // No listener means the compositor isn't active for this texture, so there is nothing to
        // restore.
        if (!entry.listener) continue;
        if (Ogre::RenderTarget* target = renderTargetOf(instance, entry)) {
            installListener(target, entry);
            ZE_LOG_TRACE("compositor restored");
        } else {
            ZE_LOG_TRACE("trying to restore, but no RT ?");
        }
    }
    m_dirty = false;
}

// Reads the first matching compositor's own definition at the given technique index, not the
// technique its instance is using. An index out of range, or a pass without material, gives null.
moxcMaterial* moxcViewportCompositors::getMaterial(const std::string& pattern, int targetPass, int pass,
                                                    int technique) const {
    Ogre::Viewport* viewport = m_viewport->getOgreViewport();
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    if (viewport == nullptr || !manager.hasCompositorChain(viewport)) return nullptr;
    Ogre::Compositor* compositor = nullptr;
    for (Ogre::CompositorInstance* instance : manager.getCompositorChain(viewport)->getCompositorInstances()) {
        if (ZE::matchWildcard(instance->getCompositor()->getName(), pattern)) {
            compositor = instance->getCompositor();
            break;
        }
    }
    if (compositor == nullptr || technique < 0 || static_cast<size_t>(technique) >= compositor->getNumTechniques())
        return nullptr;
    Ogre::CompositionTechnique* chosen = compositor->getTechnique(static_cast<size_t>(technique));
    const Ogre::CompositionTechnique::TargetPasses& targetPasses = chosen->getTargetPasses();
    // An index equal to the number of target passes is let through and selects the output pass:
    // with two target passes, 0 and 1 are those, 2 is the output and 3 returns null.
    if (targetPass < 0 || static_cast<size_t>(targetPass) > targetPasses.size()) return nullptr;
    const Ogre::CompositionTargetPass* target = static_cast<size_t>(targetPass) == targetPasses.size()
                                                    ? chosen->getOutputTargetPass()
                                                    : targetPasses[static_cast<size_t>(targetPass)];
    if (pass < 0 || static_cast<size_t>(pass) >= target->getPasses().size()) return nullptr;
    const Ogre::MaterialPtr& material = target->getPasses()[static_cast<size_t>(pass)]->getMaterial();
    if (!material) return nullptr;
    moxcContext* context = m_viewport->getContext();
    // The material object is requested for the context's current scene, or with a null scene when
    // there is no context.
    return moxcMaterial::fromOgreMaterial(context ? context->getCurrentScene() : nullptr, material);
}

}  // namespace MOX
