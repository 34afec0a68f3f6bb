// The bytes as the configuration file of the core start-up (root "ZE/KelvraDOZ"),
// loaded into its real sections (PATH, CAMERABASE), a section with one key of
// every kind and a list of such sections; what loads is printed and saved.
#include <string>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "zeFuzzSupport.h"

namespace {

struct Values {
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

class Section;

class Binder : public ZE::zecConfigBinder {
public:
    Binder() {
        for (const char* name : {"RED", "GREEN", "BLUE"}) m_colours.addValue(name);
        declareDefaults();
    }
    bool declareDefaults() override {
        zecConfigBinder::declareDefaults();
        Values defaults;
        declare(defaults);
        return true;
    }
    bool bind(ZE::zecConfigSection& section) override;

private:
    void declare(Values& v) {
        using namespace ZE;
        addEntry("NUMBER", ZE_CFG_INT, &v.number, 1, 0);
        addEntry("REAL", ZE_CFG_FLOAT, &v.real, 1, 0);
        addEntry("PRECISE", ZE_CFG_DOUBLE, &v.precise, 1, 0);
        addEntry("TEXT", ZE_CFG_STRING, &v.text, 1, 0);
        addEntry("WIDE", ZE_CFG_WSTRING, &v.wide, 1, 0);
        addEntry("FLAG", ZE_CFG_BOOL, &v.flag, 1, 0);
        addEntry("ULONG", ZE_CFG_ULONG, &v.ulong, 1, 0);
        addEntry("UINT", ZE_CFG_UINT, &v.uint, 1, 0);
        addEnumEntry("CHOICE", &v.choice, &m_colours);
        addEntry("FVEC", ZE_CFG_FLOAT_VEC, v.fvec, 1, 0);
        addEntry("DVEC", ZE_CFG_DOUBLE_VEC, v.dvec, 1, 0);
        addEntry("ARRAY", ZE_CFG_INT, v.array, 3, 0);
        addRangedEntry("RANGED", ZE_CFG_INT, &v.ranged, 1, 1, 300)->addAlias("FOVVIDEO");
        addRangedRealEntry("RANGEDREAL", ZE_CFG_DOUBLE, &v.rangedReal, 1, -1.0, 1.0);
    }
    ZE::zecConfigEnumeration m_colours;
};

class Section : public ZE::zecConfigSection {
public:
    Section(Binder& binder, const char* name) : zecConfigSection(name, nullptr) {
        m_binder = &binder;
        applyDefaults();
    }
    Values values;
};

bool Binder::bind(ZE::zecConfigSection& section) {
    zecConfigBinder::bind(section);
    declare(static_cast<Section&>(section).values);
    return true;
}

class List : public ZE::zecConfigSection {
public:
    explicit List(Binder& binder) : zecConfigSection("LIST", "ITEM"), m_itemBinder(binder) {}
    ZE::zecConfigSection* createChild() override { return new Section(m_itemBinder, "ITEM"); }

private:
    Binder& m_itemBinder;
};

void ignore(void*, const char*, ...) {}

// The process-wide configuration objects as the core start-up makes them.
struct Configuration {
    Configuration() {
        ZE::startCameraBaseBinder();
        ZE::createConfigManager();
        ZE::createPathManager();
        ZE::createCameraBaseConfig();
        ZE::createXMLParser();
        section = new Section(binder, "FUZZSECTION");
        ZE::configManager()->addSection(section);
        section->addAlias("FUZZALIAS");
        ZE::configManager()->addSection(new List(binder));
    }
    Binder binder;
    Section* section;  // owned by the manager
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Configuration configuration;
    const std::wstring path = ZE::fuzz::writeInput("conf.xml", data, size);
    if (!ZE::configManager()->loadFile(path, "ZE/KelvraDOZ")) return 0;
    configuration.section->print(ignore, nullptr);
    ZE::configManager()->saveFile(ZE::fuzz::tempPath("saved.xml"), "ZE/KelvraDOZ");
    return 0;
}
