// Draws the score: a grand staff for all drawn voices, in systems that fill
// the width, from the engine's engraving decisions or the built-in plan.
// The result is an SVG drawing with labelled note heads and the bar map.
import {
  Accidental, Annotation, Articulation, Barline, Beam, Curve, Dot, Formatter, Renderer, Stave, StaveConnector, StaveNote, StaveTie, Stem, StaveTempo, TextBracket, TextBracketPosition, Tuplet, Voice,
} from 'vexflow/bravura';
import type { NotationKey, PerformedNote } from '../notation/notationBridge';
import { builtInPlan, keyFifths, meterParts } from './builtIn';
import { beatToX, idealBarWidth, systemDrops, systemFrom, type BarMapEntry, type SystemInk, type SystemLayout } from './layout';
import { HairpinTracker, type HairpinMark, fitToStaveEnd, hairpinLines, octaveLineLevel, octaveLineText, octaveRuns } from './scoreLines';
import { ALTERNATIVE_SIZE, CHORD_SIZE, estimatedWidth, placeAlternatives, placeChordRows, rowBaseline } from './chordRows';
import type { Decisions, PlanEvent, PlanPart, PlanStaff, PlanWarning } from './plan';
import { maxOf, minOf } from '../project/extremes';

export interface DrawOptions {
  meter?: string;
  key?: NotationKey;
  tempo?: number;
  chords?: { beat: number; text: string }[];
  /** Names shown in small type above the chords, per chord beat. */
  chordAlternatives?: { beat: number; names: string[] }[];
  decisions?: Decisions | null;
  availableWidth?: number;
  minBars?: number;
}

export interface DrawResult {
  svg: SVGSVGElement | null;
  width: number;
  height: number;
  noteCount: number;
  barCount: number;
  warnings: PlanWarning[];
  layout: BarMapEntry[];
  beatsPerBar: number;
  /** The labelled note heads in drawing order, and by the ref of their note (a tied note has several); they grow while the drawing is made. */
  heads: readonly SVGElement[];
  headsByRef: ReadonlyMap<string, readonly SVGElement[]>;
  /** Whether every system is drawn. */
  complete: boolean;
}

const DURATION: Record<string, string> = { whole: 'w', half: 'h', quarter: 'q', eighth: '8', '16th': '16', '32nd': '32', '64th': '64' };
const MAJOR_NAMES: Record<number, string> = { [-7]: 'Cb', [-6]: 'Gb', [-5]: 'Db', [-4]: 'Ab', [-3]: 'Eb', [-2]: 'Bb', [-1]: 'F', 0: 'C', 1: 'G', 2: 'D', 3: 'A', 4: 'E', 5: 'B', 6: 'F#', 7: 'C#' };
const ARTICULATION: Record<string, string> = { staccato: 'a.', accent: 'a>', tenuto: 'a-' };
const STAFF_HEIGHT = 40;

/** Value text of a note head: "triplet ", "dotted " per dot, then the value. */
export function valueText(e: Pick<PlanEvent, 'value' | 'dots' | 'tuplet'>): string {
  return `${e.tuplet ? 'triplet ' : ''}${'dotted '.repeat(e.dots)}${e.value}`;
}

interface Built {
  staff: 0 | 1;
  /** The part's place among its staff's parts. */
  index: number;
  part: PlanPart;
  notes: StaveNote[];
  events: PlanEvent[];
}

function noteFor(e: PlanEvent, staff: 0 | 1, part: PlanPart): StaveNote {
  const clef = staff === 0 ? 'treble' : 'bass';
  const rest = e.kind !== 'note';
  const keys = rest ? [e.restKey ?? (staff === 0 ? 'b/4' : 'd/3')] : (e.heads ?? []).map((h) => `${h.letter.toLowerCase()}/${h.octave}`);
  const duration = DURATION[e.value] ?? 'q';
  const note = new StaveNote({
    keys: keys.length ? keys : ['b/4'], duration: `${duration}${rest ? 'r' : ''}`, dots: e.dots, clef,
    alignCenter: e.kind === 'measureRest' && e.centered,
    autoStem: !rest && !(e.stem || e.groupStem) && part.stem === 'auto',
  });
  const stem = e.groupStem ?? e.stem ?? (part.stem !== 'auto' ? part.stem : undefined);
  if (!rest && stem) note.setStemDirection(stem === 'down' ? Stem.DOWN : Stem.UP);
  for (let d = 0; d < e.dots; d++) Dot.buildAndAttach([note], { all: true });
  if (e.kind === 'hidden') note.setStyle({ fillStyle: 'transparent', strokeStyle: 'transparent' });
  return note;
}

function measureReserve(key: NotationKey | undefined, meter: string): number {
  const s = new Stave(0, 0, 400).addClef('treble').addKeySignature(MAJOR_NAMES[keyFifths(key)]).addTimeSignature(meter);
  return s.getNoteStartX() - s.getX();
}

function timeSignatureWidth(meter: string): number {
  const a = new Stave(0, 0, 400).addClef('treble');
  const b = new Stave(0, 0, 400).addClef('treble').addTimeSignature(meter);
  return b.getNoteStartX() - a.getNoteStartX();
}

/** Draws into `host` (emptied first) and returns the drawing with its bar map. */
export function drawScore(host: HTMLElement, voices: readonly (readonly PerformedNote[])[], o: DrawOptions = {}): DrawResult {
  const drawing = startScoreDrawing(host, voices, o);
  drawing.step(Infinity);
  return drawing.result();
}

/** A slice of work on a long score (drawing it, listing its notes, making its PDF) gives the page back once it has run this long. */
export const SLICE_MS = 40;

/**
 * Makes a drawing a slice at a time, each slice a task of its own, so that the
 * page answers while a long score is drawn: the first slice runs in the
 * caller's task (a short score is whole at once), the next ones after the
 * page's other work. `onSlice` hears of the drawing after each slice. Answers
 * how to stop it (it stays as far as it got) and the whole drawing.
 */
export function drawInSlices(host: HTMLElement, voices: readonly (readonly PerformedNote[])[], o: DrawOptions,
  { onSystem, onSlice }: { onSystem?: (elements: Element[]) => void; onSlice?: (drawn: DrawResult) => void } = {}): { stop: () => void; whole: Promise<DrawResult> } {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let settle: { resolve: (r: DrawResult) => void; reject: (e: unknown) => void } | undefined;
  const whole = new Promise<DrawResult>((resolve, reject) => {
    settle = { resolve, reject };
  });
  const drawing = startScoreDrawing(host, voices, o, onSystem);
  const slice = () => {
    if (stopped) return;
    try {
      const done = drawing.step(performance.now() + SLICE_MS);
      const drawn = drawing.result();
      onSlice?.(drawn);
      if (done) settle!.resolve(drawn);
      else timer = setTimeout(slice, 0);
    } catch (error) {
      settle!.reject(error);
    }
  };
  slice();
  return {
    stop: () => {
      stopped = true;
      clearTimeout(timer);
    },
    whole,
  };
}

/** Room an octave line's text needs above its line. */
const OCTAVE_TEXT_ROOM = 24;

/** Room an octave line's text needs below its line, and a dynamic's text below its baseline. */
const DESCENT = 6;

/** A drawing made a few systems at a time, so that a long score leaves the page free in between. */
export interface ScoreDrawing {
  /** Draws the next systems (at least one) until `deadline`, a `performance.now()` time, has passed; true once the drawing is whole. */
  step(deadline: number): boolean;
  /** The drawing as far as it is made: the systems drawn so far with their bar map and note heads. */
  result(): DrawResult;
}

/**
 * Starts a drawing into `host` (emptied first). Its systems are laid out and
 * drawn one after another from the first: the bars of a system are measured
 * when it is laid out, and their notes are let go once it is drawn. A system
 * whose chord rows, octave lines or high notes reach into the ink of the
 * system above is drawn again lower, with all after it; the first is drawn
 * again lower when its tempo mark (pushed up by the chord rows) or an octave
 * line comes too near the drawing's top. `onSystem` is given the elements of
 * each system once it stands.
 */
export function startScoreDrawing(host: HTMLElement, voices: readonly (readonly PerformedNote[])[], o: DrawOptions = {},
  onSystem?: (elements: Element[]) => void): ScoreDrawing {
  host.replaceChildren();
  const meter = o.meter ?? '4/4';
  const { beats, unit, beatsPerBar } = meterParts(meter);
  const meterText = `${beats}/${unit}`;
  const plan = o.decisions ?? builtInPlan(voices, meterText, o.key, o.minBars ?? 0);
  const bars = plan.bars;
  const warnings: PlanWarning[] = [...(plan.warnings ?? [])];
  const noNotes = voices.every((v) => v.length === 0);
  const heads: SVGElement[] = [];
  const headsByRef = new Map<string, SVGElement[]>();
  if (bars.length === 0 || (noNotes && !o.decisions && !(o.minBars && o.minBars > 0))) {
    const renderer = new Renderer(host as HTMLDivElement, Renderer.Backends.SVG);
    renderer.resize(200, 100);
    const blank: DrawResult = { svg: host.querySelector('svg'), width: 200, height: 100, noteCount: 0, barCount: 0, warnings, layout: [], beatsPerBar, heads, headsByRef, complete: true };
    return { step: () => true, result: () => blank };
  }
  const refOf = (src?: [number, number]) => (src ? voices[src[0]]?.[src[1]]?.ref : undefined);
  const pickup = o.decisions?.pickup ?? 0;
  const rules11 = Boolean(o.decisions?.rules11);

  // Natural widths: ideal by onsets, floor by the formatter's need; measured when a system is laid out.
  const built: (Built[] | undefined)[] = [];
  const buildBar = (i: number): Built[] => bars[i].flatMap((staff: PlanStaff, s) => staff.parts.map((part, index) => ({
    staff: s as 0 | 1, index, part, events: part.events, notes: part.events.map((e) => noteFor(e, s as 0 | 1, part)),
  })));
  const naturals: number[] = [];
  const floors: number[] = [];
  const natural = (i: number): number => {
    if (naturals[i] !== undefined) return naturals[i];
    const pair = bars[i];
    built[i] = buildBar(i);
    const onsets = pair.flatMap((st) => st.parts.flatMap((p) => p.events.filter((e) => e.kind === 'note' || e.kind === 'rest').map((e) => e.start - i * beatsPerBar)));
    const ideal = idealBarWidth(onsets, beatsPerBar);
    const vs = built[i]!.map((b) => new Voice({ numBeats: beats, beatValue: unit }).setMode(Voice.Mode.SOFT).addTickables(b.notes));
    let floor = 6;
    try {
      floor = new Formatter().preCalculateMinTotalWidth(vs) + 6 * new Set(onsets.map((x) => x.toFixed(4))).size;
    } catch {
      floor = 6 * Math.max(1, onsets.length);
    }
    naturals[i] = Math.max(ideal, floor);
    floors[i] = Math.max(6, floor);
    return naturals[i];
  };
  const lineWidth = o.availableWidth && o.availableWidth > 260 ? o.availableWidth - 40 : 1040;
  const reserve = measureReserve(o.key, meterText);
  const timeWidth = timeSignatureWidth(meterText);

  // Vertical layout.
  const withChords = Boolean(o.chords && o.chords.length);
  const alternatives = withChords && o.chordAlternatives?.some((a) => a.names.length) ? o.chordAlternatives : undefined;
  const chordRow = withChords ? 24 + (alternatives ? 22 : 0) : 0;
  const showTempo = Boolean(o.tempo && o.tempo > 0);
  const reach = (i: number, s: 0 | 1) => bars[i][s].reach;
  // With chords the tempo mark stands 30 px plus the chord rows above the staff, 20 px below the top:
  // the 14 px it lacks are given at once, as drawing the first system again would (it moves down with the offset).
  const extraTop = o.tempo && o.tempo > 0 && o.chords?.length ? 14 : 0;
  let tempoY: number | null = null;
  let octaveTop: number | null = null;
  const barInkTop: number[] = [];
  const ink: SystemInk[] = [];
  let width = 0;
  let height = 0;

  const renderer = new Renderer(host as HTMLDivElement, Renderer.Backends.SVG);
  const ctx = renderer.getContext();
  const svg = host.querySelector('svg');
  const layout: BarMapEntry[] = [];
  let noteCount = 0;
  const keyName = MAJOR_NAMES[keyFifths(o.key)];
  const hairpins = new HairpinTracker();
  let firstTreble: Stave | null = null;
  // The heads of the system being drawn; they join the drawing's once it stands.
  let systemHeads: SVGElement[] = [];

  /**
   * Draws one system with its top staff line at `top` into `group`, pausing within and after each bar (a
   * system of dense bars takes long); answers how high and low its ink reaches.
   */
  const drawSystem = function* (k: number, sys: SystemLayout, top: number, gap: number, group: Element): Generator<void, SystemInk> {
    let x = 20;
    const open = new Map<string, { note: StaveNote; index: number }>();
    const openSlurs = new Map<string, StaveNote>();
    // Notes of each staff in order, with their octave shift, for the octave lines.
    const shifted: { note: StaveNote; ottava?: number; top: number; bottom: number }[][] = [[], []];
    // Bass-staff notes with a dynamic, whose text hangs below the system.
    const dynamicNotes: StaveNote[] = [];
    for (const [j, b] of sys.bars.entries()) {
      const first = j === 0;
      const w = sys.widths[j] + (first ? reserve : 0);
      // Stave y puts the top line 40 px lower by the renderer's default spacing; shift it back.
      const treble = new Stave(x, top - 40, w);
      const bass = new Stave(x, top - 40 + STAFF_HEIGHT + gap, w);
      if (first) {
        treble.addClef('treble').addKeySignature(keyName);
        bass.addClef('bass').addKeySignature(keyName);
        if (k === 0) {
          treble.addTimeSignature(meterText);
          bass.addTimeSignature(meterText);
        }
        if (k === 0 && showTempo && !withChords) treble.setTempo({ duration: 'q', bpm: Math.round(o.tempo!) }, -10);
        if (k === 0) firstTreble = treble;
        if (k > 0) {
          const number = pickup > 0 ? b : b + 1;
          treble.setMeasure(number);
        }
      }
      const lastBar = b === bars.length - 1;
      if (lastBar) {
        treble.setEndBarType(rules11 ? Barline.type.DOUBLE : Barline.type.END);
        bass.setEndBarType(rules11 ? Barline.type.DOUBLE : Barline.type.END);
      }
      treble.setContext(ctx).draw();
      bass.setContext(ctx).draw();
      if (first) {
        new StaveConnector(treble, bass).setType('brace').setContext(ctx).draw();
        new StaveConnector(treble, bass).setType('singleLeft').setContext(ctx).draw();
      }
      new StaveConnector(treble, bass).setType(lastBar ? 'boldDoubleRight' : 'singleRight').setContext(ctx).draw();
      // Later systems' first bars line up with the first system's, which has a time signature.
      if (first && k > 0) {
        treble.setNoteStartX(treble.getNoteStartX() + timeWidth);
        bass.setNoteStartX(bass.getNoteStartX() + timeWidth);
      }
      const staves = [treble, bass];
      const entries = built[b]!;
      const vsByStaff: Voice[][] = [[], []];
      for (const e of entries) {
        e.events.forEach((ev, idx) => {
          const note = e.notes[idx];
          const pre = ev.kind === 'note' ? ev.heads ?? [] : [];
          pre.forEach((h, hi) => {
            const acc = h.accidental ?? (first && h.restate ? h.restate : undefined);
            if (acc) note.addModifier(new Accidental(acc), hi);
          });
          if (ev.kind === 'note') {
            const src = ev.heads?.[0]?.src;
            const perf = src ? voices[src[0]]?.[src[1]] : undefined;
            if (perf?.articulation && ARTICULATION[perf.articulation] && !ev.tiedFrom) {
              const a = new Articulation(ARTICULATION[perf.articulation]);
              const up = note.getStemDirection() === Stem.UP;
              const above = rules11 && e.part.stem !== 'auto' ? e.part.stem === 'up' : !up;
              a.setPosition(above ? 3 : 4);
              note.addModifier(a, 0);
            }
            if (perf?.dynamic && !ev.tiedFrom && e.staff === 1) dynamicNotes.push(note);
            if (perf?.dynamic && !ev.tiedFrom) note.addModifier(new Annotation(perf.dynamic).setVerticalJustification(Annotation.VerticalJustify.BOTTOM).setFont('Academico', 14, 'bold', 'italic'), 0);
          }
        });
        const voice = new Voice({ numBeats: beats, beatValue: unit }).setMode(Voice.Mode.SOFT).addTickables(e.notes);
        vsByStaff[e.staff].push(voice);
      }
      const noteStartX = treble.getNoteStartX();
      const contentWidth = Math.max(10, treble.getX() + w - noteStartX - 10);
      const formatter = new Formatter({ softmaxFactor: 50 });
      const all = [...vsByStaff[0], ...vsByStaff[1]];
      for (const vs of vsByStaff) if (vs.length) formatter.joinVoices(vs);
      for (const e of entries) e.notes.forEach((n) => n.setStave(staves[e.staff]));
      if (all.length) {
        formatter.format(all, contentWidth);
        // Notes whose right edge comes too near the bar line are formatted narrower.
        try {
          fitToStaveEnd((width) => {
            if (width !== contentWidth) formatter.preFormat(width, undefined, all);
            return rightEdge(entries);
          }, contentWidth, treble.getX() + w);
        } catch {
          // the renderer refused a narrower width: the first formatting stands
        }
      }
      const beams: Beam[] = [];
      const tuplets: Tuplet[] = [];
      for (const e of entries) {
        const st = staves[e.staff];
        if (e.part.builtIn) {
          const beamable = e.notes.filter((_, i) => e.events[i].kind === 'note' && !e.events[i].tuplet);
          try {
            beams.push(...Beam.generateBeams(beamable, { groups: Beam.getDefaultBeamGroups(meterText), maintainStemDirections: e.part.stem !== 'auto' }));
          } catch {
            // unbeamable groups stay flagged
          }
          const groups = new Map<number, StaveNote[]>();
          e.events.forEach((ev, i) => {
            if (ev.tupletGroup !== undefined) groups.set(ev.tupletGroup, [...(groups.get(ev.tupletGroup) ?? []), e.notes[i]]);
          });
          for (const g of groups.values()) tuplets.push(new Tuplet(g, { numNotes: 3, notesOccupied: 2 }));
        } else {
          for (const beam of e.part.beams ?? []) {
            const ns = beam.map((i) => e.notes[i]).filter(Boolean);
            if (ns.length > 1) beams.push(new Beam(ns));
          }
          for (const t of e.part.tuplets ?? []) {
            const ns = t.members.map((i) => e.notes[i]).filter(Boolean);
            if (ns.length) tuplets.push(new Tuplet(ns, { numNotes: 3, notesOccupied: 2, bracketed: t.bracketed, location: t.location }));
          }
        }
        e.notes.forEach((n) => n.setStave(st));
      }
      // A bar of several dense parts takes long: the page may answer between its formatting and its drawing.
      yield;
      for (const [si, vs] of vsByStaff.entries()) for (const v of vs) v.draw(ctx, staves[si]);
      for (const bm of beams) {
        bm.setContext(ctx).draw();
        linkBeam(svg, bm);
      }
      for (const t of tuplets) t.setContext(ctx).draw();

      yield;
      // Labels, ties, slurs, the bar map.
      const anchors = new Map<number, number>();
      let inkBottom = bass.getYForLine(4);
      let inkTop = Infinity;
      for (const e of entries) {
        e.events.forEach((ev, idx) => {
          const note = e.notes[idx];
          if (ev.kind === 'note') {
            const beat = ev.start - b * beatsPerBar;
            const xHead = note.getNoteHeadBeginX() + (note.getNoteHeadEndX() - note.getNoteHeadBeginX()) / 2;
            const key = Math.round(beat * 1e6) / 1e6;
            if (!anchors.has(key)) anchors.set(key, xHead);
            try {
              const bb = note.getBoundingBox();
              inkBottom = Math.max(inkBottom, bb.getY() + bb.getH());
              if (e.staff === 0) inkTop = Math.min(inkTop, bb.getY());
            } catch {
              // a note without a box keeps the staff's bottom
            }
            labelHeads(svg, note, ev, b, beat, refOf, systemHeads);
            noteCount += note.noteHeads.length;
            (ev.heads ?? []).forEach((h, hi) => {
              const tieKey = `${e.staff}:${h.src?.join(',') ?? h.pitch}`;
              if (h.tieIn) {
                const from = open.get(tieKey);
                new StaveTie({ firstNote: from?.note ?? null, lastNote: note, firstIndexes: [from?.index ?? hi], lastIndexes: [hi] }).setContext(ctx).draw();
                open.delete(tieKey);
              }
              if (h.tie) open.set(tieKey, { note, index: hi });
            });
            const src = ev.heads?.[0]?.src;
            const perf = src ? voices[src[0]]?.[src[1]] : undefined;
            const slurKey = `${e.staff}:${src?.[0] ?? 0}`;
            if (perf?.slur === 'start' && !ev.tiedFrom) openSlurs.set(slurKey, note);
            if (perf?.slur === 'stop' && !ev.tiedTo) {
              const from = openSlurs.get(slurKey);
              if (from && from !== note) new Curve(from, note, { cps: [{ x: 0, y: 12 }, { x: 0, y: 12 }] }).setContext(ctx).draw();
              openSlurs.delete(slurKey);
            }
            hairpins.note({
              part: `${e.staff}:${e.index}`, x: note.getAbsoluteX(), y: staves[e.staff].getYForLine(7) - 4,
              hairpin: perf?.hairpin as HairpinMark | undefined, hasDynamic: Boolean(perf?.dynamic && !ev.tiedFrom), tiedFrom: ev.tiedFrom, tiedTo: ev.tiedTo,
            });
            if (o.decisions && e.index === 0) shifted[e.staff].push({ note, ottava: ev.ottava, ...inkOf(note) });
          } else if (ev.kind === 'rest' || ev.kind === 'measureRest') {
            if (o.decisions && e.index === 0) shifted[e.staff].push({ note, ...inkOf(note) });
            const beat = ev.start - b * beatsPerBar;
            const key = Math.round(beat * 1e6) / 1e6;
            if (!anchors.has(key)) anchors.set(key, note.getAbsoluteX() + note.getGlyphWidth() / 2);
          }
        });
      }
      layout.push({
        bar: b, x, noteStartX, endX: x + w, staffTop: treble.getYForLine(0), staffBottom: bass.getYForLine(4),
        anchors: [...anchors.entries()].sort((p, q) => p[0] - q[0]).map(([beat, ax]) => ({ beat, x: ax })),
        beatZeroX: noteStartX, unitsPerBeat: contentWidth / beatsPerBar, contentWidth, inkBottom,
      });
      barInkTop[b] = inkTop;
      x += w;
      yield;
    }
    // Ties and slurs still open run to the system's end.
    for (const { note, index } of open.values()) new StaveTie({ firstNote: note, lastNote: null, firstIndexes: [index], lastIndexes: [index] }).setContext(ctx).draw();
    for (const from of openSlurs.values()) new Curve(from, undefined, { cps: [{ x: 0, y: 12 }, { x: 0, y: 12 }] }).setContext(ctx).draw();
    const pins = hairpins.endSystem(x);
    drawHairpins(ctx, pins);
    const entries = layout.slice(-sys.bars.length);
    const reach: SystemInk = {
      top: Math.min(entries[0].staffTop, ...entries.map((e) => barInkTop[e.bar] ?? Infinity)),
      bottom: Math.max(entries[0].staffBottom, ...entries.map((e) => e.inkBottom), ...pins.flatMap((p) => hairpinLines(p).map((l) => Math.max(l[1], l[3]))),
        ...dynamicNotes.map(dynamicBottom)),
    };
    for (const notes of shifted) {
      const lines = drawOctaveLines(notes);
      if (lines.above !== null) reach.top = Math.min(reach.top, lines.above - OCTAVE_TEXT_ROOM);
      if (lines.below !== null) reach.bottom = Math.max(reach.bottom, lines.below + DESCENT);
      if (k === 0 && lines.above !== null) octaveTop = Math.min(octaveTop ?? Infinity, lines.above);
    }
    for (let i = 0; i + 1 < entries.length; i++) entries[i].mapEndX = entries[i + 1].anchors[0]?.x ?? entries[i + 1].noteStartX;
    if (withChords) {
      const rows = drawChordRow(svg, group, entries, o.chords!, alternatives, beatsPerBar, minOf(entries.map((e) => barInkTop[e.bar] ?? Infinity)));
      const topRow = rows?.baseline ?? null;
      if (rows) reach.top = Math.min(reach.top, rows.top);
      if (k === 0 && showTempo && firstTreble) {
        // Above the first staff's text line by the chord rows' height, and clear of the top row.
        const staffTop = firstTreble.getYForLine(0);
        tempoY = Math.min(staffTop - 30 - chordRow, (topRow ?? staffTop) - 29);
        const mark = new StaveTempo({ duration: 'q', bpm: Math.round(o.tempo!) }, firstTreble.getX(), tempoY - firstTreble.getYForTopText(1));
        mark.setStave(firstTreble);
        mark.draw();
      }
    }
    return reach;
  };

  // The system laid out last, for the space between it and the next.
  let previous: { sys: SystemLayout; top: number; gap: number } | null = null;
  let nextBar = 0;
  let systemCount = 0;

  /** Lays out, draws and settles the next system, pausing where drawing it does. */
  const nextSystem = function* (): Generator<void, void> {
    const k = systemCount;
    // The bars the system may take are measured first, each on its own (systemFrom then asks only for these).
    for (let i = nextBar, total = 0; i < bars.length && total <= lineWidth - reserve; i++) {
      const known = naturals[i] !== undefined;
      total += natural(i);
      if (!known) yield;
    }
    const sys = systemFrom(nextBar, bars.length, natural, (i) => floors[i], lineWidth, reserve);
    if (sys.tooDense !== undefined) warnings.push({ bar: sys.tooDense, startBeat: sys.tooDense * beatsPerBar, reason: `bar ${sys.tooDense + 1} is too dense to engrave at this page width; it runs past the right margin` });
    let gap = 55;
    if (o.decisions) {
      const lowT = minOf(sys.bars.map((b) => reach(b, 0)?.[0] ?? 30));
      const highB = maxOf(sys.bars.map((b) => reach(b, 1)?.[1] ?? 26));
      gap = Math.max(gap, Math.max(0, 30 - lowT) * 5 + Math.max(0, highB - 26) * 5 + 6);
    }
    let top = 20 + (showTempo ? 30 : 0) + chordRow + extraTop;
    if (previous) {
      let next = 88 + chordRow;
      if (o.decisions) {
        const lowB = minOf(previous.sys.bars.map((b) => reach(b, 1)?.[0] ?? 18));
        const highT = maxOf(sys.bars.map((b) => reach(b, 0)?.[1] ?? 38));
        next = Math.max(next, Math.max(0, 18 - lowB) * 5 + Math.max(0, highT - 38) * 5 + chordRow + 6);
      }
      top = previous.top + STAFF_HEIGHT + previous.gap + STAFF_HEIGHT + next;
    }
    const before = { layout: layout.length, noteCount, hairpins: hairpins.saved() };
    // Each system is a group of its own (then a viewport, below): the page lays out, paints and hit-tests
    // a drawing that grows by systems as a few groups, not as every element drawn so far.
    const drawGrouped = function* (at: number): Generator<void, { ink: SystemInk; group: Element }> {
      const group = markGroup(ctx, 'ts-system');
      const drawnInk = yield* drawSystem(k, sys, at, gap, group);
      ctx.closeGroup();
      return { ink: drawnInk, group };
    };
    let { ink: systemInk, group } = yield* drawGrouped(top);
    // A tempo mark or an octave line too near the top moves the first system down; a later system
    // reaching into the ink of the one above moves down (and all after it with it).
    const lower = k === 0
      ? Math.max(0, Math.ceil(Math.max(tempoY !== null ? 34 - tempoY : 0, octaveTop !== null ? OCTAVE_TEXT_ROOM - octaveTop : 0)))
      : systemDrops([ink[k - 1], systemInk])[1];
    if (lower > 0) {
      group.remove();
      layout.length = before.layout;
      noteCount = before.noteCount;
      hairpins.restore(before.hairpins);
      systemHeads = [];
      if (k === 0) {
        tempoY = null;
        octaveTop = null;
      }
      for (const b of sys.bars) built[b] = buildBar(b);
      top += lower;
      ({ ink: systemInk, group } = yield* drawGrouped(top));
    }
    ink.push(systemInk);
    const systemWidth = Math.ceil(40 + sys.widths.reduce((a, b) => a + b, 0) + reserve);
    const band = standApart(group, k === 0 ? Math.min(0, systemInk.top) : systemInk.top, systemInk.bottom, systemWidth);
    for (const h of systemHeads) {
      heads.push(h);
      const ref = h.getAttribute('data-ts-ref');
      if (ref) headsByRef.set(ref, [...(headsByRef.get(ref) ?? []), h]);
    }
    systemHeads = [];
    settled = { bars: layout.length, noteCount };
    for (const b of sys.bars) built[b] = undefined;
    previous = { sys, top, gap };
    nextBar = sys.bars[sys.bars.length - 1] + 1;
    systemCount++;
    width = Math.max(width, systemWidth);
    height = Math.ceil(top + STAFF_HEIGHT + gap + STAFF_HEIGHT + 20);
    onSystem?.([band]);
  };

  // The drawing's size on the page. One drawn in one step has its own height; one drawn in several has
  // room for what is still to come, reckoned from the bars drawn so far and made larger when that runs
  // out, and keeps it when whole: each change of its size has the page lay the whole drawing out again,
  // which takes seconds for a long score. Its `height` is the drawing's own height all the same, and what
  // shows the drawing shows that much of it.
  let sized = { width: 0, height: 0 };
  // The system being drawn, and what the systems drawn whole hold.
  let making: Generator<void, void> | null = null;
  let settled = { bars: 0, noteCount: 0 };
  return {
    step: (deadline) => {
      do {
        making ??= nextSystem();
        if (making.next().done) making = null;
      } while (nextBar < bars.length && performance.now() < deadline);
      const whole = nextBar >= bars.length;
      const room = height <= sized.height ? sized.height : whole ? height : Math.ceil((height * bars.length * 1.5) / nextBar);
      if (width !== sized.width || room !== sized.height) {
        sized = { width, height: room };
        renderer.resize(width, room);
      }
      return whole;
    },
    result: () => ({
      svg, width, height, noteCount: settled.noteCount, barCount: bars.length, warnings: [...warnings], layout: layout.slice(0, settled.bars), beatsPerBar, heads, headsByRef,
      complete: nextBar >= bars.length,
    }),
  };
}

/** The rightmost edge of a bar's notes: heads, displaced heads and right-hand modifiers. */
function rightEdge(entries: readonly Built[]): number {
  let edge = -Infinity;
  for (const e of entries) {
    for (const n of e.notes) {
      try {
        const m = n.getMetrics();
        edge = Math.max(edge, n.getAbsoluteX() + (m.glyphWidth ?? 0) + m.rightDisplacedHeadPx + m.modRightPx);
      } catch {
        // a note without metrics does not move the edge
      }
    }
  }
  return edge;
}

function inkOf(note: StaveNote): { top: number; bottom: number } {
  try {
    const bb = note.getBoundingBox();
    return { top: bb.getY(), bottom: bb.getY() + bb.getH() };
  } catch {
    return { top: Infinity, bottom: -Infinity };
  }
}

type Context = ReturnType<Renderer['getContext']>;

/** Ink of a system that its reckoned reach may leave out (a slur's curve, a tuplet's bracket): kept in its viewport all the same. */
const BAND_MARGIN = 60;

/**
 * Puts a drawn system into a viewport of its own, the band from `top` to `bottom` (and a margin) across
 * the drawing, in the drawing's units: a point outside it is not looked for in the system, so that a
 * pointer over a long score (each move of it asks what lies under it) visits one or two systems instead of
 * every element drawn.
 */
function standApart(group: Element, top: number, bottom: number, width: number): Element {
  const band = document.createElementNS(SVG_NS, 'svg');
  const [x, y, w, h] = [-BAND_MARGIN, Math.floor(top - BAND_MARGIN), width + 2 * BAND_MARGIN, Math.ceil(bottom - top + 2 * BAND_MARGIN)];
  band.setAttribute('class', 'ts-system-band');
  for (const [name, value] of [['x', x], ['y', y], ['width', w], ['height', h]] as const) band.setAttribute(name, String(value));
  band.setAttribute('viewBox', `${x} ${y} ${w} ${h}`);
  group.replaceWith(band);
  band.appendChild(group);
  return band;
}

/** Opens a group with a class of our own (the renderer prefixes the classes it is given). */
function markGroup(ctx: Context, cls: string): Element {
  const group = ctx.openGroup() as Element;
  group.setAttribute('class', cls);
  return group;
}

function drawHairpins(ctx: Context, segments: ReturnType<HairpinTracker['endSystem']>): void {
  for (const s of segments) {
    markGroup(ctx, 'ts-hairpin');
    for (const [x1, y1, x2, y2] of hairpinLines(s)) {
      ctx.beginPath();
      ctx.moveTo(x1, y1);
      ctx.lineTo(x2, y2);
      ctx.stroke();
    }
    ctx.closeGroup();
  }
}

/**
 * One octave line per run of notes of a staff with the same shift, clear of the notes under it;
 * returns the highest line's y above the staff and the lowest below it.
 */
function drawOctaveLines(notes: { note: StaveNote; ottava?: number; top: number; bottom: number }[]): { above: number | null; below: number | null } {
  let highest: number | null = null;
  let lowest: number | null = null;
  for (const run of octaveRuns(notes.map((n) => n.ottava))) {
    const { text, superscript, above } = octaveLineText(run.ottava);
    const span = notes.slice(run.from, run.to + 1);
    const start = span[0].note;
    const stave = start.checkStave();
    const line = octaveLineLevel((l) => (above ? stave.getYForTopText(l) : stave.getYForBottomText(l + 1)), above,
      minOf(span.map((n) => n.top)), maxOf(span.map((n) => n.bottom)));
    const bracket = new TextBracket({ start, stop: span[span.length - 1].note, text, superscript, position: above ? TextBracketPosition.TOP : TextBracketPosition.BOTTOM });
    const ctx = start.checkContext();
    markGroup(ctx, 'ts-octave-line');
    bracket.setLine(line).setContext(ctx).draw();
    ctx.closeGroup();
    if (above) highest = Math.min(highest ?? Infinity, stave.getYForTopText(line));
    else lowest = Math.max(lowest ?? -Infinity, stave.getYForBottomText(line + 1));
  }
  return { above: highest, below: lowest };
}

/** Lowest y of a dynamic's text under its note: a text line below the lowest head, or below a downward stem's end. */
function dynamicBottom(note: StaveNote): number {
  const heads = maxOf(note.getYs()) + 10 + 14;
  return Math.max(heads, inkOf(note).bottom + 14) + DESCENT;
}

/** A beam's group names the note groups it joins, so a drag can hide it with their stems. */
function linkBeam(svg: SVGSVGElement | null, beam: Beam): void {
  const el = svg?.querySelector(`#vf-${CSS.escape(String(beam.getAttribute('id')))}`);
  if (el) el.setAttribute('data-ts-beam-notes', beam.getNotes().map((n) => `vf-${n.getAttribute('id')}`).join(' '));
}

function labelHeads(svg: SVGSVGElement | null, note: StaveNote, ev: PlanEvent, bar: number, beat: number, refOf: (src?: [number, number]) => string | undefined,
  into: SVGElement[]): void {
  if (!svg) return;
  note.noteHeads.forEach((head, hi) => {
    const el = svg.querySelector<SVGElement>(`#vf-${CSS.escape(String(head.getAttribute('id')))}`);
    if (!el) return;
    into.push(el);
    const h = ev.heads?.[hi];
    const ref = refOf(h?.src);
    if (ref) el.setAttribute('data-ts-ref', ref);
    el.setAttribute('data-ts-value', valueText(ev));
    el.setAttribute('data-ts-bar', String(bar));
    el.setAttribute('data-ts-beat', String(Math.round(beat * 1e6) / 1e6));
    if (h?.tie || h?.tieIn) el.setAttribute('data-ts-tie', h.tie && h.tieIn ? 'both' : h.tie ? 'next' : 'prev');
    try {
      const box = head.getBoundingBox();
      const rect = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      rect.setAttribute('x', String(box.getX()));
      rect.setAttribute('y', String(box.getY()));
      rect.setAttribute('width', String(box.getW()));
      rect.setAttribute('height', String(box.getH()));
      // Invisible: no fill, and no outline either (the head's group passes its stroke down).
      rect.setAttribute('fill', 'transparent');
      rect.setAttribute('stroke', 'none');
      rect.setAttribute('data-ts-hit', '');
      el.insertBefore(rect, el.firstChild);
    } catch {
      // a head without a box is labelled without a pointer target
    }
  });
}

const CHORD_GLYPHS: Record<string, string> = { '♯': '\uED62', '♭': '\uED60', '𝄪': '\uED63', '𝄫': '\uED64' };

const SVG_NS = 'http://www.w3.org/2000/svg';
const textWidths = new Map<string, number>();

/** Width of a text as drawn in the score's fonts, measured once; estimated where it cannot be measured. */
function textWidth(svg: SVGSVGElement, text: string, size: number): number {
  const key = `${size}|${text}`;
  const known = textWidths.get(key);
  if (known !== undefined) return known;
  const t = document.createElementNS(SVG_NS, 'text');
  t.setAttribute('font-family', 'Academico, Bravura');
  t.setAttribute('font-size', `${size}px`);
  t.textContent = text;
  svg.appendChild(t);
  let w = 0;
  try {
    w = typeof t.getComputedTextLength === 'function' ? t.getComputedTextLength() : 0;
  } catch {
    w = 0;
  }
  t.remove();
  const glyphs = [...text].filter((ch) => ch >= '\uE000' && ch <= '\uF8FF').length;
  const width = w > 0 ? w + glyphs : estimatedWidth(text, size, (ch) => ch >= '\uE000' && ch <= '\uF8FF');
  // Measured widths hold once the fonts are in; estimates are not kept.
  if (w > 0) textWidths.set(key, width);
  return width;
}

/**
 * Chord symbols of one system above the treble staff, in as few rows as fit,
 * with the alternatives over the top row. Returns the top row's baseline and
 * the top of the highest text drawn.
 */
function drawChordRow(svg: SVGSVGElement | null, into: Element, entries: BarMapEntry[], chords: { beat: number; text: string }[],
  alternatives: { beat: number; names: string[] }[] | undefined, beatsPerBar: number, inkTop: number): { baseline: number; top: number } | null {
  if (!svg || entries.length === 0) return null;
  const first = entries[0].bar * beatsPerBar;
  const last = (entries[entries.length - 1].bar + 1) * beatsPerBar;
  const inSystem = chords.filter((c) => c.beat >= first - 1e-6 && c.beat < last - 1e-6).sort((p, q) => p.beat - q.beat);
  if (!inSystem.length) return null;
  const row = document.createElementNS(SVG_NS, 'g');
  row.setAttribute('class', 'ts-chord-row');
  const baseline = Math.min(entries[0].staffTop - 15, inkTop - 11);
  const start = entries[0].x;
  const end = entries[entries.length - 1].endX;
  const texts = inSystem.map((c) => [...c.text].map((ch) => CHORD_GLYPHS[ch] ?? ch).join(''));
  const items = inSystem.map((c, k) => {
    const entry = entries.find((e) => c.beat < (e.bar + 1) * beatsPerBar - 1e-6) ?? entries[entries.length - 1];
    return { x: anchorX(entry, c.beat - entry.bar * beatsPerBar, beatsPerBar) - 6, width: textWidth(svg, texts[k], CHORD_SIZE) };
  });
  const { rows, scale, placed } = placeChordRows(items, start, end);
  const size = CHORD_SIZE * scale;
  placed.forEach((p, k) => {
    const c = inSystem[k];
    const y = rowBaseline(baseline, p.row, scale);
    const g = document.createElementNS(SVG_NS, 'g');
    g.setAttribute('data-ts-chord', c.text);
    g.setAttribute('data-ts-chord-beat', String(c.beat));
    g.setAttribute('data-ts-chord-row', String(p.row));
    g.setAttribute('data-ts-chord-box', `${p.x} ${y - size} ${p.width} ${size + 4}`);
    g.appendChild(chordText(p.x, y, size, texts[k]));
    row.appendChild(g);
  });
  const topRow = rowBaseline(baseline, rows - 1, scale);
  let top = topRow - size;
  if (alternatives) {
    const names = inSystem.map((c) => (alternatives.find((a) => Math.abs(a.beat - c.beat) < 1e-6)?.names ?? []).map((text) => ({ text, width: textWidth(svg, text, ALTERNATIVE_SIZE) })));
    const y = topRow - 16;
    for (const a of placeAlternatives(placed, names, end)) {
      top = Math.min(top, y - ALTERNATIVE_SIZE);
      const g = document.createElementNS(SVG_NS, 'g');
      g.setAttribute('class', 'ts-chord-alt');
      g.setAttribute('data-ts-chord-alt', a.text);
      g.setAttribute('data-ts-chord-alt-beat', String(inSystem[a.chord].beat));
      g.setAttribute('data-ts-chord-alt-index', String(a.index));
      g.setAttribute('data-ts-chord-alt-box', `${a.x} ${y - ALTERNATIVE_SIZE} ${a.width} ${ALTERNATIVE_SIZE + 4}`);
      const t = chordText(a.x, y, ALTERNATIVE_SIZE, a.text);
      t.setAttribute('opacity', '0.55');
      g.appendChild(t);
      row.appendChild(g);
    }
  }
  into.appendChild(row);
  return { baseline: topRow, top };
}

function chordText(x: number, y: number, size: number, text: string): SVGTextElement {
  const t = document.createElementNS(SVG_NS, 'text');
  t.setAttribute('x', String(x));
  t.setAttribute('y', String(y));
  t.setAttribute('font-family', 'Academico, Bravura');
  t.setAttribute('font-size', `${size}px`);
  t.textContent = text;
  return t;
}

/** x of a beat: its anchor when a note starts there, else the bar's beat map. */
function anchorX(entry: BarMapEntry, beat: number, beatsPerBar: number): number {
  const exact = entry.anchors.find((a) => Math.abs(a.beat - beat) < 1e-6);
  return exact ? exact.x : beatToX(entry, beat, beatsPerBar);
}
