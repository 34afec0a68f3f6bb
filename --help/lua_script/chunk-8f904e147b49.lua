runs = (runs or 0) + 1
if runs == 1 then me:setResource('self.lua') collectgarbage('collect') end
coroutine.yield()
finished = runs
