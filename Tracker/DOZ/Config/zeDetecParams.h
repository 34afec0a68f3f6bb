#pragma once
// The base of the parameter records that configure the detectors of automatic
// initialisation, and the named values a detection manager registers per object
// kind to set fields of such records.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ZE {

struct zecDetecParams {
    virtual ~zecDetecParams() = default;

    // Written by the detection manager when it keeps the record.
    int32_t kindIndex = -1;
};

// Eight bytes holding a bool or an int in their first bytes, a float, or a double.
class zecDetecParamValue {
public:
    zecDetecParamValue() = default;
    explicit zecDetecParamValue(bool value) { store(value); }
    explicit zecDetecParamValue(int32_t value) { store(value); }
    explicit zecDetecParamValue(float value) { store(value); }
    explicit zecDetecParamValue(double value) { store(value); }

    // The first sizeof(T) bytes as they are.
    template <typename T>
    T as() const {
        static_assert(sizeof(T) <= sizeof(m_bytes), "a value holds eight bytes");
        T value;
        std::memcpy(&value, m_bytes, sizeof(T));
        return value;
    }

private:
    template <typename T>
    void store(T value) {
        std::memcpy(m_bytes, &value, sizeof(T));
    }

    unsigned char m_bytes[8] = {};
};

struct zesNamedDetecParam {
    std::string name;
    zecDetecParamValue value;
};

using zeNamedDetecParams = std::vector<zesNamedDetecParam>;

}  // namespace ZE
