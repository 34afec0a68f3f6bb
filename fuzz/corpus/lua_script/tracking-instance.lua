local m = getDOZPluginManager()
local code, n = m:startTracking(fuzzTrackerConfiguration, fuzzCapture)
coroutine.yield()
local names = {}
for name in pairs(DOZPluginManager) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  if name ~= 'startTracking' and name ~= 'stopTracking' then
    pcall(m[name], m, n, 0, Vector3(), Quaternion())
    pcall(m[name], m, n, -1, 0/0, 1e308)
    pcall(m[name], m, 2^31, 'x', Image(4, 4, 1))
  end
end
pcall(m.processTrackingOnGivenImage, m, n, Image(64, 48, 3))
pcall(m.executeCommand, m, n, 'PauseTracking; true')
coroutine.yield()
print(m:stopTracking(n), m:stopTracking(n))
pcall(m.startTracking, m, 'missing.xml', fuzzCapture, Vector3())
