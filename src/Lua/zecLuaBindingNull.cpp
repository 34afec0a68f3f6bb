/*
 * Ends the chain of binding classes with a listing of one line and no pairs, and tidies up after a
 * base class's part in derived listings.
 */
#include "src/Lua/zecLuaBindingNull.h"

#include "src/Lua/zecLuaBinder.h"

namespace ZE {

const zecLuaClass zecLuaBindingNull::luaClass = {"NullBind", nullptr};

zecLuaBindingNull::~zecLuaBindingNull() = default;

int zecLuaBindingNull::dumpProperties(std::vector<std::string>& properties) {
    properties.emplace_back("NullBind");
    return 0;
}

int zecLuaBindingNull::closeBaseDump(std::vector<std::string>& properties, int base) {
    if (base < 0) {
        properties.pop_back();
        return 0;
    }
    if (base == 0) {
        // Drops two entries, the begin marker and the class line. A base that answers 0 must
        // therefore have appended exactly one line.
        properties.resize(properties.size() - 2);
        return 0;
    }
    properties.emplace_back("KELVRA_END_NODE");
    return base;
}

}  // namespace ZE
