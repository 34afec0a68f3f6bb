local n = 0
while true do
  n = n + 1
  local v = Vector3(n, 2, 3)
  local q = Quaternion()
  print('turn', n, v:get())
  coroutine.yield()
end
