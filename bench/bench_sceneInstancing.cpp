// Scene files on Ogre: instancing a file of 1,000 nodes (each with an entity,
// in groups of a node and nine children) beside building the same nodes and
// entities with direct Ogre calls, and clearing it beside Ogre's own removal of
// them; then the key search of a binding at 10, 1,000 and 100,000 keys. The
// tests' scene world gives the Ogre scene (no render system, no display).

#include <benchmark/benchmark.h>

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Scenette/Ogre/zeOgreScenette.h"
#include "Scenette/Ogre/zeScenetteKeys.h"
#include "Scenette/zeScenetteFile.h"
#include "Scenette/zeScenettePath.h"
#include "benchMedianReporter.h"
#include "src/Objects/moxScene.h"
#include "support/moxTestWorld.h"

namespace {

using namespace ZE;

constexpr int kNodes = 1000;
const Ogre::Vector3 kScale(1, 2, 1);
const Ogre::Quaternion kTurn(0.707107f, 0, 0, 0.707107f);

struct World {
    MOX::test::SceneWorld scene;
    Ogre::SceneManager* manager = scene.scene()->getSceneManager();
    std::wstring file;

    World() {
        Ogre::MeshManager::getSingleton().createPlane("bench.mesh", Ogre::RGN_DEFAULT,
                                                      Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 1, 1);
        std::string text = "<scene version=\"0.2\"><nodes>\n";
        for (int i = 0; i < kNodes; ++i) {
            const std::string n = std::to_string(i);
            text += "<node name=\"n" + n + "\" position=\"" + n + " 1.5 -2\" scale=\"1 2 1\" orientation=\"0 0 0.707107 0.707107\">";
            text += "<entity name=\"e" + n + "\" mesh=\"bench.mesh\"/>";
            if (i % 10 == 0) continue;  // the parent of the next nine
            text += "</node>\n";
            if (i % 10 == 9) text += "</node>\n";
        }
        text += "</nodes></scene>\n";
        const std::string path = (std::filesystem::temp_directory_path() / "bench_sceneInstancing.xml").string();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        file = utf8ToWide(path);
    }
    ~World() { std::filesystem::remove(wideToUtf8(file)); }
};

World& world() {
    static World shared;
    return shared;
}

// The same tree made by hand: a node per description node, posed, with its
// entity, under the instance's names and with the state the instance gives them.
std::vector<Ogre::SceneNode*> buildDirectly(Ogre::SceneManager* manager) {
    std::vector<Ogre::SceneNode*> nodes;
    nodes.reserve(kNodes + 1);
    Ogre::SceneNode* top = manager->createSceneNode(makeSceneUniqueName("ZE/Scenette/Node/", std::string()));
    nodes.push_back(top);
    Ogre::SceneNode* group = top;
    for (int i = 0; i < kNodes; ++i) {
        Ogre::SceneNode* node = manager->createSceneNode(makeSceneUniqueName("ZE/Scenette/Node/", std::string()));
        node->showBoundingBox(false);
        node->setPosition(Ogre::Vector3(static_cast<float>(i), 1.5f, -2.0f));
        node->setScale(kScale);
        node->setOrientation(kTurn);
        node->setInitialState();
        Ogre::Entity* entity = manager->createEntity(makeSceneUniqueName("ZE/Scenette/Entity/", std::string()), "bench.mesh");
        entity->setCastShadows(false);
        entity->setVisible(true);
        entity->setVisibilityFlags(~0u);
        entity->setRenderQueueGroup(zecOgreScenette::kRenderQueueBase);
        node->attachObject(entity);
        (i % 10 == 0 ? top : group)->addChild(node);
        if (i % 10 == 0) group = node;
        nodes.push_back(node);
    }
    return nodes;
}

void removeDirectly(Ogre::SceneManager* manager, const std::vector<Ogre::SceneNode*>& nodes) {
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        while ((*node)->numAttachedObjects() > 0) manager->destroyEntity(static_cast<Ogre::Entity*>((*node)->detachObject(static_cast<unsigned short>(0))));
        manager->destroySceneNode(*node);
    }
}

void InstanceFile(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        zecOgreScenette instance;
        instance.load(w.file, w.manager, nullptr, ~0u, 0, nullptr);
        state.PauseTiming();
        instance.clear();
        state.ResumeTiming();
    }
}

// The Ogre side alone: the description, read once, instanced.
void InstanceDescription(benchmark::State& state) {
    World& w = world();
    zecScenette scene;
    readScene(w.file, scene, true, std::string(), zecScenette::Pose());
    scene.resolveImports();
    for (auto _ : state) {
        zecOgreScenette instance;
        instance.instance(scene, w.manager, nullptr, ~0u, 0, nullptr);
        state.PauseTiming();
        instance.clear();
        state.ResumeTiming();
    }
}

// The file read into a description alone: the part of the instancing that is not Ogre's.
void ReadFile(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        zecScenette scene;
        readScene(w.file, scene, true, std::string(), zecScenette::Pose());
        benchmark::DoNotOptimize(scene.root.children().size());
    }
}

void DirectOgreBuild(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const std::vector<Ogre::SceneNode*> nodes = buildDirectly(w.manager);
        state.PauseTiming();
        removeDirectly(w.manager, nodes);
        state.ResumeTiming();
    }
}

// Set up as the direct removal is: by the Ogre build alone, the file read once before.
void ClearInstance(benchmark::State& state) {
    World& w = world();
    zecScenette scene;
    readScene(w.file, scene, true, std::string(), zecScenette::Pose());
    scene.resolveImports();
    zecOgreScenette instance;
    for (auto _ : state) {
        state.PauseTiming();
        instance.instance(scene, w.manager, nullptr, ~0u, 0, nullptr);
        state.ResumeTiming();
        instance.clear();
    }
}

void DirectOgreRemoval(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Ogre::SceneNode*> nodes = buildDirectly(w.manager);
        state.ResumeTiming();
        removeDirectly(w.manager, nodes);
    }
}

// The search of a table of that many keys, at times spread over it.
void KeySearch(benchmark::State& state) {
    zenScenetteKeys::KeyTable<Ogre::Vector3> table(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < table.size(); ++i) table[i].first = static_cast<float>(i);
    const float last = table.back().first;
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.37f;
        if (t > last) t -= last;
        benchmark::DoNotOptimize(zenScenetteKeys::search(table, t, false).fraction);
    }
}

BENCHMARK(InstanceFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(InstanceDescription)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(DirectOgreBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(ClearInstance)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(DirectOgreRemoval)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(20);
BENCHMARK(KeySearch)->Arg(10)->Arg(1000)->Arg(100000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("InstanceDescription", "DirectOgreBuild");
    std::printf("(goal: instancing <= 1.5x the direct Ogre calls)\n");
    reporter.printRatio("InstanceFile", "DirectOgreBuild");
    std::printf("(the file read as well: reading is measured against TinyXML by bench_sceneFile)\n");
    reporter.printRatio("ClearInstance", "DirectOgreRemoval");
    std::printf("(goal: clear <= 1.5x Ogre's removal)\n");
    return 0;
}
