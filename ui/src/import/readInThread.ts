// One MIDI read as the import needs it: the file as one melody, or, when it
// is not one line and the user may pick a track, what each track holds. The
// answer is plain data, so it can come back from the reader's own thread.
import type { LanguageCode } from '../i18n';
import { readForImport, type ImportRead } from './midiImport';
import type { PairKeep } from './oneLine';

export interface ReadRequest {
  bytes: Uint8Array;
  keep: PairKeep;
  /** Whether a file that is not one melody gets its tracks looked at for a choice. */
  inspect: boolean;
  language: LanguageCode;
}

export type ReadReply = ImportRead;

export function readRequest({ bytes, keep, inspect }: ReadRequest): ReadReply {
  return readForImport(bytes, keep, inspect);
}
