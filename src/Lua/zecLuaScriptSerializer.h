#pragma once
// The "luascript" element: a Lua script attached to the object the element
// lies in, read and written exactly as a "script" element (attributes and
// parameter children); its "file" is the Lua source. A file that cannot be
// loaded leaves the script attached, flagged and disabled.

#include <string>

#include "src/Loader/moxScriptSerializer.h"

namespace MOX {

class zecLuaScriptSerializer : public moxcScriptSerializer {
public:
    ~zecLuaScriptSerializer() override;
    std::string getTypeName() const override;  // "luascript"
    int getType() const override;              // the Lua script class id
};

// Class registry hooks of "luascript": the serializer and the "lua" file loader.
void registerLuaScriptSerializer(moxcContext* context);
void releaseLuaScriptSerializer(moxcContext* context);

}  // namespace MOX
