local v = Animation()
pcall(Animation.new, nil)
