// Chord names from pitch classes and from sounding notes, their display in a
// key, the chord at a beat, the score's chord symbols, and the alternatives
// of a chord with the re-voicing that applies one in place.
import { isMinorFamily, parseKeyName, detectedKeyName, FLAT_NAMES, SHARP_NAMES } from '../harmony/keyDetection';
import { deriveNotationKey } from '../notation/notationBridge';
import { spellPitch } from '../notation/spelling';
import type { ChordSegment, ProjectNote, Track } from '../project/model';
import { audibleTracks } from '../playback/arrangement';
import { maxOf, minOf } from '../project/extremes';
import { presentState, stateStanding, type UndoSnapshot } from '../history/undo';

export interface Chord {
  root: number;
  quality: string;
  suffix: string;
  added: number[];
  bass: number;
  symbol: string;
}

type Template = [quality: string, suffix: string, tones: number[], forbidden?: number[]];

const FIRST_SET: Template[] = [
  ['dominant7', '7', [0, 4, 7, 10]], ['major7', 'maj7', [0, 4, 7, 11]], ['minor7', 'm7', [0, 3, 7, 10]], ['major', '', [0, 4, 7]],
  ['minor', 'm', [0, 3, 7]], ['diminished', 'dim', [0, 3, 6]], ['augmented', 'aug', [0, 4, 8]], ['sus2', 'sus2', [0, 2, 7]],
  ['sus4', 'sus4', [0, 5, 7]], ['power', '5', [0, 7]],
];

const SECOND_SET: Template[] = [
  ['dominant9', '9', [0, 2, 4, 7, 10]], ['major9', 'maj9', [0, 2, 4, 7, 11]], ['minor9', 'm9', [0, 2, 3, 7, 10]],
  ['dominant7', '7', [0, 4, 7, 10]], ['major7', 'maj7', [0, 4, 7, 11]], ['minor7', 'm7', [0, 3, 7, 10]],
  ['minorMajor7', 'mMaj7', [0, 3, 7, 11]], ['halfDiminished', 'm7b5', [0, 3, 6, 10]], ['diminished7', 'dim7', [0, 3, 6, 9]],
  ['major6', '6', [0, 4, 7, 9]], ['minor6', 'm6', [0, 3, 7, 9]], ['dominant7sus4', '7sus4', [0, 5, 7, 10]], ['major', '', [0, 4, 7]],
  ['minor', 'm', [0, 3, 7]], ['diminished', 'dim', [0, 3, 6]], ['augmented', 'aug', [0, 4, 8], [9]], ['sus2', 'sus2', [0, 2, 7], [5, 9]],
  ['sus4', 'sus4', [0, 5, 7], [9]], ['power', '5', [0, 7], [9]],
];

const PARTIALS: Template[] = [
  ['dominant7no5', '7(no5)', [0, 4, 10]], ['major7no5', 'maj7(no5)', [0, 4, 11]], ['minor7no5', 'm7(no5)', [0, 3, 10]],
  ['minorMajor7no5', 'mMaj7(no5)', [0, 3, 11]], ['dominant9no5', '9(no5)', [0, 2, 4, 10]], ['major9no5', 'maj9(no5)', [0, 2, 4, 11]],
  ['minor9no5', 'm9(no5)', [0, 2, 3, 10]], ['dominant7no3', '7(no3)', [0, 7, 10]], ['major7no3', 'maj7(no3)', [0, 7, 11]],
  ['majorNo5', '(no5)', [0, 4]], ['minorNo5', 'm(no5)', [0, 3]],
];

const ADDED: Record<number, string> = { 2: 'add9', 5: 'add11', 9: 'add6' };
const mod = (x: number) => ((Math.round(x) % 12) + 12) % 12;

function symbolOf(root: number, suffix: string, added: number[]): string {
  const names = added.map((a) => ADDED[a]).filter(Boolean);
  return `${SHARP_NAMES[root]}${suffix}${names.length ? `(${names.join(',')})` : ''}`;
}

/** Names a set of pitch classes by the first template set. */
export function namePitchClassSet(pcs: readonly number[]): Chord | null {
  const present = [...new Set(pcs.map(mod))];
  let best: { score: number; confidence: number; chord: Chord } | null = null;
  for (const root of present) {
    for (const [quality, suffix, tones] of FIRST_SET) {
      const abs = tones.map((t) => (root + t) % 12);
      const matched = abs.filter((t) => present.includes(t)).length;
      if (matched < Math.min(2, tones.length)) continue;
      const missing = tones.length - matched;
      const extra = present.filter((p) => !abs.includes(p));
      const score = 12 * matched - 8 * missing - 4 * extra.length;
      const confidence = matched / (tones.length + extra.length);
      if (!best || score > best.score || (score === best.score && confidence > best.confidence)) {
        const added = extra.map((e) => (e - root + 12) % 12).filter((i) => i in ADDED).sort((a, b) => a - b);
        best = { score, confidence, chord: { root, quality, suffix, added, bass: root, symbol: symbolOf(root, suffix, added) } };
      }
    }
  }
  return best?.chord ?? null;
}

/** Names sounding pitches by the second template set, then the partial ones. */
export function nameSoundingPitches(pitches: readonly number[]): Chord | null {
  const sorted = [...pitches].map(Math.round).sort((a, b) => a - b);
  const present = [...new Set(sorted.map(mod))];
  if (sorted.length < 2 || present.length < 2) return null;
  const bass = mod(sorted[0]);
  let best: { added: number; rootInBass: boolean; size: number; dist: number; chord: Chord } | null = null;
  for (const root of present) {
    for (const [quality, suffix, tones, forbidden = []] of SECOND_SET) {
      const abs = tones.map((t) => (root + t) % 12);
      if (!abs.every((t) => present.includes(t))) continue;
      const extras = present.filter((p) => !abs.includes(p)).map((p) => (p - root + 12) % 12);
      if (!extras.every((e) => e in ADDED && !forbidden.includes(e))) continue;
      const cand = { added: extras.length, rootInBass: root === bass, size: tones.length, dist: (root - bass + 12) % 12 };
      const better = !best || cand.added < best.added || (cand.added === best.added && (
        (cand.rootInBass && !best.rootInBass) || (cand.rootInBass === best.rootInBass && (
          cand.size > best.size || (cand.size === best.size && cand.dist < best.dist)))));
      if (better) {
        const added = extras.sort((a, b) => a - b);
        best = { ...cand, chord: { root, quality, suffix, added, bass, symbol: symbolOf(root, suffix, added) } };
      }
    }
  }
  if (best) return best.chord;
  for (const root of present) {
    for (const [quality, suffix, tones] of PARTIALS) {
      const abs = tones.map((t) => (root + t) % 12);
      if (abs.length === present.length && abs.every((t) => present.includes(t))) return { root, quality, suffix, added: [], bass, symbol: symbolOf(root, suffix, []) };
    }
  }
  return null;
}

// ---- Formatting ----

export interface LabelOptions {
  style: 'names' | 'numerals' | 'both';
  tonicPitchClass: number | null;
  minor: boolean;
  showBassNote: boolean;
  spelling: 'key' | 'sharps' | 'flats';
  keyName?: string | null;
}

const MAJOR_NUMERALS = ['I', 'bII', 'II', 'bIII', 'III', 'IV', 'bV', 'V', 'bVI', 'VI', 'bVII', 'VII'];
const MINOR_NUMERALS = ['I', 'bII', 'II', 'III', '#III', 'IV', 'bV', 'V', 'VI', '#VI', 'VII', '#VII'];
const MINOR_TYPE = new Set(['minor', 'minor7', 'minor9', 'minorMajor7', 'minor6', 'diminished', 'diminished7', 'halfDiminished', 'minor7no5', 'minorMajor7no5', 'minor9no5', 'minorNo5']);

export function spellRoot(pc: number, o: LabelOptions): string {
  if (o.spelling === 'sharps') return SHARP_NAMES[pc];
  if (o.spelling === 'flats') return FLAT_NAMES[pc];
  if (o.tonicPitchClass === null) return detectedKeyName(pc, false);
  const s = spellPitch(60 + pc, { tonicName: o.keyName ?? null, tonic: o.tonicPitchClass, minor: o.minor });
  return s.letter + s.accidental;
}

/**
 * "#" and "b" after a letter, before a digit or before a numeral become ♯ and
 * ♭, as often as written: a double sharp is "♯♯", never a sign and an ASCII one.
 */
export function displaySymbols(text: string): string {
  const signs = (run: string) => run.replace(/#/g, '♯').replace(/b/g, '♭');
  return text.replace(/([A-G])(#+|b+)/g, (_m, letter: string, run: string) => letter + signs(run))
    .replace(/(#+|b+)(?=[0-9IViv])/g, signs);
}

function numeralOf(chord: Chord, o: LabelOptions): string {
  const degree = (chord.root - (o.tonicPitchClass ?? 0) + 12) % 12;
  let numeral = (o.minor ? MINOR_NUMERALS : MAJOR_NUMERALS)[degree];
  if (o.minor && degree === 11 && chord.quality === 'diminished') numeral = 'VII';
  const lower = MINOR_TYPE.has(chord.quality);
  if (lower) numeral = numeral.replace(/[IV]+/, (m) => m.toLowerCase());
  let suffix = chord.suffix;
  if (chord.quality === 'diminished') suffix = '°';
  else if (chord.quality === 'diminished7') suffix = '°7';
  else if (chord.quality === 'halfDiminished') suffix = 'ø7';
  else if (chord.quality === 'augmented') suffix = '+';
  else if (lower && suffix.startsWith('m') && !suffix.startsWith('maj')) suffix = suffix.slice(1);
  return numeral + suffix;
}

export function formatChord(chord: Chord, o: LabelOptions): string {
  const added = chord.added.map((a) => ADDED[a]).filter(Boolean);
  const tail = added.length ? `(${added.join(',')})` : '';
  let name = spellRoot(chord.root, o) + chord.suffix + tail;
  if (o.showBassNote && chord.bass !== chord.root) name += `/${spellRoot(chord.bass, o)}`;
  if (o.style === 'names' || o.tonicPitchClass === null) return displaySymbols(name);
  const numeral = numeralOf(chord, o) + tail;
  return displaySymbols(o.style === 'numerals' ? numeral : `${name} (${numeral})`);
}

export function labelOptionsFor(project: { key: string | null; scale: string | null }, settings: { chordLabelStyle?: string; chordShowBassNote?: boolean; noteNaming?: string; noteNamingOverride?: unknown }): LabelOptions {
  const parsed = parseKeyName(project.key);
  const override = settings.noteNamingOverride;
  const spelling: LabelOptions['spelling'] = override === true || override === 'flats' ? 'flats' : override === false || override === 'sharps' ? 'sharps'
    : settings.noteNaming === 'sharps' || settings.noteNaming === 'flats' ? settings.noteNaming : parsed ? 'key' : 'sharps';
  const style = settings.chordLabelStyle === 'numerals' || settings.chordLabelStyle === 'both' ? settings.chordLabelStyle : 'names';
  return { style, tonicPitchClass: parsed?.pitchClass ?? null, minor: isMinorFamily(project.scale), showBassNote: settings.chordShowBassNote === true, spelling, keyName: project.key };
}

/**
 * The label options of the score's chord names: as `labelOptionsFor`, but
 * "key" spelling names roots in the key the score is written in (the tonic
 * its signature names), so that a B flat song stored as "A#" prints
 * B♭, Cm, E♭ and F over its two flats. Another note naming still wins.
 */
export function scoreLabelOptionsFor(project: { key: string | null; scale: string | null }, settings: Parameters<typeof labelOptionsFor>[1]): LabelOptions {
  const o = labelOptionsFor(project, settings);
  const written = o.spelling === 'key' ? deriveNotationKey(project.key, project.scale) : undefined;
  return written ? { ...o, keyName: written.tonicName } : o;
}

// ---- Chord at a beat ----

const sounds = (n: ProjectNote, beat: number) => n.start <= beat + 1e-6 && beat < n.start + n.duration - 1e-6;
const INTERVALS = ['Unison', '2nd', '2nd', '3rd', '3rd', '4th', 'Tritone', '5th', '6th', '6th', '7th', '7th'];

export function isIntervalMode(tracks: readonly Track[]): boolean {
  const parts = tracks.filter((t) => (t.type === 'harmony' || t.type === 'counter') && t.notes.length > 0);
  return parts.length === 1 && (parts[0].generatedBy === 'counterpoint' || parts[0].generatedBy === 'pedal-bass');
}

function latestSounding(notes: readonly ProjectNote[], beat: number): ProjectNote | null {
  let out: ProjectNote | null = null;
  for (const n of notes) if (sounds(n, beat) && (!out || n.start >= out.start)) out = n;
  return out;
}

export function intervalName(semitones: number): string {
  const d = Math.abs(semitones);
  if (d > 0 && d % 12 === 0) return 'Octave';
  return INTERVALS[d % 12];
}

/** The readout text at a beat, or null for nothing. */
export function chordAtBeat(tracks: readonly Track[], beat: number, o: LabelOptions, playing = false): { text: string; interval: boolean } | null {
  if (isIntervalMode(tracks)) {
    const m = latestSounding(tracks.filter((t) => t.type === 'melody').flatMap((t) => t.notes), beat);
    const h = latestSounding(tracks.filter((t) => t.type !== 'melody').flatMap((t) => t.notes), beat);
    if (m && h) return { text: intervalName(h.pitch - m.pitch), interval: true };
    const one = m ?? h;
    return one ? { text: displaySymbols(spellRoot(mod(one.pitch), o)), interval: true } : null;
  }
  const audible = audibleTracks(tracks);
  const at = (b: number) => soundingPitchesAt(audible, b);
  let pitches = at(beat);
  if (pitches.length === 0 && playing) {
    const all = audible.flatMap((t) => t.notes);
    const prevEnd = Math.max(-Infinity, ...all.filter((n) => n.start + n.duration <= beat + 1e-6).map((n) => n.start + n.duration));
    const nextStart = Math.min(Infinity, ...all.filter((n) => n.start > beat).map((n) => n.start));
    if (nextStart - prevEnd < 1) pitches = at(prevEnd - 1e-4);
  }
  if (pitches.length === 0) return null;
  return { text: namePitches(pitches, o), interval: false };
}

/** The pitches the audible tracks sound at a beat: what the readout names. */
function soundingPitchesAt(audible: readonly Track[], beat: number): number[] {
  return audible.flatMap((t) => t.notes.filter((n) => sounds(n, beat)).map((n) => n.pitch));
}

export function namePitches(pitches: readonly number[], o: LabelOptions): string {
  const distinct = [...new Set(pitches.map(mod))];
  if (distinct.length === 1) return displaySymbols(spellRoot(distinct[0], o));
  const chord = nameSoundingPitches(pitches);
  if (chord) return formatChord(chord, o);
  return distinct.map((pc) => displaySymbols(spellRoot(pc, o))).join('·');
}

export function readoutSize(text: string): 'tiny' | 'compact' | 'normal' {
  return text.length >= 12 ? 'tiny' : text.length >= 8 ? 'compact' : 'normal';
}

// ---- Alternatives ----

export interface ChordMenu {
  key: string;
  originalStack: { trackId: string; pitch: number; start: number; duration: number }[];
  originalSegment: { rootPitchClass: number; pitchClasses: number[]; quality: string };
  /**
   * The pitches the readout named at the beat when the menu was made (melody
   * included), so that the "Original" row keeps naming the chord that was
   * there after it changed, in the spelling and style of the view showing it.
   */
  originalSounding: number[];
  /** The row chosen last and the pitch classes that sounded after it. */
  lastPick?: { rowId: string; pitchClasses: number[] };
  /** The state of the document's history the menu was made in (none without a history). */
  madeIn?: UndoSnapshot | null;
}

/**
 * The alternatives menus of the harmony as it was last replaced as a whole
 * (generated, cleared, recalled from a version, moved to another key...), by
 * their stack key. Each such replacement starts a new set of menus; every
 * state of the document (an undo snapshot) keeps the set it was made with, and
 * undo and redo bring that set back with the state, so that the "Original" of
 * each chord stays what that harmony held there. A key holds the menu made in
 * the present state or one before it, and those made in states undone since,
 * which a redo brings back.
 */
export class ChordMenuSet extends Map<string, ChordMenu[]> {
  /**
   * Each track's chord timeline as it stood when the set's first menu was
   * made, before any of its chords changed (only chord menus change a
   * timeline): a menu made later takes its chord from here.
   */
  held: { timelines: Map<string, ChordSegment[]> } | null = null;

  clear(): void {
    super.clear();
    this.held = null;
  }
}

export let chordMenuCache = new ChordMenuSet();

/** Starts a new, empty set of menus (the harmony is about to be replaced as a whole). */
export function emptyChordMenus(): void {
  chordMenuCache = new ChordMenuSet();
}

/** The set of menus that belongs to the document as it is. */
export function currentChordMenuSet(): ChordMenuSet {
  return chordMenuCache;
}

/** A document state is back (undo or redo): the menus it was made with come back with it. */
export function returnToChordMenuSet(set: ChordMenuSet): void {
  chordMenuCache = set;
}

/**
 * On a note a chord menu moved: the set of menus it was moved in, the pitch it
 * had before chord menus moved it, and the pitch the menu gave it. It goes
 * with the note's copies (an edit, an undo step) but not into files. A note
 * whose pitch is no longer the menu's was moved since by hand, and that pitch
 * is its own; so is the pitch of a note moved in the menus of a harmony
 * replaced since.
 */
const MENU_MOVE = Symbol('chord menu move');
type MovedNote = ProjectNote & { [MENU_MOVE]?: { set: ChordMenuSet; before: number; pitch: number } };

/** The pitch a note has apart from what the current chord menus did to it: a menu made now takes it as the note's original. */
export function pitchBeforeMenus(n: ProjectNote): number {
  const move = (n as MovedNote)[MENU_MOVE];
  return move && move.set === chordMenuCache && move.pitch === n.pitch ? move.before : n.pitch;
}

/** A note moved to a pitch by a chord menu. */
function movedByMenu(n: ProjectNote, pitch: number): ProjectNote {
  const before = pitchBeforeMenus(n);
  const { [MENU_MOVE]: _was, ...rest } = n as MovedNote;
  return before === pitch ? { ...rest, pitch } : ({ ...rest, pitch, [MENU_MOVE]: { set: chordMenuCache, before, pitch } } as MovedNote);
}

/** The non-melody tracks' chord timelines, as they are now. */
function heldTimelines(tracks: readonly Track[]): NonNullable<ChordMenuSet['held']> {
  const timelines = new Map<string, ChordSegment[]>();
  for (const t of tracks) {
    if (t.type !== 'melody' && t.chordTimeline) timelines.set(t.id, t.chordTimeline.map((seg) => ({ ...seg, pitchClasses: [...seg.pitchClasses] })));
  }
  return { timelines };
}

const stackStillThere = (tracks: readonly Track[], m: ChordMenu) =>
  m.originalStack.every((o) => tracks.find((t) => t.id === o.trackId)?.notes.some((n) => Math.abs(n.start - o.start) < 1e-6 && Math.abs(n.duration - o.duration) < 1e-6));

/** The key's menu for the present state: made in it or in a state it came through, its original notes all still there. */
function keptMenu(tracks: readonly Track[], key: string): ChordMenu | undefined {
  return chordMenuCache.get(key)?.find((m) => stateStanding(m.madeIn) === 'came-through' && stackStillThere(tracks, m));
}

/**
 * The menu of the stack at a beat: the one kept for its key while its
 * original notes all exist, else a new one. A menu's originals are the
 * harmony that sounded when it was made, apart from what chord menus did to
 * it: a note held over two chords that changed with the first keeps its pitch
 * from before as the second chord's original. A menu made in a state undone
 * since is not this state's: its notes may have sounded otherwise there.
 */
export function chordMenuAt(tracks: readonly Track[], beat: number): ChordMenu | null {
  const ctx = segmentAt(tracks, beat);
  const stack = stackAt(tracks, beat);
  if (!ctx || stack.length === 0) return null;
  const attack = maxOf(stack.map((s) => s.start));
  const end = maxOf(stack.map((s) => s.start + s.duration));
  const key = `v1|${attack.toFixed(6)}|${end.toFixed(6)}`;
  const kept = keptMenu(tracks, key);
  if (kept) return kept;
  const set = chordMenuCache;
  set.held ??= heldTimelines(tracks);
  const byTrack = new Map(tracks.map((t) => [t.id, t]));
  const pitches = stack.map((s) => pitchBeforeMenus(byTrack.get(s.trackId)!.notes[s.index]));
  const segment = set.held.timelines.get(ctx.track.id)?.find((seg) => seg.startBeat <= beat + 1e-6 && beat < seg.endBeat - 1e-6) ?? ctx.segment;
  // What the readout named there then: the stack's notes at their pitches before the menus moved them.
  const sounding = audibleTracks(tracks).flatMap((t) => t.notes.flatMap((n) => (sounds(n, beat) ? [t.type === 'melody' ? n.pitch : pitchBeforeMenus(n)] : [])));
  const menu: ChordMenu = {
    key,
    originalStack: stack.map((s, i) => ({ trackId: s.trackId, pitch: pitches[i], start: s.start, duration: s.duration })),
    originalSegment: { rootPitchClass: segment.rootPitchClass, pitchClasses: [...segment.pitchClasses], quality: segment.quality },
    originalSounding: sounding,
    madeIn: presentState(),
  };
  // It takes the place of the key's menus of this state and those before it; those of states undone since stay for a redo.
  set.set(key, [...(set.get(key) ?? []).filter((m) => stateStanding(m.madeIn) === 'undone'), menu]);
  return menu;
}

/**
 * The menus of the present state whose original notes all still exist, one a
 * key: a chord whose menu was opened only in a state undone since has the menu
 * this state makes for it.
 */
function presentMenus(tracks: readonly Track[]): ChordMenu[] {
  const out: ChordMenu[] = [];
  for (const [key, menus] of [...chordMenuCache]) {
    const kept = keptMenu(tracks, key);
    if (kept) {
      out.push(kept);
      continue;
    }
    const undone = menus.find((m) => stackStillThere(tracks, m));
    if (!undone) continue;
    const from = minOf(undone.originalStack.map((o) => o.start));
    const to = maxOf(undone.originalStack.map((o) => o.start + o.duration));
    const made = chordMenuAt(tracks, (from + to) / 2);
    if (made?.key === key) out.push(made);
  }
  return out;
}

/**
 * The "Original" row's label: the readout's name of the chord when the menu
 * was made, else its planned chord named, else null (the row says "Original").
 */
export function originalLabel(menu: ChordMenu, o: LabelOptions): string | null {
  if (menu.originalSounding.length > 0) return namePitches(menu.originalSounding, o);
  const named = namePitchClassSet(menu.originalSegment.pitchClasses);
  return named ? formatChord(named, o) : null;
}

/** Cached menus some of whose original notes a chord menu moved: a pitch changed by hand is the musician's. */
export function changedChordCount(tracks: readonly Track[]): number {
  return presentMenus(tracks).filter((m) => tracks.some((t) => originalsOf(t, m).some((o, i) => o !== null && pitchBeforeMenus(t.notes[i]) !== t.notes[i].pitch))).length;
}

/**
 * Each note of a track paired with its original in a menu's stack, or null.
 * Notes of one chord share their start and length, so each original goes to
 * one note only, in order.
 */
function originalsOf(t: Track, menu: ChordMenu): (ChordMenu['originalStack'][number] | null)[] {
  const mine = menu.originalStack.filter((o) => o.trackId === t.id);
  const used = new Set<number>();
  return t.notes.map((n) => {
    const at = mine.findIndex((x, i) => !used.has(i) && Math.abs(n.start - x.start) < 1e-6 && Math.abs(n.duration - x.duration) < 1e-6);
    if (at < 0) return null;
    used.add(at);
    return mine[at];
  });
}

/** Restores every cached menu whose stack still exists, at the middle of its span. */
export function resetAllChords(tracks: readonly Track[]): Track[] {
  let out = [...tracks];
  for (const m of presentMenus(tracks)) {
    if (!stackStillThere(out, m)) continue;
    const from = minOf(m.originalStack.map((o) => o.start));
    const to = maxOf(m.originalStack.map((o) => o.start + o.duration));
    out = restoreOriginal(out, (from + to) / 2, m).tracks;
  }
  return out;
}

/**
 * Puts the notes of a menu back as they were before chord menus moved them,
 * with their chord on the timeline; else applies its pitch classes. A note
 * moved by hand since (whether the menu was made before or after) keeps the
 * musician's pitch.
 */
export function restoreOriginal(tracks: readonly Track[], beat: number, menu: ChordMenu): { tracks: Track[]; changed: string[] } {
  if (!stackStillThere(tracks, menu)) return applyChordAt(tracks, beat, menu.originalSegment.pitchClasses);
  const changed: string[] = [];
  const out = tracks.map((t) => {
    if (!menu.originalStack.some((o) => o.trackId === t.id)) return t;
    const originals = originalsOf(t, menu);
    const notes = t.notes.map((n, i) => {
      const before = pitchBeforeMenus(n);
      if (!originals[i] || before === n.pitch) return n;
      changed.push([t.id, before, n.start, n.duration].join('|'));
      return movedByMenu(n, before);
    });
    const timeline = (t.chordTimeline ?? []).map((seg) => (seg.startBeat <= beat + 1e-6 && beat < seg.endBeat - 1e-6
      ? { ...seg, rootPitchClass: menu.originalSegment.rootPitchClass, pitchClasses: [...menu.originalSegment.pitchClasses], quality: menu.originalSegment.quality } : seg));
    return { ...t, notes, chordTimeline: timeline };
  });
  return { tracks: out, changed };
}

interface VocabEntry {
  symbol: string;
  root: number;
  tones: number[];
  suffix: string;
}

const V = (symbol: string, root: number, tones: number[], suffix: string): VocabEntry => ({ symbol, root, tones, suffix });
const MAJOR_VOCAB = [V('I', 0, [0, 4, 7], ''), V('vi', 9, [0, 3, 7], 'm'), V('iii', 4, [0, 3, 7], 'm'), V('IV', 5, [0, 4, 7], ''), V('ii', 2, [0, 3, 7], 'm'),
  V('V', 7, [0, 4, 7], ''), V('V7', 7, [0, 4, 7, 10], '7'), V('vii°', 11, [0, 3, 6], 'dim'), V('i', 0, [0, 3, 7], 'm'), V('iv', 5, [0, 3, 7], 'm')];
const MINOR_VOCAB = [V('i', 0, [0, 3, 7], 'm'), V('III', 3, [0, 4, 7], ''), V('VI', 8, [0, 4, 7], ''), V('iv', 5, [0, 3, 7], 'm'), V('ii°', 2, [0, 3, 6], 'dim'),
  V('V', 7, [0, 4, 7], ''), V('V7', 7, [0, 4, 7, 10], '7'), V('VII', 10, [0, 4, 7], ''), V('I', 0, [0, 4, 7], ''), V('IV', 5, [0, 4, 7], '')];

export interface Alternative {
  chordSymbol: string;
  absoluteName: string;
  pitchClasses: number[];
  overlapWithCurrentCount: number;
  overlapWithCurrentRatio: number;
  melodySupport: number;
  melodyClashes: number;
}

export interface StackNote {
  trackId: string;
  index: number;
  pitch: number;
  start: number;
  duration: number;
}

export function segmentAt(tracks: readonly Track[], beat: number): { track: Track; segment: ChordSegment } | null {
  for (const t of audibleTracks(tracks)) {
    const segment = t.chordTimeline?.find((s) => s.startBeat <= beat + 1e-6 && beat < s.endBeat - 1e-6);
    if (segment) return { track: t, segment };
  }
  return null;
}

export function stackAt(tracks: readonly Track[], beat: number): StackNote[] {
  const out: StackNote[] = [];
  for (const t of tracks) {
    if (t.type === 'melody') continue;
    t.notes.forEach((n, index) => {
      if (sounds(n, beat)) out.push({ trackId: t.id, index, pitch: n.pitch, start: n.start, duration: n.duration });
    });
  }
  return out;
}

/** Up to four alternatives for the chord at a beat, most fitting first. */
export function chordAlternatives(tracks: readonly Track[], beat: number, key: string | null, scale: string | null): Alternative[] {
  const ctx = segmentAt(tracks, beat);
  const stack = stackAt(tracks, beat);
  const parsed = parseKeyName(key);
  if (!ctx || stack.length === 0 || !parsed) return [];
  const tonic = parsed.pitchClass;
  const vocab = isMinorFamily(scale) ? MINOR_VOCAB : MAJOR_VOCAB;
  const from = Math.min(ctx.segment.startBeat, ...stack.map((s) => s.start));
  const to = Math.max(ctx.segment.endBeat, ...stack.map((s) => s.start + s.duration));
  const segPcs = ctx.segment.pitchClasses.map(mod);
  const melody = tracks.filter((t) => t.type === 'melody').flatMap((t) => t.notes).filter((n) => n.start < to - 1e-6 && n.start + n.duration > from + 1e-6);
  const scored = vocab.map((v, order) => {
    const root = (tonic + v.root) % 12;
    const pcs = v.tones.map((x) => (root + x) % 12);
    const isCurrent = root === ctx.segment.rootPitchClass && pcs.every((p) => segPcs.includes(p)) && pcs.length === segPcs.length;
    const support = melody.filter((n) => pcs.includes(mod(n.pitch))).length;
    const clashes = melody.filter((n) => !pcs.includes(mod(n.pitch)) && pcs.some((p) => Math.min((p - mod(n.pitch) + 12) % 12, (mod(n.pitch) - p + 12) % 12) === 1)).length;
    const common = pcs.filter((p) => segPcs.includes(p)).length;
    return { v, order, root, pcs, isCurrent, support, clashes, common };
  }).filter((x) => !x.isCurrent);
  scored.sort((a, b) => a.clashes - b.clashes || b.support - a.support || b.common - a.common || a.order - b.order);
  const seen = new Set<string>();
  const melodyPcs = new Set(tracks.filter((t) => t.type === 'melody').flatMap((t) => t.notes).filter((n) => sounds(n, beat)).map((n) => mod(n.pitch)));
  const out: Alternative[] = [];
  for (const s of scored) {
    const key2 = [...s.pcs].sort((a, b) => a - b).join(',');
    if (seen.has(key2)) continue;
    seen.add(key2);
    const outside = s.pcs.filter((p) => !melodyPcs.has(p)).length;
    if (outside > stack.length) continue;
    out.push({
      chordSymbol: s.v.symbol, absoluteName: SHARP_NAMES[s.root] + s.v.suffix, pitchClasses: s.pcs, overlapWithCurrentCount: s.common,
      overlapWithCurrentRatio: s.pcs.length ? s.common / s.pcs.length : 0, melodySupport: s.support, melodyClashes: s.clashes,
    });
    if (out.length === 4) break;
  }
  return out;
}

function nearestPitch(pc: number, pitch: number): number {
  let best = -1;
  for (const o of [-12, 0, 12]) {
    const base = Math.floor(pitch / 12) * 12 + o + pc;
    if (base < 0 || base > 127) continue;
    if (best < 0 || Math.abs(base - pitch) < Math.abs(best - pitch) || (Math.abs(base - pitch) === Math.abs(best - pitch) && base < best)) best = base;
  }
  return best < 0 ? pitch : best;
}

/** New pitches for a stack so that it sounds the chord P (first element the root). */
export function voiceChord(stack: readonly { pitch: number }[], P: readonly number[], melodyPcs: ReadonlySet<number>): number[] {
  const pcs = P.map(mod);
  if (stack.length === 0 || pcs.length === 0) return stack.map((s) => s.pitch);
  if (stack.length <= 6) {
    let best: number[] = stack.map((s) => s.pitch);
    let bestScore = -Infinity;
    const choice = new Array<number>(stack.length).fill(0);
    const total = pcs.length ** stack.length;
    for (let k = 0; k < total; k++) {
      let x = k;
      for (let i = 0; i < stack.length; i++) {
        choice[i] = x % pcs.length;
        x = Math.floor(x / pcs.length);
      }
      const pitches = stack.map((s, i) => nearestPitch(pcs[choice[i]], s.pitch));
      const heard = new Set([...melodyPcs, ...pitches.map(mod)]);
      let coverage = 0;
      pcs.forEach((p, i) => {
        if (heard.has(p)) coverage += [8, 4, 2][i] ?? 1;
      });
      const lowest = minOf(pitches);
      let pairs = 0;
      for (let i = 0; i < pitches.length; i++) for (let j = i + 1; j < pitches.length; j++) if (pitches[i] === pitches[j]) pairs++;
      let movement = 0;
      let moved = 0;
      pitches.forEach((p, i) => {
        movement += Math.abs(p - stack[i].pitch);
        if (p !== stack[i].pitch) moved += (127 - stack[i].pitch) / 10000;
      });
      const score = 1000 * coverage + 100 * (mod(lowest) === pcs[0] ? 1 : 0) - 50 * pairs - movement - moved;
      if (score > bestScore) {
        bestScore = score;
        best = pitches;
      }
    }
    return best;
  }
  const order = stack.map((s, i) => ({ s, i })).sort((a, b) => a.s.pitch - b.s.pitch);
  const out = stack.map((s) => s.pitch);
  out[order[0].i] = nearestPitch(pcs[0], order[0].s.pitch);
  for (const { s, i } of order.slice(1)) {
    if (pcs.includes(mod(s.pitch))) continue;
    let bestP = s.pitch;
    let bestD = Infinity;
    for (const p of pcs) {
      const q = nearestPitch(p, s.pitch);
      if (Math.abs(q - s.pitch) < bestD) {
        bestD = Math.abs(q - s.pitch);
        bestP = q;
      }
    }
    out[i] = bestP;
  }
  for (const tone of pcs.slice(0, 3)) {
    if (melodyPcs.has(tone) || out.some((p) => mod(p) === tone)) continue;
    let pick = -1;
    let pickD = Infinity;
    for (const { i } of order.slice(1)) {
      const doubled = out.filter((p) => mod(p) === mod(out[i])).length > 1;
      if (!doubled) continue;
      const q = nearestPitch(tone, out[i]);
      if (out.includes(q)) continue;
      if (Math.abs(q - out[i]) < pickD) {
        pickD = Math.abs(q - out[i]);
        pick = i;
      }
    }
    if (pick >= 0) out[pick] = nearestPitch(tone, out[pick]);
  }
  return out;
}

export function qualityOf(P: readonly number[]): string {
  const root = mod(P[0]);
  const rel = new Set(P.map((p) => (mod(p) - root + 12) % 12));
  if (rel.has(3) && rel.has(6)) return 'diminished';
  if (rel.has(4) && rel.has(8)) return 'augmented';
  if (rel.has(3)) return 'minor';
  return 'major';
}

/** The tracks after applying the chord P at a beat; the changed notes' settle keys come along. */
export function applyChordAt(tracks: readonly Track[], beat: number, P: readonly number[]): { tracks: Track[]; changed: string[] } {
  const stack: StackNote[] = [];
  for (const t of tracks) {
    if (t.type === 'melody' || !t.chordTimeline?.some((s) => s.startBeat <= beat + 1e-6 && beat < s.endBeat - 1e-6)) continue;
    t.notes.forEach((n, index) => {
      if (sounds(n, beat)) stack.push({ trackId: t.id, index, pitch: n.pitch, start: n.start, duration: n.duration });
    });
  }
  const melodyPcs = new Set(tracks.filter((t) => t.type === 'melody').flatMap((t) => t.notes).filter((n) => sounds(n, beat)).map((n) => mod(n.pitch)));
  const pitches = voiceChord(stack, P, melodyPcs);
  const changed: string[] = [];
  const quality = qualityOf(P);
  const pcs = P.map(mod);
  const out = tracks.map((t) => {
    const mine = stack.map((s, i) => ({ s, p: pitches[i] })).filter(({ s, p }) => s.trackId === t.id && p !== s.pitch);
    if (mine.length === 0) return t;
    const notes = t.notes.map((n, i) => {
      const hit = mine.find(({ s }) => s.index === i);
      if (!hit) return n;
      changed.push([t.id, hit.p, n.start, n.duration].join('|'));
      return movedByMenu(n, hit.p);
    });
    let timeline = t.chordTimeline ?? [];
    for (const { s } of mine) {
      const a = s.start;
      const b = s.start + s.duration;
      const next: ChordSegment[] = [];
      for (const seg of timeline) {
        const contains = seg.startBeat <= beat + 1e-6 && beat < seg.endBeat - 1e-6 && seg.startBeat < b && seg.endBeat > a;
        if (!contains) {
          next.push(seg);
          continue;
        }
        if (seg.startBeat < a - 1e-6) next.push({ ...seg, endBeat: a });
        next.push({ startBeat: Math.max(a, seg.startBeat), endBeat: Math.min(b, seg.endBeat), rootPitchClass: pcs[0], quality, pitchClasses: [...pcs] });
        if (seg.endBeat > b + 1e-6) next.push({ ...seg, startBeat: b });
      }
      timeline = next;
    }
    return { ...t, notes, chordTimeline: timeline };
  });
  return { tracks: out, changed };
}

// ---- Score chord symbols ----

export interface ChordStack {
  beat: number;
  text: string;
  repeat: boolean;
}

const strip = (s: string) => s.replace(/\((no[35])\)/g, '');

/**
 * The items holding at each of a rising run of beats, in their list's order: `from` to `to`, widened
 * at the start and narrowed at the end by `tolerance`. One pass over the items in start order, so
 * that a long song's chords are named in time in proportion to its notes.
 */
function holdingAt<T>(items: readonly T[], from: (x: T) => number, to: (x: T) => number, tolerance: number): (beat: number) => T[] {
  // An item whose start is not a number never holds.
  const order = items.map((_, i) => i).filter((i) => Number.isFinite(from(items[i]))).sort((a, b) => from(items[a]) - from(items[b]) || a - b);
  let next = 0;
  let held: number[] = [];
  return (beat) => {
    while (next < order.length && from(items[order[next]]) <= beat + tolerance) held.push(order[next++]);
    // Once over, an item stays over for every later beat.
    held = held.filter((i) => beat < to(items[i]) - tolerance);
    return [...held].sort((a, b) => a - b).map((i) => items[i]);
  };
}

export function scoreChordStacks(tracks: readonly Track[], scale: string | null, o: LabelOptions, mode: 'lead-sheet' | 'sounding' = 'lead-sheet'): ChordStack[] {
  return finished(scoreChordStacksInSteps(tracks, scale, o, mode));
}

/** A generator's result, run through at once. */
function finished<T>(steps: Generator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** How many onsets a step of the chord naming names before it pauses. */
const NAMED_PER_STEP = 256;

/** The score's chord stacks as `scoreChordStacks` names them, pausing every few hundred onsets (a long song's take long). */
export function* scoreChordStacksInSteps(tracks: readonly Track[], scale: string | null, o: LabelOptions, mode: 'lead-sheet' | 'sounding' = 'lead-sheet'): Generator<void, ChordStack[]> {
  if (isIntervalMode(tracks)) return [];
  const harmony = tracks.filter((t) => t.type !== 'melody');
  const hNotes = harmony.flatMap((t) => t.notes);
  if (hNotes.length === 0) return [];
  const beats = [...hNotes.map((n) => n.start), ...(mode === 'lead-sheet' ? harmony.flatMap((t) => (t.chordTimeline ?? []).map((s) => s.startBeat)) : [])].sort((a, b) => a - b);
  const clusters: { beat: number; probe: number }[] = [];
  for (const b of beats) {
    const last = clusters[clusters.length - 1];
    if (last && b - last.beat < 1 / 32) last.probe = b + 1e-4;
    else clusters.push({ beat: b, probe: b + 1e-4 });
  }
  void scale;
  // Every note of the drawn tracks in track order, each marked whether it is a harmony note; the
  // harmony's chord segments likewise.
  const notes = tracks.flatMap((t) => t.notes.map((n) => ({ n, harmony: t.type !== 'melody' })));
  const soundingAt = holdingAt(notes, (x) => x.n.start, (x) => x.n.start + x.n.duration, 1e-6);
  const segmentsAt = holdingAt(harmony.flatMap((t) => t.chordTimeline ?? []), (s) => s.startBeat, (s) => s.endBeat, 0);
  const out: ChordStack[] = [];
  let prev: { text: string; end: number } | null = null;
  for (const [k, c] of clusters.entries()) {
    if (k > 0 && k % NAMED_PER_STEP === 0) yield;
    const sounding = soundingAt(c.probe);
    const seg = mode === 'lead-sheet' ? segmentsAt(c.probe)[0] : undefined;
    const soundingH = sounding.filter((x) => x.harmony).map((x) => x.n);
    if (soundingH.length === 0) continue;
    const allPitches = sounding.map((x) => x.n.pitch);
    let chord = nameSoundingPitches(allPitches) ?? nameSoundingPitches(soundingH.map((n) => n.pitch));
    let text: string | null = chord ? formatChord(chord, o) : null;
    if (mode === 'lead-sheet') {
      if (seg) {
        const hp = [...new Set(soundingH.map((n) => mod(n.pitch)))];
        const fits = hp.length >= 3 ? hp.every((p) => seg.pitchClasses.includes(p)) : hp.some((p) => seg.pitchClasses.includes(p));
        const named = fits ? namePitchClassSet([seg.rootPitchClass, ...seg.pitchClasses.filter((p) => p !== seg.rootPitchClass)]) : null;
        if (named) {
          chord = { ...named, root: seg.rootPitchClass };
          text = formatChord(chord, o);
        } else if (text) text = strip(text);
      } else if (text) text = strip(text);
    }
    if (!text) continue;
    const beat = Math.round(c.beat * 1e6) / 1e6;
    const end = maxOf(soundingH.map((n) => n.start + n.duration));
    const repeat = prev !== null && prev.text === text && !(c.beat > prev.end + 0.25 + 1e-4);
    out.push({ beat, text, repeat });
    if (!repeat) prev = { text, end };
    else prev = { text, end: Math.max(prev!.end, end) };
  }
  return out;
}

export function scoreChordSymbols(tracks: readonly Track[], scale: string | null, o: LabelOptions, mode: 'lead-sheet' | 'sounding' = 'lead-sheet'): { beat: number; text: string }[] {
  return chordSymbolsOf(scoreChordStacks(tracks, scale, o, mode));
}

// The score's chord stacks as last named: the view and its chord-name buttons ask for the same tracks.
let lastStacks: { tracks: readonly Track[]; naming: string; stacks: ChordStack[] } | null = null;

/** The score's chord stacks of these tracks (named again only for other tracks or another naming); not to be changed. */
export function scoreChordStacksFor(tracks: readonly Track[], project: { key: string | null; scale: string | null }, settings: Parameters<typeof labelOptionsFor>[1]): ChordStack[] {
  return finished(scoreChordStacksForInSteps(tracks, project, settings));
}

/** `scoreChordStacksFor` in steps: at once when they are named already. */
export function* scoreChordStacksForInSteps(tracks: readonly Track[], project: { key: string | null; scale: string | null }, settings: Parameters<typeof labelOptionsFor>[1]): Generator<void, ChordStack[]> {
  const o: LabelOptions = { ...scoreLabelOptionsFor(project, settings), style: 'names' };
  const naming = JSON.stringify([project.scale, o]);
  const seen = lastStacks;
  if (seen && seen.naming === naming && seen.tracks.length === tracks.length && seen.tracks.every((t, i) => t === tracks[i])) return seen.stacks;
  const stacks = yield* scoreChordStacksInSteps(tracks, project.scale, o);
  lastStacks = { tracks: [...tracks], naming, stacks };
  return stacks;
}

/** The chord symbols of chord stacks: the first of each run of the same chord. */
export function chordSymbolsOf(stacks: readonly ChordStack[]): { beat: number; text: string }[] {
  return stacks.filter((s) => !s.repeat).map(({ beat, text }) => ({ beat, text }));
}

export function scoreChordSymbolsFor(tracks: readonly Track[], project: { key: string | null; scale: string | null }, settings: Parameters<typeof labelOptionsFor>[1]): { beat: number; text: string }[] {
  return chordSymbolsOf(scoreChordStacksFor(tracks, project, settings));
}

export function importedChordSymbols(project: { tracks: readonly Track[]; chordSymbols?: { beat: number; text: string }[] }): { beat: number; text: string }[] | null {
  if (project.tracks.some((t) => t.chordTimeline && t.chordTimeline.length > 0)) return null;
  return project.chordSymbols ?? null;
}

const LETTER_ORDER = ['C', 'D', 'E', 'F', 'G', 'A', 'B'];
const LETTER_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

/** Moves the root and bass letters of a chord symbol by some semitones. */
export function transposeChordText(text: string, semitones: number, useFlats: boolean): string {
  void LETTER_ORDER;
  return text.replace(/(^|\/)([A-G])(𝄪|𝄫|##|bb|♯|♭|#|b)?/g, (_m, lead: string, letter: string, acc: string | undefined) => {
    const alter = !acc ? 0 : acc === '𝄪' || acc === '##' ? 2 : acc === '𝄫' || acc === 'bb' ? -2 : acc === '♯' || acc === '#' ? 1 : -1;
    const pc = mod(LETTER_PC[letter] + alter + semitones);
    const name = (useFlats ? FLAT_NAMES : SHARP_NAMES)[pc];
    const unicode = /[♯♭𝄪𝄫]/u.test(text);
    return lead + (unicode ? name.replace('#', '♯').replace(/^([A-G])b/, '$1♭') : name);
  });
}
