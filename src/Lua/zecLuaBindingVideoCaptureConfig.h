#pragma once
// The script class "VideoCaptureConfig": read-only access to the capture
// configuration of a video capture object. The binding reads the object's
// configuration at each call (a new open may replace it) and becomes null
// when the object is destroyed; it owns neither.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaSceneWatch.h"

namespace ZE {
class zecVideoCaptureConfig;
}

namespace MOX {

class moxcVideoCapture;

class zecLuaBindingVideoCaptureConfig : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingVideoCaptureConfig(moxcVideoCapture* capture = nullptr);
    ~zecLuaBindingVideoCaptureConfig() override;

    // No argument: a null VideoCaptureConfig; one bound VideoCaptureConfig: the
    // configuration of the same capture.
    static zecLuaBindingVideoCaptureConfig* luaConstruct(lua_State* L);

    // The capture's configuration; null without capture, before its first
    // open and once it is gone.
    ZE::zecVideoCaptureConfig* config() const;
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcVideoCapture* m_capture;
    zecLuaSceneWatch<moxcVideoCapture>* m_watch = nullptr;  // owned by the capture's listener map
};

}  // namespace MOX
