#pragma once
// The script class "VideoCapture" of a video capture object: opening and
// closing its camera or video file, playback, timing, the sender fed with its
// frames, the recording of its source and the picture of its current frame.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcVideoCapture;

class zecLuaBindingVideoCapture : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingVideoCapture(moxcVideoCapture* capture = nullptr);

    // No argument: a null VideoCapture; one bound object: the same engine
    // object, which must be a video capture (or none).
    static zecLuaBindingVideoCapture* luaConstruct(lua_State* L);

    moxcVideoCapture* capture() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
