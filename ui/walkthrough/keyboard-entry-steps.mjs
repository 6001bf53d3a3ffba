// Writing a melody in the sheet music as the README tells a newcomer, with
// real clicks and key presses only: nothing between the steps gives the focus
// or changes the song by script. On the empty song of a first start, Show
// sheet music and Note input by the mouse, then the letters; then the
// keyboard alone: Ctrl+2, N and the letters; Tab to a note, N and a letter
// after it; Ctrl+A and Shift+Up.
import assert from 'node:assert/strict';
import { waitFor } from './harmony-steps.mjs';
import { stepRunner } from './step-runner.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const store = 'window.__tessiroStores.project.getState()';
const melody = `(${store}.project.tracks.find((t) => t.type === 'melody')?.notes ?? [])`;
const written = `JSON.stringify(${melody}.map((n) => [n.pitch, n.start]))`;
/** Where the focus is: the test id of the element (or of its nearest marked parent), its role, or its tag. */
const focusIs = `(() => {
  const a = document.activeElement;
  if (!a || a === document.body) return 'body';
  if (a.getAttribute('role') === 'option' && a.closest('[data-testid="score-notes"]')) return 'note ' + a.dataset.ref;
  return a.dataset?.testid || a.closest('[data-testid]')?.dataset.testid || a.tagName.toLowerCase();
})()`;
const inScore = (f) => f === 'score-paper' || f.startsWith('note ');

async function scoreDrawn(driver) {
  await waitFor(driver, `!!${q('score-svg')} && !${q('score-loading')} && ${q('score-paper')}?.dataset.drawing === 'current'`, 'the score drawn', 30000);
}

/** Fails with what was written and where the focus is, when the melody does not come to `expected` ([pitch, start] pairs). */
async function expectMelody(driver, expected, what) {
  await waitFor(driver, `${written} === ${JSON.stringify(JSON.stringify(expected))}`, what, 5000).catch(async (e) => {
    throw new Error(`${e.message}: the melody is ${await driver.js(written)}, the focus on ${await driver.js(focusIs)}`);
  });
}

/** The steps on the program just started with no song to bring back. Leaves the grid shown. */
export async function runKeyboardEntrySteps(driver, log = console.log) {
  const step = stepRunner(log);

  await step('the empty first-start song: Show sheet music, Note input, then C D E write three notes at beats 0, 1, 2', async () => {
    await waitFor(driver, `!!${q('empty-layout')} && ${melody}.length === 0`, 'the empty song', 30000);
    await driver.click('view-switch');
    await scoreDrawn(driver);
    await driver.click('score-note-input');
    await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'true' && ${q('score-caret')}?.dataset.beat === '0'`, 'note input on at the start');
    assert.match(await driver.js(`${q('score-entry-chip')}?.textContent ?? ''`), /^Writing in Melody\. Next note: bar 1, beat 1, 1\/4 note\./);
    for (const letter of ['c', 'd', 'e']) await driver.press(letter);
    await expectMelody(driver, [[60, 0], [62, 1], [64, 2]], 'C D E at beats 0, 1, 2');
    await driver.press('Escape');
  });

  await step('the keyboard alone: Ctrl+2, N, C D E write three notes', async () => {
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the grid');
    await driver.click('clear-all');
    await waitFor(driver, `${melody}.length === 0`, 'the song cleared');
    await driver.press('Control+2');
    await scoreDrawn(driver);
    await waitFor(driver, `${focusIs} === 'score-paper'`, 'the focus on the paper of the empty score', 5000).catch(async (e) => {
      throw new Error(`${e.message} (it is on ${await driver.js(focusIs)})`);
    });
    await driver.press('n');
    await waitFor(driver, `!!${q('score-entry-chip')} && ${q('score-caret')}?.dataset.beat === '0'`, 'N: note input on');
    for (const letter of ['c', 'd', 'e']) await driver.press(letter);
    await expectMelody(driver, [[60, 0], [62, 1], [64, 2]], 'C D E at beats 0, 1, 2');
    assert.ok(inScore(await driver.js(focusIs)), 'the focus stays in the score');
  });

  // Tab from where the focus is until it is on a note: `most` presses at most; answers how many it took.
  const tabToNote = async (most) => {
    let presses = 0;
    for (; presses < most && !(await driver.js(focusIs)).startsWith('note '); presses++) await driver.press('Tab');
    const at = await driver.js(focusIs);
    assert.ok(at.startsWith('note '), `a note reached by Tab in ${most} presses (the focus on ${at})`);
    return presses;
  };
  const pitches = `JSON.stringify(${melody}.map((n) => n.pitch))`;

  await step('the keyboard alone on the example melody: Ctrl+2, Tab to a note, N, and a letter writes after the last note; N keeps the focus in the score', async () => {
    await driver.press('Escape');
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the grid');
    await driver.click('clear-all');
    await driver.click('empty-try-example');
    await waitFor(driver, `${melody}.length > 8`, 'the example melody');
    const notes = await driver.js(`${melody}.length`);
    const end = await driver.js(`Math.max(...${melody}.map((n) => n.start + n.duration))`);
    await driver.press('Control+2');
    await scoreDrawn(driver);
    await waitFor(driver, `${q('score-notes')}?.querySelectorAll('[role="option"]').length === ${notes}`, 'every note in the notes listbox');
    const presses = await tabToNote(40);
    await driver.press('n');
    await waitFor(driver, `!!${q('score-entry-chip')} && ${q('score-caret')}?.dataset.beat === '${end}'`, 'N: note input on after the last note');
    await driver.press('g');
    await waitFor(driver, `${melody}.length === ${notes + 1}`, 'the letter written', 5000).catch(async (e) => {
      throw new Error(`${e.message}: ${await driver.js(`${melody}.length`)} notes, the focus on ${await driver.js(focusIs)}`);
    });
    // (a G of the example's key: G, or G sharp under its sharps)
    const last = await driver.js(`${melody}.at(-1)`);
    assert.ok([7, 8].includes(last.pitch % 12) && last.start === end, `a G after the last note (${JSON.stringify(last)}, the melody ending at ${end})`);
    await driver.press('n');
    await waitFor(driver, `!${q('score-entry-chip')}`, 'N: note input off');
    await scoreDrawn(driver);
    const after = await driver.js(focusIs);
    assert.ok(inScore(after), `the focus in the score after N off (${after})`);
    // Showing the score put the focus on its first note already.
    assert.equal(presses, 0, `Tab presses from Ctrl+2 to a note`);
  });

  await step('the keyboard alone: Ctrl+2, Tab to a note, Ctrl+A, then Shift+Up raises the selection an octave, and Shift+Down brings it back', async () => {
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the grid');
    await driver.press('Control+2');
    await scoreDrawn(driver);
    await tabToNote(40);
    const before = JSON.parse(await driver.js(pitches));
    await driver.press('Control+a');
    await waitFor(driver, `${q('score-announcer')}?.textContent === 'Selected all ${before.length} notes'`, 'all the notes selected');
    await driver.press('Shift+ArrowUp');
    await waitFor(driver, `${pitches} === ${JSON.stringify(JSON.stringify(before.map((p) => p + 12)))}`, 'the melody an octave higher', 5000).catch(async (e) => {
      throw new Error(`${e.message}: the focus on ${await driver.js(focusIs)}`);
    });
    await scoreDrawn(driver);
    await driver.press('Shift+ArrowDown');
    await waitFor(driver, `${pitches} === ${JSON.stringify(JSON.stringify(before))}`, 'the melody back an octave lower', 5000).catch(async (e) => {
      throw new Error(`${e.message}: the focus on ${await driver.js(focusIs)}`);
    });
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the grid');
  });
}
