/*
 * Ties a plain struct of values to named configuration keys through a binder, so that tests can
 * load, save and compare each kind of value. The binder first declares its keys with defaults and
 * no storage; binding a section later declares the same keys again, this time with the addresses
 * of that section's fields. The section takes a binder from outside and applies the defaults on
 * construction. The two declarations have to agree in name, kind, count and range.
 */
#pragma once
// A configuration section with one key of every kind, an array, an alias, a
// range, a real range and an enumeration: shared by the configuration tests and
// the configuration fuzz harness.

#include <cstdint>
#include <string>

#include "Coeur/Config/zeConfigBinder.h"
#include "Coeur/Config/zeConfigSection.h"

namespace ZE {
namespace test {

// A section with one key of every kind, an array, an alias, a range and an
// enumeration.
struct TestValues {
    // The fields start at zero while the declared defaults differ from zero, except for
    // rangedReal, so a test can tell whether the defaults were applied.
    int32_t number = 0;
    float real = 0;
    double precise = 0;
    std::string text;
    std::wstring wide;
    bool flag = false;
    uint32_t ulong = 0;
    uint32_t uint = 0;
    int32_t choice = 0;
    float fvec[3] = {0, 0, 0};
    double dvec[3] = {0, 0, 0};
    int32_t array[3] = {0, 0, 0};
    int32_t ranged = 0;
    double rangedReal = 0;
};

class TestBinder : public zecConfigBinder {
public:
    // The names go into colours before declareDefaults hands its address to the CHOICE key. The
    // virtual call runs this class's own version, as the object is still under construction.
    TestBinder() {
        for (const char* name : {"RED", "GREEN", "BLUE"}) colours.addValue(name);
        declareDefaults();
    }
    bool declareDefaults() override {
        zecConfigBinder::declareDefaults();
        // The type of the argument matters here: int32_t{7}, 1.5f and 0.25 each match the kind of
        // their key.
        addEntry("NUMBER", ZE_CFG_INT, nullptr, 1, 0)->setDefault(int32_t{7});
        addEntry("REAL", ZE_CFG_FLOAT, nullptr, 1, 0)->setDefault(1.5f);
        addEntry("PRECISE", ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(0.25);
        addEntry("TEXT", ZE_CFG_STRING, nullptr, 1, 0)->setDefault("hello world");
        addEntry("WIDE", ZE_CFG_WSTRING, nullptr, 1, 0)->setDefault(L"wide");
        addEntry("FLAG", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(true);
        addEntry("ULONG", ZE_CFG_ULONG, nullptr, 1, 0)->setDefault(uint32_t{10});
        addEntry("UINT", ZE_CFG_UINT, nullptr, 1, 0)->setDefault(uint32_t{20});
        addEnumEntry("CHOICE", nullptr, &colours)->setDefault(int32_t{1});
        const float fvec[3] = {1, 2, 3};
        // A vector is one entry of a vector kind with count 1, unlike ARRAY below, which is a
        // plain integer entry with count 3.
        addEntry("FVEC", ZE_CFG_FLOAT_VEC, nullptr, 1, 0)->setDefaultVector(fvec);
        const double dvec[3] = {4, 5, 6};
        addEntry("DVEC", ZE_CFG_DOUBLE_VEC, nullptr, 1, 0)->setDefaultVector(dvec);
        addEntry("ARRAY", ZE_CFG_INT, nullptr, 3, 0)->setDefault(int32_t{-1});
        // The last two numbers are the bounds, 1 to 300, and the default 50 lies between them. The
        // pointer is kept because the entry also gets a second name.
        zecConfigData* ranged = addRangedEntry("RANGED", ZE_CFG_INT, nullptr, 1, 1, 300);
        ranged->setDefault(int32_t{50});
        ranged->addAlias("FOVVIDEO");
        addRangedRealEntry("RANGEDREAL", ZE_CFG_DOUBLE, nullptr, 1, -1.0, 1.0)->setDefault(0.0);
        return true;
    }
    // Defined below TestSection, because the body needs that class to be complete.
    bool bind(zecConfigSection& section) override;

    zecConfigEnumeration colours;
};

class TestSection : public zecConfigSection {
public:
    // The binder is kept by address and must stay alive while the section uses it. The base
    // constructor gets no binder; m_binder is set in the body, before applyDefaults and after the
    // fields of values have been zeroed, so the zeros can't overwrite the defaults.
    explicit TestSection(TestBinder& binder, const char* name = "TESTSECTION") : zecConfigSection(name, nullptr) {
        m_binder = &binder;
        applyDefaults();
    }
    TestValues values;
};

// The cast is unchecked, so this binder may be given TestSection objects and nothing else.
// Defaults, the alias and the colour names are not repeated, as they were set when the binder was
// made.
inline bool TestBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    TestValues& v = static_cast<TestSection&>(section).values;
    addEntry("NUMBER", ZE_CFG_INT, &v.number, 1, 0);
    addEntry("REAL", ZE_CFG_FLOAT, &v.real, 1, 0);
    addEntry("PRECISE", ZE_CFG_DOUBLE, &v.precise, 1, 0);
    addEntry("TEXT", ZE_CFG_STRING, &v.text, 1, 0);
    addEntry("WIDE", ZE_CFG_WSTRING, &v.wide, 1, 0);
    addEntry("FLAG", ZE_CFG_BOOL, &v.flag, 1, 0);
    addEntry("ULONG", ZE_CFG_ULONG, &v.ulong, 1, 0);
    addEntry("UINT", ZE_CFG_UINT, &v.uint, 1, 0);
    addEnumEntry("CHOICE", &v.choice, &colours);
    addEntry("FVEC", ZE_CFG_FLOAT_VEC, v.fvec, 1, 0);
    addEntry("DVEC", ZE_CFG_DOUBLE_VEC, v.dvec, 1, 0);
    // The count must equal the length of the array field, since just its address is passed.
    addEntry("ARRAY", ZE_CFG_INT, v.array, 3, 0);
    addRangedEntry("RANGED", ZE_CFG_INT, &v.ranged, 1, 1, 300);
    addRangedRealEntry("RANGEDREAL", ZE_CFG_DOUBLE, &v.rangedReal, 1, -1.0, 1.0);
    return true;
}

}  // namespace test
}  // namespace ZE
