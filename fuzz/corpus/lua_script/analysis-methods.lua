local g, c, f = Image(8, 6, 1), Image(8, 6, 3), Image(8, 6, 32, 1)
local values = { nil, 0, -1, 3, 2^31, 1e308, 0/0, true, 'x', {}, { 1, 2, 3, 4 }, { 0, 0, 8, 6 }, g, c, f,
  Vector3(0, 0, -2), Quaternion() }
local objects = { ImageBGSubtraction(8, 6, 3), ImageFaceDetHaar(8, 6, 1, 2), ImageColorObjectTracking(8, 6, 3),
  ImageOpticalFlow(8, 6, 1), ImageMotionTrackerMultiArea(8, 6, 1), ImageMotionTrackerDriving(8, 6, 1) }
objects[5]:AddTracker(3, 3)
objects[5]:AddTracker(3, 3)
for _, o in ipairs(objects) do
  local class = getmetatable(o)
  local names = {}
  for name in pairs(class) do names[#names + 1] = name end
  table.sort(names)
  for _, name in ipairs(names) do
    for _, v in ipairs(values) do
      pcall(class[name], o, v)
      pcall(class[name], o, g, v, v)
      pcall(class[name], o, c, f, f, v, v, v, v)
      pcall(class[name], o, g, f, f, 2, 5, 10, 0.01, 50, 3, v)
      pcall(class[name], o, 0, v, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, true, 2, 0.01, 5, 20, 0.02, 40)
    end
  end
end
coroutine.yield()
for _, o in ipairs(objects) do pcall(o.Track, o, g) pcall(o.trackObject, o) end
