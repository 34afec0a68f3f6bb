// The frame time of a scene of visible content: 50 2D texts, 10 overlays and 5
// particle systems of 2,000 particles each, made and rendered through the
// player (its objects, its viewport's work around the update, its context
// frame), beside the same Ogre scene made by direct Ogre calls and rendered by
// Ogre's own frame, in the same process and window. Run under a display (Xvfb).

#include <benchmark/benchmark.h>

#include <OgreCamera.h>
#include <OgreParticleSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayContainer.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreTextAreaOverlayElement.h>

#include <Overlay/OgreOverlaySystem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformWindow.h"
#include "benchMedianReporter.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxOverlay.h"
#include "src/Objects/moxParticles.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxText2D.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestOverlayFiles.h"

namespace {

using namespace MOX;

constexpr int kTexts = 50;
constexpr int kOverlays = 10;
constexpr int kParticleSystems = 5;
constexpr int kFramesPerRun = 30;
// Long enough for every system to reach its quota of 2,000 particles.
constexpr std::chrono::milliseconds kWarmUp(1500);

// Points at main's local world, so it is valid only while the benchmarks run; main sets it before
// the first one and clears it at the end.
test::WindowWorld* g_world = nullptr;
struct ContentFiles;
// Made once: the scenario group keeps its folders.
const ContentFiles* g_files = nullptr;

// The overlay template "HUD" and the font "TestSans" of the overlay tests, and a
// fountain of 2,000 particles.
struct ContentFiles {
    ContentFiles() {
        // The member overlays is constructed before this body runs, so its folder already exists.
        // Both files are written before the location is registered below.
        ZE::test::writeWholeFile(overlays.folder.file("bench.material"),
                                 "material Bench/Spark\n{\n technique\n {\n  pass\n  {\n   lighting off\n"
                                 "   texture_unit\n   {\n    colour_op_ex source1 src_manual src_current 1 1 0\n"
                                 "   }\n  }\n }\n}\n");
        // At 4000 particles a second living one second each, 4000 would be alive at once, so the
        // quota is what limits the count. It is reached after about half a second, well inside the
        // warm-up.
        ZE::test::writeWholeFile(overlays.folder.file("bench.particle"),
                                 "particle_system Bench/Fountain\n{\n material Bench/Spark\n particle_width 0.1\n"
                                 " particle_height 0.1\n quota 2000\n emitter Point\n {\n  emission_rate 4000\n"
                                 "  time_to_live 1\n  direction 0 1 0\n  velocity 1\n  angle 30\n }\n}\n");
        moxcResourceManager::addScenarioLocation(overlays.overlayScript());
    }
    test::OverlayFiles overlays;
};

// Indices 0 to 4 give x = -4, -2, 0, 2 and 4, a row centred before the camera. Both benchmarks
// take their places, captions and positions from these helpers, so that the two scenes stay equal.
Ogre::Vector3 emitterPosition(int index) { return Ogre::Vector3(-4.0f + 2.0f * index, -1.0f, 0.0f); }
std::string caption(int index) { return "Caption " + std::to_string(index); }
float textLeft(int index) { return 10.0f + 150.0f * (index % 5); }
// The integer division picks the row and the remainder in textLeft the column, five texts to a
// row. Text 7 is in column 2 of row 1, at left 310 and top 110.
float textTop(int index) { return 60.0f + 50.0f * (index / 5); }

// Frames over a while of real time, then the timed frames; the median frame time
// in microseconds as the counter median_us.
template <class Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    // The warm-up is measured in time and not in frames because the particles fill up with elapsed
    // time; a fast machine would otherwise start timing with half-empty systems.
    const auto warmEnd = std::chrono::steady_clock::now() + kWarmUp;
    while (std::chrono::steady_clock::now() < warmEnd) frame();
    std::vector<double> times;
    // Room for 1920 samples, more than the 300 that ten iterations of 30 frames give, so the
    // vector does not grow between timed frames.
    times.reserve(static_cast<size_t>(kFramesPerRun) * 64);
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerRun; ++i) {
            // Each frame gets its own clock reading because the benchmark's own time covers the
            // whole run of frames, from which no median frame could be taken.
            const auto start = std::chrono::steady_clock::now();
            frame();
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Only the element at the middle index has to be in its sorted place, so a full sort is not
    // needed. With 300 samples that is index 150, the upper of the two middle values. At least one
    // timed frame is required.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    state.counters["median_us"] = times[times.size() / 2];
}

void BM_PlayerFrame(benchmark::State& state) {
    const ContentFiles& files = *g_files;
    moxcScene* scene = g_world->scene();
    // Holds the content objects in creation order, for the particle count and for the deletion in
    // reverse; the camera and the viewport are deleted separately, after them.
    std::vector<moxcObject*> made;
    auto* camera = static_cast<moxcCamera*>(scene->createObject(MOX_CLASS_CAMERA));
    camera->setPosition(nullptr, 0, 0, 10);
    moxcViewport* viewport = camera->createViewport(g_world->context()->getRenderWindow(0), true);
    viewport->setBackgroundColour(0, 0, 0.2f, 1);
    for (int i = 0; i < kTexts; ++i) {
        auto* text = static_cast<moxcText2D*>(scene->createObject(MOX_CLASS_TEXT2D));
        text->setMetricsMode(MOX_METRICS_PIXELS);
        text->setFontName("TestSans");
        text->setLeft(textLeft(i));
        text->setTop(textTop(i));
        text->setCharHeight(16);
        text->setText(caption(i));
        made.push_back(text);
    }
    for (int i = 0; i < kOverlays; ++i) {
        auto* overlay = static_cast<moxcOverlay*>(scene->createObject(MOX_CLASS_OVERLAY));
        overlay->setResource(files.overlays.overlayScript(), "HUD", true);
        // Moves each copy 60 pixels further than the last, from 0 to 540, so they do not all lie
        // on one spot. BM_OgreFrame makes the same shift in Ogre's own units.
        overlay->setScrollPixel(60.0 * i, 0, viewport);
        made.push_back(overlay);
    }
    for (int i = 0; i < kParticleSystems; ++i) {
        auto* effect = static_cast<moxcParticlesFX*>(scene->createObject(MOX_CLASS_PARTICLESFX));
        effect->setParticlesName("Bench/Fountain");
        effect->setStarted(true);  // plays with the scene
        effect->setResource(files.overlays.folder.wfile("bench.particle"));
        const Ogre::Vector3 at = emitterPosition(i);
        effect->setPosition(nullptr, at.x, at.y, at.z);
        made.push_back(effect);
    }
    scene->play();
    timeFrames(state, [] { g_world->renderOneFrame(); });
    // Counted while the scene still plays. The counter shows whether both benchmarks carried the
    // same particle load, without which their ratio would mean little.
    size_t particles = 0;
    for (moxcObject* object : made)
        if (auto* effect = dynamic_cast<moxcParticlesFX*>(object))
            particles += effect->getOgreSystem() ? effect->getOgreSystem()->getNumParticles() : 0;
    state.counters["particles"] = static_cast<double>(particles);
    scene->stop();
    // The content goes before the viewport and camera it was shown through, the latest object
    // first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) scene->deleteObject(*it, true);
    scene->deleteObject(viewport, true);
    scene->deleteObject(camera, true);
}

// Builds the same content in a scene manager of its own, but in the player's window and Ogre root.
// All that it adds to these shared objects has to be taken away again at the end, or
// BM_PlayerFrame would draw it too and its time would be wrong.
void BM_OgreFrame(benchmark::State& state) {
    Ogre::Root& root = Ogre::Root::getSingleton();
    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    Ogre::SceneManager* manager = root.createSceneManager();
    Ogre::Camera* camera = manager->createCamera("Bench/Camera");
    Ogre::SceneNode* cameraNode = manager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 10));
    cameraNode->attachObject(camera);
    camera->setNearClipDistance(0.5f);
    Ogre::RenderWindow* window = g_world->context()->getMainOgreWindow();
    // The 50 is the viewport's Z order, which also identifies it in the window; removeViewport
    // below must be given the same number.
    Ogre::Viewport* viewport = window->addViewport(camera, 50);
    // The player updates its window only while it lists a viewport of its own.
    const bool autoUpdated = window->isAutoUpdated();
    // Ogre's renderOneFrame passes over targets that are not auto-updated, so without this the
    // timed frames would draw nothing in this window. The old setting is put back at the end.
    window->setAutoUpdated(true);
    viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0.2f, 1));
    // The cast makes this a floating-point division; in integers a viewport of 800 x 600 would
    // give 1 instead of 1.33.
    camera->setAspectRatio(static_cast<Ogre::Real>(viewport->getActualWidth()) / viewport->getActualHeight());
    Ogre::OverlaySystem* overlaySystem = g_world->context()->getOverlaySystem();
    // Overlays are drawn by this listener when a scene manager renders its queues. A new manager
    // does not have it, and its frames would lack the texts and overlays.
    manager->addRenderQueueListener(overlaySystem);

    // An overlay takes only containers at its top level, so the text areas need this panel as
    // their parent.
    auto* panel = static_cast<Ogre::OverlayContainer*>(overlays.createOverlayElement("Panel", "Bench/TextPanel"));
    Ogre::Overlay* textOverlay = overlays.create("Bench/TextOverlay");
    textOverlay->add2D(panel);
    textOverlay->show();
    std::vector<Ogre::OverlayElement*> elements;
    for (int i = 0; i < kTexts; ++i) {
        auto* text = static_cast<Ogre::TextAreaOverlayElement*>(
            overlays.createOverlayElement("TextArea", "Bench/Text/" + std::to_string(i)));
        text->setMetricsMode(Ogre::GMM_PIXELS);
        text->setFontName("TestSans", Ogre::RGN_AUTODETECT);
        text->setPosition(textLeft(i), textTop(i));
        text->setCharHeight(16);
        text->setCaption(caption(i));
        panel->addChild(text);
        elements.push_back(text);
    }
    // The overlay must already be known to Ogre, which is why main makes the content files before
    // it runs the benchmarks.
    Ogre::Overlay* source = overlays.getByName("HUD");
    std::vector<Ogre::Overlay*> copies;
    for (int i = 0; i < kOverlays; ++i) {
        const std::string name = "Bench/Copy" + std::to_string(i);
        Ogre::Overlay* copy = overlays.create(name);
        // Element names must be unique in the overlay manager, so each clone is named after its
        // copy and a number, such as Bench/Copy3/Container1.
        int number = 1;
        for (Ogre::OverlayContainer* container : source->get2DElements()) {
            Ogre::OverlayElement* clone = overlays.createOverlayElement(
                container->getTypeName(), name + "/Container" + std::to_string(number++));
            clone->copyFromTemplate(container);
            copy->add2D(static_cast<Ogre::OverlayContainer*>(clone));
            elements.push_back(clone);
        }
        // Ogre scrolls in screen units in which the whole width is 2, hence the factor. For copy 1
        // in a viewport 800 pixels wide this gives 0.15, which is 60 pixels.
        copy->setScroll(2.0f * 60.0f * i / viewport->getActualWidth(), 0);
        copy->show();
        copies.push_back(copy);
    }
    std::vector<Ogre::ParticleSystem*> systems;
    for (int i = 0; i < kParticleSystems; ++i) {
        // The first name is the instance's and must be unique in the manager; the second is the
        // template from the particle script.
        systems.push_back(manager->createParticleSystem("Bench/Fountain/" + std::to_string(i), "Bench/Fountain"));
        manager->getRootSceneNode()->createChildSceneNode(emitterPosition(i))->attachObject(systems.back());
    }

    // The player's frame pumps the window's events too.
    timeFrames(state, [&root] {
        ZE::zePlatform::pumpMessages();
        root.renderOneFrame();
    });
    size_t particles = 0;
    for (const Ogre::ParticleSystem* system : systems) particles += system->getNumParticles();
    state.counters["particles"] = static_cast<double>(particles);

    // The overlays go while their containers still exist, so that none is left holding a destroyed
    // element. The elements follow, the texts before the panel that is their parent.
    for (Ogre::Overlay* copy : copies) overlays.destroy(copy);
    overlays.destroy(textOverlay);
    for (Ogre::OverlayElement* element : elements) overlays.destroyOverlayElement(element);
    overlays.destroyOverlayElement(panel);
    window->removeViewport(50);
    window->setAutoUpdated(autoUpdated);
    // The overlay system belongs to the player's context and outlives this manager, so it is only
    // detached. Destroying the manager then removes the camera, the nodes and the particle
    // systems.
    manager->removeRenderQueueListener(overlaySystem);
    root.destroySceneManager(manager);
}

// Each iteration is kFramesPerRun frames; the counter median_us is the median frame.
// Ogre's first: stopping the player's scene unloads the scenario's fonts and leaves their textures.
BENCHMARK(BM_OgreFrame)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed iteration count keeps the library from calling the function again and again to find
// one, which would rebuild the scene and repeat the warm-up each time. Real time is used because
// waiting for the display costs no CPU time.
BENCHMARK(BM_PlayerFrame)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    test::WindowWorld world;
    if (!world.ok()) {
        std::fprintf(stderr, "bench_visibleContent needs a display (run it under xvfb-run)\n");
        return 1;
    }
    g_world = &world;
    // Made after the world, since its constructor uses the resource manager, and destroyed before
    // it, as locals go in reverse order.
    const ContentFiles files;
    g_files = &files;
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_PlayerFrame", "BM_OgreFrame");
    g_files = nullptr;
    g_world = nullptr;
    return 0;
}
