#pragma once
// What the loader tests share: scenario files written into a temporary folder
// and loaded through the loader manager with the loading log recorded, the
// fixture of a world with its scenario files, the text of a message, and typed
// lookups of loaded objects.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

// The text a message identifier gives with one argument.
inline std::string messageOf(const char* identifier, const char* builtinFormat, const std::string& argument) {
    char text[512];
    std::snprintf(text, sizeof(text), moxPoolFormat(identifier, builtinFormat), argument.c_str());
    return text;
}

// Scenario files in a temporary folder, loaded through the loader manager, with
// the lines of the loading log recorded.
class ScenarioFiles {
public:
    explicit ScenarioFiles(moxcContext* context) : m_context(context), m_loader(context->getLoaderManager()) {
        ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    }
    ~ScenarioFiles() { ZE::g_logManager->removeListener(&loading); }

    // A scenario of one top-level scene with the body; the scene it made.
    moxcScene* loadScene(const std::string& body) { return loadScenario("<scene>" + body + "</scene>"); }
    moxcScene* loadScenario(const std::string& content) {
        EXPECT_EQ(0, m_loader->loadScenario(write(content), nullptr));
        return m_context->getCurrentScene();
    }
    // The body loaded into an existing scene: the loader's result.
    int loadIntoScene(moxcScene* scene, const std::string& body) {
        return m_loader->loadScenario(write("<scene>" + body + "</scene>"), scene);
    }
    // An image made by ImageMagick ("convert arguments format:file"); its path.
    std::wstring makeImage(const std::string& arguments, const std::string& format, const std::string& name) {
        const ZE::test::CommandResult made = ZE::test::runCommand("convert " + arguments + " " + format +
                                                                  ZE::test::shellQuote(folder.file(name)) + " 2>&1");
        EXPECT_EQ(0, made.exitCode) << made.output;
        return folder.wfile(name);
    }
    std::size_t count(int level, const std::string& text) const { return loading.containing(level, text).size(); }

    moxcLoaderManager* loader() const { return m_loader; }

    ZE::test::ScopedTempDir folder;
    ZE::test::RecordingListener loading;

private:
    // A new scenario file of the content inside the root: its path.
    std::wstring write(const std::string& content) {
        const std::string path = folder.file("scenario" + std::to_string(m_count++) + ".dpd");
        ZE::test::writeWholeFile(path, "<kelvra version=\"1\">" + content + "</kelvra>");
        return ZE::utf8ToWide(path);
    }

    moxcContext* m_context;
    moxcLoaderManager* m_loader;
    int m_count = 0;
};

// A world (a SceneWorld, or a WindowWorld, skipped without a display) with its
// scenario files, the log captured; both go before the log's check.
template <class World>
class ScenarioTest : public ::testing::Test {
protected:
    static constexpr bool kWindow = std::is_same_v<World, WindowWorld>;

    void SetUp() override {
        if constexpr (kWindow) skipWithoutDisplay();
        if (IsSkipped()) return;
        ASSERT_EQ(0, log.result);
        world = std::make_unique<World>();
        if constexpr (kWindow) {
            ASSERT_TRUE(world->ok());
        }
        files = std::make_unique<ScenarioFiles>(world->context());
    }
    void TearDown() override {
        files.reset();
        world.reset();
    }
    static void skipWithoutDisplay() { KELVRA_SKIP_WITHOUT_DISPLAY(); }

    ZE::test::LogCapture log;
    std::unique_ptr<World> world;
    std::unique_ptr<ScenarioFiles> files;
};

template <class T>
T* find(const moxcModule* module, const std::string& name) {
    return module != nullptr ? dynamic_cast<T*>(module->findObject(name)) : nullptr;
}

}  // namespace test
}  // namespace MOX
