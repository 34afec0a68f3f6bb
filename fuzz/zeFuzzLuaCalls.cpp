/*
 * Turns raw bytes into the text of a Lua script that acts them out as calls on the script classes.
 * Each script is one chunk of three parts in a fixed order: the bytes as a string local, the
 * reader that hands them out one at a time, and a driver that decides from each byte what to call
 * and with what. The parts share the locals `program`, `at`, `byte` and `pick`, so they work only
 * when joined. The drivers yield between calls, so the host has to run the script as a coroutine
 * and resume it. Most calls go through pcall, so that a refused call does not end the program.
 */
#include "zeFuzzLuaCalls.h"

namespace ZE {
namespace fuzz {

namespace {

// Reads the program, held in the local `program`, for every driver below:
// byte() the next byte (past its end every byte reads 0), pick() an element
// of a list chosen by it.
const char kReader[] = R"lua(
local at = 0
local function byte()
  at = at + 1
  return program:byte(at) or 0
end
local function pick(list)
  if #list == 0 then return nil end
  return list[byte() % #list + 1]
end
)lua";

// Follows the program as calls of the script plug-ins' classes.
const char kDriver[] = R"lua(
local numbers = { 0, 1, -1, 2, 3, 4, 5, 8, 255, 256, 65535, -65536, 0.5, -0.5, 1e-300, 2^31 - 1, -2^31, 2^31,
  2^32, 2^53, -2^63, 2^63, 1e308, -1e308, math.huge, -math.huge, 0/0, -0.0, 46341, 100000 }
local texts = { '', 'x', '1', '-3.5', 'QRCODE', 'EAN13', 'DATAMATRIX', 'PauseTracking; true', 'BGR24', '%s%n%d',
  'image.png', 'image.bmp', '../../image.jpg', '/', '\0', string.rep('A', 4097), fuzzTrackerConfiguration or 'tracker.xml',
  'emission_rate', 'quota', 'HUD', 'hud.overlay', 'caf\195\169 \226\130\172', '\255\254', 'BaseWhite', 'tint', '*', 'Slide' }
local otherClasses = { 'Vector3', 'Quaternion', 'Timer', 'VideoCapture', 'Object3D', 'Animation', 'Texture',
  'RenderWindow', 'Camera', 'Object', 'Particles', 'ParticlesFX', 'Text2D', 'Overlay', 'Entity', 'Light', 'Material' }
local functions = { 'Image', 'mergeImage', 'swapImagePointers', 'getDOZPluginManager', 'getBarCodePluginManager',
  'getMaterial' }

local objects = {}
local function keep(...)
  for i = 1, select('#', ...) do
    local made = select(i, ...)
    if type(made) == 'userdata' and #objects < 64 then objects[#objects + 1] = made end
  end
end
local function call(f, ...)
  if type(f) ~= 'function' and type(f) ~= 'table' then return end
  local results = { pcall(f, ...) }
  if results[1] then keep(unpack(results, 2, table.maxn(results))) end
end

-- The classes whose methods the program calls, one row each: the class's name
-- and what makes its first objects, a function or the class identifier of an
-- object made in the current scene and seen through the class. A class that
-- is not registered is left out.
local classes = {
  { 'Image', function() keep(Image(8, 6, 3)) keep(Image(5, 4, 1)) end },
  { 'DOZPluginManager', getDOZPluginManager },
  { 'BarCodePluginManager', getBarCodePluginManager },
  { 'Particles', CID_PARTICLES },
  { 'ParticlesFX', CID_PARTICLESFX },
  { 'Text2D', CID_TEXT2D },
  { 'Overlay', CID_OVERLAY },
  { 'Entity', CID_ENTITY },
  { 'Light', CID_LIGHT },
  { 'Material', CID_MATERIAL },
  { 'ImageBGSubtraction', function() keep(ImageBGSubtraction(8, 6, 3)) end },
  { 'ImageFaceDetHaar', function() keep(ImageFaceDetHaar(8, 6, 1, 2)) end },
  { 'ImageColorObjectTracking', function() keep(ImageColorObjectTracking(8, 6, 3)) end },
  { 'ImageOpticalFlow', function() keep(ImageOpticalFlow(8, 6, 1)) keep(Image(8, 6, 32, 1)) end },
  { 'ImageMotionTrackerMultiArea', function() keep(ImageMotionTrackerMultiArea(8, 6, 1)) end },
  { 'ImageMotionTrackerDriving', function() keep(ImageMotionTrackerDriving(8, 6, 1)) end },
}

-- The methods of each class, by name order.
local methods = {}
local scene = getCurrentScene()
for _, row in ipairs(classes) do
  local class, make = _G[row[1]], row[2]
  if type(class) == 'table' then
    local names, list = {}, {}
    for key, method in pairs(class) do
      if type(key) == 'string' and type(method) == 'function' then names[#names + 1] = key end
    end
    table.sort(names)
    for _, key in ipairs(names) do list[#list + 1] = class[key] end
    methods[#methods + 1] = list
    if type(make) == 'function' then
      call(make)
    elseif make ~= nil and scene ~= nil then
      local made, object = pcall(scene.createObject, scene, make)
      if made then call(class, object) end
    end
  end
end
call(getMaterial, 'BaseWhite')

local value
function value(depth)
  local kind = byte() % 12
  if kind == 0 then return nil
  elseif kind == 1 then return byte() - 128
  elseif kind == 2 then return pick(numbers)
  elseif kind == 3 then return pick(texts)
  elseif kind == 4 then
    local t = {}
    if depth < 3 then
      for i = 1, byte() % 6 do t[i] = value(depth + 1) end
      if byte() % 4 == 0 then t[pick(texts)] = value(depth + 1) end
    end
    return t
  elseif kind == 5 then return pick(objects)
  elseif kind == 6 then
    local class = _G[pick(otherClasses)]
    if class == nil then return nil end
    local ok, made = pcall(class)
    return ok and made or nil
  elseif kind == 7 then return fuzzCapture
  elseif kind == 8 then return byte() % 2 == 0
  elseif kind == 9 then return byte() * 2^(byte() % 80 - 40)
  elseif kind == 10 then return function() return value(depth + 1) end
  else return (byte() - 128) / 4 end
end

local function arguments()
  local list, count = {}, byte() % 7
  for i = 1, count do list[i] = value(0) end
  return list, count
end

-- A tracking instance takes a second to start and stop under the sanitizers:
-- only one program in eight, by its first byte, may start one.
local tracking = byte() % 8 ~= 0
while at < #program do
  local operation = byte() % 8
  if operation == 0 then
    local f = _G[pick(functions)]
    local list, count = arguments()
    call(f, unpack(list, 1, count))
  elseif operation == 7 then
    coroutine.yield()
  elseif operation == 6 and not tracking then
    -- One real tracking instance at most: each has a thread.
    tracking = true
    local made, manager = pcall(getDOZPluginManager)
    if made then call(manager.startTracking, manager, fuzzTrackerConfiguration, fuzzCapture) end
  else
    local method = pick(methods[byte() % #methods + 1])
    -- Now and then the receiver is any value at all.
    local receiver = byte() % 8 == 0 and value(0) or pick(objects)
    local list, count = arguments()
    call(method, receiver, unpack(list, 1, count))
  end
end
)lua";


// Follows the program, held in the local `program`, as calls of the script
// module "Physics" on a few 3D objects of the current scene: the manager's
// functions, the entries of every physics class (read, written, called), shape
// and joint tables (one that holds itself), frames and deleted objects.
const char kPhysicsDriver[] = R"lua(
local scene = getCurrentScene()
local bodies = {}
for i = 1, 6 do
  local ok, made = pcall(scene.createObject, scene, 16)
  if ok and made then bodies[#bodies + 1] = made end
end
local manager = Physics.manager
local numbers = { 0, 1, -1, 2, 3, 4, 0.5, -0.5, 1e-7, 1e-5, 2^31, 2^32, -2^31, 1e308, math.huge, -math.huge, 0/0 }
local words = { 'box', 'sphere', 'plane', 'cylinder', 'cone', 'mesh', 'terrain', 'compound', 'none', 'Box',
  'point', 'hinge', 'slider', 'x', 'y', 'z', 'X', '', '7' }
local keys = { 'type', 'size', 'radius', 'height', 'axis', 'normal', 'offset', 'vertices', 'indices', 'scale',
  'grid', 'data', 'bound', 'items', 'position', 'orientation', 'mass', 'friction', 'restitution', 'damping',
  'kinematic', 'body', 'shape', 'gravity', 'pivot', 'limit', 'object', 'point', 'direction', 'axle', 'length',
  'front', 'active', 'linearVelocity', 'angularVelocity', 'wheels', 'steering', 'motor', 'brake', 'id', 'angle',
  'linearMotor', 'angularMotor', 'enabled', 'force', 'velocity', 'paused', 'collisions', 'manager', 'Joint',
  'Actor', 'Vehicle', 'JT_POINT', 'JT_HINGE', 'JT_SLIDER', 'Point', 'Hinge', 'Slider', 'applyLinearImpulse',
  'applyAngularImpulse', 'applyLinearForce', 'applyAngularForce', 'setSteering', 'getSteering', 'setMotor',
  'setBrake', 'setLimit', 'getLimit', 'setLinearLimit', 'getLinearLimit', 'setAngularLimit', 'getAngularLimit' }
local functions = { 'physicalize', 'unphysicalize', 'isPhysicalized', 'isActorActive', 'setActorActive',
  'isActorKinematic', 'setActorKinematic', 'getActorAngularVelocity', 'getActorLinearVelocity',
  'getActorFriction', 'setActorFriction', 'getActorRestitution', 'setActorRestitution', 'applyActorLinearImpulse',
  'applyActorAngularImpulse', 'applyActorLinearForce', 'applyActorAngularForce', 'createJoint', 'destroyJoint',
  'getSliderLinearLimit', 'setSliderLinearLimit', 'getSliderAngularLimit', 'setSliderAngularLimit',
  'getSliderPosition', 'isSliderLinearMotorEnabled', 'setSliderLinearMotorEnabled', 'getSliderLinearMotorForce',
  'setSliderLinearMotorForce', 'getSliderLinearMotorVelocity', 'setSliderLinearMotorVelocity',
  'isSliderAngularMotorEnabled', 'setSliderAngularMotorEnabled', 'getSliderAngularMotorForce',
  'setSliderAngularMotorForce', 'getSliderAngularMotorVelocity', 'setSliderAngularMotorVelocity', 'getHingeLimit',
  'setHingeLimit', 'getHingeAngle', 'isHingeMotorEnabled', 'setHingeMotorEnabled', 'getHingeMotorForce',
  'setHingeMotorForce', 'getHingeMotorVelocity', 'setHingeMotorVelocity', 'createVehicle', 'destroyVehicle',
  'setVehicleMotor', 'getVehicleSteering', 'setVehicleSteering', 'setVehicleBrake' }
local objects = { Physics, manager, Physics.Joint }
local function keep(made)
  if type(made) == 'userdata' and #objects < 64 then objects[#objects + 1] = made end
  if type(made) == 'table' then for _, v in ipairs(made) do keep(v) end end
end

local value
function value(depth)
  local kind = byte() % 10
  if kind == 0 then return nil
  elseif kind == 1 then return pick(numbers)
  elseif kind == 2 then return pick(words)
  elseif kind == 3 then return pick(bodies) or scene
  elseif kind == 4 then return scene
  elseif kind == 5 then return pick(objects)
  elseif kind == 6 then return byte() % 2 == 0
  elseif kind == 7 then return (byte() - 128) / 8
  else
    -- A table of keys taken from the vocabulary, or a list.
    local t = {}
    if depth < 4 then
      for i = 1, byte() % 5 do
        if byte() % 2 == 0 then t[i] = value(depth + 1) else t[pick(keys)] = value(depth + 1) end
      end
      if byte() % 16 == 0 then t.items = { t } end
    end
    return t
  end
end

local function call(f, ...)
  if type(f) ~= 'function' then return end
  local results = { pcall(f, ...) }
  if results[1] then for i = 2, table.maxn(results) do keep(results[i]) end end
end

manager:physicalize(scene)
while at < #program do
  local operation = byte() % 8
  if operation <= 2 then
    local list, count = {}, byte() % 5
    for i = 1, count do list[i] = value(0) end
    call(manager[pick(functions)], manager, unpack(list, 1, count))
  elseif operation == 3 then
    -- A body with a shape from the bytes.
    local target = pick(bodies)
    if target then
      pcall(manager.physicalize, manager, target, { body = { mass = pick(numbers) }, shape = value(1) })
    end
  elseif operation == 4 then
    -- Read, write or call an entry of a physics object.
    local object, key = pick(objects), pick(keys)
    local mode = byte() % 3
    if mode == 0 then
      local ok, got = pcall(function() return object[key] end)
      if ok then keep(got) end
    elseif mode == 1 then
      local v = value(0)
      pcall(function() object[key] = v end)
    else
      local ok, f = pcall(function() return object[key] end)
      if ok then call(f, byte() % 2 == 0 and object or value(0), value(0), value(0)) end
    end
  elseif operation == 5 then
    local make = pick({ Physics.Actor, Physics.Vehicle, Physics.Joint.Point, Physics.Joint.Hinge, Physics.Joint.Slider })
    call(make, value(0))
  elseif operation == 6 and byte() % 8 == 0 and #bodies > 0 then
    -- An object goes while it may have a body, a joint or a vehicle.
    local gone = table.remove(bodies, byte() % #bodies + 1)
    pcall(scene.deleteObject, scene, gone)
  else
    coroutine.yield()
  end
end
)lua";

// Follows the program, held in the local `program`, as the lifecycles of
// objects of every class in the scenes there are (those the scenario file made
// and the one the script runs in): objects made (by class identifier, in
// scenes and in modules), deleted one by one, in lists or with their module,
// purged by a scene's stop, the scenes moved through play, pause, resume, stop
// and their reset and other events, and the methods of every class called on
// the objects alive, on those deleted and on those of other scenes.
const char kLifecycleDriver[] = R"lua(
local classNames = { 'Object', 'Object3D', 'Entity', 'Camera', 'Light', 'Sound', 'Scenette', 'Particles',
  'ParticlesFX', 'Module', 'Scene', 'Material', 'Texture', 'VideoTexture', 'VideoCapture', 'RenderTarget',
  'RenderTexture', 'RenderWindow', 'Viewport', 'Overlay', 'Text2D', 'Script', 'LuaScript', 'Timeline', 'Timer',
  'Animation', 'EventManager', 'TimeManager' }
local classIds = {}
for name, id in pairs(_G) do
  if type(name) == 'string' and name:sub(1, 4) == 'CID_' and type(id) == 'number' then classIds[#classIds + 1] = id end
end
table.sort(classIds)
local eventNames = { 'PLAY', 'PAUSE', 'RESUME', 'STOP', 'RESET', 'BREAK', 'BREAKRESUME', 'PREPROCESS', 'PROCESS',
  'POSTPROCESS', 'PRERENDER', 'RENDER', 'POSTRENDER', 'ACTIVATE', 'DISACTIVATE', 'HIT' }
local numbers = { 0, 1, -1, 2, 3, 0.5, -0.5, 1e308, -1e308, 0/0, math.huge, 2^31, -2^31, 100 }
local texts = { '', 'x', 'sun', 'box', 'sound', 'mix', 'PLAY', 'RESET', 'BaseWhite', 'spin', 'glow', 'skin',
  'Test/Fuzz', 'first.png', 'tone.wav', '*', 'scene.xml', 'a:b' }

-- The classes and their methods, by name order.
local classes, methods = {}, {}
for _, name in ipairs(classNames) do
  local class = _G[name]
  if type(class) == 'table' or type(class) == 'function' then
    local names, list = {}, {}
    if type(class) == 'table' then
      for key, method in pairs(class) do
        if type(key) == 'string' and type(method) == 'function' then names[#names + 1] = key end
      end
    end
    table.sort(names)
    for _, key in ipairs(names) do list[#list + 1] = class[key] end
    classes[#classes + 1] = class
    methods[#methods + 1] = list
  end
end

local scenes, holders, live, dead = {}, {}, {}, {}
local function remember(list, made)
  if type(made) == 'userdata' and #list < 96 then list[#list + 1] = made end
end
local function keep(...)
  for i = 1, select('#', ...) do
    local made = select(i, ...)
    if type(made) == 'table' then
      for _, each in ipairs(made) do remember(live, each) end
    else
      remember(live, made)
    end
  end
end
local function call(f, ...)
  if type(f) ~= 'function' and type(f) ~= 'table' then return end
  local results = { pcall(f, ...) }
  if results[1] then keep(unpack(results, 2, table.maxn(results))) end
end
local count = 0
pcall(function() count = getSceneCount() end)
for i = 0, math.min(count, 4) - 1 do
  local ok, scene = pcall(getScene, i)
  if ok and scene then scenes[#scenes + 1] = scene end
end
local current = getCurrentScene()
if current then scenes[#scenes + 1] = current end
for _, scene in ipairs(scenes) do
  holders[#holders + 1] = scene
  -- What the scenario's loader made.
  local ok, n, list = pcall(scene.getObjectListByType, scene, CID_OBJECT, true)
  if ok and type(list) == 'table' then for _, each in ipairs(list) do remember(live, each) end end
  call(scene.getEventManager, scene)
  call(scene.getTimeline, scene)
  call(scene.getTimeManager, scene)
end

local value
function value(depth)
  local kind = byte() % 9
  if kind == 0 then return nil
  elseif kind == 1 then return pick(numbers)
  elseif kind == 2 then return pick(texts)
  elseif kind == 3 then return pick(live)
  elseif kind == 4 then return pick(dead)
  elseif kind == 5 then return pick(scenes)
  elseif kind == 6 then return byte() % 2 == 0
  elseif kind == 7 then return pick(classIds)
  else
    local t = {}
    if depth < 2 then for i = 1, byte() % 4 do t[i] = value(depth + 1) end end
    return t
  end
end
local function arguments()
  local list, n = {}, byte() % 5
  for i = 1, n do list[i] = value(0) end
  return list, n
end
-- An object seen through one of the classes (its own, or any other).
local function through(object)
  local class = pick(classes)
  local ok, seen = pcall(class, object)
  if ok and type(seen) == 'userdata' then return seen end
  return object
end
local function take(list)
  if #list == 0 then return nil end
  return table.remove(list, byte() % #list + 1)
end

while at < #program do
  local operation = byte() % 10
  if operation == 0 then
    -- Made in a scene or a module, seen through a class; modules hold more.
    local holder, id = pick(holders), pick(classIds)
    if holder and id then
      local ok, made = pcall(holder.createObject, holder, id)
      if ok and type(made) == 'userdata' then
        made = through(made)
        remember(live, made)
        if id == CID_MODULE and #holders < 16 then
          local isModule, module = pcall(Module, made)
          if isModule then holders[#holders + 1] = module end
        end
      end
    end
  elseif operation == 1 then
    -- Deleted by a scene or module (its own or another), alone or in a list.
    local holder = pick(holders)
    if holder and byte() % 4 == 0 then
      local list = {}
      for i = 1, byte() % 3 + 1 do list[#list + 1] = take(live) end
      pcall(holder.deleteObjectList, holder, list)
      for _, each in ipairs(list) do remember(dead, each) end
    elseif holder then
      local gone = take(live)
      if gone then
        pcall(holder.deleteObject, holder, gone, byte() % 2 == 0)
        remember(dead, gone)
      end
    end
  elseif operation == 2 then
    -- A module goes with what it holds.
    if #holders > #scenes then
      local module = table.remove(holders, #scenes + 1 + byte() % (#holders - #scenes))
      local holder = pick(holders)
      pcall(holder.deleteObject, holder, module)
      remember(dead, module)
    end
  elseif operation == 3 then
    local scene = pick(scenes)
    local step = byte() % 5
    if scene then
      if step == 0 then pcall(scene.play, scene)
      elseif step == 1 then pcall(scene.pause, scene)
      elseif step == 2 then pcall(scene.stop, scene)
      elseif step == 3 then
        local ok, events = pcall(scene.getEventManager, scene)
        if ok and events then pcall(events.fireEvent, events, pick(eventNames)) end
      else
        local ok, events = pcall(scene.getEventManager, scene)
        if ok and events then pcall(events.postEvent, events, pick(eventNames)) end
      end
    end
  elseif operation == 4 then
    coroutine.yield()
  else
    -- A method of any class on an object alive, deleted, of another scene, or any value.
    local list = methods[byte() % #methods + 1]
    local method = pick(list)
    local from = byte() % 8
    local receiver
    if from < 4 then receiver = pick(live)
    elseif from < 6 then receiver = pick(dead)
    elseif from == 6 then receiver = pick(scenes)
    else receiver = value(0) end
    if byte() % 4 == 0 and receiver ~= nil then receiver = through(receiver) end
    local list, n = arguments()
    call(method, receiver, unpack(list, 1, n))
  end
end
)lua";

// Joins the three parts into one chunk. `driver` has to end in a zero byte, because it is appended
// as a C string; `driverSize` only feeds the reservation and does not limit what is copied. The
// program bytes are read by count, so zero bytes among them are kept.
std::string scriptOf(const char* driver, size_t driverSize, const uint8_t* program, size_t size) {
    // A local of the chunk, not a global, so the script's own calls cannot reach it by name
    // through the global table. It has to be declared first, because a Lua local is visible only
    // to the text after it.
    std::string script = "local program = \"";
    // Room for the longest result, to avoid growing the string byte by byte: a program byte takes
    // at most four characters, as in \255, so 100 bytes need up to 400. The two sizes each count a
    // terminating zero, and the last 4 covers the closing quote and the newline. A wrong figure
    // here would cost time, not change the script.
    script.reserve(script.size() + 4 * size + sizeof kReader + driverSize + 4);
    // Every byte is written as a decimal escape, even printable ones, so a quote (34), a backslash
    // (92) or a newline (10) cannot end or break the literal. Lua takes up to three digits after
    // the backslash, and short escapes are still unambiguous because the next character is another
    // backslash or the closing quote: the bytes 1, 50 become \1\50, whereas \1 followed by a plain
    // 2 would read as the single byte 12. With a size of 0 the loop does not run and the literal
    // is empty.
    for (size_t i = 0; i < size; ++i) script += "\\" + std::to_string(program[i]);
    script += "\"\n";
    // Goes between the program and the driver: it captures `program` from above, and the driver
    // captures `at`, `byte` and `pick` from it. pick() takes the byte modulo the list's length, so
    // 9 on a list of four gives 9 % 4 + 1 = 2, the second element. Adding an entry to a driver's
    // list therefore changes what saved inputs do. An empty list gives nil and uses up no byte.
    script += kReader;
    // Each driver loops while `at` is below the program's length, and every round reads at least
    // its operation byte, so the number of rounds cannot exceed the number of bytes. A round that
    // runs out of bytes midway finishes on zeros. Since a zero makes value() return nil, nested
    // arguments end there too, besides the depth limit each driver sets on its tables. Keep both
    // properties when adding an operation, or a short input could run without end.
    script += driver;
    return script;
}

}  // namespace

// Builds the script for the plug-in classes. Method names are sorted before use because pairs()
// has no fixed order, and the same bytes must choose the same method in every run. The host has to
// register at least one of the listed classes, as the method list is chosen modulo their number.
// Objects that calls return are kept, up to 64, as later receivers and arguments. Example: the
// bytes 8, 6 start tracking, since 8 % 8 = 0 allows it and 6 asks for it, while after a first byte
// of 1 the same 6 becomes an ordinary method call.
std::string luaCallScript(const uint8_t* program, size_t size) {
    // The size is taken here, where the driver is still an array; inside scriptOf it is a pointer,
    // and sizeof would give the pointer's size.
    return scriptOf(kDriver, sizeof kDriver, program, size);
}

// Builds the script for the physics module. The host has to provide a current scene and the global
// `Physics` with its manager, because the driver uses both outside pcall before its loop. Three
// operations in eight call a manager function by name, looked up anew each time; the others build
// shapes, use entries, construct objects, delete or yield. Example with six bodies: 6, 8, 1
// deletes the second, since 8 % 8 = 0 permits it and 1 % 6 + 1 = 2. What was made for that body
// may stay in `objects`, so later calls can still reach it.
std::string luaPhysicsCallScript(const uint8_t* program, size_t size) {
    // An empty program still does work: the driver's setup makes its objects and calls physicalize
    // on the scene before the loop tests for bytes.
    return scriptOf(kPhysicsDriver, sizeof kPhysicsDriver, program, size);
}

// Builds the script for object lifecycles. Deleted objects move from `live` to `dead` and stay
// usable as receivers, which is how calls on them come about; objects that go with their module or
// a scene's stop are not moved, so `live` can hold them too. `holders` begins with the scenes and
// modules follow, an order the removal of modules relies on: with two scenes and five holders, a
// byte of 7 removes entry 2 + 1 + 7 % 3 = 4, never a scene. Half of the operations, 5 to 9, are
// method calls.
std::string luaLifecycleScript(const uint8_t* program, size_t size) {
    // The setup of this driver reads its scenes through getSceneCount and getScene, at most four
    // of them, and adds the current one. What a given input does therefore depends on the scenario
    // loaded before the script runs, and the same bytes replay alike only with the same scenario.
    return scriptOf(kLifecycleDriver, sizeof kLifecycleDriver, program, size);
}

}  // namespace fuzz
}  // namespace ZE
