// 1,000 boxes falling into a pile on a plane for 600 steps of 1/60 s: through
// the physics world, whose bodies write their poses into their objects after
// each step, beside the same world built and stepped with Bullet's own calls.
// The program prints the ratio of the two step times.

#include <benchmark/benchmark.h>

#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "benchMedianReporter.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsWorld.h"

namespace {

constexpr int kSide = 10;    // boxes per row and column of a layer
constexpr int kLayers = 10;  // 1,000 boxes
constexpr int kSteps = 600;
// The length of one step for both worlds: the physics world gets it in step(), the Bullet world in
// stepSimulation(), so 600 steps cover 10 simulated seconds in each.
constexpr double kStep = 1.0 / 60.0;

// Where box i starts: layers of 10 by 10 boxes, slightly shifted so that the pile topples.
void startOf(int i, double& x, double& y, double& z) {
    // Box 345 lies in layer 3, row 4, column 5, so it starts at x = 5.5 + 0.3 = 5.8, y = 1.0 + 3.6
    // = 4.6 and z = 4.4 + 0 = 4.4. The spacings of 1.1 and 1.2 keep boxes of side 1 from touching
    // at the start.
    const int layer = i / (kSide * kSide);
    const int row = (i / kSide) % kSide;
    const int column = i % kSide;
    x = column * 1.1 + (layer % 2) * 0.3;
    y = 1.0 + layer * 1.2;
    z = row * 1.1 + (layer % 3) * 0.2;
}

// The poses of plain objects, as the player's objects take them.
struct Pose {
    moxcPhysics::Vector3 position;
    moxcPhysics::Quaternion orientation;
};

// Stands in for the player with no scene and no Lua state. An object pointer here is the address
// of a Pose in disguise, so reading or writing a world pose comes down to plain member copies and
// adds little to the step time.
class BenchHost : public moxcPhysics::Host {
public:
    // Valid just for pointers made by casting a Pose address, as BM_PhysicsWorld does for the
    // ground and the boxes.
    static Pose* poseOf(moxcPhysics::moxcObject3D* object) { return reinterpret_cast<Pose*>(object); }
    moxcPhysics::moxcScene* currentScene() override { return nullptr; }
    moxcPhysics::moxcScene* sceneOf(moxcPhysics::moxcObject3D*) override { return nullptr; }
    std::string nameOf(moxcPhysics::moxcObject3D*) override { return std::string(); }
    void getWorldPose(moxcPhysics::moxcObject3D* object, moxcPhysics::Vector3& position,
                      moxcPhysics::Quaternion& orientation) override {
        position = poseOf(object)->position;
        orientation = poseOf(object)->orientation;
    }
    void setWorldPose(moxcPhysics::moxcObject3D* object, const moxcPhysics::Vector3& position,
                      const moxcPhysics::Quaternion& orientation) override {
        poseOf(object)->position = position;
        poseOf(object)->orientation = orientation;
    }
    double deltaTime(moxcPhysics::moxcScene*) override { return kStep; }
    void hookScene(moxcPhysics::moxcScene*) override {}
    void unhookScene(moxcPhysics::moxcScene*) override {}
    void watchObject(moxcPhysics::moxcObject3D*) override {}
    void unwatchObject(moxcPhysics::moxcObject3D*) override {}
    lua_State* mainState() override { return nullptr; }
    // Leaves both output pointers unset, so the result has to be checked before they are read.
    ValueKind classify(lua_State*, int, moxcPhysics::moxcObject3D**, moxcPhysics::moxcScene**) override {
        return ValueKind::NotObject;
    }
    bool readVector3(lua_State*, int, moxcPhysics::Vector3&) override { return false; }
    bool readQuaternion(lua_State*, int, moxcPhysics::Quaternion&) override { return false; }
    void pushVector3(lua_State*, const moxcPhysics::Vector3&) override {}
    void pushObject3D(lua_State*, moxcPhysics::moxcObject3D*) override {}
};

void BM_PhysicsWorld(benchmark::State& state) {
    BenchHost host;
    // The host is a local variable, so it is registered before the first world is made and taken
    // back with setHost(nullptr) before the function returns.
    moxcPhysics::setHost(&host);
    for (auto _ : state) {
        state.PauseTiming();
        // Slot 0 is the ground and box i uses slot i + 1, hence 1,001 poses. The array never
        // grows, so the addresses given to the world as objects stay valid while it lives.
        auto poses = std::make_unique<Pose[]>(kSide * kSide * kLayers + 1);
        auto world = std::make_unique<moxcPhysics::World>();
        moxcPhysics::PropertyMap description;
        world->initialize(description);
        const moxcPhysics::PropertyMap plane{{"type", moxcPhysics::Any(moxcPhysics::Shape::Plane)}};
        moxcPhysics::PropertyMap ground{{"mass", moxcPhysics::Any(0.0)}};
        world->addBody(reinterpret_cast<moxcPhysics::moxcObject3D*>(&poses[0]), ground, plane);
        const moxcPhysics::PropertyMap box{{"type", moxcPhysics::Any(moxcPhysics::Shape::Box)}};
        for (int i = 0; i < kSide * kSide * kLayers; ++i) {
            Pose& pose = poses[i + 1];
            // The start goes into the Pose because getWorldPose() reads it from there; addBody()
            // gets no position of its own.
            startOf(i, pose.position[0], pose.position[1], pose.position[2]);
            moxcPhysics::PropertyMap body;
            world->addBody(reinterpret_cast<moxcPhysics::moxcObject3D*>(&pose), body, box);
        }
        state.ResumeTiming();
        for (int n = 0; n < kSteps; ++n) world->step(kStep);
        state.PauseTiming();
        // Destroyed while the clock is stopped, and before the poses its bodies refer to go away
        // at the end of the iteration.
        world.reset();
        state.ResumeTiming();
    }
    moxcPhysics::setHost(nullptr);
}
// One iteration is already a full run of 600 steps from a fresh pile; the three repetitions give
// three such times.
BENCHMARK(BM_PhysicsWorld)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The same world with Bullet's calls: default motion states, the same settings.
void BM_BulletDirect(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        btSimpleBroadphase broadphase(16384);
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btSequentialImpulseConstraintSolver solver;
        // The world keeps pointers to the four parts above it. Being declared after them, it is
        // destroyed before them.
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setLatencyMotionStateInterpolation(false);
        world.setGravity(btVector3(0, btScalar(-9.81), 0));
        btGImpactCollisionAlgorithm::registerAlgorithm(&dispatcher);
        btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
        std::vector<std::unique_ptr<btCollisionShape>> shapes;
        std::vector<std::unique_ptr<btDefaultMotionState>> states;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        // Bodies hold raw pointers to their motion state and shape, so the vectors own these
        // through unique_ptr: when a vector grows, the pointers move but the objects stay where
        // they are.
        auto add = [&](btCollisionShape* shape, btScalar mass, const btVector3& at) {
            btVector3 inertia(0, 0, 0);
            // A mass of 0 makes a static body in Bullet and keeps zero inertia. A box of side 1
            // and mass 1 gets 1/6 about each axis.
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
            bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shape, inertia));
            btRigidBody* body = bodies.back().get();
            // Or-ed onto the present flags so that the static flag Bullet sets for a zero mass is
            // kept.
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
            body->setFriction(btScalar(0.5));
            body->setRestitution(btScalar(0.5));
            body->setDamping(0, 0);
            if (mass > 0) body->setSleepingThresholds(btScalar(0.5), btScalar(1.0));
            world.addRigidBody(body);
        };
        add(&plane, 0, btVector3(0, 0, 0));
        for (int i = 0; i < kSide * kSide * kLayers; ++i) {
            double x, y, z;
            startOf(i, x, y, z);
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
            add(shapes.back().get(), 1, btVector3(btScalar(x), btScalar(y), btScalar(z)));
        }
        state.ResumeTiming();
        // The time passed equals the fixed substep, so each call runs exactly one substep and
        // leaves no remainder; the limit of 10 is not reached.
        for (int n = 0; n < kSteps; ++n) world.stepSimulation(btScalar(kStep), 10, btScalar(1.0 / 60.0));
        state.PauseTiming();
        // The bodies are destroyed before the world, which holds raw pointers to them, so they are
        // taken out of it first.
        for (auto& body : bodies) world.removeRigidBody(body.get());
        bodies.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BulletDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    MedianReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    // The names are those of the functions registered with BENCHMARK and have to change with them.
    reporter.printRatio("BM_PhysicsWorld", "BM_BulletDirect");
    return 0;
}
