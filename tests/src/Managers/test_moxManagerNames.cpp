// Every manager answers its own name and class id 0.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/Managers/moxBaseManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxStateManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Plugins/moxPluginManager.h"

namespace {

// Builds managers with null arguments and asks each through a base-class pointer, so the answers
// must come from virtual overrides; the sequenceur is asked directly.
TEST(ManagerNames, EachManagerAnswersItsNameAndClassIdZero) {
    struct Case {
        // Owning the manager by unique_ptr keeps its real type behind the base pointer, but makes
        // a Case impossible to copy.
        std::unique_ptr<MOX::moxcBaseManager> manager;
        const char* name;
    };
    Case cases[] = {
        {std::make_unique<MOX::moxcBaseManager>(nullptr), "BASE MANAGER"},
        {std::make_unique<MOX::moxcEventManager>(nullptr, nullptr), "EVENT MANAGER"},
        {std::make_unique<MOX::moxcStateManager>(nullptr), "STATE MANAGER"},
        {std::make_unique<MOX::moxcPluginManager>(nullptr), "PLUGIN_MANAGER"},
        {std::make_unique<MOX::moxcTimeManager>(nullptr, nullptr), "TIME MANAGER"},
    };
    // Bound by reference because copying a Case would not compile.
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, c.manager->getClassName());
        EXPECT_EQ(0, c.manager->getClassID());
    }
    MOX::moxcSequenceur sequenceur;
    EXPECT_EQ("SEQUENCEUR", sequenceur.getClassName());
    EXPECT_EQ(0, sequenceur.getClassID());
}

}  // namespace
