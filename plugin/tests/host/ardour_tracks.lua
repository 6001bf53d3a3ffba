-- Loaded by the session tool scripts (dofile): makes a new session's tracks
-- while its engine is stopped.
--
-- Ardour 7.3 rebuilds the process graph as a route is added, beside the
-- process thread, which may be walking the graph at that moment and crash in
-- GraphNode::finish (seen about once in 1,400 tracks added to a running dummy
-- engine). With the engine stopped no cycle runs. Once it runs again, each
-- track's audio outputs go to the master bus, as Ardour's auto-connection
-- does for a track added while it runs (that connection is not made for a
-- track added while it is stopped); the saved session is the same as one
-- made with the engine running.
--   add_tracks_stopped(session, function() ... end)
function add_tracks_stopped(session, build)
  assert(AudioEngine:stop(true) == 0, "the engine did not stop")
  build()
  assert(AudioEngine:start(true) == 0, "the engine did not start again")
  local master = session:master_out():input()
  for track in session:get_tracks():iter() do
    local out = track:output()
    for n = 0, out:n_ports():n_audio() - 1 do
      local port, to = out:audio(n), master:audio(n):name()
      if not port:connected_to(to) then assert(port:connect(to) == 0, "cannot connect " .. port:name() .. " to " .. to) end
    end
  end
end
