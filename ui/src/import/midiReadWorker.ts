// The MIDI reader's own thread: a large file is read without stopping the page.
import { initLanguage } from '../i18n';
import { readRequest, type ReadRequest } from './readInThread';

const scope = globalThis as unknown as { onmessage: ((event: MessageEvent<ReadRequest>) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event) => {
  initLanguage(event.data.language, []);
  scope.postMessage(readRequest(event.data));
};
