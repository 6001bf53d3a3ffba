// Reads the MusicXML documents that the notation library's read-back test
// leaves in a folder (TSR_READ_BACK_DIR) with Verovio, an engraver of its
// own, and checks that it reads the notes Tessiro read from each: the same
// pitches at the same beats for the same lengths, a note held over a bar line
// joined by its ties as one. A note the writer named in a warning may come
// back otherwise. Usage: node tools/engraver-read-back.mjs FOLDER
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import createVerovioModule from 'verovio/wasm';
import { LOG_OFF, VerovioToolkit, enableLog } from 'verovio/esm';

const EPS = 1e-6;
const folder = process.argv[2];
if (!folder) {
  console.error('usage: node tools/engraver-read-back.mjs FOLDER');
  process.exit(2);
}

const verovio = await createVerovioModule();
// Its own notes on what it reads (ties a warned document leaves open) would only crowd the report.
enableLog(LOG_OFF, verovio);
const toolkit = new VerovioToolkit(verovio);

/** The notes Verovio reads from a document: [pitch, start, length] in quarter notes from its first bar, ties joined. */
function engraved(xml) {
  if (!toolkit.loadData(xml)) throw new Error('Verovio did not read the document');
  const next = new Map();
  const tiedIn = new Set();
  for (const [tie] of toolkit.getMEI().matchAll(/<tie\b[^>]*>/g)) {
    const from = /startid="#([^"]+)"/.exec(tie);
    const to = /endid="#([^"]+)"/.exec(tie);
    if (!from || !to) continue;
    next.set(from[1], to[1]);
    tiedIn.add(to[1]);
  }
  const on = new Map();
  const off = new Map();
  for (const e of toolkit.renderToTimemap({ includeMeasures: false, includeRests: false })) {
    for (const id of e.on ?? []) on.set(id, e.qstamp);
    for (const id of e.off ?? []) off.set(id, e.qstamp);
  }
  const notes = [];
  for (const [id, start] of on) {
    if (tiedIn.has(id)) continue;
    let last = id;
    for (const seen = new Set([id]); next.has(last) && !seen.has(next.get(last));) seen.add((last = next.get(last)));
    notes.push([toolkit.getMIDIValuesForElement(id).pitch, start, off.get(last) - start]);
  }
  return notes;
}

const text = ([p, s, d]) => `${p}@${+s.toFixed(6)}+${+d.toFixed(6)}`;
const sameNote = (a, b) => a[0] === b[0] && Math.abs(a[1] - b[1]) < EPS && Math.abs(a[2] - b[2]) < EPS;

/** The notes of `a` that `b` does not hold, each of `b` matched once. */
function without(a, b) {
  const left = [...b];
  return a.filter((n) => {
    const at = left.findIndex((m) => sameNote(n, m));
    if (at < 0) return true;
    left.splice(at, 1);
    return false;
  });
}

/** A note the writer's warnings name: one starting in a named span, or a span starting while it sounds. */
const named = (spans, [, start, length]) =>
  spans.some(([from, to]) => (from <= start + EPS && start < to - EPS) || (start - EPS <= from && from <= start + length + EPS));

const names = readdirSync(folder).filter((f) => f.endsWith('.musicxml')).sort();
let passed = 0;
let failed = 0;
let namedCount = 0;
let noteCount = 0;
for (const name of names) {
  const tessiro = JSON.parse(readFileSync(join(folder, name.replace(/\.musicxml$/, '.json')), 'utf8'));
  // Tessiro writes a pickup as a full first bar that starts with rests; Verovio counts from the pickup's first beat.
  const shift = tessiro.pickup > 0 ? tessiro.bar - tessiro.pickup : 0;
  let read;
  try {
    read = engraved(readFileSync(join(folder, name), 'utf8')).map(([p, s, d]) => [p, s + shift, d]);
  } catch (error) {
    failed++;
    console.log(`${name}: ${error.message}`);
    continue;
  }
  const missing = without(tessiro.notes, read);
  const extra = without(read, tessiro.notes);
  // A named note, and the pieces of its pitch read while it sounds, may come back otherwise.
  const namedMissing = missing.filter((n) => named(tessiro.named, n));
  const namedNotes = tessiro.notes.filter((n) => named(tessiro.named, n));
  const piece = (n) => namedNotes.some((m) => m[0] === n[0] && n[1] < m[1] + m[2] - EPS && m[1] < n[1] + n[2] - EPS);
  const unnamed = [...missing.filter((n) => !named(tessiro.named, n)), ...extra.filter((n) => !piece(n) && !named(tessiro.named, n))];
  noteCount += tessiro.notes.length;
  namedCount += namedMissing.length;
  if (unnamed.length === 0) {
    passed++;
    continue;
  }
  failed++;
  console.log(`${name}: Verovio reads otherwise, without a warning: ${unnamed.map(text).join(' ')}`);
  console.log(`  Tessiro: ${missing.map(text).join(' ')}`);
  console.log(`  Verovio: ${extra.map(text).join(' ')}`);
}
if (names.length === 0) {
  console.log(`no documents in ${folder}`);
  process.exit(1);
}
console.log(`Verovio ${toolkit.getVersion()}: ${names.length} documents of ${noteCount} notes read as Tessiro reads them, ${namedCount} named notes aside`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
