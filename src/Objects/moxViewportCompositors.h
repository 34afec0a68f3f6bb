#pragma once

// The compositor chain of one viewport. Ogre renders a compositor's render
// textures apart from the viewport itself, so each render texture of an active
// compositor gets a listener that runs the viewport's work around its update
// (projection, background, hidden objects, render scripts).

#include <map>
#include <memory>
#include <string>

#include <OgreRenderTargetListener.h>

namespace Ogre {
class CompositorInstance;
class RenderTarget;
}  // namespace Ogre

namespace MOX {

class moxcMaterial;
class moxcViewport;

// Runs the viewport's preUpdate and postUpdate around the update of one
// compositor render texture; a viewport removed from it (Ogre made the texture
// again) asks for the listeners to be installed anew.
class moxcCompositorRenderTargetListener : public Ogre::RenderTargetListener {
public:
    explicit moxcCompositorRenderTargetListener(moxcViewport* viewport) : m_viewport(viewport) {}
    ~moxcCompositorRenderTargetListener() override = default;
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override;
    void preViewportUpdate(const Ogre::RenderTargetViewportEvent&) override {}
    void postViewportUpdate(const Ogre::RenderTargetViewportEvent&) override {}
    void viewportAdded(const Ogre::RenderTargetViewportEvent&) override {}
    void viewportRemoved(const Ogre::RenderTargetViewportEvent&) override;

private:
    moxcViewport* m_viewport;
};

class moxcViewportCompositors {
public:
    explicit moxcViewportCompositors(moxcViewport* viewport) : m_viewport(viewport) {}
    ~moxcViewportCompositors();
    moxcViewportCompositors(const moxcViewportCompositors&) = delete;
    moxcViewportCompositors& operator=(const moxcViewportCompositors&) = delete;

    // All of these do nothing without an Ogre viewport. A new compositor is
    // added disabled at the position in the chain (-1: at the end).
    void add(const std::string& name, int position);
    void activate(const std::string& name);
    void deactivate(const std::string& name);
    void remove(const std::string& name);
    // Removes the whole chain (the viewport clears itself afterwards).
    void removeAll();
    // The Ogre viewport is going, and its chain with it: every listener leaves
    // its render texture and the entries are forgotten.
    void forget();
    // The Ogre viewport went with its render target: the entries are forgotten
    // without touching Ogre.
    void abandon() { m_entries.clear(); }
    // Re-installs the listeners when a render texture was made again.
    void restoreIfDirty();
    void setDirty() { m_dirty = true; }

    // The material of one pass of the first compositor of the chain whose name
    // matches the pattern ('?', '*'); a target pass index equal to the count
    // selects the output pass. Null for an index out of range or a pass without material.
    moxcMaterial* getMaterial(const std::string& pattern, int targetPass, int pass, int technique) const;

private:
    // One texture definition of a compositor instance's technique.
    struct Entry {
        std::string textureName;
        std::unique_ptr<moxcCompositorRenderTargetListener> listener;
    };
    using Entries = std::multimap<Ogre::CompositorInstance*, Entry>;

    // The instance's render target of the entry's texture, or null.
    static Ogre::RenderTarget* renderTargetOf(Ogre::CompositorInstance* instance, const Entry& entry);
    // Takes the entry's listener off the target (when there is one) and deletes it.
    static void dropListener(Ogre::RenderTarget* target, Entry& entry);
    void installListener(Ogre::RenderTarget* target, Entry& entry);

    moxcViewport* m_viewport;
    Entries m_entries;
    bool m_dirty = false;
};

}  // namespace MOX
