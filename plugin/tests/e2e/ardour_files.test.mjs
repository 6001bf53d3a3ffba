// Files in and out of both bundles in Ardour 7's GUI, as a musician moves
// them, in a home with no Music folder: a click of the X pointer on the
// page's Import opens the plug-in's open dialog; cancelled, the song stays
// as it was; a MIDI file of four notes chosen in it (its path typed into
// the dialog's file box) is the melody in the page. Export then names the
// folder its save dialog starts in, and the file goes there.
//
// Run by run.sh (ardour, with TSR_E2E_SUITE naming this file), inside the
// JACK sandbox and a private X server, as ardour_page.test.mjs is: Ardour on
// its own dummy backend, twm framing the windows, an editor opened by a
// double-click on the plug-in in its mixer strip. Environment: as there.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { click, freePort, js, melody, pageSession, portOpen, q, scratchHome, screenshot, typeMelody, until, waitInPage } from './host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const hostTools = join(here, '..', 'host');
const work = process.env.TSR_E2E_WORK;
const sessionDir = join(work, 'session');
const home = scratchHome(work);
const env = { ...process.env, ...home, LV2_PATH: `${process.env.TSR_PLUGIN_LV2_DIR}:/usr/lib/lv2` };
const { DISPLAY: _display, ...headless } = env;
const tracks = [{ name: 'in-vst3', format: 'vst3' }, { name: 'in-lv2', format: 'lv2' }];

/** A Standard MIDI File of one track: the pitches as quarter notes at 480 ticks a quarter. */
function midiFile(pitches) {
  const events = [0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20];  // 120 bpm
  for (const p of pitches) events.push(0x00, 0x90, p, 100, 0x83, 0x60, 0x80, p, 0);
  events.push(0x00, 0xff, 0x2f, 0x00);
  const head = Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0]);
  const size = Buffer.alloc(4);
  size.writeUInt32BE(events.length);
  return Buffer.concat([head, Buffer.from('MTrk'), size, Buffer.from(events)]);
}

const children = [];
function start(program, args, options = {}) {
  const child = spawn(program, args, { env, stdio: ['ignore', options.log ?? 'ignore', options.log ?? 'inherit'], ...options.spawn });
  children.push(child);
  return child;
}
const tool = (program, ...args) => spawnSync(program, args, { env, encoding: 'utf8', timeout: 10000 }).stdout.trim();
const xdotool = (...args) => tool('xdotool', ...args);
const windowsNamed = (pattern) => xdotool('search', '--name', pattern).split('\n').filter(Boolean);
const viewable = (id) => /Map State: IsViewable/.test(tool('xwininfo', '-id', id));
const origin = (id) => {
  const info = tool('xwininfo', '-id', id);
  return { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
    width: Number(/Width:\s+(\d+)/.exec(info)[1]) };
};
const shownWindow = (pattern) => windowsNamed(pattern).find(viewable);

/** Clicks the middle of a page element with the X pointer, as a musician does. */
async function pointerClick(session, id) {
  await waitInPage(session, `${q(id)} && !${q(id)}.disabled`, id);
  const page = shownWindow('^tessiro-plugin-webview$');
  assert.ok(page, "the page's window");
  const at = origin(page);
  const spot = async (which) => {
    const { x, y, scale } = await js(session, `(() => { const r = ${q(which)}.getBoundingClientRect();`
      + ` return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: 1 / window.innerWidth }; })()`);
    return [String(Math.round(at.x + x * at.width * scale)), String(Math.round(at.y + y * at.width * scale))];
  };
  // A first click on the logo activates the window (a dialog of the plug-in
  // may have had it): the page lets a click go by that comes just after the
  // window's activation, as the click that activates a window, and marks
  // itself meanwhile.
  xdotool('mousemove', ...(await spot('tessiro-lockup')), 'click', '1');
  await waitInPage(session, "!document.documentElement.hasAttribute('data-window-inactive')"
    + " && !document.documentElement.hasAttribute('data-window-activating')", 'the page active');
  xdotool('mousemove', ...(await spot(id)), 'click', '1');
}

/** The plug-in's dialog of that title, shown. */
const dialogNamed = (title, what) => until(() => shownWindow(`^${title}$`), what, 20000);

/** A point of a dialog, from its bottom right corner (where JUCE's file dialog keeps its buttons and file box). */
function dialogPoint(dialog, fromRight, fromBottom) {
  const at = origin(dialog);
  const height = Number(/Height:\s+(\d+)/.exec(tool('xwininfo', '-id', dialog))[1]);
  return [String(at.x + at.width - fromRight), String(at.y + height - fromBottom)];
}

/** Whether a rectangle of the dialog (from its top left) shows text: light pixels on its dark ground. */
function showsText(dialog, x, y, width, height) {
  const at = origin(dialog);
  const grey = spawnSync('import', ['-window', 'root', '-crop', `${width}x${height}+${at.x + x}+${at.y + y}`, '-depth', '8', 'gray:-'], { env, timeout: 10000 }).stdout;
  return grey?.length === width * height && grey.some((v) => v > 180);
}

// The dialog's file list and its file box: JUCE's own file dialog, 600 x 500.
// Its rows are 22 pixels high from 83 below its top, folders first; the text
// of a row starts 54 from the left. The file box is 428 to 444 below its top.
const fileRow = (row) => ({ x: 54, y: 83 + 22 * row + 5, width: 60, height: 12 });
const fileBox = { x: 48, y: 430, width: 200, height: 12 };

/**
 * Chooses a file of the dialog's list by the pointer alone: its row, then the
 * dialog's button (Open or Save), as soon as each shows. The keyboard is no
 * part of it: on a loaded machine the keys typed after a click into the file
 * box now and then reached the dialog's first control instead.
 */
async function chooseInDialog(dialog, row) {
  if (row !== undefined) {
    const r = fileRow(row);
    await until(() => showsText(dialog, r.x, r.y, r.width, r.height), `row ${row + 1} in the dialog's list`, 20000);
    const at = origin(dialog);
    xdotool('mousemove', String(at.x + r.x + 10), String(at.y + r.y + 6), 'click', '1');
  }
  await until(() => showsText(dialog, fileBox.x, fileBox.y, fileBox.width, fileBox.height), "a name in the dialog's file box", 20000);
  xdotool('mousemove', ...dialogPoint(dialog, 55, 25), 'click', '1');  // Open or Save
}

test('Import and Export through the plug-in\'s dialogs in Ardour', { timeout: 240000 }, async () => {
  let page = null;
  let log = '';
  try {
    const config = join(home.XDG_CONFIG_HOME, 'ardour7');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, '.a7'), '');
    copyFileSync(join(hostTools, 'ardour_config.xml'), join(config, 'config'));
    assert.equal(spawnSync(join(hostTools, 'ardour_vst3_scan.sh'), [process.env.TSR_PLUGIN_VST3], { env, timeout: 60000 }).status, 0, 'the VST3 scan');
    assert.ok(!existsSync(join(home.HOME, 'Music')), 'the home has no Music folder');
    const tune = join(home.HOME, 'tune.mid');
    writeFileSync(tune, midiFile([67, 69, 71, 72, 74]));

    const lines = tracks.map((t) => `${t.name} ${t.format} ${t.format === 'lv2' ? process.env.TSR_PLUGIN_URI : 'Tessiro'}`);
    const made = spawnSync('ardour7-lua', [join(hostTools, 'ardour_session.lua')], {
      env: { ...headless, TSR_MODE: 'create', TSR_SESSION_DIR: sessionDir, TSR_TRACKS: lines.join('\n') }, encoding: 'utf8', timeout: 90000,
    });
    assert.match(made.stdout, /^CREATED/m, `the session was made: ${made.stdout}${made.stderr}`);
    writeFileSync(join(sessionDir, 'instant.xml'), '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <Main current-tab="mixer"/>\n</instant>\n');

    start('twm', ['-f', join(hostTools, 'twmrc')], { spawn: { env: { ...env, LC_ALL: 'C' } } });
    const inspector = await freePort();
    const ardour = start('ardour', ['-n', '-a', join(sessionDir, 'tessiro.ardour')], {
      log: 'pipe',
      spawn: { env: { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, TESSIRO_PLUGIN_AUTOMATION: '1' } },
    });
    ardour.stdout.on('data', (d) => { log += d; });
    ardour.stderr.on('data', (d) => { log += d; });
    const running = () => ardour.exitCode === null && ardour.signalCode === null;
    const main = await until(() => running() && windowsNamed('^tessiro - Ardour')[0], 'Ardour showing the session', 90000);
    const mainAt = origin(main);
    // The plug-in's row in each strip's processor box, drawn in an instrument's red.
    const pixel = (x, y) => spawnSync('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { env, timeout: 10000 }).stdout;
    for (let i = 0; i < tracks.length; i++) {
      await until(() => { const p = pixel(mainAt.x + 318 + 110 * i, mainAt.y + 206); return p?.length >= 3 && p[0] > p[1] + 30; }, `the plug-in in strip ${i + 1}`, 60000);
    }

    for (const [i, t] of tracks.entries()) {
      xdotool('mousemove', '--window', main, String(318 + 110 * i), '206', 'click', '--repeat', '2', '--delay', '80', '1');
      const editor = await until(() => shownWindow(`^${t.name}: Tessiro`), `${t.name}: the editor`);
      xdotool('windowmove', editor, '340', '40');
      page = await pageSession({ inspector });
      const s = page.session;
      await typeMelody(s, ['c', 'd', 'e', 'f']);
      const typed = await js(s, melody);
      assert.equal(typed.length, 4, `${t.name}: the typed melody`);

      // Cancelled: nothing changes, nothing is said.
      await pointerClick(s, 'import-button');
      const cancelled = await dialogNamed('Import a MIDI melody or a MusicXML score', `${t.name}: the open dialog`);
      writeFileSync(join(work, `${t.name}-import-dialog.png`), spawnSync('import', ['-window', 'root', 'png:-'], { env, timeout: 10000 }).stdout);
      xdotool('mousemove', ...dialogPoint(cancelled, 150, 25), 'click', '1');  // Cancel
      await until(() => !viewable(cancelled), `${t.name}: the open dialog closed`);
      await waitInPage(s, "!document.querySelector('[data-testid=\"replace-notes-dialog\"]')", 'no question');
      assert.deepEqual(await js(s, melody), typed, `${t.name}: a cancelled dialog leaves the song as it was`);
      assert.doesNotMatch(await js(s, `${q('ambient-status')}?.textContent ?? ''`), /Imported/, `${t.name}: nothing imported`);

      // A MIDI file chosen in the dialog is the melody.
      await pointerClick(s, 'import-button');
      // The list holds the Documents folder the plug-in made for its exports, then the file.
      assert.ok(existsSync(join(home.HOME, 'Documents')), 'the Documents folder');
      await chooseInDialog(await dialogNamed('Import a MIDI melody or a MusicXML score', `${t.name}: the open dialog again`), 1);
      await click(s, 'replace-notes-replace');
      await waitInPage(s, `${JSON.stringify([67, 69, 71, 72, 74])}.join() === (${melody}).join()`, `${t.name}: the chosen file's melody`, 30000);
      assert.match(await js(s, `${q('ambient-status')}?.textContent ?? ''`), /^Imported: /, `${t.name}: the import said so`);

      // Export names the folder its save dialog starts in; the file goes there.
      const folder = join(home.HOME, 'Documents', 'Tessiro');
      await click(s, 'export-midi');
      await waitInPage(s, q('export-dialog'), 'the export dialog');
      await click(s, 'export-kind-midi');
      assert.equal(await js(s, `${q('export-location-display')}.textContent`), folder, `${t.name}: the folder the export dialog names`);
      await js(s, `(() => { const i = ${q('export-name-input')}; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '${t.name} song');`
        + " i.dispatchEvent(new Event('input', { bubbles: true })); return true; })()");
      await click(s, 'export-confirm');
      await chooseInDialog(await dialogNamed('Export harmony MIDI', `${t.name}: the save dialog`));
      await until(() => existsSync(join(folder, `${t.name}-song.mid`)), `${t.name}: the exported file in ${folder} (there: ${existsSync(folder) ? readdirSync(folder) : 'no folder'})`, 20000);
      await waitInPage(s, `(${q('ambient-status')}?.textContent ?? '').startsWith('Exported ')`, `${t.name}: the export said so`);
      await screenshot(join(work, `${t.name}-exported.png`));

      await page.end();
      page = null;
      spawnSync(process.env.TSR_X_CLOSE_WINDOW, [editor], { env, timeout: 10000 });
      await until(() => !viewable(editor), `${t.name}: the editor closed`);
      // Hidden, the page writes what it holds and goes (its helper and inspector server).
      await until(async () => !(await portOpen(inspector)), `${t.name}: the page gone`);
      assert.ok(running(), `Ardour runs after ${t.name}: ${log.split('\n').slice(-20).join('\n')}`);
    }
  } catch (error) {
    console.log(`Ardour: ${log.split('\n').filter((l) => !/\[INFO\]/.test(l)).slice(-15).join('\n')}`);
    const names = xdotool('search', '--onlyvisible', '--name', '.').split('\n').filter(Boolean).map((w) => `${w} ${xdotool('getwindowname', w)}`);
    console.log(`windows shown: ${names.join('; ')}`);
    console.log(`native calls: ${JSON.stringify(await page?.session.executeScript('return (window.__tessiroNativeCalls ?? []).slice(-8).map((c) => c.name)').catch(() => null))}`);
    await screenshot(join(work, 'failed.png')).catch(() => {});
    throw error;
  } finally {
    await page?.end();
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
});
