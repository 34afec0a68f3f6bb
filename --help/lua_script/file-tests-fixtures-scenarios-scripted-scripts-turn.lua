-- Turns the box it is attached to by 3 degrees about its vertical axis each
-- frame. After its 5th and its 10th turn it posts "BOX_TURNED", the event the
-- box's script "waiter" listens to once.
local owner = getCurrentScriptOwner()
local box = Object3D(owner)
local events = getEventManager()
events:registerEvent("BOX_TURNED")
for i = 0, owner:getScriptCount() - 1 do
  local script = owner:getScript(i)
  if script:getName() == "waiter" then events:listenEvent("BOX_TURNED", script) end
end

turns = 0
while true do
  box:yaw(3)
  turns = turns + 1
  if turns == 5 or turns == 10 then events:fireEvent("BOX_TURNED") end
  coroutine.yield()
end
