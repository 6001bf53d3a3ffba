// A take recorded from a MIDI keyboard through JACK, as it was played: a
// client of the test plays known notes into the program's MIDI input on a
// private server whose cycles are 1,024 frames long (21.3 ms), and the page
// records them as the melody. Each note starts and lasts as played, to a
// millisecond, also notes shorter than a cycle; no two notes overlap.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startFixture, startTessiro, stopFixture, waitFor } from "./driver.mjs";

const RATE = 48000;
const TEMPO = 200;
const FRAMES_PER_BEAT = (RATE * 60) / TEMPO; // 14,400
const MS_IN_BEATS = TEMPO / 60 / 1000;

// [pitch, first frame, frames held]: eight 32nds held 0.1 beat each, four
// quick taps shorter than a cycle, then a note held for a beat.
const played = [
  ...[60, 62, 64, 65, 67, 69, 71, 72].map((pitch, i) => [pitch, i * 1800, 1440]),
  ...[74, 76, 77, 79].map((pitch, i) => [pitch, 14400 + i * 1200, 960]),
  [81, 19200, 14400],
];

let fixture;
let app;

before(async () => {
  fixture = await startFixture(["--period", "1024"]);
  app = await startTessiro([], fixture.env);
});

after(async () => {
  if (app) await app.stop();
  if (fixture) await stopFixture(fixture);
});

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const melody = "window.__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes";

test("a take played at a period of 1,024 frames keeps each note's start and length", async () => {
  const { driver } = app;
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
  assert.equal(await fixture.ask(`play ${passage.join(" ")}`, 70000), "played");
  // Each event re-derives the take: the held note is a beat long once its release has arrived.
  await waitFor(
    () => driver.executeScript(`const n = ${melody}; return n.length === ${played.length} && n[n.length - 1].duration > 0.5`),
    "the whole take on the page",
    20000
  );
  await driver.executeScript(`${q("record-button")}.click()`);
  await waitFor(() => driver.executeScript(`return ${q("record-button")}.getAttribute('aria-label') === 'Record'`), "the take to end");

  const notes = await driver.executeScript(`return ${melody}.map((n) => [n.pitch, n.start, n.duration])`);
  assert.deepEqual(notes.map((n) => n[0]), played.map((p) => p[0]));
  const first = notes[0][1];
  const offMs = notes.map(([, start, duration], i) => [
    (start - first - played[i][1] / FRAMES_PER_BEAT) / MS_IN_BEATS,
    (duration - played[i][2] / FRAMES_PER_BEAT) / MS_IN_BEATS,
  ]);
  console.log(`starts and lengths against what was played, in ms: ${offMs.map(([s, d]) => `${s.toFixed(2)}/${d.toFixed(2)}`).join(" ")}`);
  offMs.forEach(([start, length], i) => {
    assert.ok(Math.abs(start) < 1, `note ${i + 1} starts ${start.toFixed(2)} ms off`);
    assert.ok(Math.abs(length) < 1, `note ${i + 1} lasts ${length.toFixed(2)} ms off`);
  });
  notes.slice(1).forEach(([, start], i) =>
    assert.ok(start >= notes[i][1] + notes[i][2] - 1e-9, `notes ${i + 1} and ${i + 2} overlap: ${JSON.stringify(notes.slice(i, i + 2))}`)
  );
});
