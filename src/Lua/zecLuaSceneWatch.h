#pragma once
// For bindings of an object or of a part it owns (a scene's event or time
// manager, a capture's configuration): clears the binding's pointer, and the
// binding's hold on the watch, when the object goes.

#include "src/Objects/moxObject.h"

namespace MOX {

template <class T>
class zecLuaSceneWatch : public moxcObject::DependencyListener {
public:
    // Watches the object (none when null); `self` holds the watch until it goes.
    static void start(moxcObject* scene, T** part, zecLuaSceneWatch** self) {
        *self = nullptr;
        if (scene == nullptr) return;
        std::unique_ptr<zecLuaSceneWatch> watch(new zecLuaSceneWatch(scene, part, self));
        *self = watch.get();
        moxcObject::addDependencyListener(scene, std::move(watch));
    }
    // Stops watching (nothing when the object is already gone).
    static void stop(zecLuaSceneWatch* watch) {
        if (watch != nullptr) moxcObject::removeDependencyListener(watch->getTarget(), nullptr, watch);
    }

    void targetDestroyed() override {
        *m_part = nullptr;
        *m_self = nullptr;
    }

private:
    zecLuaSceneWatch(moxcObject* scene, T** part, zecLuaSceneWatch** self)
        : DependencyListener(scene, nullptr), m_part(part), m_self(self) {}

    T** m_part;
    zecLuaSceneWatch** m_self;
};

}  // namespace MOX
