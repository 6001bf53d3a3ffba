ardour {
  ["type"] = "dsp",
  name = "Tessiro MIDI Log",
  category = "Utility",
  license = "MIT",
  author = "Tessiro tests",
  description = [[Passes its MIDI on and notes, in its shared memory, the session sample of every note on and off
that passes, and where each run of rolling cycles starts (ardour_tempo_check.sh)]]
}

-- Shared memory: the count of records, then records of three numbers: the
-- session sample, the status byte (-1: a run of rolling cycles starts at
-- the sample, -2: the run ended before it) and the key with the velocity
-- (key + 256 x velocity).
local capacity = 16384
local next_start = nil

function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
  self:shmem():allocate(1 + 3 * capacity)
  self:shmem():atomic_set_int(0, 0)
end

function dsp_configure (ins, outs)
  n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
  ARDOUR.DSP.process_map(bufs, n_out, in_map, out_map, n_samples, offset)
  local ib = in_map:get(ARDOUR.DataType("midi"), 0)
  if ib == ARDOUR.ChanMapping.Invalid then return end
  local shm = self:shmem()
  local count = shm:atomic_get_int(0)
  local log = shm:to_int(1):array()
  local function record(sample, status, value)
    if count >= capacity then return end
    log[count * 3 + 1] = sample
    log[count * 3 + 2] = status
    log[count * 3 + 3] = value
    count = count + 1
  end
  -- The cycle's first sample; a cycle run in parts gives the part's offset
  -- (the events' times count from the cycle's start).
  local cycle = Session:transport_sample()
  local rolling = Session:transport_rolling()
  if next_start ~= nil and (not rolling or cycle + offset ~= next_start) then record(next_start, -2, 0) end
  if rolling and cycle + offset ~= next_start then record(cycle + offset, -1, 0) end
  next_start = rolling and cycle + offset + n_samples or nil
  for _, e in pairs(bufs:get_midi(ib):table()) do
    local d = e:buffer():array()
    local t = e:time()
    if e:size() == 3 and d[1] >= 0x80 and d[1] <= 0x9F and t >= offset and t < offset + n_samples then
      record(cycle + t, d[1], d[2] + 256 * d[3])
    end
  end
  shm:atomic_set_int(0, count)
end
