import { describe, expect, it } from 'vitest';
import { entrySignature, letterPitchClass, minimumBars, nearestPitch, replaceSpan, takeBack, tieOn, writeLetter, type EntryState } from '../src/score/entry';
import { addInterval, applyEditReply, copyNotes, cycleDynamic, moveByStep, navigationOrder, pasteNotes, respell, setLength, toggleArticulation, toggleSpan } from '../src/score/editing';
import { matchCommands, paletteCommands, zoomStep } from '../src/score/palette';
import { offerKeyboardBar } from '../src/keyboard/keyboardPalette';
import type { ProjectNote, Track } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, extra: Partial<ProjectNote> = {}): ProjectNote => ({ pitch, start, duration, velocity: 0.8, ...extra });
const state = (caret: number, extra: Partial<EntryState> = {}): EntryState => ({ caret, length: 'quarter', modifier: 'plain', ...extra });

describe('step entry', () => {
  it('writes letters in the key: F is F sharp in G major, A is A flat in E flat major, nothing altered in A minor', () => {
    const cases: [string, string, string, number][] = [['G', 'major', 'F', 6], ['Eb', 'major', 'A', 8], ['A', 'minor', 'F', 5], ['A', 'minor', 'G', 7], ['D', 'major', 'C', 1]];
    for (const [key, scale, letter, pc] of cases) expect(letterPitchClass(letter, entrySignature(key, scale)), `${letter} in ${key} ${scale}`).toBe(pc);
  });

  it('takes the octave nearest the reference, a tie going up', () => {
    expect(nearestPitch(0, 59)).toBe(60);
    expect(nearestPitch(6, 60)).toBe(66);
    expect(nearestPitch(11, 60)).toBe(59);
    expect(nearestPitch(0, 20)).toBe(24);
  });

  it('writes over what sounds at the caret and moves the caret to the note end', () => {
    const held = [n(60, 0, 4)];
    const r = writeLetter(held, state(2), 'E', 0);
    expect(r.notes).toEqual([n(60, 0, 2), { pitch: 64, start: 2, duration: 1, velocity: 0.9 }]);
    expect(r.caret).toBe(3);
    expect(writeLetter([], state(0, { length: 'eighth', modifier: 'dotted' }), 'C', 0).note.duration).toBe(0.75);
    expect(writeLetter([], state(0, { length: 'eighth', modifier: 'triplet' }), 'C', 0).note.duration).toBeCloseTo(16 / 48);
    expect(replaceSpan([n(60, 0), n(62, 1), n(64, 2)], 1, 2)).toEqual([n(60, 0), n(64, 2)]);
  });

  it('ties the note that ends at the caret, and takes notes back', () => {
    expect(tieOn([n(60, 0)], state(1))).toEqual({ notes: [n(60, 0, 2)], caret: 2 });
    expect(tieOn([n(60, 0)], state(3))).toBeNull();
    expect(takeBack([n(60, 0), n(62, 1)], state(2))).toEqual({ notes: [n(60, 0)], caret: 1 });
    expect(takeBack([], state(0))).toEqual({ notes: [], caret: 0 });
    expect(minimumBars(8, 4, 0)).toBe(3);
    expect(minimumBars(0, 4, 1)).toBe(1);
    expect(minimumBars(1, 4, 1)).toBe(2);
  });
});

describe('score edits', () => {
  it('moves by key steps, keeping the spelling only for whole octaves', () => {
    expect(moveByStep(n(64, 0, 1, { spelling: 'flat' }), 1, 0)).toEqual(n(65, 0));
    expect(moveByStep(n(64, 0, 1, { spelling: 'flat' }), 7, 0)).toEqual(n(76, 0, 1, { spelling: 'flat' }));
    expect(moveByStep(n(66, 0), 1, 1).pitch).toBe(67);
    expect(moveByStep(n(67, 0), -1, 1).pitch).toBe(66);
    expect(moveByStep(n(61, 0), 1, 0).pitch).toBe(62);
  });

  it('toggles articulations and steps dynamic groups (p, pp, none)', () => {
    expect(toggleArticulation(toggleArticulation(n(60, 0), 'staccato'), 'staccato')).toEqual(n(60, 0));
    let x = n(60, 0);
    const seen = [];
    for (let i = 0; i < 3; i++) seen.push((x = cycleDynamic(x, 'soft')).dynamic);
    expect(seen).toEqual(['p', 'pp', undefined]);
  });

  it('walks notes by start, each column from the top, and rebuilds tracks from an edit reply', () => {
    const tracks: Track[] = [
      { id: 'm', type: 'melody', name: 'M', notes: [n(72, 0), n(74, 1)], muted: false, solo: false, instrument: 'piano' },
      { id: 'h', type: 'harmony', name: 'H', notes: [n(64, 0.02), n(65, 1)], muted: false, solo: false, instrument: 'piano' },
    ];
    expect(navigationOrder(tracks).map((r) => `${r.trackId}${r.index}`)).toEqual(['m0', 'h0', 'm1', 'h1']);
    const reply = { tracks: [[{ from: 0, pitch: 72, start: 0, duration: 0.5 }, { from: 1, pitch: 74, start: 1, duration: 1 }], [{ from: 0, pitch: 64, start: 0.02, duration: 1 }, { from: 1, pitch: 65, start: 1, duration: 1 }]], selection: [[0, 0]] };
    const r = applyEditReply(tracks, reply);
    expect(r.tracks[0].notes[0]).toEqual(n(72, 0, 0.5));
    expect(r.tracks[1]).toBe(tracks[1]);
    expect(r.selection).toEqual([{ trackId: 'm', index: 0 }]);
  });
});

describe('the command palette and zoom', () => {
  const t = (k: string, a?: unknown[]) => (a ? k.replace('{0}', String(a[0])) : k);
  const options = { mac: false, selected: 1, clipboard: false, noteInput: false, keyboardShown: false, editService: true, zoom: 1, colors: false, checking: false, marks: 0 };
  const commands = paletteCommands(t, options);

  it('ranks "oct" with the bar shown: the octave moves first, then the octave additions and the keyboard step', () => {
    const bar = { size: 'small' as const, keyNotes: false, hasKey: true, canFloat: false, chooseSize() {}, toggleKeyNotes() {}, stepOctave() {}, float() {} };
    const letGo = offerKeyboardBar(() => bar);
    const shown = paletteCommands(t, { ...options, keyboardShown: true });
    letGo();
    const labels = matchCommands('oct', shown).map((c) => c.label);
    expect(labels.slice(0, 2)).toEqual(['Octave up', 'Octave down']);
    expect(labels).toContain('Add an octave above');
    expect(labels.indexOf('Add an octave above')).toBeGreaterThan(1);
    expect(labels).toContain('Keyboard down an octave');
    // Without the bar under the score the keyboard's own commands are not offered at all.
    expect(commands.filter((c) => c.id.startsWith('keyboard-'))).toEqual([]);
    expect(matchCommands('oct', commands).map((c) => c.label)).not.toContain('Keyboard down an octave');
    expect(matchCommands('', commands)).toHaveLength(commands.length);
    expect(matchCommands('zzz', commands)).toEqual([]);
  });

  it('matches wide-script queries inside words and gives disabled commands their reason', () => {
    const ja = [{ id: 'x', label: 'オクターブ上げる', group: 'g' }];
    expect(matchCommands('ターブ', ja)).toHaveLength(1);
    expect(commands.find((c) => c.id === 'slur')).toMatchObject({ disabled: true, reason: 'Select two or more notes' });
  });

  it('zooms by 1.15: six steps give 231 %, the seventh stops at 250 %', () => {
    let z = 1;
    for (let i = 0; i < 6; i++) z = zoomStep(z, 1);
    expect(Math.round(z * 100)).toBe(231);
    expect(zoomStep(z, 1)).toBe(2.5);
    expect(zoomStep(0.52, -1)).toBe(0.5);
  });
});

describe('marks over several notes, respelling and added intervals', () => {
  const track = (notes: ProjectNote[]): Track[] => [{ id: 'm', type: 'melody', name: 'M', notes, muted: false, solo: false, instrument: 'piano' }];
  const three = track([n(60, 0), n(62, 1), n(64, 2)]);
  const all = [0, 1, 2].map((index) => ({ trackId: 'm', index }));

  it('slurs the selection and a second slur over the same notes removes it', () => {
    const once = toggleSpan(three, all, 'slur', 'start')!;
    expect(once.added).toBe(true);
    expect(once.tracks[0].notes.map((x) => x.slur)).toEqual(['start', undefined, 'stop']);
    const twice = toggleSpan(once.tracks, all, 'slur', 'start')!;
    expect(twice.added).toBe(false);
    expect(twice.tracks[0].notes.every((x) => x.slur === undefined)).toBe(true);
    expect(toggleSpan(three, all.slice(0, 1), 'slur', 'start')).toBeNull();
    expect(toggleSpan(three, all, 'hairpin', 'cresc')!.tracks[0].notes.map((x) => x.hairpin)).toEqual(['cresc', undefined, 'stop']);
  });

  it('respells G sharp as A flat, leaves D alone and drops a chosen spelling', () => {
    expect(respell(n(68, 0), { letter: 'G', alter: 1 })).toEqual({ note: n(68, 0, 1, { spelling: 'flat' }), said: 'flat' });
    expect(respell(n(62, 0), { letter: 'D', alter: 0 }).said).toBe('same');
    expect(respell(n(64, 0), { letter: 'E', alter: 0 }).note.spelling).toBe('flat');
    expect(respell(n(68, 0, 1, { spelling: 'flat' }), { letter: 'A', alter: -1 })).toEqual({ note: n(68, 0), said: 'key' });
  });

  it('adds a third above in the key and skips a pitch already there', () => {
    const r = addInterval(track([n(60, 0), n(64, 0)]), [{ trackId: 'm', index: 0 }, { trackId: 'm', index: 1 }], 3, false, 0);
    expect(r.tracks[0].notes.map((x) => x.pitch)).toEqual([60, 64, 67]);
    expect(r.added).toEqual([{ trackId: 'm', index: 2 }]);
    expect(addInterval(three, [{ trackId: 'm', index: 0 }], 8, true, 0).tracks[0].notes.at(-1)!.pitch).toBe(48);
  });
});

describe('lengths, copy and paste', () => {
  const track = (id: string, notes: ProjectNote[]): Track => ({ id, type: 'melody', name: id, notes, muted: false, solo: false, instrument: 'piano' });

  it('sets a written length up to the next start and counts the notes cut short', () => {
    const r = setLength([track('m', [n(60, 0), n(62, 1)])], [{ trackId: 'm', index: 0 }], 4);
    expect(r.tracks[0].notes[0].duration).toBe(1);
    expect(r.shortened).toBe(1);
    expect(setLength([track('m', [n(60, 0)])], [{ trackId: 'm', index: 0 }], 2).shortened).toBe(0);
  });

  it('pastes two copied notes at beat 4: a note at 4.5 goes and one from 3 is cut at 4', () => {
    const source = track('m', [n(60, 0), n(62, 1), n(65, 3, 2), n(67, 4.5, 0.5)]);
    const clip = copyNotes([source], [{ trackId: 'm', index: 0 }, { trackId: 'm', index: 1 }]);
    expect(clip.map((e) => e.startOffset)).toEqual([0, 1]);
    const r = pasteNotes([source], clip, 4, 'm');
    expect(r.tracks[0].notes.map((x) => [x.pitch, x.start, x.duration])).toEqual([[60, 0, 1], [62, 1, 1], [65, 3, 1], [60, 4, 1], [62, 5, 1]]);
    expect(r.pasted).toEqual([{ trackId: 'm', index: 3 }, { trackId: 'm', index: 4 }]);
    expect(r.end).toBe(6);
    expect(pasteNotes([track('other', [])], clip, 0, 'other').tracks[0].notes).toHaveLength(2);
  });
});

describe('undo of score marks', () => {
  it('records a change of marks or spelling alone as a step, and none for loudness alone', async () => {
    const { comparisonText } = await import('../src/history/undo');
    const snap = (notes: ProjectNote[]) => ({ projectTracks: [{ id: 'm', type: 'melody', name: 'M', notes, muted: false, solo: false, instrument: 'piano' }] } as unknown as Parameters<typeof comparisonText>[0]);
    const plain = comparisonText(snap([n(60, 0)]));
    expect(comparisonText(snap([n(60, 0, 1, { articulation: 'staccato' })]))).not.toBe(plain);
    expect(comparisonText(snap([n(60, 0, 1, { spelling: 'flat' })]))).not.toBe(plain);
    expect(comparisonText(snap([{ ...n(60, 0), velocity: 0.3 }]))).toBe(plain);
  });
});
