-- Rings the bell each time the space bar is pressed.
local keyboard = Keyboard(getInputManager():getDevice(ZEINPUT_KEYBOARDDEVICE))
local bell = Sound(getCurrentScene():getObjectByName("bell"))
if keyboard:isNull() or bell:isNull() then
  LOG("keys.lua: no keyboard or no bell")
  return
end
LOG("keys.lua: press the space bar to ring the bell")
while true do
  if keyboard:wasKeyPressed(ZEKEYBOARD_SPACE) then
    bell:stop()
    bell:play()
    LOG("keys.lua: the bell rings")
  end
  coroutine.yield()
end
