local s = Shape(21)
function Shape.twice(self) return self:getValue() * 2 end
return s:twice()