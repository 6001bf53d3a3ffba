// Dragging MIDI out of the program: the whole arrangement from the header's
// handle, one part from its chip.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { isPluginWebView, pluginMidiDrag } from '../bridge/pluginBridge';
import { useTooltip } from '../help/helpSwitches';
import { useHelpOpener } from '../help/openHelpArticle';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { relabelPartName, translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { emitAppEvent } from '../shell/appEvents';
import { showError } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { dragFileName, oneTrackFile, separateTrackFile, writeFailureMessage } from './midiWrite';

/** The bytes of the whole arrangement as the drag writes them, or none when every track is empty. */
export function arrangementDragBytes(): Uint8Array | null {
  const { project } = projectStore.getState();
  if (project.tracks.every((t) => t.notes.length === 0)) return null;
  const prefs = settingsStore.getState();
  return prefs.dragDropSeparateTracks ? separateTrackFile(project, project.tracks, { trackNames: prefs.exportTrackNameLanguage }) : oneTrackFile(project);
}

async function startNativeDrag(fileName: string, bytes: Uint8Array): Promise<void> {
  if (isPluginWebView()) await pluginMidiDrag(fileName, bytes);
  else await invoke('start_midi_drag_export', { fileName, midiData: Array.from(bytes) });
}

/** One part dragged from its chip: its own file, named after the part. */
export async function startTrackDrag(trackId: string): Promise<void> {
  try {
    const { project } = projectStore.getState();
    const track = project.tracks.find((t) => t.id === trackId);
    if (!track || track.notes.length === 0) return;
    const names = settingsStore.getState().exportTrackNameLanguage;
    const bytes = separateTrackFile(project, [track], { trackNames: names });
    await startNativeDrag(relabelPartName(track.name, names), bytes);
  } catch (error) {
    console.error('Track drag failed', error);
  }
}

/** How far the pointer moves with the button held before a press on the handle becomes a drag. */
const DRAG_THRESHOLD_PX = 4;

export function MidiDragHandle() {
  const hasNotes = useStore(projectStore, (s) => s.project.tracks.some((t) => t.notes.length > 0));
  const projectName = useStore(projectStore, (s) => s.projectName);
  const [dragging, setDragging] = useState(false);
  const url = useRef<string | null>(null);
  const tip = useTooltip(`${translate('Click here to drag your MIDI and drop it directly into your DAW or onto your desktop')}${translate('. To drag one part on its own, drag its name from the track bar')}`);
  // The desktop program and a plug-in drag the file natively.
  const desktop = isDesktopShell() || isPluginWebView();
  const help = useHelpOpener();
  useEffect(() => () => {
    if (url.current) URL.revokeObjectURL(url.current);
  }, []);
  const name = dragFileName(projectName);
  const beginDrag = () => {
    let bytes: Uint8Array | null;
    try {
      bytes = arrangementDragBytes();
    } catch (error) {
      console.error('MIDI drag failed', error);
      showError(writeFailureMessage(error, 'drag'));
      return;
    }
    if (!bytes) return;
    setDragging(true);
    emitAppEvent({ type: 'midi.drag.started' });
    // Once the system's drag has begun it holds the pointer, and the page sees no release; a release the
    // page sees before the answer came first: the button was let go before the drag could begin (the
    // program refuses one begun with the button up), which is no failed drag.
    let letGo = false;
    const release = () => (letGo = true);
    window.addEventListener('pointerup', release, true);
    startNativeDrag(name, bytes).catch((error) => {
      console.error('MIDI drag failed', error);
      if (!letGo) showError(translate("Tessiro couldn't make the MIDI file to drag. Try again, or use Export."));
    }).finally(() => {
      window.removeEventListener('pointerup', release, true);
      setDragging(false);
    });
  };
  return (
    <span className="midi-drag" data-testid="header-midi-drag-wrap" data-tutorial="midi-drag">
      <button type="button" className={`header-button midi-drag__handle${dragging ? ' midi-drag__handle--dragging' : ''}`} data-testid="header-midi-drag"
        aria-label={translate('Drag MIDI to DAW')} disabled={!hasNotes} draggable={!desktop && hasNotes} {...tip}
        onPointerDown={(e) => {
          if (!desktop || e.button !== 0 || !hasNotes) return;
          e.preventDefault();
          // The press becomes a drag once the pointer moves with the button held; a click, or a press let
          // go where it began, makes no file and begins nothing.
          const button = e.currentTarget;
          const from = { x: e.clientX, y: e.clientY, id: e.pointerId };
          // A pointer no longer active (its button already up) cannot be captured: the press goes on uncaptured.
          const capture = (on: boolean) => {
            try {
              if (on) button.setPointerCapture?.(from.id);
              else button.releasePointerCapture?.(from.id);
            } catch {
              // no such pointer any more
            }
          };
          capture(true);
          const stop = () => {
            button.removeEventListener('pointermove', move);
            button.removeEventListener('pointerup', stop);
            button.removeEventListener('pointercancel', stop);
            capture(false);
          };
          const move = (m: PointerEvent) => {
            if (m.pointerId !== from.id) return;
            if ((m.buttons & 1) === 0) return stop();
            if (Math.hypot(m.clientX - from.x, m.clientY - from.y) < DRAG_THRESHOLD_PX) return;
            stop();
            beginDrag();
          };
          button.addEventListener('pointermove', move);
          button.addEventListener('pointerup', stop);
          button.addEventListener('pointercancel', stop);
        }}
        onDragStart={(e) => {
          let bytes: Uint8Array | null = null;
          try {
            bytes = arrangementDragBytes();
          } catch {
            bytes = null;
          }
          if (!bytes) {
            e.preventDefault();
            return;
          }
          emitAppEvent({ type: 'midi.drag.started' });
          const file = new File([bytes as unknown as BlobPart], `${name}.mid`, { type: 'audio/midi' });
          if (url.current) URL.revokeObjectURL(url.current);
          url.current = URL.createObjectURL(file);
          e.dataTransfer.effectAllowed = 'copy';
          e.dataTransfer.items.add(file);
          e.dataTransfer.setData('DownloadURL', `audio/midi:${file.name}:${url.current}`);
          e.dataTransfer.setData('text/uri-list', url.current);
          e.dataTransfer.setData('text/plain', file.name);
        }}>
        <span aria-hidden="true">⇲</span> MIDI
      </button>
      <ContextHelpMarker article="drag-midi-to-daw" label={translate('Learn about Drag MIDI To A DAW')} onOpen={help} />
    </span>
  );
}
