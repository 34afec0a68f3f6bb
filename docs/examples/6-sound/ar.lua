-- Keeps the poster node it is attached to, and the crate standing on it, on
-- the poster that the tracker finds in the capture; hides them while the
-- poster is not tracked. The text "state" says what the tracker does.
local poster = Object3D(getCurrentScriptOwner())
local capture = VideoCapture(getCurrentScene():getObjectByName("camera"))
local state = Text2D(getCurrentScene():getObjectByName("state"))
local tracking = getDOZPluginManager()

-- Shows the text and writes it to the log.
local function say(text)
  state:setText(text)
  LOG("ar.lua: " .. text)
end

poster:setVisible(false)
if capture:getVidCapID() < 0 then
  say("no camera")
  return
end
local code, instance = tracking:startTracking("tracker.xml", capture:getVidCapID())
if code ~= 0 then
  say("the tracker does not start")
  return
end

local position, orientation = Vector3(), Quaternion()
local shown = nil
while true do
  local _, status = tracking:getTargetStatus(instance, 0)
  local tracked = status == 1 and tracking:getTargetPos(instance, 0, position, orientation) == 0
  if tracked then
    poster:setPose(position, orientation)
  end
  if tracked ~= shown then
    shown = tracked
    poster:setVisible(shown)
    say(shown and "poster tracked" or "looking for the poster")
  end
  coroutine.yield()
end
