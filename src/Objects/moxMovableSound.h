#pragma once

// The sound source of a scenario sound object: an OpenAL sound that is also an
// Ogre movable object, so that it rides on the sound object's scene node. It
// draws nothing and takes no part in culling.

#include <OgreMovableObject.h>

#include "Coeur/Sound/zeALSound.h"

namespace MOX {

class moxcMovableSound : public ZE::zecALSound, public Ogre::MovableObject {
public:
    explicit moxcMovableSound(const std::wstring& path);
    ~moxcMovableSound() override = default;

    const Ogre::String& getMovableType() const override;  // "ZE_SOUND"
    const Ogre::AxisAlignedBox& getBoundingBox() const override { return m_box; }
    Ogre::Real getBoundingRadius() const override { return 0; }
    void _updateRenderQueue(Ogre::RenderQueue*) override {}
    void visitRenderables(Ogre::Renderable::Visitor*, bool) override {}

private:
    Ogre::AxisAlignedBox m_box;  // null
};

}  // namespace MOX
