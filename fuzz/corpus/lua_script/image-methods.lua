local a, b, m = Image(8, 6, 3), Image(8, 6, 8, 3), Image(8, 6, 1)
local values = { nil, 0, -1, 2^31, 1e308, 0/0, 'x', {}, { 1, 2, 3, 4 }, { -5, -5, 1e9, 1e9 }, m, getDOZPluginManager() }
local names = {}
for name in pairs(Image) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  for _, v in ipairs(values) do
    pcall(Image[name], a, v)
    pcall(Image[name], b, v, v, v)
    pcall(Image[name], m, a, v)
  end
end
pcall(mergeImage, m, nil, m, 5, a)
pcall(swapImagePointers, a, m)
coroutine.yield()
pcall(Image, 1e9, 1e9, 4)
pcall(Image, 0/0, 3, 1)
