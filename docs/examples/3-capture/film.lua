-- Says in the log when the capture shows its first frames behind the scene.
local capture = VideoCapture(getCurrentScene():getObjectByName("camera"))
if capture:getVidCapID() < 0 then
  LOG("film.lua: the capture camera is not open")
  return
end
while capture:getFrameIndex() < 10 do
  coroutine.yield()
end
LOG("film.lua: the film plays behind the crate")
