// One MIDI read as the import needs it: the file as one melody, or, when it
// is not one line and the user may pick a track, what each track holds. The
// answer is plain data, so it can come back from the reader's own thread.
import type { LanguageCode } from '../i18n';
import { inspectMidi, readMidiMelody, type Inspection, type MelodyRead } from './midiImport';
import type { PairKeep } from './oneLine';

export interface ReadRequest {
  bytes: Uint8Array;
  keep: PairKeep;
  /** Whether a file that is not one melody gets its tracks looked at for a choice. */
  inspect: boolean;
  language: LanguageCode;
}

export type ReadReply =
  | { read: MelodyRead }
  | { failure: string; choice?: Extract<Inspection, { kind: 'choose' }> };

const words = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export function readRequest({ bytes, keep, inspect }: ReadRequest): ReadReply {
  try {
    return { read: readMidiMelody(bytes, keep) };
  } catch (failure) {
    if (!inspect) return { failure: words(failure) };
    try {
      const inspection = inspectMidi(bytes, { pairKeep: keep });
      return { failure: words(failure), ...(inspection.kind === 'choose' ? { choice: inspection } : {}) };
    } catch {
      return { failure: words(failure) };
    }
  }
}
