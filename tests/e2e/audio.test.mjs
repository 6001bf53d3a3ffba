// Audio and MIDI seen from the page, with the program playing into a private
// JACK server (dummy driver) and a JACK client of the test sending MIDI; the
// server and the client are tests/support's jack_fixture.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { CASE_LIMIT_MS, invoke, programForCases, startFixture, startTessiro, stopFixture } from "./driver.mjs";

let fixture;
let port;

before(async () => {
  fixture = await startFixture();
  port = fixture.port;
});
const app = programForCases(() => startTessiro([], fixture.env));
// (after the program's own end)
after(async () => {
  if (fixture) await stopFixture(fixture);
});

test("audio starts once, plays two notes and refuses a negative preview length", { timeout: CASE_LIMIT_MS }, async () => {
  // The page itself may have started the audio engine already when it loaded.
  const first = await invoke(app.driver, "audio_init");
  assert.equal(first.ok, true, first.error);
  assert.equal(first.value.sample_rate, 48000);
  const second = await invoke(app.driver, "audio_init");
  assert.deepEqual(second, { ok: true, value: { sample_rate: 48000, already_initialized: true } });

  const payload = {
    notes: [
      { channel: 0, key: 60, velocity: 90, start_seconds: 0, duration_seconds: 0.25 },
      { channel: 0, key: 64, velocity: 90, start_seconds: 0.25, duration_seconds: 0.25 },
    ],
    program_changes: [],
  };
  const played = await invoke(app.driver, "audio_play_arrangement", { payload });
  assert.equal(played.ok, true, played.error);
  assert.equal(played.value.scheduled_events, 4);
  assert.equal(played.value.generation, 1);
  assert.equal(played.value.duration_seconds, 0.5);

  const negative = await invoke(app.driver, "audio_preview_note", {
    channel: 0,
    key: 60,
    velocity: 90,
    durationMs: -1,
    program: 0,
  });
  assert.deepEqual(negative, {
    ok: false,
    error: "invalid args `durationMs` for command audio_preview_note: invalid value: integer `-1`, expected u32",
  });
});

test("MIDI from a JACK port reaches the page's channel", { timeout: CASE_LIMIT_MS }, async () => {
  const listed = await invoke(app.driver, "midi_list_inputs");
  assert.equal(listed.ok, true, listed.error);
  assert.ok(listed.value.some((p) => p.id === port && p.name === port), JSON.stringify(listed.value));

  const started = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__tsrMidi = [];
     const channel = new window.__TESSIRO__.Channel((m) => window.__tsrMidi.push(JSON.stringify(m)));
     const start = (portId) => window.__TESSIRO__.invoke("midi_start", { portId, monitor: true, onEvent: channel })
       .then((v) => "ok " + JSON.stringify(v), (e) => "error " + String(e));
     start("nope").then((missing) => start(arguments[0]).then((ok) => done([missing, ok])));`,
    port
  );
  assert.deepEqual(started, ["error MIDI input 'nope' not found", "ok null"]);

  fixture.child.stdin.write("midi 0x90 60 0\n");
  fixture.child.stdin.write("midi 0x90 64 100\n");
  const events = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const until = Date.now() + 15000;
     const poll = () => (window.__tsrMidi.length >= 2 || Date.now() > until) ? done(window.__tsrMidi) : setTimeout(poll, 50);
     poll();`
  );
  assert.equal(events.length, 2, JSON.stringify(events));
  assert.ok(events[0].startsWith(`{"kind":"noteOff","note":60,"velocity":0,"deviceId":${JSON.stringify(port)},"tsUs":`), events[0]);
  assert.ok(events[1].startsWith(`{"kind":"noteOn","note":64,"velocity":100,"deviceId":${JSON.stringify(port)},"tsUs":`), events[1]);

  const stopped = await invoke(app.driver, "midi_stop");
  assert.deepEqual(stopped, { ok: true, value: null });
});
