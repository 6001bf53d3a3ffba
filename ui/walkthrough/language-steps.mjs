// The desktop program in another interface language: the language chosen
// through the stored preference, the program started again, and in each view
// (the main window with a harmony, the harmony panel, Settings, the export
// dialog, a help article, the keyboard window) no text reads as an English key
// that the language translates. Each view is kept as a screenshot; a PDF
// exported with a title in the language carries that title.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const root = join(dirname(fileURLToPath(import.meta.url)), '..');

async function waitFor(driver, expression, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await driver.js(expression)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await driver.sleep(50);
  }
}

const readLanguage = (code, folder) => JSON.parse(readFileSync(join(root, 'src/i18n', folder, `${code}.json`), 'utf8'));

/** The English keys (plain ones) whose translation in the language differs from them. */
function translatedKeys(code) {
  const all = { ...readLanguage(code, 'dictionaries'), ...readLanguage(code, 'help') };
  return Object.entries(all).filter(([key, value]) => !key.includes('|') && value !== key && key.trim().length > 1).map(([key]) => key.trim());
}

// In the page: every text node and every shown attribute that equals one of the keys, outside
// elements marked as written in another language (the language names, the presets' own names).
const FIND_ENGLISH = `((keys, code) => {
  const set = new Set(keys);
  const foreign = (el) => { const marked = el && el.closest('[lang]'); return !!marked && marked !== document.documentElement && marked.lang !== code; };
  const where = (el) => el ? el.tagName.toLowerCase() + (el.getAttribute('data-testid') ? '[' + el.getAttribute('data-testid') + ']' : el.className ? '.' + String(el.className).split(' ')[0] : '') : '?';
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = n.nodeValue.trim();
    if (set.has(text) && !foreign(n.parentElement)) found.push(JSON.stringify(text) + ' in ' + where(n.parentElement));
  }
  for (const el of document.querySelectorAll('[aria-label], [title], [placeholder], [data-tooltip]')) {
    for (const name of ['aria-label', 'title', 'placeholder', 'data-tooltip']) {
      const text = (el.getAttribute(name) || '').trim();
      if (set.has(text) && !foreign(el)) found.push(name + '=' + JSON.stringify(text) + ' on ' + where(el));
    }
  }
  return found;
})`;

export async function runLanguageWalk(driver, code, { log = console.log, shots, screenshot, keyboardWindow } = {}) {
  const t0 = Date.now();
  const keys = translatedKeys(code);
  assert.ok(keys.length > 1000, `${code} translates the program (${keys.length} keys differ from English)`);
  mkdirSync(shots, { recursive: true });
  const check = async (view) => {
    const found = await driver.js(`${FIND_ENGLISH}(${JSON.stringify(keys)}, ${JSON.stringify(code)})`);
    assert.deepEqual(found, [], `${code}, ${view}: English left where the language has a translation`);
    // The view's last change painted first (two frames), then the picture.
    await driver.js('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
    await driver.sleep(250);
    const file = join(shots, `${code}-${view}.png`);
    writeFileSync(file, await screenshot());
    return file;
  };

  // The preference is a bare code; the language is read once, at the start of the program.
  // A fresh start: no session or autosave of an earlier song comes back. The song is emptied first, so
  // that a session snapshot still due from the last change (written 250 ms after it) holds the empty song.
  await driver.js(`(window.__tessiroStores.project.getState().resetSession(),
    ['qv-session-v1', 'qv-autosave-v1', 'qv-autosave-timestamp'].forEach((k) => localStorage.removeItem(k)),
    localStorage.setItem('tessiro-language', ${JSON.stringify(code)}), true)`);
  await driver.reload();
  await waitFor(driver, `!!${q('empty-layout')}`, 'the empty layout', 30000);
  assert.equal(await driver.js('document.documentElement.lang'), code, 'the document carries the language');
  const files = [await check('empty')];

  await driver.click('empty-try-example');
  await waitFor(driver, `!${q('empty-layout')}`, 'the example melody');
  await driver.click('generate-button');
  await waitFor(driver, `window.__tessiroStores.project.getState().project.tracks.some((t) => t.type === 'harmony' && t.notes.length > 0)`, 'a harmony', 30000);
  await driver.sleep(600);
  files.push(await check('main'));

  await driver.click('advanced-shaping-toggle');
  await waitFor(driver, `${q('advanced-shaping-toggle')}.getAttribute('aria-expanded') === 'true'`, 'Advanced Shaping open');
  files.push(await check('harmony-panel'));

  await driver.press('Control+,');
  await waitFor(driver, `!!${q('settings-dialog')}`, 'Settings');
  for (const category of ['general', 'harmony', 'files', 'appearance']) {
    await driver.click(`settings-category-${category}`);
    await waitFor(driver, `!!${q(`settings-pane-${category}`)}`, `the ${category} settings`);
    files.push(await check(`settings-${category}`));
  }
  await driver.press('Escape');
  await waitFor(driver, `!${q('settings-dialog')}`, 'Settings to close');

  await driver.click('export-midi');
  await waitFor(driver, `!!${q('export-dialog')}`, 'the export dialog');
  files.push(await check('export-midi'));
  await driver.click('export-kind-score');
  files.push(await check('export-score'));
  // A title in the language: the PDF draws it (an embedded font where Helvetica has no glyphs).
  const title = code === 'ja' ? '夕焼けの歌' : 'Übung für Chor';
  await driver.js(`(() => {
    const input = ${q('export-name-input')};
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(title)});
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);
  await driver.click('export-score-pdf');
  // Into the export folder Settings names, else Downloads.
  const folder = await driver.js('window.__tessiroStores.settings.getState().defaultExportLocation') || join(driver.home, 'Downloads');
  const pdfPath = join(folder, `${title.replace(/ /g, '-')}.pdf`);
  rmSync(pdfPath, { force: true });
  await driver.click('export-confirm');
  await waitFor(driver, `!${q('export-dialog')}`, 'the export dialog to close', 30000);
  for (const end = Date.now() + 30000; !existsSync(pdfPath) && Date.now() < end;) await driver.sleep(100);
  assert.ok(existsSync(pdfPath), `the PDF ${pdfPath} is written`);
  const text = execFileSync('pdftotext', [pdfPath, '-'], { encoding: 'utf8', timeout: 60000 });
  assert.ok(text.includes(title), `pdftotext reads the title "${title}" (${text.slice(0, 120)})`);
  const fonts = execFileSync('pdffonts', [pdfPath], { encoding: 'utf8', timeout: 60000 });
  if (code === 'ja') assert.match(fonts, /WenQuanYi|TessiroText/, `the PDF embeds the text font (${fonts})`);
  rmSync(pdfPath, { force: true });

  await driver.click('help-menu-button');
  await driver.click('help-menu-open-documentation');
  await waitFor(driver, `!!${q('help-center-dialog')} && !${q('help-menu')}`, 'the help centre, the menu closed');
  await driver.js(`(document.querySelector('.hc-toc [data-article-id="placement-control"]').click(), true)`);
  await waitFor(driver, `${q('help-article')}.dataset.articleId === 'placement-control'`, 'the placement article');
  files.push(await check('help-article'));
  // The search finds an article by a word of the language and by its English word.
  const search = async (word) => {
    await driver.js(`(() => { const f = ${q('help-search')}; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, ${JSON.stringify(word)});
      f.dispatchEvent(new Event('input', { bubbles: true })); return true; })()`);
    await driver.sleep(200);
    return driver.js(`document.querySelectorAll('[data-testid="help-result"]').length`);
  };
  // (The English word typed shows in the results, so the English check runs on the other search.)
  assert.ok(await search('placement') > 0, 'a search for "placement" finds an article');
  // The language's own search word for the article, as its help file gives it (a language
  // that uses the English word itself has been checked by the search above).
  const own = readLanguage(code, 'help').placement;
  assert.ok(own, `${code} has a search word for "placement"`);
  if (own !== 'placement') assert.ok(await search(own) > 0, `a search for "${own}" finds an article`);
  files.push(await check('help-search'));
  await driver.press('Escape');
  await waitFor(driver, `!${q('help-center-dialog')}`, 'the help centre to close');

  if (keyboardWindow) {
    const inWindow = await keyboardWindow(async (js) => ({
      lang: await js('document.documentElement.lang'),
      found: await js(`${FIND_ENGLISH}(${JSON.stringify(keys)}, ${JSON.stringify(code)})`),
    }));
    assert.equal(inWindow.lang, code, 'the keyboard window carries the language');
    assert.deepEqual(inWindow.found, [], `${code}, keyboard window: English left where the language has a translation`);
  }

  await driver.js(`(localStorage.removeItem('tessiro-language'), true)`);
  log(`  ok  the program in ${code}: lang="${code}", no English the language translates in ${files.length} views, the PDF title, help search both ways; screenshots in ${shots} (${Date.now() - t0} ms)`);
  return files;
}
