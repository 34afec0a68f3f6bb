collectgarbage('stop')
getmetatable(newproxy(true)).__gc = function() collected = codlected + 1 end
