-- The poster stands still at the origin of the scene, and the camera moves so
-- that it sees the poster where the tracker finds it in the capture. Once the
-- poster is first tracked, the crate falls onto it. The crate shows only while
-- the poster is tracked; the text "state" says what happens.
local scene = getCurrentScene()
local eye = Camera(scene:getObjectByName("eye"))
local poster = Object3D(scene:getObjectByName("poster"))
local crate = Object3D(scene:getObjectByName("crate"))
local capture = VideoCapture(scene:getObjectByName("camera"))
local state = Text2D(scene:getObjectByName("state"))
local tracking = getDOZPluginManager()
local physics = Physics.manager

-- Shows the text and writes it to the log.
local function say(text)
  state:setText(text)
  LOG("ar.lua: " .. text)
end

-- The tracker gives the poster's pose seen from the camera: the camera's pose
-- seen from the poster is its inverse.
local function placeCamera(position, orientation)
  local back = orientation:getConjugate()
  local p = back * Quaternion(position:getX(), position:getY(), position:getZ(), 0) * orientation
  eye:setPose(Vector3(-p:getX(), -p:getY(), -p:getZ()), back)
end

-- Gravity pulls onto the poster's face; the poster is a thin board of its size
-- that stands still.
physics:physicalize(scene, {gravity = Vector3(0, 0, -9.81)})
physics:physicalize(poster, {body = {mass = 0}, shape = {type = "box", size = Vector3(8, 6, 0.02)}})

crate:setVisible(false)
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
local shown, falling, landed = nil, false, false
while true do
  local _, status = tracking:getTargetStatus(instance, 0)
  local tracked = status == 1 and tracking:getTargetPos(instance, 0, position, orientation) == 0
  if tracked then
    placeCamera(position, orientation)
  end
  if tracked ~= shown then
    shown = tracked
    crate:setVisible(shown)
    say(shown and "poster tracked" or "looking for the poster")
  end
  if tracked and not falling then
    falling = true
    physics:physicalize(crate, {body = {mass = 1, restitution = 0.2},
                                shape = {type = "box", size = Vector3(2, 2, 2)}})
    say("the crate falls")
  end
  if falling and not landed then
    local height = select(3, crate:getPositionXYZ())
    if height < 1.05 and physics:getActorLinearVelocity(crate):magnitude() < 0.05 then
      landed = true
      say("the crate has landed on the poster")
    end
  end
  coroutine.yield()
end
