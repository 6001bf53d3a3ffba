// The question before quitting with unsaved work: Cancel keeps the program,
// Don't save quits, Save quits once the project has been saved. It promises
// the work back at the next start only when the autosave record holds it;
// otherwise it says the changes are lost unless saved, and since it is then
// asked whatever the preference, it offers no "Don't ask again".
import { useRef, useState } from 'react';
import { useStore } from 'zustand';
import { translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { settingsStore } from '../stores/settingsStore';
import { saveDocument } from './projectFiles';
import { quitNow, quitStore } from './quit';

export function QuitConfirmDialog() {
  const open = useStore(quitStore, (s) => s.confirming);
  const kept = useStore(quitStore, (s) => s.kept);
  const [dontAsk, setDontAsk] = useState(false);
  const [saving, setSaving] = useState(false);
  const save = useRef<HTMLButtonElement>(null);
  const close = () => quitStore.setState({ confirming: false });
  const stopAsking = () => {
    if (dontAsk && kept) settingsStore.setState({ confirmQuitWithUnsavedChanges: false });
  };
  const onSave = async () => {
    if (saving) return;
    setSaving(true);
    try {
      if (!(await saveDocument())) return;
      stopAsking();
      await quitNow();
    } finally {
      setSaving(false);
    }
  };
  return (
    <ModalDialog open={open} onClose={close} ariaLabelledBy="quit-confirm-title" showClose={false} maxWidth={400} zIndex={75}
      testId="quit-confirm-dialog" overlayTestId="quit-confirm-overlay" initialFocus={save}>
      <h2 id="quit-confirm-title" data-testid="quit-confirm-title">{translate('Save before quitting?')}</h2>
      <p data-testid="quit-confirm-body">
        {kept ? translate('Unsaved changes come back the next time you open Tessiro.') : translate("Your changes will be lost if you don't save them.")}
      </p>
      {kept && (
        <label className="quit-confirm__dont-ask">
          <input type="checkbox" data-testid="quit-confirm-dont-ask" checked={dontAsk} onChange={(e) => setDontAsk(e.target.checked)} />
          {translate("Don't ask again")}
        </label>
      )}
      <div className="dialog-buttons">
        <button type="button" data-testid="quit-confirm-cancel" onClick={close}>{translate('Cancel')}</button>
        <button type="button" data-testid="quit-confirm-quit" onClick={() => { stopAsking(); void quitNow(); }}>{translate("Don't save")}</button>
        <button type="button" ref={save} data-testid="quit-confirm-save" disabled={saving} onClick={() => void onSave()}>{translate('Save')}</button>
      </div>
    </ModalDialog>
  );
}
