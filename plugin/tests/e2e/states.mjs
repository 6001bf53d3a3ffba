// The plug-in's saved songs as hosts store them, whole and damaged as a
// project file gets damaged, for the end-to-end tests of the editor's notice
// of a song that could not be read.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { q } from './host.mjs';

// The page's state text of a short song with its harmony, as the page writes it.
export const savedSong = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'saved_song.json'), 'utf8');

const notice = 'The song saved in this host project could not be read, so the Tessiro panel opens empty. '
  + 'The host project keeps the saved song unchanged until you change the song here.';
/** The page expression: the page shows the notice of a song that could not be read. */
export const showsUnreadableNotice = `${q('error-notice')}?.querySelector('.notice-banner__text').textContent.replace(/\\s+/g, '')`
  + ` === ${JSON.stringify(notice.replace(/\s+/g, ''))}`;

// JUCE's text of bytes (its LV2 state): "<length>.<characters>", six bits a
// character, low bits first.
const ALPHABET = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+';

export function juceText(bytes) {
  let out = `${bytes.length}.`;
  for (let i = 0; i < Math.floor((bytes.length * 8 + 5) / 6); i++) {
    let value = 0;
    for (let b = 0; b < 6; b++) {
      const bit = i * 6 + b;
      if ((bit >> 3) < bytes.length && (bytes[bit >> 3] >> (bit & 7)) & 1) value |= 1 << b;
    }
    out += ALPHABET[value];
  }
  return out;
}

export function juceBytes(text) {
  const dot = text.indexOf('.');
  const out = Buffer.alloc(Number(text.slice(0, dot)));
  let bit = 0;
  for (const c of text.slice(dot + 1)) {
    const value = ALPHABET.indexOf(c);
    if (value < 0) continue;
    for (let b = 0; b < 6; b++, bit++) if ((bit >> 3) < out.length && (value >> b) & 1) out[bit >> 3] |= 1 << (bit & 7);
  }
  return out;
}

// Characters of JUCE's alphabet, the same every run.
function randomCharacters(count, seed) {
  let state = seed;
  let out = '';
  for (let i = 0; i < count; i++) {
    state = (state * 1103515245 + 12345) % 2147483648;
    out += ALPHABET[(state >> 8) & 63];
  }
  return out;
}

/**
 * What a host stores of an instance holding the saved song (LV2: JUCE's
 * text, VST3: the component's chunk), damaged one way or whole (`damage`
 * null). `rest` is what follows the page's text in the plug-in's bytes (its
 * zero, the editor's size and the live part), and in a VST3 chunk JUCE's own
 * data after them. The damages: "ff", 64 bytes of 0xFF inside the page's
 * text; "cut", the chunk or text cut in half; "replaced", 200 characters of
 * the text replaced; "random", as many random characters of its alphabet;
 * "length", the text's declared length -1.
 */
export function songState(format, rest, damage) {
  const whole = Buffer.concat([Buffer.from(savedSong, 'utf8'), rest]);
  const middle = Math.floor(savedSong.length / 2);
  const bytes = damage === 'ff' ? Buffer.concat([whole.subarray(0, middle), Buffer.alloc(64, 0xff), whole.subarray(middle + 64)]) : whole;
  if (format === 'vst3') return damage === 'cut' ? bytes.subarray(0, Math.floor(bytes.length / 2)) : bytes;
  const text = juceText(bytes);
  const at = Math.floor(text.length / 2);
  const damaged = {
    cut: () => text.slice(0, at),
    replaced: () => text.slice(0, at) + randomCharacters(200, 84) + text.slice(at + 200),
    random: () => randomCharacters(text.length, 23),
    length: () => `-1${text.slice(text.indexOf('.'))}`,
  }[damage]?.() ?? text;
  return Buffer.from(damaged, 'latin1');
}

/** The page's state text in the plug-in's bytes (up to their first zero). */
export function pageText(bytes) {
  const zero = bytes.indexOf(0);
  return bytes.subarray(0, zero < 0 ? bytes.length : zero).toString('utf8');
}

/** The melody's pitches in a page state text, or null when it holds none. */
export function melodyIn(text) {
  try {
    const snapshot = JSON.parse(JSON.parse(text).storage['qv-session-v1']);
    return snapshot.project.tracks.find((t) => t.type === 'melody').notes.map((n) => n.pitch);
  } catch {
    return null;
  }
}

/**
 * The page's state text of a song the plug-in saved that is far larger than
 * the one above, inside the song bounds: a melody and eight harmony tracks of
 * `notes` notes each and, with `chords`, the harmony notes' stamps as a
 * generation writes them and a chord for every harmony note in each harmony
 * track's timeline. 12,000 notes make some 7.1 MB, 11,880 with their chords 19.7 MB.
 */
export function largeSavedSong(notes, { chords = false } = {}) {
  const saved = JSON.parse(savedSong);
  const session = JSON.parse(saved.storage['qv-session-v1']);
  const LINE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62];
  const track = (k) => {
    const notesOf = Array.from({ length: notes }, (_, i) => {
      const pitch = LINE[(i + k) % LINE.length] - (k === 0 ? 0 : 3 + 2 * k);
      const note = { pitch, start: i * 0.5, duration: 0.5, velocity: k === 0 ? 0.8 : 0.75 };
      return k === 0 || !chords ? note : { ...note, gen: `${pitch}:${note.start}:${note.duration}` };
    });
    const out = k === 0
      ? { id: 'melody', type: 'melody', name: 'Melody', notes: notesOf }
      : { id: `harmony-${k}`, type: 'harmony', name: `Harmony ${k}`, notes: notesOf, generatedBy: 'basic-triads' };
    if (chords && k > 0) {
      out.chordTimeline = notesOf.map((n, i) => {
        const root = (i * 5) % 12;
        return { startBeat: n.start, endBeat: n.start + 0.5, rootPitchClass: root, quality: i % 3 ? 'minor' : 'major',
          pitchClasses: [root, (root + (i % 3 ? 3 : 4)) % 12, (root + 7) % 12] };
      });
    }
    return { ...out, muted: false, solo: false, visible: true, instrument: 'piano' };
  };
  const project = { ...session.project, tracks: Array.from({ length: 9 }, (_, k) => track(k)) };
  delete project.harmonyVersions;
  return JSON.stringify({ ...saved, storage: { 'qv-session-v1': JSON.stringify({ ...session, project, projectName: 'Large' }) } });
}
