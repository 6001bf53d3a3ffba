-- Ardour's session tool with the plug-in on a MIDI track (ardour_session_check.sh):
-- TSR_PLUGIN_FORMAT (lv2 or vst3) and TSR_PLUGIN_URI (its URI or name) name the
-- plug-in; TSR_MODE=create makes the session and saves it; TSR_MODE=play loads it, plays
-- three seconds, prints the plug-in's cycle figures since the load and saves.
-- TSR_TRACKS, lines of "NAME FORMAT URI|NAME", makes one track of that name with
-- its plug-in for each line instead (TSR_MODE=create only).
-- Ardour's own dummy backend runs the sessions, at 48 kHz in blocks of 512:
-- on a JACK server, Ardour's threads at a session load can write their
-- requests into one another on the server's socket, which then drops Ardour.
local dir = os.getenv("TSR_SESSION_DIR")
local uri = os.getenv("TSR_PLUGIN_URI")
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:set_buffer_size(512) == 0, "the block size was not taken")

-- Ardour's session tool cannot end while a session is open: closing it, or
-- exit's destructors, race the process thread into a crash (or a wait for
-- ever after the session has rolled). Once the output is out, the process
-- ends at once, without destructors.
local function finish()
  io.stdout:flush()
  os.execute("kill -KILL $PPID")
end
if os.getenv("TSR_MODE") == "create" then
  local s = create_session(dir, "tessiro", 48000)
  assert(s, "the session could not be made")
  local wanted = {}
  for line in (os.getenv("TSR_TRACKS") or ""):gmatch("[^\n]+") do
    local name, format, id = line:match("^(%S+) (%S+) (.+)$")
    assert(name, "not a track: " .. line)
    wanted[#wanted + 1] = { name = name, format = format, id = id }
  end
  if #wanted == 0 then wanted[1] = { name = "Tessiro", format = os.getenv("TSR_PLUGIN_FORMAT"), id = uri } end
  for _, track in ipairs(wanted) do
    local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
      ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, ARDOUR.PluginInfo(), nil, nil, 1, track.name,
      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    local kind = track.format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
    local plugin = ARDOUR.LuaAPI.new_plugin(s, track.id, kind, "")
    assert(not plugin:isnil(), "the plug-in was not found: " .. track.id)
    tracks:front():add_processor_by_index(plugin, 0, nil, true)
  end
  s:save_state("", false, false, false, false, false)
  print("CREATED")
  finish()
else
  local s = load_session(dir, "tessiro")
  assert(s, "the session could not be loaded")
  local insert = s:get_remote_nth_route(0):nth_plugin(0):to_insert()
  assert(not insert:isnil(), "the plug-in is missing from the loaded session")
  s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  -- The roll is taken up by the process thread: three seconds of playing
  -- are counted from when the transport is rolling (at most 20 s to start).
  for _ = 1, 400 do
    if s:transport_rolling() then break end
    ARDOUR.LuaAPI.usleep(50000)
  end
  assert(s:transport_rolling(), "the transport did not start rolling")
  assert(s:get_block_size() == 512 and s:nominal_sample_rate() == 48000, "not 48 kHz in blocks of 512")
  ARDOUR.LuaAPI.usleep(3000000)
  local _, stats = insert:get_stats(0, 0, 0, 0)
  print(string.format("CYCLES min %d us, max %d us, mean %.1f us", stats[1], stats[2], stats[3]))
  s:save_state("", false, false, false, false, false)
  print("SAVED")
  finish()
end
