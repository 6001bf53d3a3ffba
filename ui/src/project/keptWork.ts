// The autosave record kept by the desktop program, for a song its web
// storage cannot hold (the storage takes some 5 MB; a long song with its
// harmony versions is many times that). The record goes to the program a
// piece at a time: each track of the song and of each harmony version is a
// piece, sent only when the store has replaced it since it was last sent (an
// edit sends the tracks it changed), then the head, the record without its
// tracks, naming the pieces in order. The program writes every piece and the
// head through a temporary file and a rename, in a folder of its own that no
// path from the page names (command work_record). Outside the desktop
// program there is none: a plug-in's host keeps the song, a browser its storage.
import { invoke, invokeDocument, isDesktopShell } from '../bridge/desktop';
import { translate } from '../i18n';
import { displayName } from '../roll/trackRules';
import { beyondSongBounds, type Track } from './model';

const COMMAND = 'work_record';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * A record split for the program: the head (the record less its tracks, with `layout`, and `pieceTracks`
 * naming the track each piece holds, for a notice should a piece be lost) and the tracks in order.
 */
export interface SplitRecord {
  head: Record<string, unknown>;
  pieces: object[];
}

/** What a piece's track is called, kept in the head. */
interface PieceTrack {
  id: unknown;
  type: unknown;
  name: unknown;
}
const pieceTrack = (t: object): PieceTrack => {
  const { id, type, name } = t as Record<string, unknown>;
  return { id: id ?? null, type: type ?? null, name: name ?? null };
};

const allObjects = (list: unknown[]): list is object[] => list.every((t) => typeof t === 'object' && t !== null);

/**
 * Splits an autosave record: the song's tracks and each harmony version's
 * come out as pieces, in that order, and `layout` says how many each had
 * (-1 for a version kept whole in the head, whose tracks are no list of records).
 */
export function splitRecord(record: Record<string, unknown>): SplitRecord {
  const project = record.project as Record<string, unknown>;
  const tracks = project.tracks as object[];
  const pieces: object[] = [...tracks];
  const layout: number[] = [tracks.length];
  const versions = project.harmonyVersions;
  let headProject: Record<string, unknown> = { ...project, tracks: [] };
  if (isObject(versions) && Array.isArray(versions.list)) {
    const list = versions.list.map((v) => {
      if (!isObject(v) || !Array.isArray(v.tracks) || !allObjects(v.tracks)) {
        layout.push(-1);
        return v;
      }
      pieces.push(...v.tracks);
      layout.push(v.tracks.length);
      return { ...v, tracks: [] };
    });
    headProject = { ...headProject, harmonyVersions: { ...versions, list } };
  }
  return { head: { ...record, project: headProject, layout, pieceTracks: pieces.map(pieceTrack) }, pieces };
}

/** The record the program's document ({head, pieces}) holds, or null when it is none of a split record, or not whole. */
export function joinRecord(document: unknown): Record<string, unknown> | null {
  const salvaged = salvageRecord(document);
  return salvaged && salvaged.lost.length === 0 ? salvaged.record : null;
}

/** A track a piece may hold: a record with a list of notes. */
const isTrack = (piece: unknown): piece is Record<string, unknown> => isObject(piece) && Array.isArray(piece.notes);

/**
 * What a record the program read holds, where some of its pieces may not
 * read (null, as the program gives a damaged record's) or hold no track: the
 * record without them and what was lost, each track of the song by its name
 * and each harmony version that lost a track by its place in the list (such a
 * version is left out whole: a version is the harmony it was generated as;
 * the one heard is the song's own harmony, which stands for its tracks).
 * Null when the head is none of a split record's: nothing of it can be placed.
 */
export function salvageRecord(document: unknown): { record: Record<string, unknown>; lost: string[] } | null {
  if (!isObject(document) || !isObject(document.head) || !Array.isArray(document.pieces)) return null;
  const { layout, pieceTracks, ...record } = document.head;
  const pieces: unknown[] = document.pieces;
  const project = record.project;
  if (!Array.isArray(layout) || !isObject(project) || !Array.isArray(project.tracks) || project.tracks.length !== 0) return null;
  if (!layout.every((n) => Number.isInteger(n) && n >= -1) || layout[0] < 0) return null;
  if (layout.reduce((sum: number, n: number) => sum + Math.max(0, n), 0) !== pieces.length) return null;
  const named = Array.isArray(pieceTracks) && pieceTracks.length === pieces.length ? pieceTracks : null;
  const nameOf = (at: number): string => {
    const t = named?.[at] as Partial<PieceTrack> | undefined;
    if (t && typeof t.name === 'string' && t.name) return displayName({ type: t.type, name: t.name } as Track);
    return translate('Part {0}', [at + 1]);
  };
  const lost: string[] = [];
  let at = 0;
  /** The next `count` pieces, and whether every one holds a track. */
  const take = (count: number) => {
    const taken = pieces.slice(at, at + count);
    const from = at;
    at += count;
    return { taken, whole: taken.every(isTrack), from };
  };
  const song = take(layout[0]);
  song.taken.forEach((piece, i) => isTrack(piece) || lost.push(nameOf(song.from + i)));
  let joined: Record<string, unknown> = { ...project, tracks: song.taken.filter(isTrack) };
  const versions = project.harmonyVersions;
  if (isObject(versions) && Array.isArray(versions.list)) {
    if (versions.list.length !== layout.length - 1) return null;
    const list: unknown[] = [];
    versions.list.forEach((v, i) => {
      if (layout[i + 1] < 0 || !isObject(v)) {
        list.push(v);
        return;
      }
      const { taken, whole } = take(layout[i + 1]);
      if (whole || v.num === versions.current) list.push({ ...v, tracks: taken.filter(isTrack) });
      else lost.push(translate('harmony version {0}', [i + 1]));
    });
    joined = { ...joined, harmonyVersions: { ...versions, list } };
  } else if (layout.length !== 1) return null;
  return { record: { ...record, project: joined }, lost };
}

// Each piece's id: this page's stamp and a count, so that no page names a
// piece another page wrote. The store replaces a track whenever it changes,
// so a track keeps its id as long as it is the same.
const stamp = Date.now().toString(36);
let count = 0;
const ids = new WeakMap<object, string>();
function idOf(piece: object): string {
  let id = ids.get(piece);
  if (id === undefined) {
    id = `${stamp}-${(count++).toString(36)}`;
    ids.set(piece, id);
  }
  return id;
}

/** The pieces the program's record holds as this page last wrote it. */
let held = new Set<string>();
/** Whether the program may hold a record: at start it may (from the last run). */
let mayHold = true;
// One write or removal at a time, in the order asked: the later wins.
let queue: Promise<unknown> = Promise.resolve();
function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const next = queue.then(work, work);
  queue = next.catch(() => {});
  return next;
}

/** Writes the record to the program; true once its head is written. Outside the desktop program, false. */
export function keepInProgram(record: () => Record<string, unknown>): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(false);
  return inTurn(async () => {
    const { head, pieces } = splitRecord(record());
    const order = pieces.map(idOf);
    const sent = new Set(held);
    try {
      mayHold = true;
      for (let i = 0; i < pieces.length; i++) {
        if (sent.has(order[i])) continue;
        await invoke(COMMAND, { op: 'piece', id: order[i], text: JSON.stringify(pieces[i]) });
        sent.add(order[i]);
      }
      await invoke(COMMAND, { op: 'head', head: JSON.stringify(head), order });
      held = new Set(order);
      return true;
    } catch {
      // What the program holds is not known: the next write sends every piece.
      held = new Set();
      return false;
    }
  });
}

/** Removes the program's record, when it may hold one. */
export function forgetInProgram(): void {
  if (!isDesktopShell() || !mayHold) return;
  mayHold = false;
  held = new Set();
  void inTurn(() => invoke(COMMAND, { op: 'remove' })).catch(() => {});
}

/**
 * What the start found of the program's record: the record to bring back
 * (null when there is none, or none the page can read) and, where the record
 * could not be read whole, what the record brought back lacks (the tracks and
 * versions that did not read) and the folder it was set aside in (null when
 * it could not be).
 */
export interface KeptReading {
  record: Record<string, unknown> | null;
  damage: { lost: string[]; folder: string | null } | null;
}

/** Keeps a record the page cannot read whole under another name: never removed at once, it may still hold work. */
async function setAside(): Promise<string | null> {
  held = new Set();
  mayHold = false;
  try {
    const folder = await inTurn(() => invoke<unknown>(COMMAND, { op: 'set_aside' }));
    return typeof folder === 'string' ? folder : null;
  } catch {
    return null;
  }
}

const hasNotes = (record: Record<string, unknown>) =>
  ((record.project as { tracks: { notes: unknown[] }[] }).tracks).some((t) => t.notes.length > 0);

/** The record the program kept, read once at launch. */
export async function readKeptRecord(): Promise<KeptReading> {
  if (!isDesktopShell()) return { record: null, damage: null };
  let document: unknown;
  try {
    document = await inTurn(() => invokeDocument<unknown>(COMMAND, { op: 'read' }));
  } catch {
    // Past what a project file may hold, or not to be read at all.
    return { record: null, damage: { lost: [], folder: await setAside() } };
  }
  if (document === null) {
    mayHold = false;
    return { record: null, damage: null };
  }
  const salvaged = salvageRecord(document);
  const damaged = !salvaged || salvaged.lost.length > 0 || (isObject(document) && document.damaged === true);
  // A record past the song bounds is none the page holds, as a project file past them is none it opens.
  const inBounds = salvaged && beyondSongBounds(salvaged.record) === null ? salvaged : null;
  if (!damaged && inBounds) return { record: inBounds.record, damage: null };
  const folder = await setAside();
  // What is left of a damaged record comes back when it holds some of the song's notes.
  const offered = inBounds && hasNotes(inBounds.record) ? inBounds : null;
  return offered ? { record: offered.record, damage: { lost: offered.lost, folder } } : { record: null, damage: { lost: [], folder } };
}

/** For tests: a fresh page. */
export function resetKeptWork(): void {
  held = new Set();
  mayHold = true;
  queue = Promise.resolve();
}
