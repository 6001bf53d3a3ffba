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
import { beyondSongBounds } from './model';

const COMMAND = 'work_record';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A record split for the program: the head (the record less its tracks, with `layout`) and the tracks in order. */
export interface SplitRecord {
  head: Record<string, unknown>;
  pieces: object[];
}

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
  return { head: { ...record, project: headProject, layout }, pieces };
}

/** The record the program's document ({head, pieces}) holds, or null when it is none of a split record. */
export function joinRecord(document: unknown): Record<string, unknown> | null {
  if (!isObject(document) || !isObject(document.head) || !Array.isArray(document.pieces)) return null;
  const { layout, ...record } = document.head;
  const pieces = document.pieces;
  const project = record.project;
  if (!Array.isArray(layout) || !isObject(project) || !Array.isArray(project.tracks) || project.tracks.length !== 0) return null;
  if (!layout.every((n) => Number.isInteger(n) && n >= -1) || layout[0] < 0) return null;
  let at = 0;
  const take = (count: number) => {
    const taken = pieces.slice(at, at + count);
    at += count;
    return taken;
  };
  const tracks = take(layout[0]);
  let joined: Record<string, unknown> = { ...project, tracks };
  const versions = project.harmonyVersions;
  if (isObject(versions) && Array.isArray(versions.list)) {
    if (versions.list.length !== layout.length - 1) return null;
    const list = versions.list.map((v, i) => (layout[i + 1] < 0 || !isObject(v) ? v : { ...v, tracks: take(layout[i + 1]) }));
    joined = { ...joined, harmonyVersions: { ...versions, list } };
  } else if (layout.length !== 1) return null;
  if (at !== pieces.length || tracks.length !== layout[0]) return null;
  return { ...record, project: joined };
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

/** The record the program kept, read once at launch; null when it holds none, or none the page can read. */
export async function readKeptRecord(): Promise<Record<string, unknown> | null> {
  if (!isDesktopShell()) return null;
  let document: unknown;
  try {
    document = await inTurn(() => invokeDocument<unknown>(COMMAND, { op: 'read' }));
  } catch {
    // A record the program cannot read (damaged, or past what a project file may hold) is no use: it goes.
    forgetInProgram();
    return null;
  }
  if (document === null) {
    mayHold = false;
    return null;
  }
  const record = joinRecord(document);
  // A record past the song bounds is none the page holds, as a project file past them is none it opens.
  if (!record || beyondSongBounds(record) !== null) {
    forgetInProgram();
    return null;
  }
  return record;
}

/** For tests: a fresh page. */
export function resetKeptWork(): void {
  held = new Set();
  mayHold = true;
  queue = Promise.resolve();
}
