-- Turns the crate it is attached to about its vertical axis, once every 8
-- seconds, leaning forward a little.
local crate = Object3D(getCurrentScriptOwner())
local degreesPerSecond = 360 / 8
crate:pitch(20)

local clock = Timer()
clock:start()
local last = clock:getTime()
while true do
  local now = clock:getTime()
  crate:yaw(degreesPerSecond * (now - last))
  last = now
  coroutine.yield()
end
