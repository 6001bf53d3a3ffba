// Renders the in-page sample sets: for every folder and note of
// src/playback/sampleSets.json one note of the folder's General MIDI program
// (fixed velocity and length, no reverb or chorus) through the fluidsynth
// command line, encoded to mp3 by lame.
//
// Usage: node tools/render-samples.mjs <soundfont.sf2> <output folder>
// writes <output folder>/assets/samples/<folder>/<note>.mp3
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const VELOCITY = 100;
const NOTE_TICKS = 960; // 2 beats at 480 ticks per beat and 120 BPM: one second
const TAIL_TICKS = 480;
const LETTERS = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

const [soundfont, out] = process.argv.slice(2);
if (!soundfont || !out) {
  console.error('usage: node tools/render-samples.mjs <soundfont.sf2> <output folder>');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const { folderPrograms, sets } = JSON.parse(readFileSync(join(here, '..', 'src', 'playback', 'sampleSets.json'), 'utf8'));

/** "Cs4" → 61. */
function midiOf(file) {
  const m = /^([A-G])(s?)(-?\d)$/.exec(file);
  if (!m) throw new Error(`bad sample name ${file}`);
  return (Number(m[3]) + 1) * 12 + LETTERS[m[1]] + (m[2] ? 1 : 0);
}

const vlq = (n) => {
  const bytes = [n & 0x7f];
  while ((n >>= 7)) bytes.unshift((n & 0x7f) | 0x80);
  return bytes;
};

/** A format-0 Standard MIDI File with one note of a program. */
function oneNote(program, key) {
  const events = [
    0, 0xc0, program,
    0, 0xb0, 91, 0, 0, 0xb0, 93, 0,
    0, 0x90, key, VELOCITY,
    ...vlq(NOTE_TICKS), 0x80, key, 0,
    ...vlq(TAIL_TICKS), 0xff, 0x2f, 0,
  ];
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0];
  const len = events.length;
  const track = [0x4d, 0x54, 0x72, 0x6b, (len >>> 24) & 255, (len >>> 16) & 255, (len >>> 8) & 255, len & 255, ...events];
  return Uint8Array.from([...header, ...track]);
}

const notesByFolder = new Map();
for (const { folder, samples } of Object.values(sets)) {
  const set = notesByFolder.get(folder) ?? new Set();
  for (const s of samples) set.add(s);
  notesByFolder.set(folder, set);
}

const work = mkdtempSync(join(tmpdir(), 'tessiro-samples-'));
let count = 0;
try {
  for (const [folder, notes] of notesByFolder) {
    const program = folderPrograms[folder];
    if (typeof program !== 'number') throw new Error(`no program for ${folder}`);
    const dir = join(out, 'assets', 'samples', folder);
    mkdirSync(dir, { recursive: true });
    for (const file of [...notes].sort()) {
      const target = join(dir, `${file}.mp3`);
      if (existsSync(target)) continue;
      const mid = join(work, 'note.mid');
      const wav = join(work, 'note.wav');
      writeFileSync(mid, oneNote(program, midiOf(file)));
      execFileSync('fluidsynth', ['-n', '-i', '-q', '-R', '0', '-C', '0', '-g', '0.8', '-r', '44100', '-F', wav, soundfont, mid], { stdio: 'ignore', timeout: 60_000 });
      execFileSync('lame', ['--quiet', '-b', '128', wav, target], { stdio: 'ignore', timeout: 60_000 });
      count++;
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`rendered ${count} samples into ${join(out, 'assets', 'samples')}`);
