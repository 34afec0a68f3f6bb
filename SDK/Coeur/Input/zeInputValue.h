#pragma once
// The typed value of an input control or event: a kind and 8 bytes read by it.

#include <cstdint>
#include <cstring>

namespace ZE {

enum zeeInputValueKind : std::uint16_t {
    ZE_INPUT_BOOL = 0,
    ZE_INPUT_CHAR = 1,
    ZE_INPUT_INT = 2,
    ZE_INPUT_UINT = 3,
    ZE_INPUT_FLOAT = 4,
    ZE_INPUT_DOUBLE = 5,
};

struct zesInputValue {
    std::uint16_t kind = ZE_INPUT_BOOL;
    unsigned char payload[8] = {};

    static zesInputValue ofBool(bool value) {
        zesInputValue result;
        result.payload[0] = value ? 1 : 0;
        return result;
    }
    static zesInputValue ofInt(std::int32_t value) {
        zesInputValue result;
        result.kind = ZE_INPUT_INT;
        std::memcpy(result.payload, &value, sizeof value);
        return result;
    }
    bool asBool() const { return payload[0] != 0; }
    char asChar() const { return static_cast<char>(payload[0]); }
    std::int32_t asInt() const { return read<std::int32_t>(); }
    float asFloat() const { return read<float>(); }
    double asDouble() const { return read<double>(); }

private:
    template <class T>
    T read() const {
        T value;
        std::memcpy(&value, payload, sizeof value);
        return value;
    }
};

// The kind's name in property listings ("bool" ... "double"), null for an unknown kind.
inline const char* inputValueKindName(std::uint16_t kind) {
    static const char* const kNames[] = {"bool", "char", "int", "uint", "float", "double"};
    return kind <= ZE_INPUT_DOUBLE ? kNames[kind] : nullptr;
}

}  // namespace ZE
