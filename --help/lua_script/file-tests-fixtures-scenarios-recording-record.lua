-- Records two seconds of the main window at 25 frames per second, printing
-- each step's result.
local view = getCurrentScene():getMainView()
print("configured " .. view:setVideoRecordConfig("recording.wmv", "wmv", 320, 240, 25, 0, 1000000))
print("started " .. view:startVideoRecord() .. " status " .. view:getVideoRecordStatus())
local clock = Timer()
clock:start()
while clock:getTime() < 2 do coroutine.yield() end
view:stopVideoRecord()
print(string.format("stopped after %.3f s", clock:getTime()))
print("recorded, status " .. view:getVideoRecordStatus())
