collected = 0
function makeGarbage()
  collectgarbage('stop')
  local proxy = newproxy(true)
  getmetatable(proxy).__gc = function() collected = collected + 1 end
end
makeGarbage()