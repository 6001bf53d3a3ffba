// The piano roll's commands, whichever way they come: its keys, the note,
// grid and ruler menus, the Insert Bars dialog and the native menu items.
import { useEffect, useRef, useState } from 'react';
import { translate, type Text } from '../i18n';
import { isMac } from '../bridge/platform';
import { labelNextChange, recordTimelineChange, resumeHistory, suspendHistory } from '../history/undo';
import { barLength, type Project, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { hearingStore, playheadPosition, transportControls, transportStore } from '../playback/transportState';
import { provideCommandHandlers } from '../shell/commands';
import { isModalOpen } from '../shell/ModalDialog';
import type { ContextMenuItem } from '../controls/ContextMenu';
import { ContextMenu } from '../controls/ContextMenu';
import { editStep, gridStep, snapStore } from './snap';
import * as c from './noteCommands';
import type { NoteRef } from './noteCommands';
import { InsertBarsDialog } from './InsertBarsDialog';
import { scalePitchClasses } from '../harmony/keyDetection';
import { loopSelection, playFromBeat } from './loopPlayback';
import { maxOf, minOf } from '../project/extremes';

export interface RollCommandContext {
  selection: NoteRef[];
  setSelection: (s: NoteRef[]) => void;
  activeIds: string[];
  selectedTrackId: string | undefined;
  scale: readonly number[] | null;
  nameOf: (pitch: number) => string;
  braceSelected: boolean;
  setBraceSelected: (v: boolean) => void;
  onStatus: (text: string) => void;
  /** Horizontal (h) or vertical (v) zoom by the keys. */
  zoomKey: (axis: 'h' | 'v', direction: 1 | -1) => void;
  fit: () => void;
  /** Marks the view as scrolled by the user (playhead following pauses). */
  userScrolled: () => void;
  /** Note navigation scrolls a found note into view. */
  reveal: (ref: NoteRef) => void;
  /** Lengthening by key: the view follows the selection's new end. */
  keepEndInView: (beat: number) => void;
  isRecording: () => boolean;
}

const LENGTHS: [Text, number | 'bar'][] = [
  ['1/16', 0.25], ['1/8 triplet', 1 / 3], ['1/8', 0.5], ['1/8 dotted', 0.75], ['1/4', 1], ['1/4 dotted', 1.5], ['1/2', 2], ['Whole bar', 'bar'],
];

const project = () => projectStore.getState().project;
const playheadBeat = () => (playheadPosition.get() * (project().tempo || 120)) / 60;

/** Writes the changed tracks as one step, named when a label is given. */
function writeTracks(next: Track[], label?: Text): void {
  const s = projectStore.getState();
  const changed = next.filter((t) => t !== s.project.tracks.find((o) => o.id === t.id));
  if (changed.length === 0) return;
  if (label) labelNextChange(label);
  s.setNotesForTracks(changed.map((t) => ({ trackId: t.id, notes: t.notes })));
}

/** Writes a whole-project bar change with the loop and chord symbols it moved, as one named step. */
function writeBars(next: Project, label: Text): void {
  const before = project();
  labelNextChange(label);
  recordTimelineChange({ loopRangeBeats: before.loopRangeBeats, chordSymbols: before.chordSymbols }, { loopRangeBeats: next.loopRangeBeats, chordSymbols: next.chordSymbols });
  projectStore.getState().setProject(next);
}

export function useRollCommands(ctx: RollCommandContext) {
  const [menu, setMenu] = useState<{ kind: 'note' | 'grid' | 'length' | 'tidy'; x: number; y: number; beat: number } | null>(null);
  const [insertAt, setInsertAt] = useState<number | null>(null);
  const live = useRef(ctx);
  live.current = ctx;
  const lastReached = useRef<NoteRef | null>(null);
  const burst = useRef<() => void>(() => {});

  const sel = () => live.current.selection;
  const tracks = () => project().tracks;
  const g = () => gridStep(snapStore.getState());
  const status = (text: Text) => live.current.onStatus(translate(text));

  const split = (at: number) => {
    const edit = c.splitAt(tracks(), sel(), at);
    if (!edit) return status('Nothing to split there: no selected note is sounding at that point');
    writeTracks(edit.tracks, 'Split');
    live.current.setSelection(edit.selection);
  };
  const tidy = (kind: 'into-key' | 'close-gaps' | 'join') => {
    if (kind === 'into-key') {
      const pcs = scalePitchClasses(project().key, project().scale);
      if (!pcs) return;
      const out = c.moveIntoKey(tracks(), sel(), pcs);
      return out ? writeTracks(out, 'Move into Key') : status('Every selected note is already in the key');
    }
    if (kind === 'close-gaps') {
      const out = c.closeGaps(tracks(), sel());
      return out ? writeTracks(out, 'Close Gaps') : status('No gaps to close between the selected notes');
    }
    const edit = c.joinNotes(tracks(), sel());
    if (!edit) return status('No notes of the same pitch to join');
    writeTracks(edit.tracks, 'Join Notes');
    live.current.setSelection(edit.selection);
  };
  const bar = () => barLength(project().timeSignature);
  const barRangeText = (range: c.Span) => {
    const [a, b] = c.barNumbers(range, project());
    return a === b ? translate('Delete Bar {0}', [a]) : translate('Delete Bars {0} to {1}', [a, b]);
  };
  const deleteBars = (range: c.Span) => {
    const [a, b] = c.barNumbers(range, project());
    const many = a !== b;
    writeBars(c.deleteBars(project(), range.start, range.end - range.start), many ? 'Delete Bars' : 'Delete Bar');
    live.current.setSelection([]);
    live.current.onStatus(many ? translate('Deleted bars {0} to {1}', [a, b]) : translate('Deleted bar {0}', [a]));
  };
  const insertBars = (at: number, count: number) => {
    writeBars(c.insertBars(project(), at, count * bar()), count === 1 ? 'Insert Bar' : 'Insert Bars');
    live.current.setSelection([]);
    const n = c.barNumber(at, project());
    live.current.onStatus(count === 1 ? translate('Added an empty bar before bar {0}', [n]) : translate('Added {0} empty bars before bar {1}', [count, n]));
  };
  const barStartOf = (beat: number) => Math.floor(beat / bar() + 1e-6) * bar();
  const barItems = (beat: number): ContextMenuItem[] => {
    const range = c.barRangeAt(beat, project());
    return [
      { id: 'insert-bars', label: translate('Insert Bars…'), testId: 'ruler-insert-bars', onSelect: () => setInsertAt(barStartOf(beat)) },
      { id: 'delete-bars', label: barRangeText(range), testId: 'ruler-delete-bars', onSelect: () => deleteBars(range) },
    ];
  };
  const deleteAtPlayhead = () => {
    const loop = project().loopRangeBeats;
    if (c.presentLoop(loop)) deleteBars(c.barRangeAt(loop.start, project()));
    else deleteBars(c.barRangeAt(playheadBeat(), { timeSignature: project().timeSignature }));
  };
  const copy = () => projectStore.getState().copyNoteRefs(sel());
  const paste = () => {
    const s = projectStore.getState();
    const target = live.current.selectedTrackId;
    if (!target || s.clipboard.length === 0) return;
    const before = new Map(s.project.tracks.map((t) => [t.id, t.notes.length]));
    s.pasteNotes(target, playheadBeat());
    const after = projectStore.getState().project.tracks;
    live.current.setSelection(after.filter((t) => live.current.activeIds.includes(t.id))
      .flatMap((t) => t.notes.map((_n, index) => ({ trackId: t.id, index })).slice(before.get(t.id) ?? t.notes.length)));
  };
  const remove = () => {
    if (sel().length === 0) return;
    writeTracks(c.deleteNotes(tracks(), sel()));
    live.current.setSelection([]);
  };
  const duplicate = (byKey: boolean) => {
    const edit = byKey ? c.duplicateByKey(tracks(), sel(), g()) : c.duplicateFromMenu(tracks(), sel(), live.current.selectedTrackId ?? '');
    if (!edit) return;
    writeTracks(edit.tracks);
    live.current.setSelection(edit.selection);
  };
  const selectAll = () => live.current.setSelection(tracks().filter((t) => live.current.activeIds.includes(t.id)).flatMap((t) => t.notes.map((_n, index) => ({ trackId: t.id, index }))));
  const loop = () => {
    const text = loopSelection(c.selectionSpan(tracks(), sel()), live.current.isRecording());
    if (text) live.current.onStatus(text);
  };
  const playFrom = () => {
    const span = c.picked(tracks(), sel());
    if (span.length) playFromBeat(minOf(span.map((p) => p.note.start)), live.current.isRecording());
  };
  const clearLoop = () => {
    projectStore.getState().setLoopRangeBeats(undefined);
    live.current.setBraceSelected(false);
  };

  /** Note navigation with Alt and the arrows, Home and End. */
  const navigate = (dir: string, add: boolean) => {
    const cands = tracks().filter((t) => live.current.activeIds.includes(t.id))
      .flatMap((t) => t.notes.map((n, index) => ({ ref: { trackId: t.id, index }, n })))
      .sort((a, b) => a.n.start - b.n.start || a.n.pitch - b.n.pitch);
    if (cands.length === 0) return;
    const key = (r: NoteRef) => `${r.trackId}#${r.index}`;
    const selected = new Set(sel().map(key));
    const last = lastReached.current && selected.has(key(lastReached.current)) ? cands.find((x) => key(x.ref) === key(lastReached.current!)) : undefined;
    const inSel = cands.filter((x) => selected.has(key(x.ref)));
    const cur = last ?? (dir === 'left' ? inSel[0] : inSel[inSel.length - 1]);
    let found: (typeof cands)[number] | undefined;
    if (dir === 'home') found = cands[0];
    else if (dir === 'end') found = cands[cands.length - 1];
    else if (!cur) {
      const at = playheadBeat();
      if (dir === 'right') found = cands.find((x) => x.n.start >= at - 1e-6);
      else if (dir === 'left') found = [...cands].reverse().find((x) => x.n.start < at - 1e-6);
    } else if (dir === 'up' || dir === 'down') {
      const same = cands.filter((x) => Math.abs(x.n.start - cur.n.start) < 1e-6);
      found = dir === 'up' ? same.filter((x) => x.n.pitch > cur.n.pitch).sort((a, b) => a.n.pitch - b.n.pitch)[0]
        : same.filter((x) => x.n.pitch < cur.n.pitch).sort((a, b) => b.n.pitch - a.n.pitch)[0];
    } else {
      const starts = cands.map((x) => x.n.start).filter((s) => (dir === 'right' ? s > cur.n.start + 1e-6 : s < cur.n.start - 1e-6));
      if (starts.length) {
        const target = dir === 'right' ? minOf(starts) : maxOf(starts);
        found = cands.filter((x) => Math.abs(x.n.start - target) < 1e-6)
          .sort((a, b) => Math.abs(a.n.pitch - cur.n.pitch) - Math.abs(b.n.pitch - cur.n.pitch) || a.n.pitch - b.n.pitch)[0];
      }
    }
    if (!found) return;
    lastReached.current = found.ref;
    live.current.setSelection(add ? [...sel().filter((r) => key(r) !== key(found!.ref)), found.ref] : [found.ref]);
    live.current.reveal(found.ref);
  };

  const run = (command: string, e?: { repeat?: boolean; shiftKey?: boolean }) => {
    const has = sel().length > 0;
    const step = g() ?? 0.25;
    const edits = new Set(['move-left', 'move-right', 'pitch-up', 'pitch-down', 'octave-up', 'octave-down', 'shorter', 'longer', 'delete', 'quantize', 'duplicate', 'cut', 'paste']);
    if (edits.has(command) && transportStore.getState().playing) live.current.userScrolled();
    switch (command) {
      case 'split': return has && split(playheadBeat());
      case 'loop': return loop();
      case 'escape': return c.presentLoop(project().loopRangeBeats) ? clearLoop() : live.current.setSelection([]);
      case 'snap-finer': case 'snap-coarser':
        return snapStore.setState({ quantize: c.stepSnap(snapStore.getState().quantize, command === 'snap-finer' ? 1 : -1) });
      case 'zoom-in': return live.current.zoomKey('h', 1);
      case 'zoom-out': return live.current.zoomKey('h', -1);
      case 'zoom-in-v': return live.current.zoomKey('v', 1);
      case 'zoom-out-v': return live.current.zoomKey('v', -1);
      case 'paint': return snapStore.setState((s) => ({ paintMode: !s.paintMode }));
      case 'quantize': {
        const out = c.quantizeStarts(tracks(), sel(), editStep(snapStore.getState()));
        return out && writeTracks(out);
      }
      case 'select-all': return selectAll();
      case 'copy': return copy();
      case 'cut': copy(); return remove();
      case 'paste': return paste();
      case 'duplicate': return duplicate(true);
      case 'delete':
        if (live.current.braceSelected && c.presentLoop(project().loopRangeBeats)) return clearLoop();
        return remove();
      case 'move-left': case 'move-right': {
        const out = c.shiftTime(tracks(), sel(), command === 'move-left' ? -step : step);
        return out && writeTracks(out);
      }
      case 'pitch-up': case 'pitch-down': case 'octave-up': case 'octave-down': {
        const out = c.shiftPitch(tracks(), sel(), command.endsWith('up') ? 1 : -1, command.startsWith('octave'), live.current.scale);
        return out && writeTracks(out);
      }
      case 'shorter': case 'longer': {
        const out = c.changeLengths(tracks(), sel(), command === 'longer' ? step : -step);
        if (!out) return;
        writeTracks(out);
        if (command === 'longer') {
          const span = c.selectionSpan(out, sel());
          if (span) live.current.keepEndInView(span.end);
        }
        return;
      }
      case 'insert-bars': return setInsertAt(barStartOf(playheadBeat()));
      case 'delete-bars': return deleteAtPlayhead();
      case 'tidy-into-key': return tidy('into-key');
      case 'tidy-close-gaps': return tidy('close-gaps');
      case 'tidy-join': return tidy('join');
      case 'fit': return live.current.fit();
      case 'play-from-selection': return playFrom();
      default:
        if (command.startsWith('nav-')) return navigate(command.slice(4), !!e?.shiftKey);
    }
  };
  const runRef = useRef(run);
  runRef.current = run;

  // A burst of arrow keys is one edit: it ends when an arrow key is released, the window loses focus, or 2 s after the last.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const end = () => {
      if (timer === null) return;
      clearTimeout(timer);
      timer = null;
      resumeHistory();
    };
    burst.current = () => {
      if (timer === null) suspendHistory();
      else clearTimeout(timer);
      timer = setTimeout(end, 2000);
    };
    const onUp = (e: KeyboardEvent) => {
      if (e.key.startsWith('Arrow')) end();
    };
    window.addEventListener('keyup', onUp);
    window.addEventListener('blur', end);
    return () => {
      window.removeEventListener('keyup', onUp);
      window.removeEventListener('blur', end);
      end();
    };
  }, []);

  // One key handler on the window; text fields, open dialogs and a hear-in-place excerpt keep their keys.
  useEffect(() => {
    const mac = isMac();
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isModalOpen() || hearingStore.get()) return;
      const t = e.target as Element | null;
      if (t?.closest?.('input, textarea, select, [contenteditable="true"]')) return;
      const command = c.rollKeyCommand(e, mac);
      if (!command) return;
      const arrows = command.startsWith('move-') || command.startsWith('pitch-') || command.startsWith('octave-') || command === 'shorter' || command === 'longer';
      if ((arrows || ['split', 'duplicate', 'delete', 'quantize', 'cut', 'copy'].includes(command)) && live.current.selection.length === 0 && !(command === 'delete' && live.current.braceSelected)) return;
      if (command === 'escape' && !c.presentLoop(project().loopRangeBeats) && live.current.selection.length === 0) return;
      e.preventDefault();
      if (arrows) burst.current();
      runRef.current(command, e);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The native menu items reach the roll through the application's command handlers.
  useEffect(() => provideCommandHandlers({
    roll: (command) => runRef.current(command === 'split' ? 'split' : command),
    // Shift+Space without a selection plays and stops as Space does.
    playSelection: () => (live.current.selection.length ? runRef.current('play-from-selection') : transportControls.toggle()),
  }), []);

  const onContextMenu = (e: React.MouseEvent, beat: number, ref: NoteRef | null) => {
    e.preventDefault();
    if (hearingStore.get()) return;
    if (ref) {
      const k = `${ref.trackId}#${ref.index}`;
      if (!sel().some((r) => `${r.trackId}#${r.index}` === k)) live.current.setSelection([ref]);
    }
    setMenu({ kind: ref ? 'note' : 'grid', x: e.clientX, y: e.clientY, beat });
  };

  const mac = isMac();
  const short = (key: string, shift = false) => (mac ? `⌘${shift ? '⇧' : ''}${key}` : `Ctrl+${shift ? 'Shift+' : ''}${key}`);
  const clipboardEmpty = projectStore.getState().clipboard.length === 0;
  // A submenu opens where the note menu was, once that has closed.
  const lastMenu = useRef(menu);
  if (menu) lastMenu.current = menu;
  const openSub = (kind: 'length' | 'tidy') => {
    const at = lastMenu.current;
    if (at) setTimeout(() => setMenu({ ...at, kind }), 0);
  };
  const noteItems = (beat: number): ContextMenuItem[] => {
    const clicked = sel()[0] ? tracks().find((t) => t.id === sel()[0].trackId)?.notes[sel()[0].index] : undefined;
    const at = playheadBeat();
    return [
      { id: 'cut', label: translate('Cut'), detail: short('X'), onSelect: () => run('cut') },
      { id: 'copy', label: translate('Copy'), detail: short('C'), onSelect: copy },
      { id: 'paste', label: translate('Paste'), detail: short('V'), disabled: clipboardEmpty, onSelect: paste },
      { id: 'duplicate', label: translate('Duplicate'), detail: short('D'), separatorBefore: true, onSelect: () => duplicate(false) },
      { id: 'delete', label: translate('Delete'), detail: mac ? '⌫' : translate('Del'), onSelect: remove },
      { id: 'quantize', label: translate('Quantize'), detail: 'Q', separatorBefore: true, onSelect: () => run('quantize') },
      { id: 'octave-up', label: translate('Octave up'), detail: mac ? '⇧↑' : 'Shift+↑', onSelect: () => { const out = c.octaveFromMenu(tracks(), sel(), 1); if (out) writeTracks(out); } },
      { id: 'octave-down', label: translate('Octave down'), detail: mac ? '⇧↓' : 'Shift+↓', onSelect: () => { const out = c.octaveFromMenu(tracks(), sel(), -1); if (out) writeTracks(out); } },
      { id: 'play-from', label: translate('Play from Selection'), detail: mac ? '⇧Space' : 'Shift+Space', separatorBefore: true, onSelect: playFrom },
      { id: 'loop', label: translate('Loop Selection'), detail: short('L'), onSelect: loop },
      { id: 'length', label: `${translate('Length')} ▸`, separatorBefore: true, testId: 'note-menu-length', onSelect: () => openSub('length') },
      { id: 'split-here', label: translate('Split Here'), disabled: !c.canSplitAt(tracks(), sel(), beat), onSelect: () => split(beat) },
      { id: 'split-playhead', label: translate('Split at Playhead'), detail: short('E'), disabled: !c.canSplitAt(tracks(), sel(), at), onSelect: () => split(at) },
      { id: 'tidy', label: `${translate('Tidy')} ▸`, testId: 'note-menu-tidy', onSelect: () => openSub('tidy') },
      ...(clicked ? [{
        id: 'select-pitch', label: translate('Select all {0}s', [live.current.nameOf(clicked.pitch)]), separatorBefore: true,
        onSelect: () => live.current.setSelection(tracks().filter((t) => live.current.activeIds.includes(t.id))
          .flatMap((t) => t.notes.map((n, index) => (n.pitch === clicked.pitch ? { trackId: t.id, index } : null)).filter((r): r is NoteRef => !!r))),
      }] : []),
    ];
  };
  const lengthItems: ContextMenuItem[] = LENGTHS.map(([label, beats]) => ({
    id: label, label: translate(label), onSelect: () => {
      const out = c.setLengths(tracks(), sel(), beats === 'bar' ? bar() : beats);
      if (out) writeTracks(out, 'Length');
    },
  }));
  const tidyItems: ContextMenuItem[] = [
    { id: 'into-key', label: translate('Move into Key'), disabled: !scalePitchClasses(project().key, project().scale), onSelect: () => tidy('into-key') },
    { id: 'close-gaps', label: translate('Close Gaps'), onSelect: () => tidy('close-gaps') },
    { id: 'join', label: translate('Join Notes'), onSelect: () => tidy('join') },
  ];
  const gridItems: ContextMenuItem[] = [
    { id: 'paste', label: translate('Paste'), detail: short('V'), disabled: clipboardEmpty, onSelect: paste },
    { id: 'select-all', label: translate('Select all'), detail: short('A'), onSelect: selectAll },
  ];
  const menus = (
    <>
      <ContextMenu open={menu?.kind === 'note'} x={menu?.x ?? 0} y={menu?.y ?? 0} label={translate('Note actions')} testId="note-actions-menu"
        items={menu?.kind === 'note' ? noteItems(menu.beat) : []} onClose={() => setMenu((m) => (m?.kind === 'note' ? null : m))} />
      <ContextMenu open={menu?.kind === 'length'} x={menu?.x ?? 0} y={menu?.y ?? 0} label={translate('Length')} testId="note-length-menu" items={lengthItems} onClose={() => setMenu(null)} />
      <ContextMenu open={menu?.kind === 'tidy'} x={menu?.x ?? 0} y={menu?.y ?? 0} label={translate('Tidy')} testId="note-tidy-menu" items={tidyItems} onClose={() => setMenu(null)} />
      <ContextMenu open={menu?.kind === 'grid'} x={menu?.x ?? 0} y={menu?.y ?? 0} label={translate('Grid actions')} testId="grid-actions-menu" items={gridItems} onClose={() => setMenu(null)} />
      <InsertBarsDialog bar={insertAt === null ? null : c.barNumber(insertAt, project())} onClose={() => setInsertAt(null)}
        onInsert={(count) => {
          const at = insertAt;
          setInsertAt(null);
          if (at !== null) insertBars(at, count);
        }} />
    </>
  );
  return { menus, onContextMenu, barItems, run };
}

