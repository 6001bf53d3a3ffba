-- Ardour's session tool with the position log (position_log.lv2, a test tool)
-- on a MIDI track: a session at 48 kHz in blocks of TSR_BLOCK, with the tempo
-- map TSR_TEMPO_MAP and meters TSR_METER_MAP (as ardour_session.lua takes
-- them), plays the takes of TSR_TAKES ("FROM-TO" in beats, each from a stop,
-- separated by ";"), then reads the log (TSR_POSITION_LOG) against Ardour's
-- own tempo map and the count of the beat in the bar that the LV2 bundle's
-- tests model (host/lv2_position_test.cpp, ardourBarBeat): for each position
-- sent while rolling, the bar and the beat in the bar that count gives at
-- the quarter notes Ardour's map has at its frame, the meter there, and the
-- tempo of the map's tempo there (a ramp's start tempo). On a ramp Ardour
-- names a new meter a little (up to a quarter note) before its first bar
-- line, with the negative quarter notes to that bar line as the beat in the
-- bar: such a position counts too. Prints "COUNT" with the figures (and how
-- many blocks carried a position), a "FAULT" line for each difference, then
-- "DONE".
local dir = os.getenv("TSR_SESSION_DIR")
local block = tonumber(os.getenv("TSR_BLOCK") or "") or 512
local logPath = os.getenv("TSR_POSITION_LOG")
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_tracks.lua")
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:set_buffer_size(block) == 0, "the block size was not taken")

-- As in ardour_session.lua: the session tool cannot end while a session is open.
local function finish()
  io.stdout:flush()
  os.execute("kill -KILL $PPID")
end

local function ticks_at(beat) return math.floor(tonumber(beat) * Temporal.ticks_per_beat + 0.5) end
local function at(beat) return Temporal.timepos_t.from_ticks(ticks_at(beat)) end

local s = create_session(dir, "positions", 48000)
assert(s, "the session could not be made")
-- The track and its log, made with the engine stopped (ardour_tracks.lua).
add_tracks_stopped(s, function()
  local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, ARDOUR.PluginInfo(), nil, nil, 1, "Positions",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local log = ARDOUR.LuaAPI.new_plugin(s, "urn:tessiro:tests:position-log", ARDOUR.PluginType.LV2, "")
  assert(not log:isnil(), "the position log was not found")
  tracks:front():add_processor_by_index(log, 0, nil, true)
end)

local meters = { { tick = 0, n = 4, u = 4 } }
local map = Temporal.TempoMap.fetch_writable()
for beat, bpm, ramp in (os.getenv("TSR_TEMPO_MAP") or ""):gmatch("([%d.]+):([%d.]+)>?([%d.]*)") do
  map:set_tempo(Temporal.Tempo(tonumber(bpm), tonumber(ramp ~= "" and ramp or bpm), 4), at(beat))
end
map:set_meter(Temporal.Meter(4, 4), at(0))
for beat, n, u in (os.getenv("TSR_METER_MAP") or ""):gmatch("([%d.]+):(%d+)/(%d+)") do
  map:set_meter(Temporal.Meter(tonumber(n), tonumber(u)), at(beat))
  if ticks_at(beat) == 0 then meters = {} end
  meters[#meters + 1] = { tick = ticks_at(beat), n = tonumber(n), u = tonumber(u) }
end
Temporal.TempoMap.update(map)

-- The takes, each from a stop.
local source = ARDOUR.TransportRequestSource.TRS_UI
local function wait(what, done)
  for _ = 1, 3000 do
    if done() then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  print("FAULT: timed out waiting for " .. what)
  finish()
end
for from, to in (os.getenv("TSR_TAKES") or ""):gmatch("([%d.]+)-([%d.]+)") do
  s:request_locate(at(from):samples(), false, ARDOUR.LocateTransportDisposition.MustStop, source)
  wait("the locate to beat " .. from, function()
    return not s:transport_rolling() and s:transport_sample() == at(from):samples() end)
  s:request_roll(source)
  wait("beat " .. to, function() return s:transport_sample() >= at(to):samples() end)
  s:request_stop(false, false, source)
  wait("the stop", function() return not s:transport_rolling() end)
end
-- The log is written block by block by the process thread: once a block after
-- the last stop is in it, so is every block before.
local function logged_lines()
  local file = io.open(logPath, "rb")
  if not file then return 0 end
  local _, lines = file:read("a"):gsub("\n", "")
  file:close()
  return lines
end
local stopped_at = logged_lines()
wait("a block logged after the last stop", function() return logged_lines() > stopped_at end)

-- Ardour's count at a position in ticks (1920 a quarter note): the bar, the
-- beat in the bar, and the meter.
local function count(ticks)
  local bars = 0
  for i, m in ipairs(meters) do
    local after = meters[i + 1]
    local bar_ticks = m.n * 7680 // m.u
    if after and ticks >= after.tick then
      bars = bars + (after.tick - m.tick) // bar_ticks
      -- At the new meter's first bar line itself, Ardour still names the meter before.
      if ticks == after.tick then return bars, 0, m.n, m.u end
    else
      local t, beat = ticks - m.tick, 7680 // m.u
      local index, within
      if m.u >= 4 then
        index, within = t // beat, t % beat
      else
        index = t < beat // 2 and 0 or (t - beat // 2) // beat + 1
        within = (t - (index == 0 and 0 or index * beat - beat // 2)) % 1920
      end
      return bars + index // m.n, index % m.n + within / 1920, m.n, m.u
    end
  end
end
local function float32(x) return string.unpack("f", string.pack("f", x)) end
-- The first meter after a position in ticks.
local function next_meter(ticks)
  for _, m in ipairs(meters) do
    if m.tick > ticks then return m end
  end
end

local tempo_map = Temporal.TempoMap.read()
local faults, positions, blocks, rolling_blocks, sent, named_early = {}, 0, 0, 0, 0, 0
local function fault(text) faults[#faults + 1] = text end
-- The block's frame: the position's, or the last block's moved on by its
-- length while rolling.
local frame, samples, rolling = nil, 0, false
for line in io.lines(logPath) do
  blocks = blocks + 1
  local fields = {}
  for key, value in line:gmatch("(%a+)=([-%d.e+]+)") do fields[key] = tonumber(value) end
  local follows = frame ~= nil and rolling
  local expected = frame and frame + samples
  if fields.frame then
    follows = follows and fields.frame == expected and fields.speed ~= 0
    frame, rolling = fields.frame, fields.speed ~= 0
  elseif frame and rolling then
    frame = expected
  end
  samples = tonumber(line:match("^%d+ (%d+)"))
  if frame and rolling then
    local b, t = tempo_map:quarters_at_sample(math.floor(frame)):str():match("^(-?%d+):(%d+)$")
    local ticks = tonumber(b) * 1920 + tonumber(t)
    local bar, bar_beat, n, u = count(ticks)
    local tempo = tempo_map:tempo_at(Temporal.timepos_t(math.floor(frame))):note_types_per_minute()
    if fields.frame then
      positions = positions + 1
      -- A meter named before its first bar line, on a ramp.
      local ahead = next_meter(ticks)
      local early = ahead and fields.barBeat < 0 and fields.beatsPerBar == ahead.n and fields.beatUnit == ahead.u and
        ahead.tick - ticks <= 480 and fields.bar == bar + 1 and
        math.abs(fields.barBeat - float32((ticks - ahead.tick) / 1920)) <= 1e-6
      if early then
        named_early = named_early + 1
      elseif fields.bar ~= bar or math.abs(fields.barBeat - float32(bar_beat)) > 1e-6 or fields.beatsPerBar ~= n or
        fields.beatUnit ~= u or math.abs(fields.beatsPerMinute - tempo) > 1e-3 then
        fault(string.format("frame %d (tick %d): bar %s, beat %s of %s/%s at %s bpm; the count gives bar %d, beat %.6f of %d/%d at %.3f",
          frame, ticks, fields.bar, fields.barBeat, fields.beatsPerBar, fields.beatUnit, fields.beatsPerMinute, bar,
          bar_beat, n, u, tempo))
      end
    end
    if block <= 64 and follows then
      rolling_blocks = rolling_blocks + 1
      if fields.frame then sent = sent + 1 end
    end
  end
end
print(string.format("COUNT %d blocks, %d positions while rolling, each in Ardour's count (%d naming a meter early)%s",
  blocks, positions, named_early,
  block <= 64 and string.format("; %d of %d blocks that followed on carried one", sent, rolling_blocks) or ""))
for i, f in ipairs(faults) do
  if i > 12 then
    print(string.format("FAULT and %d more", #faults - 12))
    break
  end
  print("FAULT " .. f)
end
print("DONE")
finish()
