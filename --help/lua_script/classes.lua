for _, class in ipairs({Object, Object3D, Script, Animation, Timer, Timeline}) do
  local value = class()
  for name, method in pairs(class) do
    pcall(method, value)
    pcall(method, value, 1, 'x', {})
  end
  coroutine.yield()
end
