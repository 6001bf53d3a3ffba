-- Ardour's session tool with the plug-in on a MIDI track (ardour_session_check.sh,
-- ardour_instrument_check.sh): TSR_PLUGIN_FORMAT (lv2 or vst3) and TSR_PLUGIN_URI (its
-- URI or name) name the plug-in; TSR_MODE=create makes the session and saves it;
-- TSR_MODE=play loads it, plays three seconds, prints the plug-in's cycle figures since
-- the load and the loudest sample of the track's audio output, and saves.
-- When making the session, TSR_INSTRUMENT (an LV2 URI) places that instrument after the
-- plug-in on the same track, and TSR_PAGE_STATE and TSR_LIVE_REQUEST (files; the live
-- request may be left out) are put into the saved session as the plug-in's state, as
-- the page leaves them: the page's own text and the live part it plays with the host.
-- TSR_TRACKS, lines of "NAME FORMAT URI|NAME", makes one track of that name with
-- its plug-in for each line instead of the one track (TSR_MODE=create only; the
-- instrument goes to the first, the state and the MIDI log to each).
-- TSR_TEMPO_MAP, "BEAT:BPM ..." (beats in quarter notes from the start), sets those
-- tempos at those beats ("BEAT:BPM>BPM" a tempo that ramps from there to the next
-- one), TSR_METER_MAP, "BEAT:DIVISIONS/UNIT ...", those meters at those beats (each
-- on a bar line), and TSR_MIDI_LOG=1 places the MIDI log
-- (ardour_midi_log.lua) right after the plug-in, and TSR_LOOP, "FROM-TO" in beats,
-- the session's loop range (TSR_MODE=create). TSR_MODE=takes plays the takes of
-- TSR_TAKES and reads the log (play_takes, below), then with TSR_SAVE=1 saves
-- the session.
-- Ardour's own dummy backend runs the sessions, at 48 kHz in blocks of 512
-- (TSR_BLOCK another size): on a JACK server, Ardour's threads at a session
-- load can write their requests into one another on the server's socket,
-- which then drops Ardour.
local dir = os.getenv("TSR_SESSION_DIR")
local uri = os.getenv("TSR_PLUGIN_URI")
local format = os.getenv("TSR_PLUGIN_FORMAT")
local block = tonumber(os.getenv("TSR_BLOCK") or "") or 512
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "ardour_tracks.lua")
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(AudioEngine:set_buffer_size(block) == 0, "the block size was not taken")

-- Ardour's session tool cannot end while a session is open: closing it, or
-- exit's destructors, race the process thread into a crash (or a wait for
-- ever after the session has rolled). Once the output is out, the process
-- ends at once, without destructors.
local function finish()
  io.stdout:flush()
  os.execute("kill -KILL $PPID")
end

-- Waits until `done` holds (polled every 20 ms, at most 30 s); past that the
-- script says what it waited for and ends.
local function wait(what, done)
  for _ = 1, 1500 do
    if done() then return true end
    ARDOUR.LuaAPI.usleep(20000)
  end
  print("FAULT: timed out waiting for " .. what)
  finish()
end

local function read_file(path)
  local file = assert(io.open(path, "rb"), "cannot read " .. path)
  local text = file:read("a")
  file:close()
  return text
end

local function write_file(path, text)
  local file = assert(io.open(path, "wb"), "cannot write " .. path)
  file:write(text)
  file:close()
end

-- JUCE's Base64 form, in which the LV2 wrapper saves the processor's bytes:
-- the byte count, a dot, then six bits a character, the lowest bits first.
local function juce_base64(bytes)
  local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
  local out = { tostring(#bytes), "." }
  for i = 0, (#bytes * 8 + 5) // 6 - 1 do
    local bit = i * 6
    local pair = (bytes:byte(bit // 8 + 1) or 0) | ((bytes:byte(bit // 8 + 2) or 0) << 8)
    local value = (pair >> (bit % 8)) & 63
    out[#out + 1] = alphabet:sub(value + 1, value + 1)
  end
  return table.concat(out)
end

-- Standard Base64, in which Ardour saves a VST3 plug-in's state.
local base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function base64_encode(bytes)
  local out = {}
  for i = 1, #bytes, 3 do
    local a, b, c = bytes:byte(i, i + 2)
    local group = (a << 16) | ((b or 0) << 8) | (c or 0)
    local present = math.min(3, #bytes - i + 1) + 1
    for k = 1, 4 do
      local value = (group >> (24 - 6 * k)) & 63
      out[#out + 1] = k <= present and base64_alphabet:sub(value + 1, value + 1) or "="
    end
  end
  return table.concat(out)
end

local function base64_decode(text)
  text = text:gsub("[^%w%+/]", "")
  local out = {}
  for i = 1, #text, 4 do
    local group, count = 0, 0
    for k = i, math.min(i + 3, #text) do
      group = (group << 6) | (base64_alphabet:find(text:sub(k, k), 1, true) - 1)
      count = count + 1
    end
    group = group << (6 * (4 - count))
    for k = 1, count - 1 do out[#out + 1] = string.char((group >> (24 - 8 * k)) & 255) end
  end
  return table.concat(out)
end

-- The processor's state bytes: the page's text, the editor's size, the live request.
local processor_layout = "<zi4i4z"

-- Puts the processor's bytes into the saved session's state of the plug-in's insert.
local function put_processor_state(insert, format, bytes)
  local session_file = dir .. "/tessiro.ardour"
  local xml = read_file(session_file)
  local id = insert:to_stateful():id():to_s()
  local first, last = xml:find('<Processor id="' .. id .. '".-</Processor>')
  assert(first, "the plug-in is not in the saved session")
  local element = xml:sub(first, last)
  if format == "lv2" then
    -- The state's own folder in the session, with the processor's bytes as one literal.
    local path = dir .. "/plugins/" .. id .. "/" .. element:match('state%-dir="([^"]+)"') .. "/state.ttl"
    local ttl, found = read_file(path):gsub('(StateString> )"[^"]*"',
      function(key) return key .. '"' .. juce_base64(bytes) .. '"' end)
    assert(found == 1, "no processor state in " .. path)
    write_file(path, ttl)
  else
    -- A .vstpreset file's bytes: its header with the offset of its chunk
    -- list, the component's state (the processor's bytes, then the
    -- wrapper's own) and the list of that one chunk.
    local preset = base64_decode(element:match("<chunk>(.-)</chunk>"))
    local list_at = string.unpack("<i8", preset, 41)
    assert(preset:sub(list_at + 1, list_at + 12) == "List" .. string.pack("<i4", 1) .. "Comp",
      "the saved VST3 state holds more than the component's")
    local component = preset:sub(49, list_at)
    local own_end = select(5, string.unpack(processor_layout, component))
    local state = bytes .. component:sub(own_end)
    preset = preset:sub(1, 40) .. string.pack("<i8", 48 + #state) .. state ..
      "List" .. string.pack("<i4", 1) .. "Comp" .. string.pack("<i8i8", 48, #state)
    element = element:gsub("<chunk>.-</chunk>", function() return "<chunk>" .. base64_encode(preset) .. "</chunk>" end)
    write_file(session_file, xml:sub(1, first - 1) .. element .. xml:sub(last + 1))
  end
end

local function text_of(variable)
  local path = os.getenv(variable) or ""
  return path ~= "" and read_file(path):gsub("%s+$", "") or ""
end

-- TSR_MODE=takes: a session made with TSR_MIDI_LOG=1 and the live request
-- TSR_LIVE_REQUEST plays the takes of TSR_TAKES (separated by ";"). A take is
-- one or more spans "FROM-TO" in beats, separated by ",": the first is played
-- from a stop, each later one is located to while rolling once the one before
-- reached its end; or "LOOPxN", N passes of the session's loop from its start;
-- or "EDIT" and edits of the tempo map made while the transport stands, each
-- "T<beat>:<bpm>" (a tempo set at a beat; one already there is replaced) or
-- "M<beat>:<divisions>/<unit>" (a meter at a beat, on a bar line), separated
-- by spaces, which end once the engine ran a cycle on the edited map.
-- Each note of the live request has its beats on the session's tempo map (as
-- it stands at the take), and each track's log says where its note on and off
-- went out. For each take and track one line "TAKE <take> [<track>]: ..."
-- gives the figures, and one line "FAULT <take> [<track>]: ..." each fault: a
-- note whose beat a span played through that did not go out once within
-- TSR_TOLERANCE samples of it (a note within that of a span's end may go out
-- in it or not; in a loop, one at or after the loop's end may not go out
-- before the wrap), a note on at no note's beat, a note-off for no sounding
-- note, or one neither at its note's end nor where the playing jumped or
-- stopped, or more note-ons in one sample than the part has notes at one
-- beat. With TSR_PAIR, "TRACK CONTROL WITHIN", the track TRACK is judged
-- within WITHIN samples (in place of TSR_TOLERANCE), and each of its note-ons
-- against the same note's in the same run of the track CONTROL: a line
-- "PAIR <take>: ..." gives how far from them they went out, and a line
-- "FAULT <take> [TRACK]: ..." each one further than WITHIN, or sent a
-- different number of times. With TSR_RAMP_WITHIN too, "N" or "FIRST/N",
-- TRACK's notes on a ramp of TSR_TEMPO_MAP (or in the beat after it) are
-- judged within N samples, those of them from the start of a take's first
-- span up to one beat after within FIRST. With TSR_NOTES=1, a line "NOTE
-- <track> on|off <beat> <key> <samples>" before each TAKE line gives each of
-- the take's note-ons and note-offs (those at their note's end) and how far
-- from its beat on the map it went out (bench/lv2_ramp_timing.sh).
local function play_takes()
  local tolerance = tonumber(os.getenv("TSR_TOLERANCE"))
  local each_note = os.getenv("TSR_NOTES") == "1"
  local pair_track, control_track, pair_within = (os.getenv("TSR_PAIR") or ""):match("^(%S+) (%S+) ([%d.]+)$")
  pair_within = tonumber(pair_within)
  -- The ramps of the session's map, from their first beat to the next tempo's.
  local ramps = {}
  local points = {}
  for beat, ramp in (os.getenv("TSR_TEMPO_MAP") or ""):gmatch("([%d.]+):[%d.]+(>?)") do
    points[#points + 1] = { beat = tonumber(beat), ramp = ramp ~= "" }
  end
  for i, p in ipairs(points) do
    if p.ramp and points[i + 1] then ramps[#ramps + 1] = { from = p.beat, to = points[i + 1].beat } end
  end
  local ramp_text = os.getenv("TSR_RAMP_WITHIN") or ""
  local ramp_first, ramp_rest = ramp_text:match("^([%d.]+)/([%d.]+)$")
  local ramp_within = tonumber(ramp_rest or ramp_text) or pair_within
  ramp_first = tonumber(ramp_first) or ramp_within
  local function on_ramp(n)
    for _, r in ipairs(ramps) do
      if n.beat >= r.from and n.beat < r.to + 1 then return true end
    end
    return false
  end
  -- The first beat of the take being judged (nothing for a loop's passes).
  local take_from = nil
  -- How far a track's note may lie from its beat, and the track's from the control's.
  local function pair_within_of(n)
    if not on_ramp(n) then return pair_within end
    if take_from and n.beat >= take_from and n.beat <= take_from + 1 then return ramp_first end
    return ramp_within
  end
  local s = load_session(dir, "tessiro")
  assert(s, "the session could not be loaded")
  -- Each track's MIDI log, right after its plug-in.
  local tracks = {}
  for route in s:get_routes():iter() do
    local track = route:to_track()
    if not track:isnil() then
      local log = route:nth_plugin(1):to_insert():plugin(0):to_luaproc()
      assert(not log:isnil(), "the MIDI log is missing from the track " .. route:name())
      tracks[#tracks + 1] = { name = route:name(), shm = log:shmem(),
        within = route:name() == pair_track and pair_within_of or function() return tolerance end }
    end
  end
  assert(#tracks > 0, "the session has no track")
  local function sample_at(beat)
    return Temporal.timepos_t.from_ticks(math.floor(beat * Temporal.ticks_per_beat + 0.5)):samples()
  end
  -- The live request's notes, with their channel's nibble; their samples on
  -- the map as it stands (placed anew at each take).
  local request = text_of("TSR_LIVE_REQUEST")
  local per_part = request:match('"perPartChannels"%s*:%s*true') ~= nil
  local notes = {}
  for text in assert(request:match('"notes"%s*:%s*(%b[])'), "no notes in the live request"):gmatch("%b{}") do
    local function field(name) return tonumber(text:match('"' .. name .. '"%s*:%s*([-%d.eE+]+)')) end
    local start, length = field("startBeats"), math.max(field("durationBeats"), 0.01)
    notes[#notes + 1] = { key = field("pitch"), channel = per_part and (field("voice") & 15) or 0, beat = start,
      length = length }
  end
  -- The most notes the part has at one beat.
  local chord, at_beat = 0, {}
  for _, n in ipairs(notes) do
    at_beat[n.beat] = (at_beat[n.beat] or 0) + 1
    chord = math.max(chord, at_beat[n.beat])
  end
  local function place_notes()
    for _, n in ipairs(notes) do
      n.on, n.off = sample_at(n.beat), sample_at(n.beat + n.length)
    end
  end
  local function records(shm, from)
    local count = shm:atomic_get_int(0)
    local raw = shm:to_int(1):array()
    local out = {}
    for i = from, count - 1 do
      out[#out + 1] = { sample = raw[i * 3 + 1], status = raw[i * 3 + 2], key = raw[i * 3 + 3] & 255,
        velocity = raw[i * 3 + 3] >> 8 }
    end
    return out, count
  end
  local shm = tracks[1].shm
  local function marked(from, status)
    for _, r in ipairs((records(shm, from))) do if r.status == status then return true end end
    return false
  end
  local request_source = ARDOUR.TransportRequestSource.TRS_UI
  local function runs_since(from)
    local count = 0
    for _, r in ipairs((records(shm, from))) do if r.status == -1 then count = count + 1 end end
    return count
  end
  -- The edits of an "EDIT" take, made to the map of the standing session,
  -- and a cycle of the engine run on the edited map: the plug-ins have been
  -- given the position there (as they are when a musician edits the map in
  -- Ardour's window, one edit at a time).
  local function edit_map(edits)
    local map = Temporal.TempoMap.fetch_writable()
    local function at(beat)
      return Temporal.timepos_t.from_ticks(math.floor(tonumber(beat) * Temporal.ticks_per_beat + 0.5))
    end
    for edit in edits:gmatch("%S+") do
      local beat, bpm = edit:match("^T([%d.]+):([%d.]+)$")
      local mbeat, divisions, unit = edit:match("^M([%d.]+):(%d+)/(%d+)$")
      if beat then
        map:set_tempo(Temporal.Tempo(tonumber(bpm), tonumber(bpm), 4), at(beat))
      elseif mbeat then
        map:set_meter(Temporal.Meter(tonumber(divisions), tonumber(unit)), at(mbeat))
      else
        error("not an edit of the map: " .. edit)
      end
    end
    Temporal.TempoMap.update(map)
    local edited = AudioEngine:processed_samples()
    wait("a cycle on the edited map", function() return AudioEngine:processed_samples() >= edited + 2 * block end)
  end

  -- Judges what one track sent from record `first` on: its runs, its faults,
  -- and for each note and run the samples its note-ons went out at.
  local function judge(track, first, passes)
    local within = track.within
    local runs, current = {}, nil
    local faults, on_offsets, off_offsets = {}, {}, {}
    local playing, held = {}, {}
    local function fault(text) faults[#faults + 1] = text end
    local events = {}
    for _, r in ipairs((records(track.shm, first))) do
      if r.status == -1 then
        current = { from = r.sample }
        runs[#runs + 1] = current
      elseif r.status == -2 then
        if current then current.to = r.sample end
        current = nil
      elseif r.status >= 0x90 or r.velocity == 0 then
        -- Ardour's own note-offs when it stops or locates are not the plug-in's.
        r.run = current
        events[#events + 1] = r
      end
    end
    -- No sample holds more note-ons than the part has notes at one beat.
    local ons_at = {}
    for _, e in ipairs(events) do
      if e.status >= 0x90 and e.velocity > 0 then
        local at = tostring(e.run) .. " " .. e.sample
        ons_at[at] = (ons_at[at] or 0) + 1
        if ons_at[at] == chord + 1 then
          fault(string.format("more note-ons at sample %d than the part has notes at a beat (%d)", e.sample, chord))
        end
      end
    end
    for _, e in ipairs(events) do
      local id = (e.status & 15) * 128 + e.key
      held[id] = held[id] or {}
      if e.status >= 0x90 and e.velocity > 0 then
        local found
        for _, n in ipairs(notes) do
          if n.channel == (e.status & 15) and n.key == e.key and math.abs(e.sample - n.on) <= within(n) then found = n end
        end
        if not found or not e.run then
          fault(string.format("a note on of key %d at sample %d is at no note's beat", e.key, e.sample))
        elseif passes and e.run.to and found.on >= e.run.to then
          fault(string.format("the note of key %d at beat %s went out at sample %d, before the loop's wrap at %d", e.key,
            found.beat, e.sample, e.run.to))
        else
          playing[found] = playing[found] or {}
          playing[found][e.run] = playing[found][e.run] or {}
          table.insert(playing[found][e.run], e.sample)
          on_offsets[#on_offsets + 1] = e.sample - found.on
          if each_note then print(string.format("NOTE %s on %s %d %d", track.name, found.beat, e.key, e.sample - found.on)) end
        end
        held[id][#held[id] + 1] = found or false
      else
        local note = table.remove(held[id], 1)
        if note == nil then
          fault(string.format("a note-off of key %d at sample %d for no sounding note", e.key, e.sample))
        else
          local released = not e.run or e.sample == e.run.from
          if note and math.abs(e.sample - note.off) <= within(note) then
            off_offsets[#off_offsets + 1] = e.sample - note.off
            if each_note then print(string.format("NOTE %s off %s %d %d", track.name, note.beat, e.key, e.sample - note.off)) end
          elseif note and not released then
            fault(string.format("the note of key %d at beat %s ended at sample %d, its end is at %d", e.key,
              note.beat, e.sample, note.off))
          end
        end
      end
    end
    local due, out = 0, 0
    for _, n in ipairs(notes) do
      for _, run in ipairs(runs) do
        local times = playing[n] and playing[n][run] and #playing[n][run] or 0
        local inside = n.on >= run.from and n.on < (run.to or math.huge) - within(n)
        if inside then due = due + 1 end
        if times > 1 then
          fault(string.format("the note of key %d at beat %s went out %d times", n.key, n.beat, times))
        elseif inside and times == 0 then
          fault(string.format("the note of key %d at beat %s (sample %d) did not go out", n.key, n.beat, n.on))
        elseif inside then
          out = out + 1
        end
      end
    end
    return { runs = runs, faults = faults, playing = playing, due = due, out = out, on_offsets = on_offsets,
      off_offsets = off_offsets }
  end
  local function range(list)
    if #list == 0 then return "none" end
    table.sort(list)
    return string.format("%d..%d", list[1], list[#list])
  end
  local function report(take, name, faults)
    local label = name and (" [" .. name .. "]") or ""
    for i, f in ipairs(faults) do
      if i > 12 then
        print(string.format("FAULT %s%s: and %d more", take, label, #faults - 12))
        break
      end
      print(string.format("FAULT %s%s: %s", take, label, f))
    end
  end

  for take in (os.getenv("TSR_TAKES") or ""):gmatch("[^;]+") do
    local edits = take:match("^EDIT (.*)$")
    if edits then
      edit_map(edits)
      print(string.format("TAKE %s: the map edited", take))
      goto next_take
    end
    place_notes()
    do
      local firsts = {}
      for i, track in ipairs(tracks) do firsts[i] = track.shm:atomic_get_int(0) end
      local first = firsts[1]
      local spans = {}
      for from, to in take:gmatch("([%d.]+)-([%d.]+)") do spans[#spans + 1] = { tonumber(from), tonumber(to) } end
      take_from = spans[1] and spans[1][1] or nil
      local passes = tonumber(take:match("^LOOPx(%d+)$"))
      if passes then
        local loop = s:locations():auto_loop_location()
        assert(loop, "the session has no loop range")
        s:request_locate(loop:start():samples(), false, ARDOUR.LocateTransportDisposition.MustStop, request_source)
        wait("the locate to the loop's start", function()
          return not s:transport_rolling() and s:transport_sample() == loop:start():samples() end)
        s:request_play_loop(true, true)
        wait("the loop's passes", function() return runs_since(first) > passes end)
      end
      for i, span in ipairs(spans) do
        local since = shm:atomic_get_int(0)
        if i == 1 then
          s:request_locate(sample_at(span[1]), false, ARDOUR.LocateTransportDisposition.MustStop, request_source)
          wait("the locate to beat " .. span[1], function()
            return not s:transport_rolling() and s:transport_sample() == sample_at(span[1]) end)
          s:request_roll(request_source)
        else
          s:request_locate(sample_at(span[1]), false, ARDOUR.LocateTransportDisposition.MustRoll, request_source)
        end
        wait("the play from beat " .. span[1], function() return marked(since, -1) end)
        wait("beat " .. span[2], function() return s:transport_sample() >= sample_at(span[2]) end)
      end
      s:request_stop(false, false, request_source)
      wait("the stop", function() return marked(first, -2) and not s:transport_rolling() end)
      if passes then
        s:request_play_loop(false, false)
        wait("the end of the loop's play", function() return not s:get_play_loop() end)
      end
      -- Each plug-in releases what sounds when the host stops (in the next
      -- cycle or so; its note-offs have velocity 0, Ardour's own 64).
      for i, track in ipairs(tracks) do
        wait("the release of the sounding notes of " .. track.name, function()
          local sounding = 0
          for _, r in ipairs((records(track.shm, firsts[i]))) do
            if r.status >= 0x90 and r.velocity > 0 then sounding = sounding + 1
            elseif r.status >= 0x80 and r.velocity == 0 then sounding = sounding - 1 end
          end
          return sounding <= 0
        end)
      end

      local judged = {}
      for i, track in ipairs(tracks) do
        local j = judge(track, firsts[i], passes)
        judged[track.name] = j
        local label = #tracks > 1 and (" [" .. track.name .. "]") or ""
        print(string.format("TAKE %s%s: %d of %d notes out at their beats in %d run(s); note-ons %s samples, note-offs %s samples from their beats",
          take, label, j.out, j.due, #j.runs, range(j.on_offsets), range(j.off_offsets)))
        report(take, #tracks > 1 and track.name or nil, j.faults)
      end
      -- The track against the control: each note in each run, as often and
      -- within the samples given of where the control sent it.
      if pair_track then
        local mine, theirs = judged[pair_track], judged[control_track]
        assert(mine and theirs, "no tracks " .. pair_track .. " and " .. control_track .. " to compare")
        local faults, offsets, compared = {}, {}, 0
        for r, run in ipairs(theirs.runs) do
          local my_run = mine.runs[r]
          if not my_run or my_run.from ~= run.from then
            faults[#faults + 1] = string.format("its run %d does not start where the control's does (sample %d)", r,
              run.from)
            break
          end
          for _, n in ipairs(notes) do
            local a = (mine.playing[n] or {})[my_run] or {}
            local b = (theirs.playing[n] or {})[run] or {}
            if #a == 1 and #b == 1 then
              compared = compared + 1
              offsets[#offsets + 1] = a[1] - b[1]
              if math.abs(a[1] - b[1]) > pair_within_of(n) then
                faults[#faults + 1] = string.format("the note of key %d at beat %s went out at sample %d, %d from the control's",
                  n.key, n.beat, a[1], a[1] - b[1])
              end
            elseif #a ~= #b and n.on < (run.to or math.huge) - pair_within_of(n) then
              faults[#faults + 1] = string.format("the note of key %d at beat %s went out %d times in run %d, the control's %d",
                n.key, n.beat, #a, r, #b)
            end
          end
        end
        print(string.format("PAIR %s: %d notes of %s within %s samples (%s on a ramp) of %s's: %s samples from them", take,
          compared, pair_track, pair_within, ramp_text ~= "" and ramp_text or ramp_within, control_track, range(offsets)))
        report(take, pair_track, faults)
      end
    end
    ::next_take::
  end
  if os.getenv("TSR_SAVE") == "1" then s:save_state("", false, false, false, false, false) end
  print("DONE")
  finish()
end

if os.getenv("TSR_MODE") == "create" then
  local s = create_session(dir, "tessiro", 48000)
  assert(s, "the session could not be made")
  local wanted = {}
  for line in (os.getenv("TSR_TRACKS") or ""):gmatch("[^\n]+") do
    local name, kind, id = line:match("^(%S+) (%S+) (.+)$")
    assert(name, "not a track: " .. line)
    wanted[#wanted + 1] = { name = name, format = kind, id = id }
  end
  if #wanted == 0 then wanted[1] = { name = "Tessiro", format = format, id = uri } end
  local first, made = nil, {}
  -- The tracks and their plug-ins (ardour_tracks.lua: made with the engine stopped).
  add_tracks_stopped(s, function()
    for _, track in ipairs(wanted) do
      local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
        ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, ARDOUR.PluginInfo(), nil, nil, 1, track.name,
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
      local kind = track.format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
      local plugin = ARDOUR.LuaAPI.new_plugin(s, track.id, kind, "")
      assert(not plugin:isnil(), "the plug-in was not found: " .. track.id)
      local route = tracks:front()
      route:add_processor_by_index(plugin, 0, nil, true)
      made[#made + 1] = { route = route, plugin = plugin, format = track.format }
      if os.getenv("TSR_MIDI_LOG") == "1" then
        local log = ARDOUR.LuaAPI.new_luaproc(s, "Tessiro MIDI Log")
        assert(not log:isnil(), "the MIDI log was not found")
        route:add_processor_by_index(log, 1, nil, true)
      end
    end
    first = made[1]
    local instrument = os.getenv("TSR_INSTRUMENT") or ""
    if instrument ~= "" then
      local synth = ARDOUR.LuaAPI.new_plugin(s, instrument, ARDOUR.PluginType.LV2, "")
      assert(not synth:isnil(), "the instrument was not found: " .. instrument)
      first.route:add_processor_by_index(synth, 1, nil, true)
    end
  end)
  local tempos = os.getenv("TSR_TEMPO_MAP") or ""
  local meters = os.getenv("TSR_METER_MAP") or ""
  if tempos ~= "" or meters ~= "" then
    local map = Temporal.TempoMap.fetch_writable()
    local function at(beat)
      return Temporal.timepos_t.from_ticks(math.floor(tonumber(beat) * Temporal.ticks_per_beat + 0.5))
    end
    -- The meters first: a tempo keeps its bar and beat when a meter is put
    -- in before it, and would move. Placing a meter has the map work out its
    -- ramps (a ramped tempo set alone stays flat, in the session and in its
    -- saved map): the first meter is placed again last.
    local first = { 4, 4 }
    map:set_meter(Temporal.Meter(4, 4), at(0))
    for beat, divisions, unit in meters:gmatch("([%d.]+):(%d+)/(%d+)") do
      map:set_meter(Temporal.Meter(tonumber(divisions), tonumber(unit)), at(beat))
      if tonumber(beat) == 0 then first = { tonumber(divisions), tonumber(unit) } end
    end
    for beat, bpm, ramp in tempos:gmatch("([%d.]+):([%d.]+)>?([%d.]*)") do
      map:set_tempo(Temporal.Tempo(tonumber(bpm), tonumber(ramp ~= "" and ramp or bpm), 4), at(beat))
    end
    map:set_meter(Temporal.Meter(first[1], first[2]), at(0))
    Temporal.TempoMap.update(map)
  end
  local loop_from, loop_to = (os.getenv("TSR_LOOP") or ""):match("^([%d.]+)-([%d.]+)$")
  local loop = loop_from and s:locations():add_range(
    Temporal.timepos_t.from_ticks(math.floor(tonumber(loop_from) * Temporal.ticks_per_beat + 0.5)),
    Temporal.timepos_t.from_ticks(math.floor(tonumber(loop_to) * Temporal.ticks_per_beat + 0.5)))
  s:save_state("", false, false, false, false, false)
  if loop then
    -- The session tool offers no way to make a range the loop: the saved
    -- session's range is made it.
    local session_file = dir .. "/tessiro.ardour"
    local xml, found = read_file(session_file):gsub('(<Location [^>]-name="' .. loop:name() .. '"[^>]-flags=")IsRangeMarker"',
      '%1IsAutoLoop"')
    assert(found == 1, "the loop range is not in the saved session")
    write_file(session_file, xml)
  end
  local page = text_of("TSR_PAGE_STATE")
  if page ~= "" then
    local bytes = string.pack(processor_layout, page, 1240, 740, text_of("TSR_LIVE_REQUEST"))
    for _, track in ipairs(made) do put_processor_state(track.plugin:to_insert(), track.format, bytes) end
  end
  print("CREATED")
  finish()
elseif os.getenv("TSR_MODE") == "takes" then
  play_takes()
elseif os.getenv("TSR_MODE") == "heard" then
  -- TSR_MODE=heard: loads the session, puts the MIDI log after the plug-in of
  -- each track named in TSR_HEARD (separated by spaces; with the engine
  -- stopped, ardour_tracks.lua says why), plays TSR_SECONDS from the start and
  -- prints "HEARD <track> <sample> <channel> <key>" for each note on the
  -- plug-in sent, then "DONE".
  local s = load_session(dir, "tessiro")
  assert(s, "the session could not be loaded")
  local logs = {}
  assert(AudioEngine:stop(true) == 0, "the engine did not stop")
  for name in (os.getenv("TSR_HEARD") or ""):gmatch("%S+") do
    local route = s:route_by_name(name)
    assert(not route:isnil(), "no track " .. name)
    local log = ARDOUR.LuaAPI.new_luaproc(s, "Tessiro MIDI Log")
    assert(not log:isnil(), "the MIDI log was not found")
    route:add_processor_by_index(log, 1, nil, true)
    logs[#logs + 1] = { name = name, shm = log:to_insert():plugin(0):to_luaproc():shmem() }
  end
  assert(AudioEngine:start(true) == 0, "the engine did not start again")
  local source = ARDOUR.TransportRequestSource.TRS_UI
  s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, source)
  wait("the locate to the start", function() return not s:transport_rolling() and s:transport_sample() == 0 end)
  s:request_roll(source)
  local seconds = tonumber(os.getenv("TSR_SECONDS") or "") or 4
  wait("the play", function() return s:transport_sample() >= seconds * s:nominal_sample_rate() end)
  s:request_stop(false, false, source)
  -- The log is written by the cycles: once they stopped rolling, it holds them all.
  wait("the stop", function() return not s:transport_rolling() end)
  for _, log in ipairs(logs) do
    local count = log.shm:atomic_get_int(0)
    local raw = log.shm:to_int(1):array()
    for i = 0, count - 1 do
      local status, value = raw[i * 3 + 2], raw[i * 3 + 3]
      if status >= 0x90 and status <= 0x9F and (value >> 8) > 0 then
        print(string.format("HEARD %s %d %d %d", log.name, raw[i * 3 + 1], status & 15, value & 255))
      end
    end
  end
  print("DONE")
  finish()
else
  local s = load_session(dir, "tessiro")
  assert(s, "the session could not be loaded")
  local route = s:get_remote_nth_route(0)
  local insert = route:nth_plugin(0):to_insert()
  assert(not insert:isnil(), "the plug-in is missing from the loaded session")
  -- The track's meter holds its loudest sample from here on (its MIDI
  -- channels come first, then its audio channels).
  local meter = route:peak_meter()
  meter:reset_max()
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
  local streams = meter:input_streams()
  local loudest = -math.huge
  for n = streams:n_midi(), streams:n_midi() + streams:n_audio() - 1 do
    loudest = math.max(loudest, meter:meter_level(n, ARDOUR.MeterType.MeterMaxPeak))
  end
  print(string.format("LEVEL %.1f dBFS over %d audio channels", loudest, streams:n_audio()))
  s:save_state("", false, false, false, false, false)
  print("SAVED")
  finish()
end
