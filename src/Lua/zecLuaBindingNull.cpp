#include "src/Lua/zecLuaBindingNull.h"

namespace ZE {

const zecLuaClass zecLuaBindingNull::luaClass = {"NullBind", nullptr};

zecLuaBindingNull::~zecLuaBindingNull() = default;

int zecLuaBindingNull::dumpProperties(std::vector<std::string>& properties) {
    properties.emplace_back("NullBind");
    return 0;
}

}  // namespace ZE
