// Importing a melody file into the open project: the check before reading,
// the read (with a track choice when several tracks play together), the
// replace question, and the project that replaces the open one.
import type { Project } from '../project/model';
import { putImportedProject } from './putImported';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { readMidiInBackground } from './backgroundRead';
import { ImportFailure, importErrorMessage, importReportText, validateMidiFile } from './oneLine';

export interface ImportInput {
  name: string;
  size: number;
  bytes: Uint8Array;
}

export interface TrackChoice {
  fileName: string;
  tracks: { index: number; name: string; summary: string; warning: string | null; choosable: boolean }[];
  recommendedIndex: number | null;
}

export interface PartChoice {
  fileName: string;
  parts: { name: string; notes: number }[];
}

export interface ImportOptions {
  confirmReplace?: (question: { fileName: string; fromTessiro: boolean }) => Promise<boolean>;
  chooseMidiTrack?: (choice: TrackChoice) => Promise<number | null>;
  chooseMelodyPart?: (choice: PartChoice) => Promise<number | null>;
}

export type ImportResult =
  | { success: true; name: string; tempo: number; meter: [number, number]; tracks: number; warning?: string; warningLosesNotes?: boolean }
  | { success: false; cancelled?: true; error?: string };

const EXTENSION = /\.(mid|midi|json|musicxml|xml|mxl)$/i;

/** MusicXML files go to their own reader, loaded with the first score. */
export async function importMusicXmlFile(file: ImportInput, options: ImportOptions): Promise<ImportResult> {
  return (await import('./musicXmlImport')).importMusicXmlFile(file, options);
}

export async function importFile(file: ImportInput, options: ImportOptions = {}): Promise<ImportResult> {
  const check = validateMidiFile(file);
  if (!check.valid) return { success: false, error: check.error };
  const lower = file.name.toLowerCase();
  if (/\.(musicxml|xml|mxl)$/.test(lower)) return importMusicXmlFile(file, options);
  const keep = settingsStore.getState().pairNoteToKeep;
  let project: Project;
  let fromTessiro = false;
  let warning: string | undefined;
  let losesNotes: boolean | undefined;
  let jsonKey: { key: string; scale: string } | undefined;
  try {
    // The reader is loaded with the first import, and reads in its own thread.
    const midi = await import('./midiImport');
    let bytes = file.bytes;
    if (lower.endsWith('.json')) {
      const json = midi.jsonMelodyToMidi(new TextDecoder().decode(file.bytes));
      bytes = json.bytes;
      if (json.key && json.scale) jsonKey = { key: json.key, scale: json.scale };
    }
    const reply = await readMidiInBackground(bytes, keep, options.chooseMidiTrack !== undefined);
    if ('read' in reply) {
      const { read } = reply;
      project = read.project;
      fromTessiro = read.fromTessiro;
      warning = importReportText(read);
      if (warning) losesNotes = read.removedPairNoteCount > 0 || read.droppedNoteCount > 0;
    } else {
      const { choice } = reply;
      if (!options.chooseMidiTrack || !choice) throw new ImportFailure(reply.failure);
      const index = await options.chooseMidiTrack({
        fileName: file.name,
        tracks: choice.tracks.map((t) => ({ index: t.index, name: t.name, summary: t.summary, warning: t.warning, choosable: t.monophonic })),
        recommendedIndex: choice.recommendedIndex,
      });
      if (index === null) return { success: false, cancelled: true };
      project = midi.projectFromChoice(choice, index);
      warning = choice.tracks.find((t) => t.index === index)?.importWarning;
    }
  } catch (failure) {
    const text = failure instanceof ImportFailure || failure instanceof Error ? failure.message : String(failure);
    return { success: false, error: importErrorMessage(text) };
  }
  const s = projectStore.getState();
  if (options.confirmReplace && s.project.tracks.some((t) => t.notes.length > 0)) {
    if (!(await options.confirmReplace({ fileName: file.name, fromTessiro }))) return { success: false, cancelled: true };
  }
  const { isKnownScale } = await import('./midiImport');
  if (jsonKey) project = { ...project, key: jsonKey.key, scale: isKnownScale(jsonKey.scale) ? jsonKey.scale : null };
  project = { ...project, tracks: project.tracks.map((t) => ({ ...t, name: 'Melody' })) };
  const baseName = file.name.split(/[\\/]/).pop() ?? file.name;
  const name = baseName.replace(EXTENSION, '').trim();
  const prefs = settingsStore.getState();
  const open = s.project;
  const next: Project = {
    ...project,
    tempo: open.tempo > 0 ? open.tempo : project.tempo,
    ...(prefs.defaultKey ? { key: prefs.defaultKey, scale: prefs.defaultScale } : {}),
  };
  putImportedProject(next, prefs.defaultKey ? 'manual' : 'auto', name);
  return {
    success: true, name: name || 'Imported MIDI', tempo: next.tempo, meter: next.timeSignature, tracks: 1,
    ...(warning ? { warning } : {}), ...(losesNotes !== undefined ? { warningLosesNotes: losesNotes } : {}),
  };
}
