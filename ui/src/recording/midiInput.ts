// The desktop program's MIDI input: the port list, the connection that
// carries note events to the page, live monitoring and the hot-plug event.
// Every failure here is ignored; the callers decide what a missing device means.
import { createChannel, invoke, isDesktopShell, listen } from '../bridge/desktop';
import type { MidiNoteEvent } from './take';

export interface MidiInput {
  id: string;
  name: string;
}

export async function listMidiInputs(): Promise<MidiInput[]> {
  const list = await invoke<MidiInput[]>('midi_list_inputs');
  return Array.isArray(list) ? list.filter((i) => i && typeof i.id === 'string').map((i) => ({ id: i.id, name: String(i.name ?? i.id) })) : [];
}

/** The list, or an empty one when it cannot be read. */
export async function readMidiInputs(): Promise<MidiInput[]> {
  try {
    return await listMidiInputs();
  } catch {
    return [];
  }
}

/**
 * Connects the input; answers false when the program could not connect it (the sound system did
 * not answer in time, the port was not found), true once connected or when nothing can connect here.
 */
export async function startMidi(portId: string, onEvent: (e: MidiNoteEvent) => void, monitor: boolean): Promise<boolean> {
  if (!isDesktopShell()) return true;
  let channel;
  try {
    channel = createChannel<MidiNoteEvent>(onEvent);
  } catch {
    // no channel: nothing connects
    return true;
  }
  try {
    await invoke('midi_start', { portId, onEvent: channel, monitor });
    return true;
  } catch {
    return false;
  }
}

export function stopMidi(): void {
  if (!isDesktopShell()) return;
  void invoke('midi_stop').catch(() => {});
}

export function setMidiMonitoring(enabled: boolean): void {
  if (!isDesktopShell()) return;
  void invoke('midi_set_monitoring', { enabled }).catch(() => {});
}

/** Listens to "midi-devices-changed"; the returned function stops listening. */
export function onMidiDevicesChanged(handler: () => void): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  void listen('midi-devices-changed', () => handler())
    .then((un) => (gone ? un() : (stop = un)))
    .catch(() => {});
  return () => {
    gone = true;
    stop?.();
  };
}

type LiveListener = (e: MidiNoteEvent) => void;
const liveListeners: LiveListener[] = [];

/** Note events that arrive while no take accepts input (the score's note input writes them). */
export function subscribeLiveMidi(listener: LiveListener): () => void {
  liveListeners.push(listener);
  return () => {
    const i = liveListeners.indexOf(listener);
    if (i >= 0) liveListeners.splice(i, 1);
  };
}

export function handToLiveListeners(e: MidiNoteEvent): void {
  for (const l of [...liveListeners]) l(e);
}
