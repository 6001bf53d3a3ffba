import { describe, expect, it } from 'vitest';
import { boundaryStrengths, detectPhrases } from '../src/harmony/phrases';
import { detectKey, parseKeyName, resolveKeyForGeneration, scalePitchClasses } from '../src/harmony/keyDetection';
import { starterBarCount, starterNotes } from '../src/melody/starter';
import { melodyFingerprint } from '../src/project/model';

const even = (n: number, rest = -1) =>
  Array.from({ length: n }, (_v, i) => ({ pitch: 48 + i, start: i + (rest >= 0 && i > rest ? 1 : 0), duration: 1, velocity: 0.8 }));

describe('phrase boundaries', () => {
  it('fills long even melodies at the maximum length only', () => {
    const thirty = detectPhrases(even(30));
    expect(thirty.boundaries).toEqual([]);
    expect(thirty.confidence).toBe(1);
    const forty = detectPhrases(even(40));
    expect(forty.boundaries.map((b) => b.noteIndex)).toEqual([31]);
    expect(forty.confidence).toBe(0.5);
    expect(forty.method).toBe('fallback');
  });

  it('a rest after note 7 makes note 8 a boundary with its features', () => {
    const d = detectPhrases(even(16, 7));
    expect(d.boundaries.map((b) => b.noteIndex)).toEqual([8]);
    const b = d.boundaries[0];
    expect(b.position).toBe(9);
    expect(b.probability).toBeGreaterThanOrEqual(0.5);
    expect(b.features.ioiScore).toBeGreaterThan(0);
  });

  it('keeps the first of two candidates closer than the minimum phrase length', () => {
    const notes = even(16).map((n, i) => ({ ...n, start: i + (i > 5 ? 2 : 0) + (i > 8 ? 2 : 0) }));
    const d = detectPhrases(notes);
    expect(d.boundaries.map((x) => x.noteIndex)).toEqual([6]);
  });

  it('answers short melodies without boundaries', () => {
    expect(detectPhrases(even(3))).toEqual({ boundaries: [], boundaryProbabilities: [0, 0, 0], confidence: 1, method: 'hybrid' });
    expect(boundaryStrengths([1, 1, 3])).toEqual([0, 0.5, 1.5]);
  });
});

describe('key detection', () => {
  it.each([
    ['F#', 'minor', [6, 8, 9, 11, 1, 2, 4]],
    ['A', 'minor', [9, 11, 0, 2, 4, 5, 7]],
    ['bb', 'major', [10, 0, 2, 3, 5, 7, 9]],
    ['Cb', 'blues', [11, 2, 4, 5, 6, 9]],
    ['H', 'major', null],
  ])('key %s %s has pitch classes %j', (key, scale, pcs) => {
    expect(scalePitchClasses(key, scale)).toEqual(pcs);
  });

  it('reads key names with accidentals and a minor suffix', () => {
    expect(parseKeyName(' E# ')).toEqual({ pitchClass: 5, minor: false });
    expect(parseKeyName('am')).toEqual({ pitchClass: 9, minor: true });
    expect(parseKeyName('x')).toBeNull();
  });

  it('detects the starter melody as F sharp minor', () => {
    const d = detectKey(starterNotes());
    expect([d.key, d.scale]).toEqual(['F#', 'minor']);
    expect(d.candidates[0]).toMatchObject({ key: 'F#', scale: 'minor', isPrimary: true });
    expect(d.candidates.length).toBeLessThanOrEqual(3);
    expect(starterBarCount()).toBe(6);
  });

  it('detects from three notes, and answers C major with no confidence below that', () => {
    const three = detectKey([{ pitch: 60, start: 0, duration: 1 }, { pitch: 64, start: 1, duration: 1 }, { pitch: 67, start: 2, duration: 1 }]);
    // C, E and G lie in both C and G major; the last note tips it.
    expect(three.candidates.map((c) => c.key)).toContain('C');
    expect(['C', 'G']).toContain(three.key);
    expect(detectKey([{ pitch: 62, start: 0, duration: 1 }, { pitch: 66, start: 1, duration: 1 }])).toMatchObject({ key: 'C', scale: 'major', confidence: 0 });
  });

  it('a melody starting and ending on A with G sharp reads as A minor', () => {
    const pitches = [69, 72, 76, 72, 71, 68, 69, 72, 74, 72, 71, 69];
    const notes = pitches.map((p, i) => ({ pitch: p, start: i, duration: p === 72 ? 1.5 : 1 }));
    const d = detectKey(notes);
    expect([d.key, d.scale]).toEqual(['A', 'minor']);
  });

  // Short public-domain tunes, each made only of the notes of one major scale
  // (the first lines only where the whole tune is long): the key found must
  // hold every note of the tune, and for the whole tunes it is the tune's own.
  const NAMES: Record<string, number> = { g0: 55, a0: 57, b0: 59, C: 60, D: 62, E: 64, F: 65, G: 67, A: 69, B: 71, c: 72 };
  const tune = (text: string, lengths: number[]) => {
    let at = 0;
    return text.split(' ').map((name, i) => {
      const note = { pitch: NAMES[name], start: at, duration: lengths[i] };
      at += lengths[i];
      return note;
    });
  };
  const q = (n: number) => Array(n).fill(1);
  it.each([
    ['Alle meine Entchen', 'C D E F G G A A A A G A A A A G F F F F E E D D D D C', [1, 1, 1, 1, 2, 2, ...q(4), 4, ...q(4), 4, ...q(4), 2, 2, ...q(4), 4], 'C major'],
    ['Alle meine Entchen, first line', 'C D E F G G A A A A G', [1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 4], 'C major'],
    ['Alle meine Entchen, first line in even notes', 'C D E F G G A A A A G', q(11), 'C major'],
    ['Twinkle, Twinkle', 'C C G G A A G F F E E D D C', [...q(6), 2, ...q(6), 2], 'C major'],
    ['Mary Had a Little Lamb', 'E D C D E E E D D D E G G E D C D E E E E D D E D C', [...q(6), 2, 1, 1, 2, 1, 1, 2, ...q(12), 4], 'C major'],
    ['Hot Cross Buns', 'E D C E D C C C C C D D D D E D C', [1, 1, 2, 1, 1, 2, ...Array(8).fill(0.5), 1, 1, 2], 'C major'],
    ['Ode to Joy', 'E E F G G F E D C C D E E D D E E F G G F E D C C D E D C C', [...q(12), 1.5, 0.5, 2, ...q(12), 1.5, 0.5, 2], 'C major'],
    ['Frère Jacques', 'C D E C C D E C E F G E F G', [...q(10), 2, 1, 1, 2], 'C major'],
    ['London Bridge', 'G A G F E F G D E F E F G G A G F E F G D G E C', [1.5, 0.5, 1, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1.5, 0.5, 1, 1, 1, 1, 2, 2, 2, 1, 3], 'C major'],
    ['London Bridge, first line', 'G A G F E F G D E F E F G', [1.5, 0.5, 1, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2], null],
    ['Au clair de la lune', 'C C C D E D C E D D C', [1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 4], 'C major'],
    ['Lightly Row', 'G E E F D D C D E F G G G G E E F D D C E G G C', [1, 1, 2, 1, 1, 2, ...q(6), 2, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1, 4], 'C major'],
    ['Lightly Row, first line', 'G E E F D D C D E F G G G', [1, 1, 2, 1, 1, 2, ...q(6), 2], null],
    ['Go Tell Aunt Rhody', 'E E D C C D D E D C', [2, 1, 1, 2, 2, 1, 1, 1, 1, 4], 'C major'],
    ['Kumbaya, first line', 'C E G G G A A G', [1, 1, 2, 2, 2, 1, 1, 4], null],
    ['This Old Man, first line', 'G E G G E G A G F E D E F', q(13), null],
    ['Amazing Grace, first line', 'g0 C E C E D C a0 g0', [1, 2, 0.5, 0.5, 2, 1, 2, 1, 2], null],
  ])('%s: every note lies in the key found', (_name, text, lengths, expected) => {
    const notes = tune(text, lengths);
    const d = detectKey(notes);
    const scale = scalePitchClasses(d.key, d.scale)!;
    expect(notes.filter((n) => !scale.includes(n.pitch % 12)).map((n) => n.pitch)).toEqual([]);
    if (expected) expect(`${d.key} ${d.scale}`).toBe(expected);
  });

  it('re-detects only when the pitch content changes, and keeps a manual key', () => {
    const notes = starterNotes();
    const fp = melodyFingerprint(notes);
    expect(resolveKeyForGeneration(notes, { key: 'G', scale: 'major' }, 'auto', fp)).toMatchObject({ key: 'G', detected: false });
    expect(resolveKeyForGeneration(notes, { key: 'G', scale: 'major' }, 'auto', 'n=1;0:1')).toMatchObject({ key: 'F#', scale: 'minor', detected: true, fingerprint: fp });
    expect(resolveKeyForGeneration(notes, { key: 'G', scale: null }, 'manual', '')).toMatchObject({ key: 'G', scale: 'major', detected: false });
    expect(resolveKeyForGeneration(notes, { key: null, scale: null }, 'manual', fp)).toMatchObject({ detected: true });
  });
});

describe('moving the song', () => {
  it('moves key names, prefers the nearer way and refuses one that leaves the range', async () => {
    const { moveKeyName, moveWays, keyUsesFlats } = await import('../src/harmony/keyDetection');
    expect(moveKeyName('Bb', 2)).toBe('C');
    expect(moveKeyName('F#', -7)).toBe('B');
    const song = (top: number) => ({ key: 'C', scale: 'major', tracks: [{ notes: [{ pitch: 60 }, { pitch: top }] }] });
    expect(moveWays(song(100), 'D#')).toEqual({ up: 3, down: -9, preselected: 3 });
    expect(moveWays(song(125), 'D#')).toEqual({ up: null, down: -9, preselected: -9 });
    expect(moveWays(song(100), 'A')).toEqual({ up: 9, down: -3, preselected: -3 });
    expect(moveWays(song(100), 'C').preselected).toBeNull();
    expect(keyUsesFlats('D', 'minor')).toBe(true);
    expect(keyUsesFlats('E', 'major')).toBe(false);
  });
});
