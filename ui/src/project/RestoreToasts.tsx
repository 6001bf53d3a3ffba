// The toasts that say the last song came back, and the header's autosave indicator.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { translate, translateInContext } from '../i18n';
import { useDwell } from '../shell/dwell';
import { noticeStore, readingTimeMs, soundsLoadingStore } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { autosaveStore, deleteAutosaveRecord, timeAgo } from './autosave';
import { documentName, startFresh } from './projectFiles';
import { droppedSentence, restoreToastStore } from './restore';
import { confirmDiscardOrSave } from './savedWork';

function SessionToast() {
  const ref = useRef<HTMLDivElement>(null);
  const hide = () => restoreToastStore.setState({ session: false });
  useDwell(ref, readingTimeMs(translate('Your last song is back.')), hide);
  return (
    <div ref={ref} className="restore-toast" role="status" data-testid="session-restore-toast">
      <span className="restore-toast__title">{translate('Your last song is back.')}</span>
      <button type="button" data-testid="session-start-fresh" onClick={() => void startFresh()}>{translate('Start fresh')}</button>
      <button type="button" className="restore-toast__close" aria-label={translate('Dismiss restore notice')} onClick={hide}>×</button>
    </div>
  );
}

function AutosaveToast({ dropped }: { dropped: number }) {
  const lastSavedAt = useStore(autosaveStore, (s) => s.lastSavedAt);
  const ref = useRef<HTMLDivElement>(null);
  const hide = () => restoreToastStore.setState({ autosave: null });
  const ago = timeAgo(lastSavedAt);
  useDwell(ref, dropped > 0 ? undefined : readingTimeMs(translate('Your last song is back, from 10 minutes ago.')), hide);
  const detail = dropped > 0
    ? `${ago ? translate('from {0} · ', [ago]) : ''}${droppedSentence(dropped)}`
    : ago ? `${translateInContext('restored session', 'from ')}${ago}` : '';
  return (
    <div ref={ref} className="restore-toast" role="status" data-testid="auto-restore-toast">
      <div className="restore-toast__text">
        <span className="restore-toast__title">{translate('Your last song is back.')}</span>
        {detail && <span className="restore-toast__detail">{detail}</span>}
      </div>
      <button type="button" data-testid="auto-restore-start-fresh" onClick={() => {
        void confirmDiscardOrSave(documentName()).then((yes) => {
          if (!yes) return;
          deleteAutosaveRecord();
          void startFresh(false);
          hide();
        });
      }}>{translate('Start fresh')}</button>
      <button type="button" className="restore-toast__close" aria-label={translate('Dismiss')} onClick={hide}>×</button>
    </div>
  );
}

export function RestoreToasts() {
  const session = useStore(restoreToastStore, (s) => s.session);
  const autosave = useStore(restoreToastStore, (s) => s.autosave);
  return (
    <div className="restore-toasts">
      {session && <SessionToast />}
      {autosave && <AutosaveToast dropped={autosave.dropped} />}
    </div>
  );
}

/** "Saved just now" beside the status, for a while after each autosave write. */
export function AutosaveIndicator() {
  const wroteAt = useStore(autosaveStore, (s) => s.wroteAt);
  const lastSavedAt = useStore(autosaveStore, (s) => s.lastSavedAt);
  const enabled = useStore(settingsStore, (s) => s.autoSave);
  const status = useStore(noticeStore, (s) => s.status);
  const sounds = useStore(soundsLoadingStore, (s) => s.visible);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (wroteAt === null) return undefined;
    setShown(true);
    const t = setTimeout(() => setShown(false), readingTimeMs(translate('Saved just now')));
    return () => clearTimeout(t);
  }, [wroteAt]);
  if (!shown || !enabled || status || sounds) return null;
  return <span className="autosave-indicator" data-testid="autosave-indicator">{translate('Saved ')}{timeAgo(lastSavedAt)}</span>;
}
