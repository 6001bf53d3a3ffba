// What the score drawing works from, one record shape for both sources: the
// notation engine's engraving decisions and the built-in engraving plan.

export type NoteValue = 'whole' | 'half' | 'quarter' | 'eighth' | '16th' | '32nd' | '64th';

export interface PlanHead {
  pitch: number;
  letter: string;
  alter: number;
  octave: number;
  /** The accidental to show ("#", "b", "n", "##", "bb"); none when the key or the bar already says it. */
  accidental?: string;
  /** Shown again on the first bar of a system. */
  restate?: string;
  /** Opens a tie to the next head of the same source. */
  tie?: string;
  /** Closes a tie from the previous head of the same source. */
  tieIn?: string;
  /** The source note: voice and index among the drawn voices. */
  src?: [number, number];
}

export interface PlanEvent {
  kind: 'note' | 'rest' | 'measureRest' | 'hidden';
  /** Beats from the score's start. */
  start: number;
  duration: number;
  value: NoteValue;
  dots: number;
  tuplet?: { actual: number; normal: number };
  tupletGroup?: number;
  bar: number;
  onset?: number;
  tiedFrom?: boolean;
  tiedTo?: boolean;
  restKey?: string;
  heads?: PlanHead[];
  stem?: 'up' | 'down';
  groupStem?: 'up' | 'down';
  centered?: boolean;
  ottava?: number;
}

export interface PlanTuplet {
  members: number[];
  location?: number;
  bracketed?: boolean;
}

export interface PlanPart {
  events: PlanEvent[];
  /** Event indexes joined by one beam; built-in parts leave beaming to the meter's beat groups. */
  beams?: number[][];
  tuplets?: PlanTuplet[];
  stem: 'auto' | 'up' | 'down';
  /** True for the built-in plan, whose beams and tuplets the renderer works out. */
  builtIn?: boolean;
}

export interface PlanStaff {
  parts: PlanPart[];
  /** Lowest and highest diatonic step reached (C4 = 28), from the engine. */
  reach?: [number, number];
}

export interface PlanWarning {
  bar: number;
  startBeat: number;
  reason: string;
}

/** The engine's engraving decisions (the "engrave" reply). */
export interface Decisions {
  beatsPerBar: number;
  barCount: number;
  grid: number;
  keyFifths?: number;
  warnings: PlanWarning[];
  bars: [PlanStaff, PlanStaff][];
  pickup?: number;
  rules11?: boolean;
}
