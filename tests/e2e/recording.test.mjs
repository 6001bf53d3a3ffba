// Takes recorded from a MIDI keyboard through JACK, as they were played: a
// client of the test plays known notes into the program's MIDI input on a
// private server, and the page records them as the melody. Each note starts
// and lasts as played, to a millisecond, also notes shorter than a cycle and
// the notes of a legato line (each lasts to the next key's press); no two
// notes overlap. Once at cycles of 1,024 frames (21.3 ms), once at 256
// frames with the server held back far behind its rate by a client that
// sleeps in its cycle now and then: the take keeps its times all through.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { CASE_LIMIT_MS, START_LIMIT_MS, startFixture, startTessiro, stopFixture, waitFor } from "./driver.mjs";

const RATE = 48000;
const TEMPO = 200;
const FRAMES_PER_BEAT = (RATE * 60) / TEMPO; // 14,400
const MS_IN_BEATS = TEMPO / 60 / 1000;
const OVERLAP = 2880; // 60 ms

// [pitch, first frame, frames held]: eight 32nds held 0.1 beat each, four
// quick taps shorter than a cycle, a falling legato line of eighths, each key
// held 60 ms into the next one, that rises at its end into a note held for a beat.
const played = [
  ...[60, 62, 64, 65, 67, 69, 71, 72].map((pitch, i) => [pitch, i * 1800, 1440]),
  ...[74, 76, 77, 79].map((pitch, i) => [pitch, 14400 + i * 1200, 960]),
  ...[77, 76, 74, 72, 71, 69].map((pitch, i) => [pitch, 19200 + i * 7200, 7200 + OVERLAP]),
  [81, 62400, 14400],
];
// A note lasts until its key comes up or the next key goes down.
const expected = played.map(([pitch, at, held], i) => [pitch, at, i + 1 < played.length ? Math.min(held, played[i + 1][1] - at) : held]);

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const melody = "window.__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes";

// Records `played` through the fixture's client and answers the melody's notes as [pitch, start, duration].
async function recordTake({ driver }, fixture) {
  await waitFor(() => driver.executeScript(`return !!window.__tessiroStores && !!${q("record-button")}`), "the main view", 30000);
  await driver.executeScript(`const s = window.__tessiroStores;
    s.project.getState().setTempo(${TEMPO});
    s.project.getState().setNotes('melody', []);
    s.settings.setState({ countInBars: 0, recordMetronome: false, midiInputDeviceId: arguments[0] });`, fixture.port);
  assert.equal(await fixture.ask("listened", 40000), "listened");
  await waitFor(() => driver.executeScript(`return !${q("record-button")}.disabled`), "the Record button");
  await driver.executeScript(`${q("record-button")}.click()`);
  await waitFor(() => driver.executeScript(`return ${q("record-button")}.getAttribute('aria-label') === 'Stop recording'`), "the take to begin");

  const passage = played.flatMap(([pitch, at, held]) => [`${at}:0x90,${pitch},100`, `${at + held}:0x80,${pitch},64`]);
  passage.sort((a, b) => Number(a.split(":")[0]) - Number(b.split(":")[0]));
  const playing = Date.now();
  assert.equal(await fixture.ask(`play ${passage.join(" ")}`, 70000), "played");
  const frames = played.at(-1)[1] + played.at(-1)[2];
  console.log(`${(frames / RATE).toFixed(2)} s of frames played in ${((Date.now() - playing) / 1000).toFixed(2)} s`);
  // Each event re-derives the take: the held note is a beat long once its release has arrived.
  await waitFor(
    () => driver.executeScript(`const n = ${melody}; return n.length === ${played.length} && n[n.length - 1].duration > 0.5`),
    "the whole take on the page",
    20000
  );
  await driver.executeScript(`${q("record-button")}.click()`);
  await waitFor(() => driver.executeScript(`return ${q("record-button")}.getAttribute('aria-label') === 'Record'`), "the take to end");
  return driver.executeScript(`return ${melody}.map((n) => [n.pitch, n.start, n.duration])`);
}

function assertAsPlayed(notes) {
  assert.deepEqual(notes.map((n) => n[0]), expected.map((p) => p[0]));
  const first = notes[0][1];
  const offMs = notes.map(([, start, duration], i) => [
    (start - first - expected[i][1] / FRAMES_PER_BEAT) / MS_IN_BEATS,
    (duration - expected[i][2] / FRAMES_PER_BEAT) / MS_IN_BEATS,
  ]);
  console.log(`starts and lengths against what was played, in ms: ${offMs.map(([s, d]) => `${s.toFixed(2)}/${d.toFixed(2)}`).join(" ")}`);
  offMs.forEach(([start, length], i) => {
    assert.ok(Math.abs(start) < 1, `note ${i + 1} starts ${start.toFixed(2)} ms off`);
    assert.ok(Math.abs(length) < 1, `note ${i + 1} lasts ${length.toFixed(2)} ms off`);
  });
  notes.slice(1).forEach(([, start], i) =>
    assert.ok(start >= notes[i][1] + notes[i][2] - 1e-9, `notes ${i + 1} and ${i + 2} overlap: ${JSON.stringify(notes.slice(i, i + 2))}`)
  );
}

// One private server and one program for each block; the servers have names of
// their own, so that the second never waits for the first one's end.
function withServer(args) {
  const setup = {};
  before(async () => {
    setup.fixture = await startFixture(args);
    setup.app = await startTessiro([], setup.fixture.env);
  }, { timeout: START_LIMIT_MS });
  after(async () => {
    if (setup.app) await setup.app.stop();
    if (setup.fixture) await stopFixture(setup.fixture);
  }, { timeout: 60000 });
  return setup;
}

describe("at a period of 1,024 frames", () => {
  const setup = withServer(["--period", "1024", "--name", "tessiro-rec-1024"]);
  test("a take keeps each note's start and length, a legato line's too", { timeout: CASE_LIMIT_MS }, async () => {
    assertAsPlayed(await recordTake(setup.app, setup.fixture));
  });
});

describe("at a period of 256 frames, the server held back", () => {
  const setup = withServer(["--period", "256", "--name", "tessiro-rec-256"]);
  test("a take keeps each note's start and length while the server falls far behind", { timeout: CASE_LIMIT_MS }, async () => {
    // 25 ms asleep every sixth cycle of 5.3 ms: the server gives some 30,000 frames a second for 48,000.
    assert.equal(await setup.fixture.ask("hold 25 6", 5000), "held");
    assertAsPlayed(await recordTake(setup.app, setup.fixture));
  });
});
