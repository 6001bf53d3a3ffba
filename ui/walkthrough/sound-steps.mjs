// The desktop program when its sound system never answers: a private JACK
// server stopped with SIGSTOP takes the program's connections and answers
// none of them. The audio start must end in its "unavailable" state within
// its time limit: "Loading sounds…" goes, Play answers with a message, the
// tour's play step lets the user carry on, and closing the window ends the
// program. Runs inside tests/jack-sandbox.sh, so that the stopped server is
// seen by this walk-through's program only.
import { spawn, spawnSync } from 'node:child_process';
import readline from 'node:readline';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { playCardFollows } from './periphery-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const START_FAILED = "Playback couldn't start. Check your computer's sound output, then press play again.";
const UNAVAILABLE = 'audio device unavailable: the sound system did not answer within 5 s';
const STALLED = "Still waiting on playback. If you can't hear anything, check your audio output, then press Next to carry on.";

async function waitFor(driver, expression, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!(await driver.js(`!!(${expression})`))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await driver.sleep(50);
  }
}

/**
 * A JACK server of this name with the dummy driver; `stop()` ends it, also while it is suspended.
 * `start({ synchronous: true })` starts it as the tests' servers run (-S, cycles of 1,024 frames): a
 * client late for its cycle holds the server back.
 */
export function jackServer(name) {
  if (process.env.TSR_JACK_SANDBOX !== '1') throw new Error('the real-app walk-through runs under tests/jack-sandbox.sh');
  let child = null;
  return {
    name,
    async start({ synchronous = false } = {}) {
      const args = synchronous ? ['-S', '-d', 'dummy', '-r', '48000', '-p', '1024'] : ['-d', 'dummy', '-r', '48000', '-p', '256'];
      child = spawn('jackd', ['-n', name, '--no-realtime', ...args], { stdio: 'ignore' });
      const waited = spawnSync('jack_wait', ['-s', name, '-w', '-t', '20'], { timeout: 30_000, encoding: 'utf8' });
      if (waited.status !== 0) throw new Error(`the JACK server ${name} did not start: ${waited.stdout}${waited.stderr}`);
    },
    suspend: () => child.kill('SIGSTOP'),
    resume: () => child.kill('SIGCONT'),
    // Ends it as a user would (SIGTERM) and waits for its end, at most 20 s.
    async terminate() {
      if (!child || child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((done) => child.once('exit', done));
      child.kill('SIGCONT');
      child.kill('SIGTERM');
      let limit;
      await Promise.race([ended, new Promise((_, reject) => {
        limit = setTimeout(() => reject(new Error(`the JACK server ${name} did not end within 20 s of SIGTERM`)), 20_000);
      })]).finally(() => clearTimeout(limit));
    },
    async stop() {
      if (!child || child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((done) => child.once('exit', done));
      child.kill('SIGCONT');
      child.kill('SIGKILL');
      await ended;
    },
  };
}

/**
 * `restart` starts the program afresh; `programs` lists its processes;
 * `requestClose` closes the main window as its close button does.
 */
export async function runUnansweredSoundSteps(driver, log, { jack, restart, programs, requestClose, shots }) {
  const step = stepRunner(log);
  await jack.start();
  jack.suspend();
  try {
    await step('a sound system that never answers: the start ends, Play says why, the tour goes on, the window closes', async () => {
      // An empty first start, to which the tour is offered.
      await driver.js(`(localStorage.clear(), localStorage.setItem('tessiro-updates', JSON.stringify({ state: { consent: 'declined' }, version: 0 })), true)`);
      await restart();
      const opened = Date.now();
      await waitFor(driver, `!!${q('tour-welcome')}`, 'the welcome dialog', 15000);
      await driver.js(`(${q('tour-start')}.click(), true)`);
      await waitFor(driver, `${q('tour-card')}?.dataset.tutorialStepId === 'melody-loaded'`, 'the first card', 8000);
      await driver.js(`(document.querySelector('.driver-popover-next-btn').click(), true)`);
      await waitFor(driver, `${q('tour-card')}?.dataset.tutorialStepId === 'listen-melody'`, 'the play card');
      // The start the page asked for at load answers within its limit, and "Loading sounds…" goes.
      await waitFor(driver, `${q('ambient-status')}.textContent !== 'Loading sounds…'`, 'the end of "Loading sounds…"', 15000);
      const loadingEnded = Date.now() - opened;
      await driver.js(`(${q('transport-play')}.click(), true)`);
      const message = `${START_FAILED} (${UNAVAILABLE})`;
      await waitFor(driver, `document.body.innerText.includes(${JSON.stringify(message)})`, 'the message of a start that failed', 15000);
      await waitFor(driver, `${q('tour-card')}?.dataset.tutorialStepStatus === 'stalled' && ${q('tour-status')}?.textContent === ${JSON.stringify(STALLED)}`, 'the stalled play step', 5000);
      if (shots) writeFileSync(join(shots, 'sound-unavailable.png'), await driver.screenshot());
      // The card stays below the Play button while the notice shows and once it is dismissed.
      await playCardFollows(driver, 'the play card below the Play button under the notice');
      await driver.js(`(${q('error-notice')}.querySelector('button[aria-label="Dismiss error"]').click(), true)`);
      await waitFor(driver, `!${q('error-notice')}`, 'the notice dismissed');
      await playCardFollows(driver, 'the play card below the Play button once the notice is gone', 'sound-unavailable-notice-dismissed');
      await driver.js(`(document.querySelector('.driver-popover-next-btn').click(), true)`);
      await waitFor(driver, `${q('tour-card')}?.dataset.tutorialStepId === 'choose-simple-preset'`, 'the step after the play step');
      await driver.js(`(${q('tour-exit')}.click(), true)`);
      await waitFor(driver, `!${q('tour-card')}`, 'the tour to end');
      log(`      "Loading sounds…" ended ${loadingEnded} ms after the start; Play answered "${message}"`);
      // Closing the window ends the program, though its device threads still wait on the server.
      const before = programs();
      if (before.length === 0) throw new Error('no program to close');
      await requestClose();
      const end = Date.now() + 15_000;
      while (programs().length > 0) {
        if (Date.now() > end) throw new Error(`the program did not end within 15 s of its window's close (${programs().join(', ')})`);
        await driver.sleep(100);
      }
    });
  } finally {
    await jack.stop();
  }
}

/**
 * A MIDI keyboard of its own process on the server (app/midi/tests/support/jack_keyboard.cpp):
 * `ask(line, ms)` writes a line and reads its answer; `stop()`/`go()` hang and resume its process.
 */
async function keyboardProcess(program, server, name) {
  const child = spawn(program, [name], { env: { ...process.env, JACK_DEFAULT_SERVER: server, JACK_NO_START_SERVER: '1' }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => (waiting.length ? waiting.shift()(line) : lines.push(line)));
  const next = (ms, what) => new Promise((resolve, reject) => {
    if (lines.length) return resolve(lines.shift());
    const timer = setTimeout(() => reject(new Error(`the keyboard gave no answer to ${what} within ${ms} ms`)), ms);
    waiting.push((line) => {
      clearTimeout(timer);
      resolve(line);
    });
  });
  const ask = async (line, ms) => {
    child.stdin.write(`${line}\n`);
    const answer = await next(ms, JSON.stringify(line));
    if (answer.startsWith('error')) throw new Error(`the keyboard answered "${line}" with "${answer}"`);
    return answer;
  };
  let port = null;
  for (let line = await next(20_000, 'its start'); line !== 'ready'; line = await next(20_000, 'its start')) {
    if (line.startsWith('error')) throw new Error(`the keyboard did not start: ${line}`);
    if (line.startsWith('port ')) port = line.slice(5);
  }
  return {
    port,
    ask,
    stop: () => child.kill('SIGSTOP'),
    go: () => child.kill('SIGCONT'),
    async end() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((done) => child.once('exit', done));
      child.kill('SIGCONT');
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await ended;
      clearTimeout(timer);
    },
  };
}

/** `keys` chosen as the program's MIDI input under the record options, count-in and click off, once the program listens to it. */
async function chooseKeyboard(driver, keys) {
  await waitFor(driver, `window.__tessiroStores && ${q('record-options-caret')}`, 'the main view', 30_000);
  await driver.click('record-options-caret');
  await waitFor(driver, `[...${q('record-midi-input-select')}?.options ?? []].some((o) => o.value === ${JSON.stringify(keys.port)})`, 'the keyboard in the MIDI input list', 15_000);
  await driver.js(`(() => { const s = ${q('record-midi-input-select')}; s.value = ${JSON.stringify(keys.port)}; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()`);
  await driver.js(`(document.querySelector('[data-testid="record-count-in"] button[data-value="0"]').click(), true)`);
  await driver.js(`(${q('record-metronome')}.checked && ${q('record-metronome')}.click(), true)`);
  await driver.press('Escape');
  await keys.ask('listened', 40_000);
  await waitFor(driver, `!${q('record-button')}.disabled`, 'the Record button');
}

const MELODY = `window.__tessiroStores.project.getState().project.tracks.find((t) => t.type === 'melody').notes`;
const DISCONNECTED = 'MIDI device disconnected. The take was stopped, and what you played was kept';
// A note every 250 ms, each held 150 ms, up and down a scale: each note differs from the one before.
const STEADY = 'steady 250 150 60 62 64 65 67 69 71 72 74 72 71 69 67 65 64 62';

/**
 * Takes recorded from a keyboard of its own process on a synchronous JACK server of the
 * program's, while the keyboard hangs (SIGSTOP) for 8 s and 15 s, the server stalls for 8 s and
 * 60 s, the server starts again, and the keyboard's client goes for 0.1 s and for 2 s and comes
 * back under the same name. The program lives through each; what was played before and after is
 * in the take, once each, or the take stops with the notice and keeps what was played up to
 * then; and the next take is whole. `keyboard` is the keyboard program, `restart` starts the
 * program afresh, `programs` lists its processes.
 */
export async function runRecordingThroughStallsSteps(driver, log, { jack, keyboard: keyboardProgram, restart, programs, shots }) {
  const step = stepRunner(log);
  const lives = (when) => {
    if (programs().length === 0) throw new Error(`the program ended ${when}`);
  };
  const recording = () => driver.js(`${q('record-button')}.getAttribute('aria-label') === 'Stop recording'`);
  const notes = () => driver.js(`${MELODY}.map((n) => n.pitch)`);
  // Waits until the take on the page has grown to `count` notes (or ended), the program alive all the while.
  const grown = async (count, what, timeoutMs) => {
    const end = Date.now() + timeoutMs;
    for (;;) {
      lives(`while waiting for ${what}`);
      if ((await notes()).length >= count || !(await recording())) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${(await notes()).length} notes)`);
      await driver.sleep(100);
    }
  };
  let keys = null;
  const startKeyboard = async () => {
    keys = await keyboardProcess(keyboardProgram, jack.name, 'walk-keys');
  };
  const pitchesOf = (answer) => answer.slice('quiet '.length).split(',').filter(Boolean).map(Number);
  // One take: the keyboard plays on through `disturb`, which answers the notes of a keyboard that
  // stopped playing in it (and has it play on once it is heard again); what was played is compared
  // with the take.
  const take = async (name, disturb) => {
    await keys.ask('listened', 40_000);
    await driver.js(`(${MELODY}.length === 0 || window.__tessiroStores.project.getState().setNotes('melody', []), true)`);
    await driver.click('record-button');
    await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Stop recording'`, `the take (${name}) to begin`);
    await keys.ask(STEADY, 5000);
    await grown(4, `the first notes of the take (${name})`, 20_000);
    const before = (await notes()).length;
    const earlier = (await disturb()) ?? [];
    lives(`after ${name}`);
    // Four more notes after the disturbance, unless the take stopped.
    await grown(before + 4, `the notes after ${name}`, 90_000);
    const stopped = !(await recording());
    const played = [...earlier, ...pitchesOf(await keys.ask('quiet', 30_000))];
    if (!stopped) {
      await waitFor(driver, `${MELODY}.length >= ${played.length}`, `every note played in the take (${name})`, 20_000);
      await driver.click('record-button');
      await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Record'`, `the take (${name}) to end`);
    } else {
      await waitFor(driver, `document.body.innerText.includes(${JSON.stringify(DISCONNECTED)})`, `the notice of a take stopped by ${name}`);
    }
    const got = await driver.js(`${MELODY}.map((n) => [n.pitch, n.duration])`);
    const pitches = got.map(([p]) => p);
    const same = stopped ? pitches.length >= before && pitches.every((p, i) => p === played[i]) : JSON.stringify(pitches) === JSON.stringify(played);
    if (!same) throw new Error(`the take (${name}) holds ${JSON.stringify(pitches)}, the keyboard played ${JSON.stringify(played)}`);
    // No note of the take lasts longer than a key was held (a key held as its keyboard went ends where it went).
    const long = got.find(([, duration]) => duration > 1);
    if (long) throw new Error(`the take (${name}) holds a note of ${long[1].toFixed(2)} beats`);
    log(`      ${name}: ${got.length} of ${played.length} notes played are in the take${stopped ? ', stopped with the notice' : ''}`);
    if (stopped && shots) writeFileSync(join(shots, `take-stopped-${name.replace(/[^a-z0-9]+/gi, '-')}.png`), await driver.screenshot());
    return stopped;
  };
  // A take of a few notes, whole: the input lives after what came before.
  const wholeTake = async (after) => {
    const stopped = await take(`the take after ${after}`, async () => {});
    if (stopped) throw new Error(`the take after ${after} stopped by itself`);
  };
  // The keyboard stops playing, holds a key down and `goes`; once it is heard again it plays on (in the
  // take, unless it stopped). Answers what it played before.
  const holdingAKey = async (goes) => {
    const played = pitchesOf(await keys.ask('quiet', 30_000));
    await keys.ask('press 76', 5000);
    await grown((await notes()).length + 1, 'the key held down', 10_000);
    await goes();
    await keys.ask('listened', 40_000);
    if (await recording()) await keys.ask(STEADY, 5000);
    return [...played, 76];
  };

  await jack.start({ synchronous: true });
  try {
    await startKeyboard();
    await step('the keyboard chosen under the record options of a program started with its server', async () => {
      await restart();
      await chooseKeyboard(driver, keys);
    });
    await step('the keyboard hangs for 8 s and then for 15 s during a take', async () => {
      await take('the keyboard hung for 8 s', async () => {
        keys.stop();
        await driver.sleep(8000);
        keys.go();
      });
      await take('the keyboard hung for 15 s', async () => {
        keys.stop();
        await driver.sleep(15_000);
        keys.go();
      });
      await wholeTake('the keyboard hung');
    });
    await step('the server stalls for 8 s and for 60 s during a take', async () => {
      await take('the server stalled for 8 s and for 60 s', async () => {
        jack.suspend();
        await driver.sleep(8000);
        jack.resume();
        await grown((await notes()).length + 2, 'the notes between the stalls', 60_000);
        jack.suspend();
        await driver.sleep(60_000);
        jack.resume();
      });
      await wholeTake('the server stalled');
    });
    await step('the keyboard goes for 0.1 s and for 2 s, a key held, and comes back under its name', async () => {
      for (const ms of [100, 2000]) {
        const stopped = await take(`the keyboard gone for ${ms} ms`, () => holdingAKey(() => keys.ask(`away ${ms}`, 10_000)));
        if (stopped) await wholeTake(`the keyboard came back from ${ms} ms away`);
      }
    });
    await step('the server ends and starts again during a take, a key held', async () => {
      await take('the server started again', () => holdingAKey(async () => {
        await jack.terminate();
        await keys.end();
        await jack.start({ synchronous: true });
        await startKeyboard();
      }));
      await wholeTake('the server started again');
    });
  } finally {
    await keys?.end();
    await jack.stop();
  }
}

/** The melody's notes as [pitch, start, end] in beats. */
const NOTES_NOW = `${MELODY}.map((n) => [n.pitch, n.start, n.start + n.duration])`;

/**
 * A take's pitches, from the notes the song held before it (a set of "pitch,start") and the notes after: those from
 * its first new note's start to its last one's end. A take replaces what the song held there and leaves the rest, a
 * note it cuts keeping its start; a note it replaces by one of the same pitch and start (the same passage at a place
 * played before) is still its own.
 */
function takeNotes(before, after) {
  const fresh = after.filter(([p, start]) => !before.has(`${p},${start}`));
  if (fresh.length === 0) return [];
  const from = Math.min(...fresh.map((n) => n[1]));
  const to = Math.max(...fresh.map((n) => n[2]));
  return after.filter(([, start]) => start >= from && start < to).map(([p]) => p);
}

/** A musician's pause between a passage and Stop, and between a take and the next Record. */
const PAUSE_BETWEEN_CLICKS_MS = 500;

/**
 * A musician's hundred short takes in a row through the program's synchronous JACK server
 * (1,024 frames, count-in and click off), ten at each tempo typed into the transport bar: Record
 * clicked, a passage of about a second played at once from a keyboard of its own process (a line
 * of eighths, plain or legato, with a chord rolled at the tempo, a quick note struck as a held one
 * comes up, a grace note or a trill), Stop clicked half a second after its last key, the next take
 * half a second later. The clicks are the X server's pointer where the Record button was at the first
 * take, as a hand resting on it: the button stays there while the chord badge and the snap chip beside
 * it come and go and the bar folds (in a window 1,400 px wide the chip folds it as the first take is
 * in: the screen must be as wide). Every click on Record starts its take, and every passage is in the
 * song as played: each take holds the notes its keys make, a chord as its top note.
 */
export async function runTakesInARowSteps(driver, log, { jack, keyboard: keyboardProgram, restart, takes = 100 }) {
  const step = stepRunner(log);
  const notesNow = NOTES_NOW;
  // The program starts afresh before the server: a program that ends while connected to a
  // synchronous server holds that server back for seconds. It finds the keyboard as it comes.
  await restart();
  await jack.start({ synchronous: true });
  let keys = null;
  try {
    keys = await keyboardProcess(keyboardProgram, jack.name, 'walk-keys');
    // A window in which the snap chip that comes beside Record once a take is in folds the transport bar.
    await driver.resize(1400, 900);
    await step('the keyboard chosen under the record options as it comes, count-in and click off', () => chooseKeyboard(driver, keys));
    const whereRecord = `(() => { const r = ${q('record-button')}.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()`;
    const hand = await driver.js(whereRecord);
    const clickRecord = () => driver.clickAt(hand[0], hand[1]);
    // A click that did not do what it was for says where the button is now, and what the page logged of the press.
    const missed = async (error) => {
      const now = await driver.js(whereRecord);
      const moved = now.join() === hand.join() ? '' : `; the Record button moved from ${hand.join(',')} to ${now.join(',')}`;
      return new Error(`${error.message}${moved}; the recording log:\n${(await driver.js('window.__tessiroRecordingLog().join("\\n")'))}`);
    };
    const tempos = [60, 140, 90, 200, 240];
    for (let first = 0; first < takes; first += 10) {
      const bpm = tempos[(first / 10) % tempos.length];
      const last = Math.min(takes, first + 10);
      // Ten takes of some two seconds and a half each: a minute and a half is far more than a loaded machine needs.
      await step(`takes ${first + 1} to ${last} at ${bpm} BPM, the tempo typed`, async () => {
        await driver.click('tempo-value');
        await waitFor(driver, `document.activeElement === ${q('tempo-input')}`, 'the tempo field');
        for (const c of String(bpm)) await driver.press(c);
        await driver.press('Enter');
        await waitFor(driver, `window.__tessiroStores.project.getState().project.tempo === ${bpm}`, `the tempo ${bpm}`);
        for (let i = first; i < last; i++) {
          const { keys: passage, pitches } = takePassage(i, bpm);
          const played = passage.map((k) => k.join(':')).join(' ');
          // What the song holds before the take, by pitch and start: a note the take cuts keeps both.
          const before = new Set((await driver.js(notesNow)).map(([p, start]) => `${p},${start}`));
          await clickRecord();
          await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Stop recording'`, `take ${i + 1} to begin`)
            .catch(async (error) => { throw await missed(error); });
          await keys.ask(`play ${played}`, 40_000);
          // The musician's pause before Stop, not a wait for the page: what the click needs (the take running, the
          // passage played) is waited for above, and the fault this walk is for lies in clicks at this pace.
          await driver.sleep(PAUSE_BETWEEN_CLICKS_MS);
          await clickRecord();
          await waitFor(driver, `${q('record-button')}.getAttribute('aria-label') === 'Record'`, `take ${i + 1} to end`)
            .catch(async (error) => { throw await missed(error); });
          const got = takeNotes(before, await driver.js(notesNow));
          if (JSON.stringify(got) !== JSON.stringify(pitches)) {
            const notes = await driver.js(`${MELODY}.map((n) => [n.pitch, Math.round(n.start * 60000 / ${bpm}), Math.round(n.duration * 60000 / ${bpm})].join(':')).join(' ')`);
            throw new Error(`take ${i + 1} at ${bpm} BPM holds ${JSON.stringify(got)} where ${played} makes ${JSON.stringify(pitches)}; the song (pitch:start ms:length ms): ${notes}`);
          }
          // The pause before the next take's Record, likewise: the take is committed and checked above.
          await driver.sleep(PAUSE_BETWEEN_CLICKS_MS);
        }
      }, { limitMs: 90_000 });
    }
    // The clicks met a bar folded beside the button.
    const fit = await driver.js(`${q('transport-controls')}.dataset.fit`);
    if (!fit.split(' ').includes('tighten')) throw new Error(`the transport bar never folded (data-fit "${fit}"): no click met the Record button in a folded bar`);
    log(`      ${takes} takes, each begun by its click on Record and holding its passage, the bar folded to "${fit}"`);
  } finally {
    await keys?.end();
    await jack.stop();
  }
}

// Take `i`'s passage at a tempo, about a second long, and the pitches the take holds: a line of
// eighths, plain or legato, after a quick note struck as a held one comes up, a grace note or a
// trill, or before a chord rolled at the tempo. Times in whole ms from the passage's start; the
// keyboard plays each at its frame.
export function takePassage(i, bpm) {
  const eighth = 30000 / bpm;
  const keys = [];
  const pitches = [];
  let t = 0;
  const key = (pitch, down, up, heard = true) => {
    keys.push([pitch, Math.round(down), Math.round(up)]);
    if (heard) pitches.push(pitch);
  };
  const scale = [60, 62, 64, 65, 67, 69, 71, 72];
  const kind = i % 6;
  if (kind === 3) {
    // B♭ held 250 ms and let go 25 ms into a quick F below it, F let go 50 ms after it; then F again and G.
    key(70, t, t + 275);
    key(65, t + 250, t + 300);
    key(65, t + 360, t + 540);
    key(67, t + 560, t + 810);
    t += 850;
  } else if (kind === 4) {
    // A grace note 50 ms from above, let go as the note is struck.
    key(62, t, t + 50);
    key(60, t + 50, t + 50 + 0.8 * eighth);
    t += 50 + eighth;
  } else if (kind === 5) {
    // A trill C-D, a key every 70 ms, ending on a held C.
    for (let k = 0; k < 6; k++) key(k % 2 ? 62 : 60, t + k * 70, t + (k + 1) * 70 + 5);
    key(60, t + 420, t + 420 + eighth);
    t += 420 + eighth + 40;
  }
  // The line: each key let go at four fifths of its eighth, or held 40 ms into the next (legato).
  const count = Math.min(6, Math.max(2, Math.round(700 / eighth)));
  for (let k = 0; k < count; k++, t += eighth) key(scale[(i + k * 3) % scale.length], t, t + (kind === 1 ? eighth + 40 : 0.8 * eighth));
  t += kind === 1 ? 80 : 40;
  if (kind === 2) {
    // C E G rolled upwards, 20 to 110 ms a key, held a beat after the last: let go together, from
    // the top or from the bottom. One G.
    const roll = [20, 45, 70, 110][Math.floor(i / 6) % 4];
    const after = [[0, 0, 0], [80, 40, 0], [0, 40, 80]][Math.floor(i / 24) % 3];
    const up = t + 2 * roll + 2 * eighth;
    [60, 64, 67].forEach((p, k) => key(p, t + k * roll, up + after[k], p === 67));
  }
  return { keys, pitches };
}

/** A MIDI file (format 0, 480 ticks a beat) of notes [pitch, start tick, end tick]. */
function midiOf(notes) {
  const events = notes.flatMap(([pitch, on, off]) => [[on, 0x90, pitch, 100], [off, 0x80, pitch, 0]]).sort((a, b) => a[0] - b[0]);
  const bytes = [];
  let now = 0;
  for (const [at, kind, pitch, velocity] of events) {
    const ticks = at - now;
    now = at;
    const delta = [ticks & 0x7f];
    for (let t = ticks >> 7; t > 0; t >>= 7) delta.unshift((t & 0x7f) | 0x80);
    bytes.push(...delta, kind, pitch, velocity);
  }
  bytes.push(0, 0xff, 0x2f, 0);
  const length = bytes.length;
  return Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0,
    0x4d, 0x54, 0x72, 0x6b, length >>> 24, (length >> 16) & 255, (length >> 8) & 255, length & 255, ...bytes]);
}

/**
 * Takes recorded right after each notice the page shows, with Record and Stop clicked by the X server's pointer
 * where Record was as the notice showed: after Clear All and Clear Harmony, and after a notice of every other kind
 * the page lists (its notice slots), each brought up as a user would while Record can be pressed. The notice may go
 * as the take's first note comes in (the clear notice goes with the change of the song) or stay; either way the Stop
 * click ends the take and the take holds its passage only, at each window width. `setDialogAnswers` is the
 * program's; `restartWith` starts it with arguments.
 */
export async function runTakesAfterNoticesSteps(driver, log, { jack, keyboard: keyboardProgram, widths = [1024, 1440], shots }) {
  const step = stepRunner(log);
  const notesNow = NOTES_NOW;
  const whereRecord = `(() => { const r = ${q('record-button')}.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()`;
  const recordLabel = (label) => `${q('record-button')}.getAttribute('aria-label') === ${JSON.stringify(label)}`;
  const files = join(driver.home, 'notice-files');
  mkdirSync(files, { recursive: true });
  // A file that is no MIDI file (an error notice), one whose notes overlap (an import report), a project gone.
  const damaged = join(files, 'Beschädigt.mid');
  writeFileSync(damaged, Buffer.from('MThd\0\0\0\x06\0\0\0\x01\x01', 'binary'));
  const overlapping = join(files, 'Overlapping.mid');
  writeFileSync(overlapping, midiOf([[60, 0, 600], [62, 480, 960], [64, 960, 1440], [65, 1440, 1920], [67, 1920, 2400]]));
  const gone = join(files, 'Gone.tsr');
  // A passage of about a second: five eighths at 120 BPM, then its pitches.
  const passage = (i) => {
    const pitches = [0, 1, 2, 3, 4].map((k) => [60, 62, 64, 65, 67, 69, 71, 72][(i + k * 3) % 8]);
    return { played: pitches.map((p, k) => `${p}:${k * 250}:${k * 250 + 200}`).join(' '), pitches };
  };
  // A slot is named by its banner's test id.
  const shown = (slot) => `!!${q(slot)}`;
  let keys = null;
  let takes = 0;
  // One take begun and ended by clicks where Record is now: it ends at its Stop and holds its passage only.
  const take = async (what) => {
    // A dialog the notice came through (Make Melody's, the question whether an import replaces the notes) has
    // closed, its fading overlay too: the click is the user's next one on the window.
    await waitFor(driver, `!document.querySelector('.modal-overlay')`, `the dialogs closed before the take after ${what}`);
    const hand = await driver.js(whereRecord);
    const missed = async (error) => {
      const now = await driver.js(whereRecord);
      const moved = now.join() === hand.join() ? '' : `; the Record button moved from ${hand.join(',')} to ${now.join(',')}`;
      return new Error(`${error.message} (${what})${moved}; the recording log:\n${(await driver.js('window.__tessiroRecordingLog().join("\\n")'))}`);
    };
    const { played, pitches } = passage(takes++);
    const before = new Set((await driver.js(notesNow)).map(([p, start]) => `${p},${start}`));
    await driver.clickAt(hand[0], hand[1]);
    await waitFor(driver, recordLabel('Stop recording'), `the take after ${what} to begin`).catch(async (error) => { throw await missed(error); });
    await keys.ask(`play ${played}`, 40_000);
    await driver.sleep(PAUSE_BETWEEN_CLICKS_MS);
    await driver.clickAt(hand[0], hand[1]);
    await waitFor(driver, recordLabel('Record'), `the take after ${what} to end at its Stop`).catch(async (error) => { throw await missed(error); });
    const got = takeNotes(before, await driver.js(notesNow));
    if (JSON.stringify(got) !== JSON.stringify(pitches)) throw new Error(`the take after ${what} holds ${JSON.stringify(got)}, its passage ${JSON.stringify(pitches)}`);
    return hand;
  };
  const dismissAll = async () => {
    for (;;) {
      const close = await driver.js(`(() => { const b = document.querySelector('.app-notices .notice-banner__close'); if (!b) return null;
        const r = b.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()`);
      if (!close) return;
      const count = await driver.js(`document.querySelectorAll('.app-notices .notice-banner').length`);
      await driver.clickAt(close[0], close[1]);
      await waitFor(driver, `document.querySelectorAll('.app-notices .notice-banner').length < ${count}`, 'a notice dismissed by its close button', 5000);
    }
  };
  const generate = async () => {
    await driver.click('generate-button');
    await waitFor(driver, `window.__tessiroStores.project.getState().project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0)`, 'the harmony generated', 30_000);
  };
  // A file chosen for Import; asked whether it replaces the notes on the grid, the user says yes.
  const importing = async (path, slot) => {
    await driver.chooseFile('import-file-input', path);
    await waitFor(driver, `${q('replace-notes-replace')} || ${shown(slot)}`, `the import of ${path}`, 20_000);
    if (await driver.js(`!!${q('replace-notes-replace')}`)) await driver.click('replace-notes-replace');
  };
  // The ways a user brings up each kind of notice while Record can be pressed, by the page's name of its slot.
  const ways = {
    'clear-notice': [
      ['Clear All', async () => driver.click('clear-all')],
      ['Clear Harmony', async () => {
        await generate();
        // In a narrow window the button is folded under "More controls".
        if (!(await driver.js(`!!${q('clear-harmony-button')}`))) await driver.click('transport-overflow-button');
        await driver.click('clear-harmony-button');
      }],
    ],
    'generate-hint': [['Generate with fewer than four notes', async () => {
      await driver.click('clear-all');
      await dismissAll();
      await driver.click('generate-button');
    }]],
    'import-report': [['an import of overlapping notes', () => importing(overlapping, 'import-report')]],
    'error-notice': [['an import of a damaged file', () => importing(damaged, 'error-notice')]],
    'make-melody-notice': [['Make Melody of a harmony track', async () => {
      await generate();
      const chip = await driver.js(`(() => { const t = window.__tessiroStores.project.getState().project.tracks.find((x) => x.type === 'harmony');
        const r = document.querySelector('[data-testid="track-btn-' + t.id + '"]').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()`);
      await driver.clickAt(chip[0], chip[1], { right: true });
      await driver.click('track-make-melody');
      await driver.click('make-melody-swap');
    }]],
    'take-notice': [['a take stopped by the keyboard going away', async () => {
      await driver.clickAt(...(await driver.js(whereRecord)));
      await waitFor(driver, recordLabel('Stop recording'), 'the take the keyboard leaves to begin');
      await keys.ask('press 76', 5000);
      await waitFor(driver, `${MELODY}.some((n) => n.pitch === 76)`, 'the key held in the take', 10_000);
      await keys.ask('away 2000', 10_000);
      await keys.ask('listened', 40_000);
    }]],
    // The program started with a project whose file is gone: shown before anything else, see below.
    'missing-recent-notice': [['a project file gone', async () => {}]],
  };
  await driver.restartWith([gone]);
  await waitFor(driver, shown('missing-recent-notice'), 'the notice of a project file gone', 20_000);
  await jack.start({ synchronous: true });
  try {
    keys = await keyboardProcess(keyboardProgram, jack.name, 'walk-keys');
    await step('the keyboard chosen under the record options, count-in and click off', () => chooseKeyboard(driver, keys));
    // The page's own list of its notices; every one has a way in here.
    const slots = await driver.js(`[...document.querySelectorAll('[data-notice-slot]')].map((e) => e.dataset.noticeSlot)`);
    const without = slots.filter((s) => !ways[s]);
    if (slots.length === 0 || without.length > 0) throw new Error(`the page lists the notices ${JSON.stringify(slots)}; no way in for ${JSON.stringify(without)}`);
    const cases = slots.flatMap((slot) => ways[slot].map(([how, bring]) => ({ slot, how, bring })));
    // The notice shown at start first, then Clear All and Clear Harmony, then the rest in the page's order.
    cases.sort((a, b) => (b.slot === 'missing-recent-notice') - (a.slot === 'missing-recent-notice') || (b.slot === 'clear-notice') - (a.slot === 'clear-notice'));
    for (const [w, width] of widths.entries()) {
      await step(`a take right after each of ${cases.length} notices in a window ${width} px wide`, async () => {
        const since = await driver.js('performance.now()');
        await driver.resize(width, 900);
        await waitFor(driver, `Math.abs(window.innerWidth - ${width}) < 40`, `the window ${width} px wide`);
        for (const c of cases) {
          if (c.slot === 'missing-recent-notice' && w > 0) continue;
          // Notes to clear and to harmonise: a take of its own first.
          if (!(await driver.js(`${MELODY}.length >= 4`))) await take('notes for the next notice');
          await c.bring();
          await waitFor(driver, shown(c.slot), `the notice of ${c.how}`, 20_000);
          if (shots) writeFileSync(join(shots, `notice-${width}-${c.how.replace(/[^a-z0-9]+/gi, '-')}.png`), await driver.screenshot());
          const at = await take(c.how);
          const still = await driver.js(shown(c.slot));
          log(`      ${width} px, ${c.how} ("${c.slot}"): Record and Stop at ${at.join(',')}, the take holds its passage; the notice ${still ? 'stays' : 'went during the take'}`);
          await dismissAll();
        }
        // Every press of Record and Stop began on the button: the log names none that began off it since the cases began.
        const off = (await driver.js('window.__tessiroRecordingLog()')).filter((line) => parseFloat(line) >= since && line.includes('began off Record'));
        if (off.length > 0) throw new Error(`presses began off Record:\n${off.join('\n')}`);
      }, { limitMs: 240_000 });
    }
  } finally {
    await keys?.end();
    await jack.stop();
  }
}
