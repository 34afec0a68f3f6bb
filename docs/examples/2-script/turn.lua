-- Turns the crate it is attached to about its vertical axis, a whole turn
-- every 4 seconds, and says so in the log after the first one.
local crate = Object3D(getCurrentScriptOwner())
local degreesPerSecond = 360 / 4

local clock = Timer()
clock:start()
local last = clock:getTime()
local turned = 0
while true do
  local now = clock:getTime()
  local step = degreesPerSecond * (now - last)
  crate:yaw(step)
  last = now
  turned = turned + step
  if turned >= 360 and turned - step < 360 then
    LOG("turn.lua: the crate has made a whole turn")
  end
  coroutine.yield()
end
