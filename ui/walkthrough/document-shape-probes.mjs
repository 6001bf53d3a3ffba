// Project files with one field out of shape, dropped on the desktop
// program's window one after another (shape-cases.mjs: every field of a
// small project with every field of the document, versions and their
// entries included, each in turn null, a number, a text, a list and a
// record): each opens whole, opens with that field's reading when missing
// (a note left out as damaged), or is refused with the damaged-file notice,
// and the window never shows an error page in place of the program.
import assert from 'node:assert/strict';
import { expectedOutcome, fieldCases, replaced, shapedSongText } from './shape-cases.mjs';
import { OPEN_REFUSED } from './hostile-file-probes.mjs';

/**
 * Drops a project file's text on the window's drop zone (over the song the
 * case before opened, which is saved as it is, so no question stands in the
 * way), and waits (within the page, at most `limitMs`) for what it comes to: the
 * song named `name` loaded ("opens", or "drops a note" when its status says
 * a note was left out), the damaged-file notice ("refused"), another notice,
 * or an error page where the program was.
 */
const DROP = `const [text, name, refused, limitMs] = arguments;
  const done = arguments[arguments.length - 1];
  const q = (id) => document.querySelector('[data-testid="' + id + '"]');
  const errorPage = () => document.body.innerText.includes('Unexpected Application Error') || !q('generate-button');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  (async () => {
    const end = Date.now() + limitMs;
    q('error-notice')?.querySelector('button[aria-label="Dismiss error"]')?.click();
    while (q('error-notice') && Date.now() < end) await frame();
    const before = q('ambient-status')?.textContent ?? '';
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], 'Shape.tsr'));
    q('midi-drop-zone').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    let loadedAt = null;
    while (Date.now() < end) {
      await frame();
      if (errorPage()) return done({ outcome: 'an error page', text: document.body.innerText.slice(0, 300) });
      const notice = q('error-notice')?.textContent ?? '';
      if (notice) return done({ outcome: refused.every((part) => notice.includes(part)) ? 'refused' : 'another notice', text: notice });
      const status = q('ambient-status')?.textContent ?? '';
      if (window.__tessiroStores.project.getState().projectName === name) {
        loadedAt ??= Date.now();
        // The status follows the song within a render or two.
        if ((status !== before || Date.now() - loadedAt > 400) && /^(Loaded|Opened)/.test(status)) {
          await frame();
          await frame();
          if (errorPage()) return done({ outcome: 'an error page', text: document.body.innerText.slice(0, 300) });
          return done({ outcome: /damaged note/.test(status) ? 'drops a note' : 'opens', text: status });
        }
      }
    }
    done({ outcome: 'nothing within the limit', text: q('ambient-status')?.textContent ?? '' });
  })();`;

export async function runDocumentShapeProbes(session, step) {
  await step('project files with a field out of shape open, open with its reading, or are refused; never an error page', async () => {
    const valid = JSON.parse(shapedSongText);
    // Each case names its song, so that its opening is told from the last one's.
    const cases = [{ path: '', kind: 'nothing', value: valid }, ...fieldCases(valid)]
      .map((c, i) => ({ ...c, value: c.path === 'name' ? c.value : replaced(c.value, ['name'], `Case ${i}`) }));
    const refused = [OPEN_REFUSED.slice(0, OPEN_REFUSED.indexOf(': ')), OPEN_REFUSED.slice(OPEN_REFUSED.indexOf(': ') + 2)];
    await session.manage().setTimeouts({ script: 30_000 });
    // The first case opens over an empty song; each after it over the song the one before opened.
    await session.executeScript(`window.__tessiroStores.project.getState().resetSession(); return true`);
    const t0 = Date.now();
    const counts = {};
    const wrong = [];
    for (const c of cases) {
      const name = typeof c.value.name === 'string' ? c.value.name : null;
      const got = await session.executeAsyncScript(DROP, JSON.stringify(c.value), name, refused, 10_000);
      const want = c.path ? expectedOutcome(c.path, c.kind) : 'opens';
      counts[got.outcome] = (counts[got.outcome] ?? 0) + 1;
      if (got.outcome !== want) wrong.push(`${c.path || 'the whole file'} as ${c.kind}: ${got.outcome} (${got.text.slice(0, 160)}), not ${want}`);
      // An error page ends the walk: nothing after it would be the program's.
      if (got.outcome === 'an error page') break;
    }
    console.log(`      ${cases.length} files in ${Date.now() - t0} ms: ${Object.entries(counts).map(([k, n]) => `${n} ${k}`).join(', ')}`);
    assert.deepEqual(wrong, []);
  });

  await step('files made elsewhere open and Generate answers: shared and missing track ids, a kind unknown, voices 1e9, a note field 300 levels deep', async () => {
    const valid = JSON.parse(shapedSongText);
    const line = [60, 62, 64, 65, 67].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
    const [melody, harmony] = [{ ...valid.project.tracks[0], notes: line }, valid.project.tracks[1]];
    let deep = 0;
    for (let i = 0; i < 300; i++) deep = { deeper: deep };
    const cases = [
      ['a harmony with the melody\'s id', { tracks: [melody, { ...harmony, id: 'melody', solo: false }] }],
      ['two harmonies of one id', { tracks: [melody, { ...harmony, solo: false }, { ...harmony, solo: false, name: 'Harmony 2' }] }],
      ['tracks without a name, an id, a kind', { tracks: [{ ...melody, name: undefined }, { ...harmony, id: undefined, solo: false }, { ...harmony, type: 'bassline', solo: false }] }],
      ['a voice count of 1e9', { tracks: [melody] }, { voices: 1e9 }],
      ['a note with a field 300 levels deep', { tracks: [{ ...melody, notes: line.map((n, i) => (i === 1 ? { ...n, comment: deep } : n)) }] }],
    ];
    const refused = [OPEN_REFUSED.slice(0, OPEN_REFUSED.indexOf(': ')), OPEN_REFUSED.slice(OPEN_REFUSED.indexOf(': ') + 2)];
    // Generate's answer: its status, or a notice.
    const generated = `(() => {
      const busy = document.querySelector('[data-testid="generate-button"]')?.getAttribute('aria-busy') === 'true';
      const notice = document.querySelector('[data-testid="error-notice"]')?.textContent ?? '';
      const status = document.querySelector('[data-testid="ambient-status"]')?.textContent ?? '';
      return !busy && (notice || /^Generated/.test(status)) ? { notice, status } : null;
    })()`;
    for (const [i, [what, project, settings]] of cases.entries()) {
      const file = { ...valid, name: `Elsewhere ${i}`, project: { ...valid.project, harmonyVersions: undefined, ...project },
        harmonySettings: { ...valid.harmonySettings, preset: 'simple-harmony-3rds', voices: 1, placement: 'below', ...settings } };
      const got = await session.executeAsyncScript(DROP, JSON.stringify(file), file.name, refused, 10_000);
      assert.equal(got.outcome, 'opens', `${what}: ${got.text}`);
      const ids = await session.executeScript(`return window.__tessiroStores.project.getState().project.tracks.map((t) => t.id)`);
      assert.equal(new Set(ids).size, ids.length, `${what}: each track has an id of its own (${ids})`);
      await session.executeScript(`document.querySelector('[data-testid="generate-button"]').click(); return true`);
      let outcome = null;
      for (const end = Date.now() + 30_000; !outcome && Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
        outcome = await session.executeScript(`return ${generated}`);
      }
      if (!outcome) {
        const seen = await session.executeScript(`return [document.querySelector('[data-testid="ambient-status"]')?.textContent,
          document.querySelector('[data-testid="generate-hint"]')?.textContent].join(' | ')`);
        assert.fail(`${what}: Generate gave no answer within 30 s (status and hint: ${seen})`);
      }
      assert.equal(outcome.notice, '', `${what}: ${outcome.notice}`);
      assert.equal(await session.executeScript(`return document.body.innerText.includes('Unexpected Application Error')`), false, `${what}: no error page`);
      // The next file opens over an empty song, with no question about this one's harmony.
      await session.executeScript(`window.__tessiroStores.project.getState().resetSession(); return true`);
    }
  });
}
