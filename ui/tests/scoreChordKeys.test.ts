import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { chordAtBeat, displaySymbols, labelOptionsFor, scoreChordSymbolsFor } from '../src/chords/chords';
import type { NotationKey } from '../src/notation/notationBridge';
import type { Track } from '../src/project/model';
import { progressionSong, PROGRESSION_DEGREES } from './progressionSong';

// Chord symbols of the score in every key name the front end stores. The
// score is written in the key its signature names (A# major as B flat major),
// and its chord symbols are spelled in that key too. The notation library's
// round trip writes these same texts as MusicXML harmonies (the fixture
// front-end-chords.json), so this file is the meeting point of both sides.
interface Entry { name: string; scale: 'major' | 'minor'; key: NotationKey; fifths: number }
const fixtures = path.resolve(__dirname, '../../notation/tests/fixtures');
const KEYS: Entry[] = JSON.parse(readFileSync(path.join(fixtures, 'front-end-keys.json'), 'utf8'));
const CHORDS: { name: string; scale: string; chords: string[] }[] = JSON.parse(readFileSync(path.join(fixtures, 'front-end-chords.json'), 'utf8'));

const LETTERS = 'CDEFGAB';
const SHARPS_ORDER = 'FCGDAEB';
/** The alteration a signature of `fifths` gives a letter. */
function signatureAlter(letter: string, fifths: number): number {
  const at = SHARPS_ORDER.indexOf(letter);
  return fifths >= 0 ? Math.floor((fifths - at + 6) / 7) : -Math.floor((-fifths - (6 - at) + 6) / 7);
}

/** The progression's symbols as the written key names them: the scale's letters with the signature's signs. */
function expectedSymbols(e: Entry): string[] {
  const tonic = LETTERS.indexOf(e.key.tonicName[0]);
  return PROGRESSION_DEGREES[e.scale].map(({ letterSteps, suffix }) => {
    const letter = LETTERS[(tonic + letterSteps) % 7];
    const alter = signatureAlter(letter, e.fifths);
    return letter + (alter > 0 ? '♯' : '♭').repeat(Math.abs(alter)) + suffix;
  });
}

const ASCII_AFTER_SIGN = /[♯♭𝄪𝄫][#b]/;
const texts = (tracks: Track[], e: Entry, settings: Parameters<typeof scoreChordSymbolsFor>[2] = {}) =>
  scoreChordSymbolsFor(tracks, { key: e.name, scale: e.scale }, settings).map((c) => c.text);

describe('the score\'s chord symbols in every stored key', () => {
  it('are spelled in the key the score is written in, as the notation library is given them', () => {
    expect(KEYS).toHaveLength(36);
    const written = KEYS.map((e) => {
      const got = texts(progressionSong(e.key.tonicPc, e.scale), e);
      expect(got, `${e.name} ${e.scale}`).toEqual(expectedSymbols(e));
      for (const t of got) expect(t, `${e.name} ${e.scale}`).not.toMatch(ASCII_AFTER_SIGN);
      return { name: e.name, scale: e.scale, chords: got };
    });
    expect(written).toEqual(CHORDS);
    // A B flat song stored as "A#" (the key wheel without flats, every MusicXML import of B flat).
    expect(written.find((c) => c.name === 'A#' && c.scale === 'major')?.chords).toEqual(['B♭', 'Cm', 'E♭', 'F']);
    expect(written.find((c) => c.name === 'Ab' && c.scale === 'minor')?.chords).toEqual(['G♯m', 'C♯m', 'E', 'F♯']);
  });

  it('follow a note naming of sharps or flats over the key, and leave the transport\'s readout to the stored name', () => {
    const aSharp = KEYS.find((e) => e.name === 'A#' && e.scale === 'major')!;
    const song = progressionSong(aSharp.key.tonicPc, 'major');
    expect(texts(song, aSharp, { noteNaming: 'sharps' })).toEqual(['A♯', 'Cm', 'D♯', 'F']);
    expect(texts(song, aSharp, { noteNaming: 'flats' })).toEqual(['B♭', 'Cm', 'E♭', 'F']);
    expect(texts(song, aSharp, { noteNaming: 'follow-key', noteNamingOverride: 'sharps' })).toEqual(['A♯', 'Cm', 'D♯', 'F']);
    // The readout names the chord in the stored key: the V of A# major is E♯.
    expect(chordAtBeat(song, 12.5, labelOptionsFor({ key: 'A#', scale: 'major' }, {}))?.text).toBe('E♯');
  });
});

describe('double accidentals in chord texts', () => {
  it.each([
    ['F##m', 'F♯♯m'], ['Bbb', 'B♭♭'], ['Ebb7', 'E♭♭7'], ['C#m7b5', 'C♯m7♭5'], ['Bb (bVII)', 'B♭ (♭VII)'], ['Cmaj7(add9)/Gb', 'Cmaj7(add9)/G♭'],
  ])('%s is shown as %s', (text, shown) => {
    expect(displaySymbols(text)).toBe(shown);
  });

  it('are two signs in a chord named in a key that needs them', () => {
    // The vi of A# major is F double sharp minor (G B flat D sounding).
    const o = labelOptionsFor({ key: 'A#', scale: 'major' }, {});
    const tracks: Track[] = [{ id: 'h', type: 'harmony', name: 'h', notes: [55, 58, 62].map((pitch) => ({ pitch, start: 0, duration: 1, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano' }];
    expect(chordAtBeat(tracks, 0.5, o)?.text).toBe('F♯♯m');
  });
});
