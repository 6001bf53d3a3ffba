// Menu commands the main view carries out itself: the sound check, printing
// the score and the way the views follow the playhead.
import { exportSheetMusic } from '../import/ExportDialog';
import { translate } from '../i18n';
import { playTestSound } from '../playback/players';
import { documentName } from '../project/projectFiles';
import { settingsStore } from '../stores/settingsStore';
import { showError, showStatus } from './notices';

/** A sound check that has not sounded by then has failed (an audio output that never starts). */
export const TEST_SOUND_LIMIT_MS = 4000;

/** Help → Test Sound: the page's own audio plays A5, whatever the desktop engine is doing. */
export function testSound(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error('the page audio did not start')), TEST_SOUND_LIMIT_MS);
  });
  return Promise.race([playTestSound(), late]).finally(() => clearTimeout(timer)).then(
    () => showStatus(translate("Played the test sound. Nothing? Check your computer's sound output.")),
    () => showError(translate("Tessiro couldn't play the test sound. Check your computer's sound output, then try Test Sound again.")),
  );
}

/** Print: the score as a PDF named after the document, opened ready to print. */
export function printScore(): Promise<void> {
  return exportSheetMusic('pdf', documentName('Tessiro'), [], { location: null, print: true });
}

export function setFollowMode(mode: 'continuous' | 'page'): void {
  settingsStore.setState({ playheadFollowMode: mode });
}
