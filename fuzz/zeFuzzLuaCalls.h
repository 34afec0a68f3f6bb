#pragma once
// The call programs of the Lua script harness: bytes that a fixed Lua driver
// reads as a sequence of calls of the script plug-ins' classes (Image,
// DOZPluginManager, BarCodePluginManager), of the classes of scene objects
// (Particles, ParticlesFX, Text2D, Overlay, Entity, Light, Material: objects of
// the current scene) and of the plug-ins' global functions, each
// with arguments drawn from the bytes: numbers (huge, negative, NaN, the int
// limits), texts, tables, nil, booleans, functions, the objects made so far
// and objects of other classes. Every call runs in pcall; the driver yields
// now and then, so that frames pass between the script's turns; one program
// in eight (by its first byte) may start one tracking instance on the globals
// below.
//
// The driver reads two globals when they are set: fuzzTrackerConfiguration
// (the path of a tracker configuration) and fuzzCapture (a capture index).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZE {
namespace fuzz {

// The Lua script that runs the program.
std::string luaCallScript(const uint8_t* program, size_t size);
// The same for a program of calls of the script module "Physics" (its
// manager, objects, shape and joint tables) on 3D objects of the current scene.
std::string luaPhysicsCallScript(const uint8_t* program, size_t size);
// The same for a program of object lifecycles: objects of every class made and
// deleted in several scenes (those of a scenario file and the script's own),
// the scenes played, paused, stopped and reset, and methods called on objects
// alive, deleted and of other scenes.
std::string luaLifecycleScript(const uint8_t* program, size_t size);

}  // namespace fuzz
}  // namespace ZE
