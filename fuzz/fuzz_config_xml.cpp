// The bytes as the configuration file of the core start-up (root "ZE/KelvraDOZ"),
// loaded into its real sections (PATH, CAMERABASE), a section with one key of
// every kind and a list of such sections; what loads is printed and saved.
#include <string>

#include "Coeur/Config/zeAllKindsSection.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeConfigSection.h"
#include "Coeur/Config/zePathManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "zeFuzzSupport.h"

namespace {

using ZE::test::TestBinder;
using ZE::test::TestSection;

class List : public ZE::zecConfigSection {
public:
    explicit List(TestBinder& binder) : zecConfigSection("LIST", "ITEM"), m_itemBinder(binder) {}
    ZE::zecConfigSection* createChild() override { return new TestSection(m_itemBinder, "ITEM"); }

private:
    TestBinder& m_itemBinder;
};

void ignore(void*, const char*, ...) {}

// The process-wide configuration objects as the core start-up makes them.
struct Configuration {
    Configuration() {
        ZE::fuzz::startCoreConfiguration();
        section = new TestSection(binder, "FUZZSECTION");
        ZE::configManager()->addSection(section);
        section->addAlias("FUZZALIAS");
        ZE::configManager()->addSection(new List(binder));
    }
    TestBinder binder;
    TestSection* section;  // owned by the manager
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
