// The save-changes question: Save (closes only once the save has succeeded),
// Don't save, or Cancel (also Escape or a press on the overlay).
import { useRef, useState } from 'react';
import { useStore } from 'zustand';
import { isMac } from '../bridge/platform';
import { translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { saveDocument } from './projectFiles';
import { saveChangesStore } from './savedWork';

export function SaveChangesDialog() {
  const question = useStore(saveChangesStore, (s) => s.question);
  const save = useRef<HTMLButtonElement>(null);
  const [saving, setSaving] = useState(false);
  const mac = isMac();
  const name = `“${question?.name ?? ''}”`;
  const onSave = async () => {
    if (!question || saving) return;
    setSaving(true);
    try {
      if (await saveDocument()) question.answer(true);
    } finally {
      setSaving(false);
    }
  };
  const saveButton = <button key="save" type="button" ref={save} data-testid="save-changes-save" disabled={saving} onClick={() => void onSave()}>{translate('Save')}</button>;
  const discard = (
    <button key="discard" type="button" data-testid="save-changes-discard" onClick={() => question?.answer(true)}>
      {mac ? translate("Don't Save") : translate("Don't save")}
    </button>
  );
  const cancel = <button key="cancel" type="button" data-testid="save-changes-cancel" onClick={() => question?.answer(false)}>{translate('Cancel')}</button>;
  return (
    <ModalDialog open={question !== null} onClose={() => question?.answer(false)} ariaLabelledBy="save-changes-title" showClose={false}
      testId="save-changes-dialog" overlayTestId="save-changes-overlay" initialFocus={save} maxWidth={420} zIndex={70}>
      <h2 id="save-changes-title" className="save-changes__title">
        {mac ? translate('Do you want to save the changes you made to {0}?', [name]) : translate('Do you want to save changes to {0}?', [name])}
      </h2>
      <p>{translate("Your changes will be lost if you don't save them.")}</p>
      <div className="dialog-buttons">
        {mac ? [discard, <span key="gap" className="dialog-buttons__gap" />, cancel, saveButton] : [saveButton, discard, cancel]}
      </div>
    </ModalDialog>
  );
}
