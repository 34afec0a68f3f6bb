local co = coroutine.create(function(a) return a * 2 end)
return select(2, coroutine.resume(co, 4))