// The shipped page of the built bundle in the project's JUCE host, driven as
// a musician would through WebKitWebDriver: notes typed into the score,
// Generate answered by the plug-in's engine (qvGenerate), the harmony played
// by the host's transport, the preview heard, a phrase played in through MIDI
// captured, and the page's document kept in the host's state: a new instance
// starts empty, a saved state loaded into another instance shows the same
// project, and two instances keep their own melodies.
//
// Environment: TSR_PAGE_HOST (the host program), TSR_PLUGIN_KIND (vst3 or
// lv2), TSR_PLUGIN_BUNDLE (the bundle, or for LV2 the folder holding it),
// TSR_PLUGIN_URI (LV2), TSR_E2E_WORK (a scratch folder: HOME, saved states,
// screenshots). Last, a copy of the bundle whose page holds its piano roll
// back shows the editor while the roll still loads: from the first frame on,
// Generate stands in the toolbar, clear of the sidebar.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import test from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { click, harmonyNotes, js, melody, melodyStarts, pageSession, q, scratchHome, screenshot, startHost, stateWritesArrived, stores, typeMelody, until, waitInPage } from './host.mjs';
import { juceBytes, juceText, melodyIn, savedSong, showsUnreadableNotice } from './states.mjs';
import { stepRunner } from '../../../ui/walkthrough/step-runner.mjs';

const kind = process.env.TSR_PLUGIN_KIND;
const work = process.env.TSR_E2E_WORK;
const hostArgs = kind === 'lv2' ? ['lv2', process.env.TSR_PLUGIN_BUNDLE, process.env.TSR_PLUGIN_URI] : ['vst3', process.env.TSR_PLUGIN_BUNDLE];
// The user has turned the guided tour down before (the preferences file).
const env = scratchHome(work);

async function shot(name) {
  await screenshot(join(work, `${kind}-${name}.png`));
}

/** Marks the page, to see later that it did not start again. */
async function ready(session) {
  await js(session, 'window.__e2eSamePage = true');
}

/** The page has not started again since ready() (a host state put in would restart it). */
async function samePage(session) {
  return js(session, 'window.__e2eSamePage === true');
}

/** Waits until the host's answer to a command passes the test. */
async function waitForHost(host, command, test, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const answer = await host.command(command);
    if (test(answer)) return answer;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(answer).slice(0, 300)}`);
    await sleep(100);
  }
}

/** Waits until the instance's host state holds the page's document with these melody pitches (and a harmony). */
async function documentKept(host, id, pitches, withHarmony = false) {
  await waitForHost(host, `page ${id}`, (a) => {
    const document = JSON.parse(a.text || '{}').storage?.['qv-session-v1'];
    if (!document) return false;
    const tracks = JSON.parse(document).project.tracks;
    const melody = tracks.find((t) => t.type === 'melody');
    const harmony = tracks.some((t) => t.type === 'harmony' && t.notes.length > 0);
    return JSON.stringify(melody.notes.map((n) => n.pitch)) === JSON.stringify(pitches) && harmony === withHarmony;
  }, `the melody ${pitches} in the host state of ${id}`);
}

/** What instance `id` puts out from now on, gathered until `enough` holds for it (or long past when it should). */
async function heardUntil(host, id, enough) {
  await host.command(`heard ${id}`);
  let heard = { noteOns: 0, peak: 0 };
  for (const end = Date.now() + 15000; !enough(heard) && Date.now() < end;) {
    await sleep(100);
    const now = await host.command(`heard ${id}`);
    heard = { noteOns: heard.noteOns + now.noteOns, peak: Math.max(heard.peak, now.peak) };
  }
  return heard;
}

test(`the shipped page in the ${kind} bundle`, { timeout: 280000 }, async () => {
  const state = join(work, `${kind}-instance-a.state`);
  let typed;

  // ---- One host, instance A: type, generate, play with the host, preview, capture ----
  let host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  try {
    await host.command('create A');
    await host.open('A');
    page = await pageSession(host);
    const s = page.session;
    await ready(s);
    assert.deepEqual(await js(s, melody), [], 'a new instance starts with an empty melody');
    await sleep(1000);  // the tour's offer would show half a second after the page starts
    assert.equal(await js(s, `!!${q('tour-skip')}`), false, "the user's preferences (no tour) reach the page");

    await typeMelody(s, ['c', 'e', 'g', 'e', 'f', 'd', 'b', 'c']);
    typed = await js(s, melody);
    assert.equal(typed.length, 8, `the typed melody: ${JSON.stringify(typed)}`);

    await click(s, 'generate-button');
    await waitInPage(s, `${harmonyNotes} > 0 && ${q('track-btn-harmony-1')}`, 'the harmony in the page', 60000);
    const generate = await js(s, "window.__tessiroNativeCalls.filter((c) => c.name === 'qvGenerate')");
    assert.equal(generate.length, 1);
    assert.ok(generate[0].answered && String(generate[0].answer).startsWith('{"output":'), `qvGenerate answered ${JSON.stringify(generate[0])}`);
    await shot('generated');

    // The harmony is the live part, given to the plug-in with the song it
    // comes from: the host's transport plays it out as MIDI.
    await waitInPage(s, stateWritesArrived, 'the song and its live part in the plug-in');
    await host.command('play A');
    const played = await heardUntil(host, 'A', (h) => h.noteOns > 0);
    await host.command('stop A');
    assert.ok(played.noteOns > 0, `the host's transport plays the harmony (${played.noteOns} notes)`);

    // The page's Play is the plug-in's preview, heard in its audio.
    await click(s, 'transport-home');
    await click(s, 'transport-play');
    await waitInPage(s, `${q('transport-play')}.hasAttribute('data-playing')`, 'the page playing');
    const preview = await heardUntil(host, 'A', (h) => h.peak > 0.01);
    await js(s, `${q('transport-stop')}.click() ?? true`);
    assert.ok(preview.peak > 0.01, `the preview sounds (peak ${preview.peak})`);
    assert.ok(await samePage(s), 'the page did not start again');

    // A phrase played into the plug-in while it records lands in the melody.
    await js(s, `${stores}.project.getState().setNotes('melody', []) ?? true`);
    await js(s, `${stores}.settings.setState({ countInBars: 0 }) ?? true`);
    await click(s, 'record-button');
    // The take begins once the plug-in is armed and its clock runs.
    await waitInPage(s, "window.__tessiroNativeCalls.some((c) => c.name === 'qvClockStart' && c.answered)", 'the plug-in armed with its clock');
    await host.command('phrase A 72 74 76 77 79');
    await waitInPage(s, `JSON.stringify(${melody}) === '[72,74,76,77,79]'`, 'the captured phrase in the page', 15000);
    await click(s, 'record-button');
    await waitInPage(s, `${q('record-button')} && !${q('record-button')}.classList.contains('transport-record--on')`, 'recording stopped');
    assert.deepEqual(await js(s, melody), [72, 74, 76, 77, 79]);
    // Played 300 ms apart at 120 bpm: 0.6 beats from one to the next.
    const starts = await js(s, melodyStarts);
    for (let i = 1; i < starts.length; i++) assert.ok(Math.abs(starts[i] - starts[i - 1] - 0.6) < 0.1, `the take keeps its timing: ${starts}`);
    typed = [72, 74, 76, 77, 79];
    await shot('captured');
    // A new take replaces the harmony; the project to keep has one again, and
    // a host's save right after it holds the live part of the new harmony.
    await click(s, 'generate-button');
    await waitInPage(s, `${harmonyNotes} > 0`, 'the harmony of the take', 60000);
    await waitInPage(s, stateWritesArrived, "the page's writes in the plug-in");
    const savedLive = (await host.command('page A')).live;
    const parts = `${stores}.project.getState().project.tracks.filter((t) => t.type === 'harmony' && !t.muted)`
      + '.flatMap((t) => t.notes.map((n) => [Math.round(n.pitch), n.start])).sort((a, b) => a[1] - b[1] || a[0] - b[0])';
    assert.deepEqual(JSON.parse(savedLive).notes.map((n) => [n.pitch, n.startBeats]).sort((a, b) => a[1] - b[1] || a[0] - b[0]),
      await js(s, parts), 'the host state holds the live part of the new harmony at once');

    // The space key goes to the host in the VST3 build, and stays in the page elsewhere.
    const forwarding = await js(s, "window.__tessiroNativeCalls.filter((c) => c.name === 'qvSetHostSpaceForwarding').map((c) => c.answer)");
    assert.equal(forwarding[0], kind === 'vst3', `qvSetHostSpaceForwarding answers ${forwarding[0]}`);
    if (kind === 'vst3') {
      const { window } = await host.command('window');
      const before = (await host.command('spaces')).count;
      // A real click into the page (on the header's status line) gives it the keyboard, as a musician's would:
      // the space goes once the click has reached the page (the focus is its window's by then).
      await js(s, "(window.__e2eClicked = false, document.addEventListener('pointerdown', () => (window.__e2eClicked = true), { capture: true, once: true }), true)");
      spawnSync('xdotool', ['mousemove', '--window', String(window), '600', '20', 'click', '1'], { timeout: 10000 });
      await waitInPage(s, 'window.__e2eClicked', 'the click in the page');
      spawnSync('xdotool', ['key', 'space'], { timeout: 10000 });
      await waitForHost(host, 'spaces', (a) => a.count > before, 'a bare space in the page reaching the host window');
    }

    await documentKept(host, 'A', typed, true);
    await host.command(`save A ${state}`);
    const kept = await host.command('page A');
    assert.match(kept.text, /tessiro-plugin-page/, 'the page keeps its document in the host state');
  } catch (error) {
    await shot('failed').catch(() => {});
    throw error;
  } finally {
    await page?.end();
    page = null;
    await host.quit();
  }

  // ---- A second host: a new instance, a reopened project, two instances ----
  host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  try {
    await host.command('create B');
    await host.open('B');
    page = await pageSession(host);
    await ready(page.session);
    assert.deepEqual(await js(page.session, melody), [], 'a new instance does not show what another one held');
    await typeMelody(page.session, ['a', 'a', 'a', 'a']);
    const other = await js(page.session, melody);
    assert.equal(other.length, 4);
    await documentKept(host, 'B', other);
    await page.end();

    await host.command('create C');
    await host.command(`load C ${state}`);
    await host.open('C');
    page = await pageSession(host);
    await ready(page.session);
    await waitInPage(page.session, `JSON.stringify(${melody}) === ${JSON.stringify(JSON.stringify(typed))}`, 'the saved melody in the reopened instance');
    assert.ok(await js(page.session, harmonyNotes) > 0, 'the saved harmony in the reopened instance');
    await waitInPage(page.session, q('track-btn-harmony-1'), 'the harmony track in the page');
    await shot('reopened');
    await page.end();

    // A damaged project: the second half of the saved song's Base64
    // characters turned into zero bytes (the file keeps its length). The page
    // opens empty and says so.
    const saved = readFileSync(state, 'latin1');
    const found = (kind === 'vst3' ? /<IComponent>([^<]*)</ : /StateString>\s*"([^"]*)"/).exec(saved);
    assert.ok(found, 'the saved host state holds the Base64 text');
    const half = found[1].indexOf('.') + 1 + Math.floor((found[1].length - found[1].indexOf('.')) / 2);
    const zeroed = found[1].slice(0, half) + '.'.repeat(found[1].length - half);
    const damaged = join(work, `${kind}-damaged.state`);
    writeFileSync(damaged, saved.replace(found[1], zeroed), 'latin1');
    await host.command('create D');
    await host.command(`load D ${damaged}`);
    await host.open('D');
    page = await pageSession(host);
    await ready(page.session);
    await waitInPage(page.session, showsUnreadableNotice, 'the notice of a song that could not be read');
    assert.deepEqual(await js(page.session, melody), [], 'the damaged instance opens empty');
    await shot('unreadable');
    await page.end();

    // B kept its own melody all along.
    await host.open('B');
    page = await pageSession(host);
    await ready(page.session);
    assert.deepEqual(await js(page.session, melody), other, 'the other instance keeps its own melody');
  } catch (error) {
    await shot('failed').catch(() => {});
    throw error;
  } finally {
    await page?.end();
    await host.quit();
  }
});

// ---- Every edit in the host's saved state ----

/** The melody pitches and the number of harmony notes of the song in a host state's page text. */
function songOf(text) {
  const session = JSON.parse(text || '{}').storage?.['qv-session-v1'];
  if (!session) return { melody: [], harmony: 0 };
  const tracks = JSON.parse(session).project.tracks;
  return { melody: tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch),
    harmony: tracks.filter((t) => t.type === 'harmony').reduce((c, t) => c + t.notes.length, 0) };
}

test(`every edit in the ${kind} bundle's saved host state`, { timeout: 200000 }, async () => {
  // The host saves its project right after an edit shows in the page (a
  // musician's Ctrl+S right after typing): the saved state, opened in a new
  // instance, holds the edit, and the host was told the plug-in's state
  // changed. The save waits only for the page's writes already on their way
  // to the plug-in: a page that put its write off past the edit has none on
  // the way, and the save misses the edit.
  const host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  const saveSoonAfter = async (id, file) => {
    await waitInPage(page.session, stateWritesArrived, `${id}: the page's writes in the plug-in`);
    await host.command(`save ${id} ${file}`);
  };
  /** The song of a saved state, as a new instance opens it. */
  const reopened = async (file, id) => {
    await host.command(`create ${id}`);
    await host.command(`load ${id} ${file}`);
    return songOf((await host.command(`page ${id}`)).text);
  };
  const told = async (id) => (await host.command(`changed ${id}`)).count;
  try {
    await host.command('create E');
    await host.open('E');
    page = await pageSession(host);
    const s = page.session;
    const before = await told('E');

    await typeMelody(s, ['c', 'd', 'e', 'f', 'g', 'a']);
    const typed = await js(s, melody);
    assert.equal(typed.length, 6, `the typed melody: ${JSON.stringify(typed)}`);
    const typedState = join(work, `${kind}-typed.state`);
    await saveSoonAfter('E', typedState);
    assert.deepEqual((await reopened(typedState, 'E1')).melody, typed, 'six notes typed and saved at once');
    await until(async () => (await told('E')) > before, 'the host told of the typed notes', 10000);

    const afterTyping = await told('E');
    await click(s, 'generate-button');
    await waitInPage(s, `${harmonyNotes} > 0`, 'the harmony in the page', 60000);
    const harmony = await js(s, harmonyNotes);
    const generatedState = join(work, `${kind}-generated.state`);
    await saveSoonAfter('E', generatedState);
    const generated = await reopened(generatedState, 'E2');
    assert.deepEqual(generated, { melody: typed, harmony }, 'the harmony generated and saved at once');
    await until(async () => (await told('E')) > afterTyping, 'the host told of the harmony', 10000);

    // One more note, saved at once: the new instance's editor shows it.
    await typeMelody(s, ['b']);
    const longer = await js(s, melody);
    assert.equal(longer.length, 7);
    const noteState = join(work, `${kind}-one-more.state`);
    await saveSoonAfter('E', noteState);
    await page.end();
    page = null;
    await host.command('create E3');
    await host.command(`load E3 ${noteState}`);
    await host.open('E3');
    page = await pageSession(host);
    await waitInPage(page.session, `JSON.stringify(${melody}) === ${JSON.stringify(JSON.stringify(longer))}`, 'the note typed last in the reopened instance');
  } catch (error) {
    await shot('edits-failed').catch(() => {});
    throw error;
  } finally {
    await page?.end();
    await host.quit();
  }
});

// ---- Host states whose page text is empty ----

// The wrapper's text of the processor's state in a host state this host
// saved (JUCE's "<length>.<characters>": LV2 of the plug-in's bytes, VST3 of
// the component's chunk, the plug-in's bytes and JUCE's own after them).
const storedPattern = kind === 'vst3' ? /(<IComponent>)([^<]*)(<)/ : /(StateString>\s*")([^"]*)(")/;
const storedText = (file) => storedPattern.exec(readFileSync(file, 'latin1'))[2];

/** The host state file with the wrapper's text replaced (VST3: JUCE's binary XML, whose length is kept in its head). */
function withStoredText(template, text) {
  const data = readFileSync(template, 'latin1');
  if (kind !== 'vst3') return Buffer.from(data.replace(storedPattern, (_, a, _b, c) => a + text + c), 'latin1');
  const xml = data.slice(8, 8 + Buffer.from(data, 'latin1').readUInt32LE(4) - 1).replace(storedPattern, (_, a, _b, c) => a + text + c);
  const head = Buffer.alloc(8);
  head.write(data.slice(0, 4), 0, 'latin1');
  head.writeUInt32LE(Buffer.byteLength(xml, 'latin1') + 1, 4);
  return Buffer.concat([head, Buffer.from(xml, 'latin1'), Buffer.alloc(1)]);
}

// Each host state is a step with a time limit of its own (the test has none: it is as long as its table).
test(`host states whose page text is empty in the ${kind} bundle`, { timeout: Infinity }, async () => {
  const step = stepRunner(console.log);
  const host = await startHost(process.env.TSR_PAGE_HOST, hostArgs, env);
  let page = null;
  try {
    // A new instance's state: the plug-in's bytes are "{}", a zero, the
    // editor's size and an empty live request (VST3: JUCE's data after them).
    const template = join(work, `${kind}-empty-template.state`);
    await host.command('create T');
    await host.command(`save T ${template}`);
    const fresh = juceBytes(storedText(template));
    const rest = fresh.subarray(fresh.indexOf(0));  // the zero, the size, the live request's zero (and JUCE's)
    const whole = Buffer.concat([Buffer.from(savedSong, 'utf8'), rest]);
    const zeroed = (count) => Buffer.concat([Buffer.alloc(count), whole.subarray(count)]);
    const live = Buffer.from('{"notes":[{"pitch":60,"startBeats":0,"durationBeats":1,"velocity":0.8}]}', 'utf8');
    const sized = (w, h) => {
      const size = Buffer.alloc(8);
      size.writeInt32LE(w, 0);
      size.writeInt32LE(h, 4);
      return size;
    };
    const text = (bytes) => juceText(bytes);
    const rows = [
      // The song's start lost: the page text reads empty with the song after it.
      { what: 'the first byte zero', text: text(zeroed(1)), notice: true },
      { what: 'the first 512 bytes zero', text: text(zeroed(512)), notice: true },
      ...(kind === 'lv2' ? [
        { what: 'characters that decode to zero', text: `${whole.length}.${'.'.repeat(text(whole).length - `${whole.length}.`.length)}`, notice: true },
        { what: 'all "."', text: '.'.repeat(text(whole).length), notice: true },
      ] : []),
      // As they are.
      { what: "a new instance's state", text: storedText(template), notice: false, melody: [] },
      { what: 'no bytes', text: text(rest.subarray(10)), notice: false, melody: [] },
      { what: '"{}" and its zero byte', text: text(Buffer.concat([Buffer.from('{}\0', 'latin1'), rest.subarray(10)])), notice: false, melody: [] },
      { what: 'an empty page text, the editor size and a live request',
        text: text(Buffer.concat([rest.subarray(0, 9), live, rest.subarray(9)])), notice: false, melody: [] },
      { what: 'an editor size out of range with a song that opens',
        text: text(Buffer.concat([Buffer.from(savedSong, 'utf8'), rest.subarray(0, 1), sized(100, 900), rest.subarray(9)])),
        notice: false, melody: melodyIn(savedSong) },
    ];
    for (const [i, row] of rows.entries()) {
      await step(row.what, async () => {
        const id = `E${i}`;
        const loaded = join(work, `${kind}-empty-${i}.state`);
        writeFileSync(loaded, withStoredText(template, row.text));
        await host.command(`create ${id}`);
        await host.command(`load ${id} ${loaded}`);
        await host.open(id);
        page = await pageSession(host);
        if (row.notice) {
          await waitInPage(page.session, showsUnreadableNotice, `${row.what}: the notice of a song that could not be read`);
          assert.deepEqual(await js(page.session, melody), [], `${row.what}: the editor opens empty`);
          await shot(`empty-${i}`);
        } else {
          await waitInPage(page.session, `JSON.stringify(${melody}) === ${JSON.stringify(JSON.stringify(row.melody))}`, `${row.what}: the song`);
          assert.equal(await js(page.session, `!${q('error-notice')}`), true, `${row.what}: no notice`);
        }
        await page.end();
        page = null;
        // Saved without a change: a song that could not be read goes back as the host stored it.
        const saved = join(work, `${kind}-empty-${i}-saved.state`);
        await host.command(`save ${id} ${saved}`);
        if (row.notice) assert.equal(storedText(saved), row.text, `${row.what}: the host's bytes come back`);
        await host.command(`close`);
      }, { limitMs: 60000 });
    }
    const alive = await host.command('page T');
    assert.ok(alive.ok, 'the host runs on');
  } catch (error) {
    await shot('empty-failed').catch(() => {});
    throw error;
  } finally {
    await page?.end();
    await host.quit();
  }
});

// The page of a copy of the bundle: its piano roll's module waits until the
// test lets it load (window.__e2eReleaseRoll), and from the page's first
// frame on each frame notes where Generate's centre and the sidebar's left
// edge are drawn, and whether the roll still says it is loading.
const frameRecorder = `window.__e2eRoll = new Promise((resolve) => { window.__e2eReleaseRoll = resolve; });
window.__e2eFrames = [];
const look = () => {
  const generate = document.querySelector('[data-testid="generate-button"]');
  const sidebar = document.querySelector('[data-testid="controls-sidebar"]');
  if (generate && sidebar && window.__e2eFrames.length < 5000) {
    const at = generate.getBoundingClientRect();
    window.__e2eFrames.push({ generate: at.left + at.width / 2, sidebar: sidebar.getBoundingClientRect().left,
      loading: !!document.querySelector('[data-testid="grid-view-slot"] > .empty-plate') });
  }
  requestAnimationFrame(look);
};
requestAnimationFrame(look);
`;

function bundleHoldingTheRoll() {
  const folder = join(work, 'held');
  const bundle = join(folder, kind === 'lv2' ? 'Tessiro.lv2' : 'Tessiro.vst3');
  cpSync(kind === 'lv2' ? join(process.env.TSR_PLUGIN_BUNDLE, 'Tessiro.lv2') : process.env.TSR_PLUGIN_BUNDLE, bundle, { recursive: true });
  const ui = join(bundle, ...(kind === 'lv2' ? [] : ['Contents']), 'Resources', 'ui');
  const roll = readdirSync(join(ui, 'assets')).find((f) => /^PianoRollView-.*\.js$/.test(f));
  assert.ok(roll, "the page's piano roll module");
  const held = roll.replace(/\.js$/, '.held.js');
  renameSync(join(ui, 'assets', roll), join(ui, 'assets', held));
  writeFileSync(join(ui, 'assets', roll), `await window.__e2eRoll;\nexport * from './${held}';\nexport { default } from './${held}';\n`);
  writeFileSync(join(ui, 'e2e-frames.js'), frameRecorder);
  const page = readFileSync(join(ui, 'index.html'), 'utf8');
  writeFileSync(join(ui, 'index.html'), page.replace('<script type="module"', '<script src="/e2e-frames.js"></script>\n    <script type="module"'));
  return kind === 'lv2' ? ['lv2', folder, process.env.TSR_PLUGIN_URI] : ['vst3', bundle];
}

test(`the ${kind} editor while its piano roll loads`, { timeout: 90000 }, async () => {
  const host = await startHost(process.env.TSR_PAGE_HOST, bundleHoldingTheRoll(), env);
  let page = null;
  const under = (frames) => frames.filter((f) => f.generate >= f.sidebar);
  try {
    await host.command('create L');
    await host.open('L');
    page = await pageSession(host);
    const s = page.session;
    await waitInPage(s, 'window.__e2eFrames.filter((f) => f.loading).length >= 10', 'ten frames drawn while the roll loads');
    await shot('loading');
    const loading = await js(s, 'window.__e2eFrames');
    assert.ok(loading.every((f) => f.loading), 'the roll says it is loading in every frame so far');
    assert.equal(under(loading).length, 0, `Generate's centre under the sidebar in ${under(loading).length} of ${loading.length} frames`
      + ` while the roll loads: ${JSON.stringify(under(loading).slice(0, 3))}`);
    await js(s, 'window.__e2eReleaseRoll() ?? true');
    await waitInPage(s, q('piano-roll'), 'the piano roll');
    const frames = await js(s, 'window.__e2eFrames');
    assert.equal(under(frames).length, 0, `Generate's centre under the sidebar in ${under(frames).length} of ${frames.length} frames`);
    await shot('loaded');
  } catch (error) {
    await shot('loading-failed').catch(() => {});
    throw error;
  } finally {
    await page?.end();
    await host.quit();
  }
});
