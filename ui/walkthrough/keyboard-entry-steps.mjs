// Writing a melody in the sheet music as the README tells a newcomer, with
// real clicks and key presses only: nothing between the steps gives the focus
// or changes the song by script. On the empty song of a first start, Show
// sheet music and Note input by the mouse, then the letters; then the
// keyboard alone: Ctrl+2, N and the letters; Tab to a note, N and a letter
// after it; Ctrl+A and Shift+Up; then the controls a musician uses between
// the notes, each followed by a letter.
import assert from 'node:assert/strict';
import { cameToRest } from './at-rest.mjs';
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
    // Clear All's notice comes in above the grid a moment later and moves the empty grid's buttons down with it: the
    // example's button is clicked once the notice stands, else the click can land on the grid and write a note there.
    await waitFor(driver, `!!${q('clear-notice')} && !!${q('empty-try-example')}`, 'the cleared grid and its notice');
    await cameToRest(driver, 'the cleared grid');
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

  // Each control by the pointer with note input on, then G: the G is written at the caret (a G of the song's key:
  // G, or G sharp under the example's sharps and in E major), and no Generate starts. Every row is tried; the step
  // fails with each that went wrong.
  const busy = `(${q('generate-button')}?.getAttribute('aria-busy') === 'true')`;
  const caretNow = `Number(${q('score-caret')}?.dataset.beat)`;
  const rows = [
    { control: 'Generate', pitchClasses: [7, 8], use: async () => {
      await driver.click('generate-button');
      await waitFor(driver, `${store}.project.tracks.length > 1 && !${busy}`, 'the harmony generated', 30000);
    } },
    ...[['the File menu', 'file-menu-button', 'file-menu'], ['the Help menu', 'help-menu-button', 'help-menu']].map(([control, button, menu]) => ({
      control: `${control}, closed with Escape`, pitchClasses: [7, 8], use: async () => {
        await driver.click(button);
        await waitFor(driver, `!!${q(menu)}`, `${control} open`);
        await driver.press('Escape');
        await waitFor(driver, `!${q(menu)}`, `${control} closed by Escape`, 5000);
      },
    })),
    { control: 'Change Key, closed with Escape', pitchClasses: [7, 8], use: async () => {
      await driver.click('change-key');
      await waitFor(driver, `!!${q('key-picker')}`, 'the key picker open');
      await driver.press('Escape');
      await waitFor(driver, `!${q('key-picker')}`, 'the key picker closed by Escape', 5000);
    } },
    { control: 'Change Key, E major on the circle', pitchClasses: [8], use: async () => {
      await driver.click('change-key');
      await driver.click('key-wheel-major-E');
      await waitFor(driver, `!${q('key-picker')} && ${store}.project.key === 'E'`, 'E major chosen on the circle', 5000);
    } },
    { control: 'Clear All', pitchClasses: [7], use: async () => {
      await driver.click('clear-all');
      await waitFor(driver, `${melody}.length === 0 && ${caretNow} === 0`, 'the song cleared, the caret at the start', 5000);
    } },
  ];
  await step(`mid-entry by the pointer, each followed by G written at the caret and no Generate: ${rows.map((r) => r.control).join('; ')}`, async () => {
    await driver.click('view-switch');
    await scoreDrawn(driver);
    await driver.click('score-note-input');
    await waitFor(driver, `${q('score-note-input')}.getAttribute('aria-pressed') === 'true' && !!${q('score-caret')}`, 'note input on');
    const failed = [];
    for (const { control, use, pitchClasses } of rows) {
      try {
        await use();
        // The caret once the score stands again: a new key draws it anew, and the caret waits for the drawing.
        await scoreDrawn(driver);
        await waitFor(driver, `Number.isFinite(${caretNow})`, 'the caret', 10000);
        const caret = await driver.js(caretNow);
        // A Generate started from here on sets the button busy: the page notes it.
        await driver.js(`(() => { const b = ${q('generate-button')}; window.__generateStarted = false; window.__generateWatch?.disconnect();
          window.__generateWatch = new MutationObserver(() => { if (b.getAttribute('aria-busy') === 'true') window.__generateStarted = true; });
          window.__generateWatch.observe(b, { attributes: true, attributeFilter: ['aria-busy'] }); return true; })()`);
        await driver.press('g');
        await waitFor(driver, `${melody}.some((n) => Math.abs(n.start - ${caret}) < 1e-6 && ${JSON.stringify(pitchClasses)}.includes(n.pitch % 12)) && Math.abs(${caretNow} - ${caret + 1}) < 1e-6`,
          `a G written at the caret (beat ${caret}) and the caret after it`, 5000);
        assert.equal(await driver.js('window.__generateStarted || ' + busy), false, 'no Generate started by G');
      } catch (e) {
        failed.push(`${control}: ${e.message} (the focus on ${await driver.js(focusIs)}, note input ${await driver.js(`!!${q('score-entry-chip')}`) ? 'on' : 'off'})`);
        // The next row starts as this one did: nothing open, no generation running, note input on.
        if (await driver.js(`!!${q('key-picker')}`)) await driver.click('key-picker-cancel');
        await waitFor(driver, `!${busy}`, 'Generate at rest', 30000);
        if (!(await driver.js(`!!${q('score-entry-chip')}`))) await driver.click('score-note-input');
      }
    }
    await driver.js('(window.__generateWatch?.disconnect(), true)');
    assert.deepEqual(failed, [], 'each control used mid-entry, then G');
    // Escape in the score ends note input.
    await driver.press('Escape');
    await waitFor(driver, `!${q('score-entry-chip')}`, 'Escape: note input off', 5000);
    await driver.press('Control+1');
    await waitFor(driver, `!${q('score-view')} && !!${q('piano-roll')}`, 'the grid');
  });
}
