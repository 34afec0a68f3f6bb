pcall(Image, 1e9, 1e9, 4)
pcall(Image, 16384, 16385, 1)
local i = Image(8, 8, 64, 4)
pcall(Image, i)
