#include "zeFuzzLuaCalls.h"

namespace ZE {
namespace fuzz {

namespace {

// Follows the program, held in the local `program`. Past its end every byte reads 0.
const char kDriver[] = R"lua(
local at = 0
local function byte()
  at = at + 1
  return program:byte(at) or 0
end
local function pick(list)
  if #list == 0 then return nil end
  return list[byte() % #list + 1]
end

local numbers = { 0, 1, -1, 2, 3, 4, 5, 8, 255, 256, 65535, -65536, 0.5, -0.5, 1e-300, 2^31 - 1, -2^31, 2^31,
  2^32, 2^53, -2^63, 2^63, 1e308, -1e308, math.huge, -math.huge, 0/0, -0.0, 46341, 100000 }
local texts = { '', 'x', '1', '-3.5', 'QRCODE', 'EAN13', 'DATAMATRIX', 'PauseTracking; true', 'BGR24', '%s%n%d',
  'image.png', 'image.bmp', '../../image.jpg', '/', '\0', string.rep('A', 4097), fuzzTrackerConfiguration or 'tracker.xml' }
local classes = { 'Image', 'DOZPluginManager', 'BarCodePluginManager' }
local otherClasses = { 'Vector3', 'Quaternion', 'Timer', 'VideoCapture', 'Object3D', 'Animation', 'Texture',
  'RenderWindow', 'Camera', 'Object' }
local functions = { 'Image', 'mergeImage', 'swapImagePointers', 'getDOZPluginManager', 'getBarCodePluginManager' }

-- The methods of each class, by name order.
local methods = {}
for _, name in ipairs(classes) do
  local list = {}
  local class = _G[name]
  if type(class) == 'table' then
    local names = {}
    for key, method in pairs(class) do
      if type(key) == 'string' and type(method) == 'function' then names[#names + 1] = key end
    end
    table.sort(names)
    for _, key in ipairs(names) do list[#list + 1] = class[key] end
  end
  methods[#methods + 1] = list
end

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
call(Image, 8, 6, 3)
call(Image, 5, 4, 1)
call(getDOZPluginManager)
call(getBarCodePluginManager)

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

}  // namespace

std::string luaCallScript(const uint8_t* program, size_t size) {
    std::string script = "local program = \"";
    script.reserve(script.size() + 4 * size + sizeof kDriver + 4);
    for (size_t i = 0; i < size; ++i) script += "\\" + std::to_string(program[i]);
    script += "\"\n";
    script += kDriver;
    return script;
}

}  // namespace fuzz
}  // namespace ZE
