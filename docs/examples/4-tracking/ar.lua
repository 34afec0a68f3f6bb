-- Keeps the poster node it is attached to, and the crate standing on it, on
-- the poster that the tracker finds in the capture; hides them while the
-- poster is not tracked.
local poster = Object3D(getCurrentScriptOwner())
local capture = VideoCapture(getCurrentScene():getObjectByName("camera"))
local tracking = getDOZPluginManager()

poster:setVisible(false)
if capture:getVidCapID() < 0 then
  LOG("ar.lua: the capture camera is not open: no tracking")
  return
end
local code, instance = tracking:startTracking("tracker.xml", capture:getVidCapID())
if code ~= 0 then
  LOG("ar.lua: the tracker does not start with tracker.xml")
  return
end

local position, orientation = Vector3(), Quaternion()
local shown = false
while true do
  local _, status = tracking:getTargetStatus(instance, 0)
  local tracked = status == 1 and tracking:getTargetPos(instance, 0, position, orientation) == 0
  if tracked then
    poster:setPose(position, orientation)
  end
  if tracked ~= shown then
    shown = tracked
    poster:setVisible(shown)
    LOG(shown and "ar.lua: the crate stands on the poster" or "ar.lua: the poster is lost")
  end
  coroutine.yield()
end
