-- put_movies.lua: wrk sends the movies of a list in turn, each as a PUT.
--   wrk -s put_movies.lua URL -- LIST   (LIST: one path a line)
local bodies = {}
local next_body = 0

function init(args)
  for path in io.lines(args[1]) do
    local file = assert(io.open(path, "rb"))
    bodies[#bodies + 1] = file:read("*a")
    file:close()
  end
  -- Each thread starts elsewhere in the list.
  next_body = math.random(#bodies) - 1
end

function request()
  next_body = next_body % #bodies + 1
  return wrk.format("PUT", nil,
                    {["Content-Type"] = "application/x-shockwave-flash"},
                    bodies[next_body])
end
