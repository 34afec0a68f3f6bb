local t = {}
for i = 1, 100 do t[#t + 1] = string.format('%d:%s', i, string.rep('a', i)) end
local s = table.concat(t, ',')
local f = loadstring('return ' .. #s)
local co = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)
print(f(), co(), co(), string.find(s, '(%d+):a+', 10), math.floor(os.clock()))
coroutine.yield()
error('done')
