// A MIDI file at the size limit, dropped on the window: it is read in the
// reader's worker while the page keeps answering, and the replace question is
// cancelled, so the song stays as the steps found it.
import { waitFor } from './harmony-steps.mjs';

const q = (id) => `document.querySelector('[data-testid="${id}"]')`;
const stores = 'window.__tessiroStores';

/** Page code that drops a 19.9 MiB file: a 20,000-note melody, each note with dense controller data. */
const dropLargeMidi = `(() => {
  const size = 20 * 1024 * 1024 - 64 * 1024;
  const out = new Uint8Array(size);
  let at = 0;
  const put = (...bytes) => { for (const b of bytes) out[at++] = b; };
  put(0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0);
  put(0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0, 0xff, 0x58, 4, 4, 2, 24, 8);
  const perNote = Math.floor((size - 20000 * 9 - 64) / 20000 / 4);
  for (let i = 0; i < 20000; i++) {
    const pitch = 60 + [0, 2, 4, 5, 7, 9, 11, 12][i % 8];
    put(0, 0x90, pitch, 100);
    for (let k = 0; k < perNote; k++) put(0, 0xb0, 1, k & 127);
    put(0x83, 0x60, 0x80, pitch, 64);
  }
  put(0, 0xff, 0x2f, 0);
  const length = at - 22;
  out.set([length >>> 24, (length >>> 16) & 255, (length >>> 8) & 255, length & 255], 18);
  const file = new File([out.subarray(0, at)], 'Large.mid');
  window.__largeImport = { bytes: file.size, longTasks: [], started: performance.now(), ticks: [], read: null, answered: null };
  // The page's own timer runs from the drop on; the reader's worker says when it was handed the file and when it answered.
  const tick = () => {
    window.__largeImport.ticks.push(performance.now());
    if (window.__largeImport.answered === null) setTimeout(tick, 20);
  };
  setTimeout(tick, 20);
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', () => (window.__largeImport.answered ??= performance.now()));
    }
    postMessage(...args) {
      window.__largeImport.read ??= performance.now();
      return super.postMessage(...args);
    }
  };
  try {
    new PerformanceObserver((list) => window.__largeImport.longTasks.push(...list.getEntries().map((e) => Math.round(e.duration)))).observe({ type: 'longtask' });
  } catch {
    window.__largeImport.longTasks = null; // the browser does not report long tasks
  }
  const dt = new DataTransfer();
  dt.items.add(file);
  const zone = document.querySelector('.app');
  for (const type of ['dragenter', 'dragover', 'drop']) zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  return true;
})()`;

export async function measureLargeImport(driver, log = console.log) {
  // Only a song with notes asks before it is replaced; an empty one would be replaced.
  if (!(await driver.js(`${stores}.project.getState().project.tracks.some((t) => t.notes.length > 0)`))) throw new Error('the large import needs notes on the grid');
  const before = await driver.js(`JSON.stringify(${stores}.project.getState().project)`);
  const asked = await driver.js(`${stores}.settings.getState().askBeforeReplacingNotes`);
  await driver.js(`(${stores}.settings.setState({ askBeforeReplacingNotes: true }), true)`);
  await driver.js(dropLargeMidi);
  await waitFor(driver, `!!${q('replace-notes-dialog')}`, 'the replace question after reading the large file', 120000);
  const figure = JSON.parse(await driver.js(`(() => {
    const x = window.__largeImport;
    window.Worker = Object.getPrototypeOf(window.Worker);
    return JSON.stringify({ ...x, ms: Math.round(performance.now() - x.started) });
  })()`));
  await driver.click('replace-notes-cancel');
  await waitFor(driver, `!${q('replace-notes-dialog')}`, 'the replace question closed');
  await driver.js(`(${stores}.settings.setState({ askBeforeReplacingNotes: ${asked} }), true)`);
  if ((await driver.js(`JSON.stringify(${stores}.project.getState().project)`)) !== before) throw new Error('the cancelled import changed the song');
  // While the worker reads, the page keeps answering: its timer fires between the file handed over and the answer.
  if (figure.read === null || figure.answered === null) throw new Error(`the large file was not read in a worker (${JSON.stringify({ read: figure.read, answered: figure.answered })})`);
  const ticks = figure.ticks.filter((t) => t > figure.read && t < figure.answered).length;
  if (ticks < 1) throw new Error(`the page stopped while the large file was read (no timer tick in the ${Math.round(figure.answered - figure.read)} ms of the read)`);
  const longest = figure.longTasks && Math.max(0, ...figure.longTasks);
  const tasks = longest === null ? 'long tasks not reported here' : `longest task ${longest ? `${longest} ms` : 'none of 50 ms or more'}`;
  log(`  figure  ${(figure.bytes / 1024 / 1024).toFixed(2)} MiB MIDI import (20,000 notes, dense controllers): read in ${figure.ms} ms; `
    + `${ticks} timer ticks of 20 ms in the worker's ${Math.round(figure.answered - figure.read)} ms; ${tasks}`);
}
