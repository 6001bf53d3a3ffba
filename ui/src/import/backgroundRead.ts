// Reads a MIDI file in a worker, so the page keeps answering while a large
// file is read; where workers are missing (tests) it reads in this thread.
// A worker that stops gives a read failure, never a wait without end.
import { currentLanguage } from '../i18n';
import type { PairKeep } from './oneLine';
import type { ReadReply, ReadRequest } from './readInThread';

async function readHere(request: ReadRequest): Promise<ReadReply> {
  return (await import('./readInThread')).readRequest(request);
}

export function readMidiInBackground(bytes: Uint8Array, keep: PairKeep, inspect: boolean): Promise<ReadReply> {
  const request: ReadRequest = { bytes, keep, inspect, language: currentLanguage() };
  if (typeof Worker === 'undefined') return readHere(request);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./midiReadWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return readHere(request);
  }
  return new Promise<ReadReply>((resolve) => {
    const finish = (reply: ReadReply) => {
      worker.terminate();
      resolve(reply);
    };
    worker.onmessage = (event: MessageEvent<ReadReply>) => finish(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      finish({ failure: `could not read: ${event.message || 'the reader stopped'}` });
    };
    worker.onmessageerror = () => finish({ failure: 'could not read: the reader answered what cannot be read' });
    worker.postMessage(request);
  });
}
