-- Loads each camera-model file the test wrote beside this script, the good one
-- last, prints each result with the model then held, then turns ten more frames.
local eye = Camera(getCurrentScene():getObjectByName("eye"))
local function model()
  local values = {eye:getCameraModel()}
  for i = 1, #values do values[i] = tostring(values[i]) end
  return table.concat(values, " ")
end
for _, name in ipairs({"truncated.xml", "binary.xml", "wrong-root.xml", "huge-values.xml",
                       "huge-text.xml", "empty.xml", "good.xml"}) do
  print("model " .. name .. " " .. eye:loadCameraModel(name, false) .. " : " .. model())
end
for frame = 1, 10 do coroutine.yield() end
print("frames went on")
