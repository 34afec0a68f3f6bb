#pragma once
// The root of every binding class handed to scripts. It holds no data; each
// derived class holds the pointer or value it wraps.

#include <string>
#include <vector>

namespace ZE {

// The identity of a binding class seen by scripts (zecLuaBinder.h).
struct zecLuaClass;

class zecLuaBindingNull {
public:
    static const zecLuaClass luaClass;

    zecLuaBindingNull() = default;
    zecLuaBindingNull(const zecLuaBindingNull&) = delete;
    zecLuaBindingNull& operator=(const zecLuaBindingNull&) = delete;
    // Releases the binding only, never what it wraps.
    virtual ~zecLuaBindingNull();

    // Appends the binding's property listing; the count of pairs written, or
    // -1 (nothing appended) when the binding wraps nothing. The root appends
    // "NullBind" and answers 0.
    virtual int dumpProperties(std::vector<std::string>& properties);

protected:
    // Ends a base class's part of a listing: the caller appended
    // "KELVRA_BEGIN_NODE" and then the base's dump, which answered `base`. A
    // base that appended nothing (-1) takes the marker back, one that counted
    // nothing (0) also its class line; otherwise "KELVRA_END_NODE" closes the
    // part. The pairs the part counts.
    static int closeBaseDump(std::vector<std::string>& properties, int base);
};

}  // namespace ZE
