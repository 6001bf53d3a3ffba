// Keeping the native menu in step with the page: the items' enabled and
// checked states, the Edit menu's undo texts, the recent projects, the view
// and help switches; and the menu's choices coming back as commands.
import { createStore } from 'zustand/vanilla';
import { invoke, isDesktopShell, listen } from '../bridge/desktop';
import { readContextualHelpEnabled, readTooltipsEnabled } from '../help/helpSwitches';
import { historyStore } from '../history/undo';
import { translate } from '../i18n';
import { onRecentProjectsChange, recentProjectLabels, recentProjects } from '../project/projectFile';
import { projectStore } from '../project/projectStore';
import { snapStore } from '../roll/snap';
import { settingsStore } from '../stores/settingsStore';
import { runCommand } from './commands';

/** What the main view tells the menus about itself. */
export interface ViewState {
  score: boolean;
  /** The piano roll has notes selected. */
  rollSelection: boolean;
  keyboardOpen: boolean;
  recording: boolean;
}

export const viewStateStore = createStore<ViewState>()(() => ({ score: false, rollSelection: false, keyboardOpen: false, recording: false }));

export interface MenuInputs extends ViewState {
  followMode: 'continuous' | 'page';
  hasNotes: boolean;
  hasKeyAndScale: boolean;
  versionCount: number;
  midiInputChosen: boolean;
  loopPlayback: boolean;
  playbackMetronome: boolean;
  scaleNumbers: boolean;
  snap: number | null;
  snapTriplet: boolean;
}

export interface MenuItemState {
  id: string;
  enabled: boolean;
  checked?: boolean;
}

const SNAP_IDS: [string, number | null][] = [
  ['tsr:snap-off', null], ['tsr:snap-whole', 1], ['tsr:snap-half', 2], ['tsr:snap-quarter', 4], ['tsr:snap-eighth', 8], ['tsr:snap-sixteenth', 16], ['tsr:snap-thirty-second', 32],
];

/** The states of the synced items, in the native menu's order. */
export function menuItems(s: MenuInputs): MenuItemState[] {
  const grid = !s.score;
  const selection = grid && s.rollSelection;
  const item = (id: string, enabled: boolean, checked?: boolean): MenuItemState => (checked === undefined ? { id, enabled } : { id, enabled, checked });
  return [
    item('tsr:print', s.hasNotes),
    item('tsr:split-at-playhead', selection),
    item('tsr:insert-bars', grid && s.hasNotes),
    item('tsr:delete-bars', grid && s.hasNotes),
    item('tsr:tidy-into-key', selection && s.hasKeyAndScale),
    item('tsr:tidy-close-gaps', selection),
    item('tsr:tidy-join', selection),
    item('tsr:previous-version', s.versionCount > 1),
    item('tsr:next-version', s.versionCount > 1),
    item('tsr:transport-play', true),
    item('tsr:transport-record', s.recording || s.midiInputChosen),
    item('tsr:transport-play-selection', selection && !s.recording),
    item('tsr:transport-loop', !s.recording, s.loopPlayback),
    item('tsr:transport-metronome', true, s.playbackMetronome),
    item('tsr:view-fit', grid && s.hasNotes),
    item('tsr:follow-smoothly', true, s.followMode === 'continuous'),
    item('tsr:follow-by-page', true, s.followMode === 'page'),
    item('tsr:view-scale-numbers', true, s.scaleNumbers),
    ...SNAP_IDS.map(([id, d]) => item(id, grid, s.snap === d)),
    item('tsr:snap-triplet', grid && s.snap !== null && s.snap >= 4, s.snapTriplet),
  ];
}

function currentInputs(): MenuInputs {
  const p = projectStore.getState().project;
  const prefs = settingsStore.getState();
  const snap = snapStore.getState();
  return {
    ...viewStateStore.getState(),
    hasNotes: p.tracks.some((t) => t.notes.length > 0),
    hasKeyAndScale: !!p.key && !!p.scale,
    versionCount: p.harmonyVersions?.list.length ?? 0,
    midiInputChosen: !!prefs.midiInputDeviceId,
    loopPlayback: prefs.loopPlayback,
    playbackMetronome: prefs.playbackMetronome,
    scaleNumbers: prefs.scaleNumbers,
    followMode: prefs.playheadFollowMode,
    snap: snap.quantize,
    snapTriplet: snap.snapTriplet,
  };
}

/** Sends a call when its arguments differ from the last ones sent; failures leave the menu as it was. */
function sender(command: string): (args: Record<string, unknown>) => void {
  let last = '';
  return (args) => {
    const key = JSON.stringify(args);
    if (key === last) return;
    last = key;
    void invoke(command, args).catch(() => {});
  };
}

/**
 * Inside the desktop shell: sends the menu's states whenever their inputs
 * change, and with a native menu bar carries out the commands it sends.
 */
export function installMenuSync(native: boolean): () => void {
  if (!isDesktopShell()) return () => {};
  const items = sender('sync_menu_items');
  const edit = sender('sync_edit_menu');
  const recent = sender('sync_recent_projects');
  const view = sender('sync_view_menu');
  const help = sender('sync_help_toggles');
  const sendItems = () => items({ items: menuItems(currentInputs()) });
  const sendEdit = () => {
    const h = historyStore.getState();
    edit({
      undoText: h.canUndo && h.undoLabel ? translate('Undo {0}', [translate(h.undoLabel)]) : translate('Undo'),
      redoText: h.canRedo && h.redoLabel ? translate('Redo {0}', [translate(h.redoLabel)]) : translate('Redo'),
      canUndo: h.canUndo, canRedo: h.canRedo,
    });
  };
  const sendRecent = () => recent({ labels: recentProjectLabels(recentProjects()) });
  const sendView = () => {
    const v = viewStateStore.getState();
    view({ score: v.score, colorVoices: settingsStore.getState().scoreColorVoices, keyboard: v.keyboardOpen });
  };
  // The help switches send their own changes; the start is sent here.
  help({ tooltips: readTooltipsEnabled(), contextual: readContextualHelpEnabled() });
  const all = () => {
    sendItems();
    sendView();
  };
  all();
  sendEdit();
  sendRecent();
  const offs = [
    projectStore.subscribe(sendItems), settingsStore.subscribe(all), snapStore.subscribe(sendItems), viewStateStore.subscribe(all),
    historyStore.subscribe(sendEdit), onRecentProjectsChange(sendRecent),
  ];
  let stop: (() => void) | null = null;
  let gone = false;
  if (native) {
    listen<string>('tsr:desktop-menu-command', (e) => {
      if (typeof e.payload === 'string') runCommand(e.payload);
    }).then((un) => (gone ? un() : (stop = un)), (error) => console.error('Failed to register desktop menu listener:', error));
  }
  return () => {
    gone = true;
    stop?.();
    for (const off of offs) off();
  };
}
