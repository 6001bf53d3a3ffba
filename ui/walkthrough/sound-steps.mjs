// The desktop program when its sound system never answers: a private JACK
// server stopped with SIGSTOP takes the program's connections and answers
// none of them. The audio start must end in its "unavailable" state within
// its time limit: "Loading sounds…" goes, Play answers with a message, the
// tour's play step lets the user carry on, and closing the window ends the
// program. Runs inside tests/jack-sandbox.sh, so that the stopped server is
// seen by this walk-through's program only.
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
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

/** A JACK server of this name with the dummy driver; `stop()` ends it, also while it is suspended. */
export function jackServer(name) {
  if (process.env.TSR_JACK_SANDBOX !== '1') throw new Error('the real-app walk-through runs under tests/jack-sandbox.sh');
  let child = null;
  return {
    name,
    async start() {
      child = spawn('jackd', ['-n', name, '--no-realtime', '-d', 'dummy', '-r', '48000', '-p', '256'], { stdio: 'ignore' });
      const waited = spawnSync('jack_wait', ['-s', name, '-w', '-t', '20'], { timeout: 30_000, encoding: 'utf8' });
      if (waited.status !== 0) throw new Error(`the JACK server ${name} did not start: ${waited.stdout}${waited.stderr}`);
    },
    suspend: () => child.kill('SIGSTOP'),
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
      // The notice pushed the transport down, and its dismissal brings it back: the card goes with the Play button.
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
