local s = Shape(1)
return s:add()