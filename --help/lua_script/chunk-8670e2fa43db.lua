local dumped = string.dump(function() end)
return select(2, load(function() local d = dumped dumped = nil return d end))