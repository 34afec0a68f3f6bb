#pragma once

// The shape table of an actor configuration read into a shape map, every
// field checked and the defaults filled in (throws ScriptError).

#include <lua.hpp>

#include "src/Physics/moxPhysicsValues.h"

namespace moxcPhysics {

// The table at `index`; not a table: an error when required or when the value
// is neither absent nor nil, else the map stays as it is (kind none).
void readShape(lua_State* L, PropertyMap& shape, int index, bool required);

}  // namespace moxcPhysics
