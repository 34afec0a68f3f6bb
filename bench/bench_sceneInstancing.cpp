// Scene files on Ogre: instancing a file of 1,000 and of 10,000 nodes (each
// with an entity, in groups of a node and nine children) beside building the
// same nodes and entities with direct Ogre calls, and clearing it beside Ogre's
// own removal of them; then the key search of a binding at 10, 1,000 and
// 100,000 keys. The tests' scene world gives the Ogre scene (no render system,
// no display).

#include <benchmark/benchmark.h>

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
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

const Ogre::Vector3 kScale(1, 2, 1);
const Ogre::Quaternion kTurn(0.707107f, 0, 0, 0.707107f);

// One Ogre scene for all, and a scene file of each size.
struct World {
    MOX::test::SceneWorld scene;
    Ogre::SceneManager* manager = scene.scene()->getSceneManager();

    World() {
        Ogre::MeshManager::getSingleton().createPlane("bench.mesh", Ogre::RGN_DEFAULT,
                                                      Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 1, 1);
    }
};

World& world() {
    static World shared;
    return shared;
}

struct SceneFile {
    std::wstring path;

    explicit SceneFile(int nodes) {
        std::string text = "<scene version=\"0.2\"><nodes>\n";
        for (int i = 0; i < nodes; ++i) {
            const std::string n = std::to_string(i);
            text += "<node name=\"n" + n + "\" position=\"" + n + " 1.5 -2\" scale=\"1 2 1\" orientation=\"0 0 0.707107 0.707107\">";
            text += "<entity name=\"e" + n + "\" mesh=\"bench.mesh\"/>";
            if (i % 10 == 0) continue;  // the parent of the next nine
            text += "</node>\n";
            if (i % 10 == 9) text += "</node>\n";
        }
        text += "</nodes></scene>\n";
        const std::string name = "bench_sceneInstancing_" + std::to_string(nodes) + ".xml";
        const std::string file = (std::filesystem::temp_directory_path() / name).string();
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        path = utf8ToWide(file);
    }
    ~SceneFile() { std::filesystem::remove(wideToUtf8(path)); }
};

const std::wstring& sceneFile(int nodes) {
    static std::map<int, std::unique_ptr<SceneFile>> files;
    std::unique_ptr<SceneFile>& file = files[nodes];
    if (!file) file = std::make_unique<SceneFile>(nodes);
    return file->path;
}

// The same tree made by hand: a node per description node, posed, with its
// entity, under the instance's names and with the state the instance gives them.
std::vector<Ogre::SceneNode*> buildDirectly(Ogre::SceneManager* manager, int count) {
    std::vector<Ogre::SceneNode*> nodes;
    nodes.reserve(static_cast<size_t>(count) + 1);
    Ogre::SceneNode* top = manager->createSceneNode(makeSceneUniqueName("ZE/Scenette/Node/", std::string()));
    nodes.push_back(top);
    Ogre::SceneNode* group = top;
    for (int i = 0; i < count; ++i) {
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
    const std::wstring& file = sceneFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zecOgreScenette instance;
        instance.load(file, w.manager, nullptr, ~0u, 0, nullptr);
        state.PauseTiming();
        instance.clear();
        state.ResumeTiming();
    }
}

// The Ogre side alone: the description, read once, instanced.
void InstanceDescription(benchmark::State& state) {
    World& w = world();
    zecScenette scene;
    readScene(sceneFile(static_cast<int>(state.range(0))), scene, true, std::string(), zecScenette::Pose());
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
    const std::wstring& file = sceneFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zecScenette scene;
        readScene(file, scene, true, std::string(), zecScenette::Pose());
        benchmark::DoNotOptimize(scene.root.children().size());
    }
}

void DirectOgreBuild(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const std::vector<Ogre::SceneNode*> nodes = buildDirectly(w.manager, static_cast<int>(state.range(0)));
        state.PauseTiming();
        removeDirectly(w.manager, nodes);
        state.ResumeTiming();
    }
}

// Set up as the direct removal is: by the Ogre build alone, the file read once before.
void ClearInstance(benchmark::State& state) {
    World& w = world();
    zecScenette scene;
    readScene(sceneFile(static_cast<int>(state.range(0))), scene, true, std::string(), zecScenette::Pose());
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
        const std::vector<Ogre::SceneNode*> nodes = buildDirectly(w.manager, static_cast<int>(state.range(0)));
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

// The file sizes, each with as many iterations as take about the same time:
// the 10,000-node figures show whether the cost per node stays. Run with
// --benchmark_enable_random_interleaving=true on a busy machine.
void Small(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Unit(benchmark::kMillisecond)->Repetitions(11)->Iterations(20);
}
void Large(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(11)->Iterations(2);
}

BENCHMARK(InstanceFile)->Apply(Small);
BENCHMARK(InstanceFile)->Apply(Large);
BENCHMARK(InstanceDescription)->Apply(Small);
BENCHMARK(InstanceDescription)->Apply(Large);
BENCHMARK(ReadFile)->Apply(Small);
BENCHMARK(ReadFile)->Apply(Large);
BENCHMARK(DirectOgreBuild)->Apply(Small);
BENCHMARK(DirectOgreBuild)->Apply(Large);
BENCHMARK(ClearInstance)->Apply(Small);
BENCHMARK(ClearInstance)->Apply(Large);
BENCHMARK(DirectOgreRemoval)->Apply(Small);
BENCHMARK(DirectOgreRemoval)->Apply(Large);
BENCHMARK(KeySearch)->Arg(10)->Arg(1000)->Arg(100000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatios("InstanceDescription", "DirectOgreBuild", "nodes ", {"1000", "10000"});
    std::printf("(goal: instancing <= 1.2x the direct Ogre calls)\n");
    reporter.printGrowth("InstanceDescription", "1000", "10000");
    std::printf("(goal: 10,000 nodes within 11x 1,000 nodes)\n");
    reporter.printRatios("InstanceFile", "DirectOgreBuild", "nodes ", {"1000", "10000"});
    std::printf("(the file read as well: reading is measured against TinyXML by bench_sceneFile)\n");
    reporter.printRatios("ClearInstance", "DirectOgreRemoval", "nodes ", {"1000", "10000"});
    std::printf("(goal: clear <= 1.5x Ogre's removal)\n");
    return 0;
}
