import { describe, expect, it } from 'vitest';
import { assignStaves, builtInPlan, detectGrid, keyFifths, transcribe, type SourceNote } from '../src/score/builtIn';
import { deriveNotationKey, type PerformedNote } from '../src/notation/notationBridge';

const n = (pitch: number, start: number, duration: number, extra: Partial<PerformedNote> = {}): PerformedNote => ({ pitch, start, duration, ...extra });
const src = (notes: PerformedNote[]): SourceNote[] => notes.map((x, i) => ({ ...x, src: [0, i] }));
const shape = (events: ReturnType<typeof transcribe>['events']) => events.map((e) => [e.kind, e.start, e.value, e.dots, e.tuplet ? 't' : '', e.tiedFrom ? '<' : '', e.tiedTo ? '>' : ''].filter((x) => x !== '').join(' '));

describe('built-in engraving: written values', () => {
  it('splits a note at the bar line into tied values (2.5 beats at beat 3 in 4/4)', () => {
    const t = transcribe(src([n(60, 3, 2.5)]), 0.25, 4);
    expect(shape(t.events)).toEqual(['note 3 quarter 0 >', 'note 4 quarter 1 <']);
    expect(t.warnings).toEqual([]);
  });

  it('finds an eighth-note triplet on a quarter-beat grid and leaves straight eighths alone', () => {
    const triplet = transcribe(src([n(60, 0, 1 / 3), n(62, 1 / 3, 1 / 3), n(64, 2 / 3, 1 / 3), n(65, 1, 1)]), 0.25, 4);
    expect(shape(triplet.events).slice(0, 4)).toEqual(['note 0 eighth 0 t', 'note 0.3333333333333333 eighth 0 t', 'note 0.6666666666666666 eighth 0 t', 'note 1 quarter 0']);
    expect(new Set(triplet.events.slice(0, 3).map((e) => e.tupletGroup)).size).toBe(1);
    const straight = transcribe(src([n(60, 0, 0.5), n(62, 0.5, 0.5), n(64, 1, 1)]), 0.25, 4);
    expect(straight.events.every((e) => !e.tuplet)).toBe(true);
  });

  it('warns on notes it has to change, and drops what cannot be written', () => {
    const cases: [PerformedNote[], string][] = [
      [[n(60, 0, 0.01)], 'note shorter than the grid; written one grid unit long'],
      [[n(60, 0.1, 1)], 'rhythm does not fit the grid; written to the nearest grid step'],
      [[n(60, -1, 1)], 'note starts before the first bar; not written'],
      [[n(Number.NaN, 0, 1)], 'note has a value that is not a number; not written'],
    ];
    for (const [notes, reason] of cases) expect(transcribe(src(notes), 0.25, 4).warnings.map((w) => w.reason)).toContain(reason);
    expect(shape(transcribe(src([n(60, 0, 0.01)]), 0.25, 4).events)[0]).toBe('note 0 16th 0');
  });

  it('keeps a short note with a rest after it when the gap is over a quarter beat, else lengthens it', () => {
    expect(shape(transcribe(src([n(60, 0, 0.5), n(62, 2, 1)]), 0.25, 4).events)).toEqual(['note 0 eighth 0', 'rest 0.5 quarter 1', 'note 2 quarter 0']);
    expect(shape(transcribe(src([n(60, 0, 0.75), n(62, 1, 1)]), 0.25, 4).events)).toEqual(['note 0 quarter 0', 'note 1 quarter 0']);
  });

  it('halves the grid while a voice has two onsets in one slot', () => {
    expect(detectGrid([[n(60, 0, 1), n(62, 1, 1)]])).toBe(0.25);
    expect(detectGrid([[n(60, 0, 0.125), n(62, 0.125, 0.125)]])).toBe(0.125);
    expect(detectGrid([[n(60, 0, 0.01), n(62, 0.01, 0.01), n(64, 0.02, 0.01)]])).toBe(0.25);
  });
});

describe('built-in engraving: staves and bars', () => {
  it('puts a low harmony voice on the bass staff and keeps a middle voice on one staff', () => {
    expect(assignStaves([[n(72, 0, 1)], [n(48, 0, 1)]])).toEqual([[0], [1]]);
    const wandering = [55, 65, 57, 63, 55].map((p, i) => n(p, i, 1));
    const staves = assignStaves([wandering])[0];
    expect(new Set(staves).size).toBe(1);
  });

  it('draws two voices of one rhythm as chords and different rhythms as split parts', () => {
    const chord = builtInPlan([[n(72, 0, 1), n(74, 1, 1)], [n(67, 0, 1), n(69, 1, 1)]], '2/4', undefined);
    const treble = chord.bars[0][0];
    expect(treble.parts).toHaveLength(1);
    expect(treble.parts[0].events[0].heads!.map((h) => h.pitch)).toEqual([67, 72]);
    const split = builtInPlan([[n(72, 0, 2)], [n(67, 0, 1), n(69, 1, 1)]], '2/4', undefined).bars[0][0];
    expect(split.parts.map((p) => p.stem)).toEqual(['up', 'down']);
    expect(split.parts[0].events[0].heads![0].pitch).toBe(72);
  });

  it('spells in the key and shows accidentals against the signature and the bar', () => {
    const g = deriveNotationKey('G', 'major');
    const bar = builtInPlan([[n(66, 0, 1), n(65, 1, 1), n(65, 2, 1), n(66, 3, 1)]], '4/4', g).bars[0][0];
    expect(bar.parts[0].events.map((e) => [e.heads![0].letter, e.heads![0].alter, e.heads![0].accidental ?? ''])).toEqual([
      ['F', 1, ''], ['F', 0, 'n'], ['F', 0, ''], ['F', 1, '#'],
    ]);
  });

  it('gives key signatures in fifths (E flat minor six flats, F sharp major six sharps)', () => {
    const cases: [string, string, number][] = [['Eb', 'minor', -6], ['F#', 'major', 6], ['A', 'minor', 0], ['Bb', 'major', -2], ['E', 'minor', 1]];
    for (const [k, s, f] of cases) expect(keyFifths(deriveNotationKey(k, s))).toBe(f);
  });

  it('fills empty bars with a whole-bar rest and honours the minimum bar count', () => {
    const plan = builtInPlan([[n(60, 0, 1)]], '3/4', undefined, 4);
    expect(plan.barCount).toBe(4);
    expect(plan.bars[3][0].parts[0].events[0].kind).toBe('measureRest');
    expect(plan.bars[0][0].parts[0].events.map((e) => e.kind)).toEqual(['note', 'rest']);
  });
});

describe('built-in engraving: very short notes next to others', () => {
  type Voices = PerformedNote[][];
  const overlapped = (a: PerformedNote, b: PerformedNote) => {
    if (a.start === b.start) return true;
    const [first, second] = a.start < b.start ? [a, b] : [b, a];
    return second.start < first.start + first.duration - 1e-9;
  };

  /** Checks the plan of one request; the notes left out, as "voice/index". */
  function check(voices: Voices): string[] {
    const plan = builtInPlan(voices, '4/4', undefined);
    const events = plan.bars.flatMap(([treble, bass]) => [...treble.parts, ...bass.parts]).flatMap((p) => p.events).filter((e) => e.kind === 'note');
    const byNote = new Map<string, typeof events>();
    for (const e of events) for (const h of e.heads ?? []) if (h.src) byNote.set(h.src.join('/'), [...(byNote.get(h.src.join('/')) ?? []), e]);
    const placed = new Map<string, { start: number; end: number }>();
    for (const [note, list] of byNote) {
      list.sort((a, b) => a.start - b.start);
      // One attack, then only the tied pieces that continue it.
      expect(list[0].tiedFrom ?? false, `note ${note}`).toBe(false);
      const place = { start: list[0].start, end: list[0].start + list[0].duration };
      for (const e of list.slice(1)) {
        expect(e.tiedFrom && Math.abs(e.start - place.end) < 1e-6, `note ${note} written again at ${e.start}`).toBe(true);
        place.end = Math.max(place.end, e.start + e.duration);
      }
      placed.set(note, place);
    }
    // A chord holds notes of one voice only when they sounded together.
    for (const e of events) {
      const heads = (e.heads ?? []).filter((h) => h.src);
      for (const [a, x] of heads.entries()) for (const y of heads.slice(a + 1)) {
        if (x.src![0] !== y.src![0]) continue;
        expect(overlapped(voices[x.src![0]][x.src![1]], voices[y.src![0]][y.src![1]]), `notes ${x.src} and ${y.src} in one chord at ${e.start}`).toBe(true);
      }
    }
    // A written note ends by the start of the next note of its voice that it did not sound together with.
    const leftOut: string[] = [];
    voices.forEach((v, vi) => v.forEach((n, i) => {
      // A unison of two voices is drawn as one head.
      const unison = voices.flatMap((w, wi) => w.map((m, j) => ({ m, key: `${wi}/${j}` })))
        .find(({ m, key }) => placed.has(key) && m.pitch === n.pitch && Math.abs(m.start - n.start) < 1e-6);
      const at = placed.get(`${vi}/${i}`) ?? (unison && placed.get(unison.key));
      if (!at) {
        leftOut.push(`${vi}/${i}`);
        return;
      }
      const next = v.map((m, j) => ({ m, place: placed.get(`${vi}/${j}`) }))
        .filter(({ m, place }) => place && m.start > n.start && !overlapped(n, m)).sort((a, b) => a.m.start - b.m.start)[0];
      if (next) expect(at.end, `note ${vi}/${i} written from ${at.start} past ${next.place!.start}`).toBeLessThanOrEqual(next.place!.start + 1e-6);
    }));
    // Every note left out is reported as a collision near its onset, and no other collision is reported.
    const reported = plan.warnings.filter((w) => w.reason === 'two onsets landed on the same grid slot; earlier note not written').map((w) => w.startBeat);
    for (const w of plan.warnings) expect(['two onsets landed on the same grid slot; earlier note not written', 'rhythm does not fit the grid; written to the nearest grid step', 'note shorter than the grid; written one grid unit long']).toContain(w.reason);
    const near = (at: number, note: string) => {
      const [v, i] = note.split('/').map(Number);
      return Math.abs(at - voices[v][i].start) <= 0.06 + plan.grid / 2 + 1e-6;
    };
    for (const note of leftOut) expect(reported.some((at) => near(at, note)), `note ${note} left out unreported`).toBe(true);
    for (const at of reported) expect(leftOut.some((note) => near(at, note)), `a collision reported at ${at} where every note is written`).toBe(true);
    return leftOut;
  }

  const written = (voices: Voices) => builtInPlan(voices, '4/4', undefined).bars.flatMap(([treble]) => treble.parts[0].events)
    .filter((e) => e.kind === 'note').map((e) => [e.start, e.value, ...(e.heads ?? []).map((h) => h.pitch)].join(':'));

  it('writes the reported requests without chords of notes that did not sound together, and says what it leaves out', () => {
    // The built-in grid counts the E5 of 0.05 beat before F5 as an onset of its own: it has its 1/16 beat.
    const cases: [Voices, string[], number[]][] = [
      [[[n(72, 0, 1), n(74, 1, 0.04), n(76, 1.04, 0.96), n(77, 2, 2)]], ['0:quarter:72', '1:quarter:76', '2:half:77'], [1]],
      [[[n(72, 0, 3.9), n(74, 3.9, 0.05), n(76, 3.95, 0.05), n(77, 4, 4)]], ['0:half:72', '3.5:16th:72', '3.875:64th:74', '3.9375:64th:76', '4:whole:77'], []],
      [[[n(72, 0, 1), n(74, 1, 0.03), n(76, 1.03, 0.03), n(77, 1.06, 0.94), n(79, 2, 2)]], ['0:quarter:72', '1:64th:76', '1.0625:eighth:77', '1.9375:64th:77', '2:half:79'], [1]],
    ];
    for (const [voices, notes, warned] of cases) {
      expect(written(voices)).toEqual(notes);
      const collisions = builtInPlan(voices, '4/4', undefined).warnings.filter((w) => w.reason.startsWith('two onsets'));
      expect(collisions).toEqual(warned.map((at) => ({ bar: Math.floor(at / 4), startBeat: at, reason: 'two onsets landed on the same grid slot; earlier note not written' })));
      check(voices);
    }
  });

  it('keeps every note of the durations sample that its grid holds, the 24-beat note after two 128ths among them', () => {
    // The notes of 03a-Rhythm-Durations.xml: plain, dotted and double-dotted values from 16 beats down to a 128th, one after another.
    const lengths = [16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.03125, 24, 12, 6, 3, 1.5, 0.75, 0.375, 0.1875, 0.09375, 0.046875, 0.046875,
      28, 14, 7, 3.5, 1.75, 0.875, 0.4375, 0.21875, 0.109375, 0.109375];
    let at = 0;
    const notes = lengths.map((d) => n(72, (at += d) - d, d));
    const plan = builtInPlan([notes], '16/4', undefined);
    const pieces = plan.bars.flatMap(([treble]) => treble.parts.flatMap((p) => p.events)).filter((e) => e.kind === 'note');
    const written = new Map<number, number>();
    for (const e of pieces) for (const h of e.heads ?? []) written.set(h.src![1], (written.get(h.src![1]) ?? 0) + e.duration);
    const onGrid = (x: number) => Math.abs(x * 16 - Math.round(x * 16)) < 1e-9;
    notes.forEach((note, i) => {
      if (onGrid(note.start) && onGrid(note.start + note.duration)) expect(written.get(i), `the note at ${note.start}`).toBe(note.duration);
    });
    expect(written.get(11)).toBe(24);
    expect(check([notes]).length).toBe(plan.warnings.filter((w) => w.reason.startsWith('two onsets')).length);
  });

  it('writes every note of a table of short notes before, between and after others once, and reports those it leaves out', () => {
    const third = 1 / 3;
    const phrases: [string, PerformedNote[], number][] = [
      ['on the beat', [n(72, 0, 1), n(74, 1, 1), n(76, 2, 1), n(77, 3, 1), n(79, 4, 4)], 1],
      ['on the bar line', [n(72, 0, 1), n(74, 1, 1), n(76, 2, 1), n(77, 3, 1), n(79, 4, 4)], 4],
      ['off the beat', [n(72, 0, 1.5), n(74, 1.5, 0.5), n(76, 2, 1), n(77, 3, 0.5), n(76, 3.5, 0.5), n(79, 4, 4)], 1],
      ['off the last beat', [n(72, 0, 1.5), n(74, 1.5, 0.5), n(76, 2, 1), n(77, 3, 0.5), n(76, 3.5, 0.5), n(79, 4, 4)], 4],
      ['in a triplet', [n(72, 0, 1), n(74, 1, third), n(76, 1 + third, third), n(77, 1 + 2 * third, third), n(79, 2, 2), n(81, 4, 4)], 2],
      ['after a triplet', [n(72, 0, 1), n(74, 1, third), n(76, 1 + third, third), n(77, 1 + 2 * third, third), n(79, 2, 2), n(81, 4, 4)], 4],
    ];
    const ornamented = (notes: PerformedNote[], at: number, kind: string, d: number): PerformedNote[] => {
      const out = notes.map((x) => ({ ...x }));
      const main = out[at];
      const t = main.start;
      const grace = main.pitch + 2;
      const endPrevious = (x: number) => { out[at - 1].duration = Math.min(out[at - 1].duration, x - out[at - 1].start); };
      let added: PerformedNote[];
      if (kind === 'before') {
        endPrevious(t - d);
        added = [n(grace, t - d, d)];
      } else if (kind === 'held-before') {
        endPrevious(t - d);
        added = [n(grace, t - d, 1.5 * d)];
      } else if (kind === 'chord-before') {
        endPrevious(t - d);
        added = [n(grace, t - d, d), n(grace + 3, t - d, d)];
      } else if (kind === 'before-chord') {
        endPrevious(t - d);
        added = [n(grace, t - d, d), n(main.pitch - 4, t, main.duration)];
      } else if (kind === 'after') {
        added = [n(grace, t, d)];
        main.start += d;
        main.duration -= d;
      } else {
        added = [n(grace, t, d), n(grace - 1, t + d, d)];
        main.start += 2 * d;
        main.duration -= 2 * d;
      }
      out.splice(at, 0, ...added);
      return out;
    };
    let cases = 0;
    let leftOut = 0;
    for (const [, notes, at] of phrases) for (const kind of ['before', 'held-before', 'chord-before', 'before-chord', 'after', 'between']) for (const d of [0.02, 0.04, 0.05, 0.06]) {
      const lower = notes.map((x) => ({ ...x, pitch: x.pitch - 4 }));
      const line = ornamented(notes, at, kind, d);
      for (const voices of [[line], [line, [n(48, 0, 4), n(50, 4, 4)]], [line, lower], [notes, ornamented(lower, at, kind, d)]]) {
        const out = check(voices);
        // Only short notes are ever left out.
        for (const note of out) {
          const [v, i] = note.split('/').map(Number);
          expect(voices[v][i].duration, `note ${note}`).toBeLessThan(0.1);
        }
        leftOut += out.length;
        cases++;
      }
    }
    expect(cases).toBe(576);
    expect(leftOut).toBeGreaterThan(200);
  });
});

describe('built-in engraving: every note drawn or named', () => {
  const snapTo = (t: number, g: number) => {
    const q = t / g;
    return (Math.floor(q) + (q - Math.floor(q) >= 0.5 ? 1 : 0)) * g;
  };
  /** A warning at `at` stands at the slot of a note played at `onset`: its grid step, or its triplet step no more than 0.06 beat away. */
  const atSlot = (onset: number, at: number, grid: number) => Math.abs(at - snapTo(onset, grid)) <= 1e-6 || Math.abs(at - onset) <= 0.06 + 1e-6;
  /** How many items on the left find no partner of their own among the right items listed for them. */
  const unpaired = (choices: number[][], right: number) => {
    const partner = new Array<number>(right).fill(-1);
    const path = (l: number, seen: boolean[]): boolean => choices[l].some((r) => {
      if (seen[r]) return false;
      seen[r] = true;
      if (partner[r] >= 0 && !path(partner[r], seen)) return false;
      partner[r] = l;
      return true;
    });
    return choices.filter((_, l) => !path(l, new Array<boolean>(right).fill(false))).length;
  };
  /** A seeded line of straight, triplet and very short steps, half of them played a little off. */
  const lineOf = (random: () => number, low: number, high: number) => {
    const pick = <T,>(from: T[]) => from[Math.floor(random() * from.length)];
    const third = 1 / 3;
    const out: PerformedNote[] = [];
    for (let t = pick([0, 0, third, 0.5, 0.96]); t < 8;) {
      const step = pick([third, third, 2 * third, 1 / 6, 0.25, 0.5, 0.5, 0.75, 1, 0.125, 0.06, 0.03]);
      const played = random() < 0.5 ? t : Math.max(0, t + (random() - 0.5) * 0.08);
      out.push(n(Math.floor(low + random() * (high - low)), played, step * pick([0.05, 0.3, 0.5, 0.9, 1, 1, 1.5, 2.5])));
      t += step;
    }
    return out;
  };

  it('names the note a triplet leaves without a place', () => {
    // E5 shares its grid step with the note after it, which a triplet moves to the group's last step: E5 stands nowhere.
    const plan = builtInPlan([[n(80, 0.36, 0.625), n(76, 0.6, 0.15), n(82, 0.66, 0.45)]], '4/4', undefined);
    expect(plan.bars[0][0].parts[0].events.filter((e) => e.kind === 'note').map((e) => e.heads!.map((h) => h.pitch))).toEqual([[80], [82]]);
    expect(plan.warnings).toEqual([{ bar: 0, startBeat: 0.625, reason: 'two onsets landed on the same grid slot; earlier note not written' }]);
  });

  it('names each note that no head draws with a warning of its own at its slot, and none twice', () => {
    let seed = 92;
    const random = () => {
      // mulberry32
      seed = (seed + 0x6d2b79f5) | 0;
      let z = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      z = (z + Math.imul(z ^ (z >>> 7), 61 | z)) ^ z;
      return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
    };
    let leftOut = 0;
    for (let k = 0; k < 2000; k++) {
      // One voice, or two near each other in pitch: the second in a rhythm of its own or in the melody's, played a little apart.
      const melody = lineOf(random, 72, 89);
      const voices = k % 4 === 0 ? [melody] : [melody, k % 3 === 0
        ? melody.map((x) => ({ ...x, pitch: x.pitch - 3 - Math.floor(random() * 9), start: Math.max(0, x.start + (random() - 0.5) * 0.1) }))
        : lineOf(random, 62, 80)];
      const plan = builtInPlan(voices, '4/4', undefined);
      // A head draws the notes of its pitch at its slot (a unison is one head).
      const heads = plan.bars.flatMap(([treble, bass]) => [...treble.parts, ...bass.parts]).flatMap((p) => p.events)
        .flatMap((e) => (e.heads ?? []).map((h) => ({ at: e.onset ?? e.start, pitch: h.pitch })));
      const notes = voices.flat();
      const left = notes.filter((x) => !heads.some((h) => h.pitch === x.pitch && atSlot(x.start, h.at, plan.grid)));
      const named = plan.warnings.filter((w) => w.reason.endsWith('; not written') || w.reason.endsWith('earlier note not written')).map((w) => w.startBeat);
      const all = [...named, ...plan.warnings.filter((w) => w.reason.startsWith('cannot write ')).map((w) => w.startBeat)];
      const what = JSON.stringify(voices);
      expect(unpaired(named.map((at) => notes.flatMap((x, i) => (atSlot(x.start, at, plan.grid) ? [i] : []))), notes.length), `named twice: ${what}`).toBe(0);
      expect(unpaired(left.map((x) => all.flatMap((at, i) => (atSlot(x.start, at, plan.grid) ? [i] : []))), all.length), `left out without a word: ${what}`).toBe(0);
      leftOut += left.length;
    }
    expect(leftOut).toBeGreaterThan(2000);
  });
});
