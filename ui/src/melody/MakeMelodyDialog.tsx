// The Make Melody dialog: Replace or Swap, and the notice with its Generate action.
import { useRef } from 'react';
import { useStore } from 'zustand';
import { translate } from '../i18n';
import { projectStore } from '../project/projectStore';
import { ModalDialog } from '../shell/ModalDialog';

export function MakeMelodyDialog({ trackId, onClose, onChoose }: { trackId: string | null; onClose: () => void; onChoose: (choice: 'replace' | 'swap') => void }) {
  const name = useStore(projectStore, (s) => s.project.tracks.find((t) => t.id === trackId)?.name) ?? translate('This part');
  const replace = useRef<HTMLButtonElement>(null);
  return (
    <ModalDialog open={trackId !== null} onClose={onClose} ariaLabelledBy="make-melody-title" showClose={false} testId="make-melody-dialog" initialFocus={replace}
      maxWidth="min(460px, calc(100vw - 48px))" zIndex={60}>
      <h2 id="make-melody-title">{translate('Make {0} the melody?', [name])}</h2>
      <p data-testid="make-melody-text">
        {translate('Replace clears your melody and the harmony, ready for a new Generate. Swap keeps your melody too, as {0}. Undo brings everything back.', [name])}
      </p>
      <div className="dialog-buttons">
        <button type="button" data-testid="make-melody-cancel" onClick={onClose}>{translate('Cancel')}</button>
        <button type="button" data-testid="make-melody-swap" onClick={() => onChoose('swap')}>{translate('Swap with the melody')}</button>
        <button type="button" ref={replace} data-testid="make-melody-replace" onClick={() => onChoose('replace')}>{translate('Replace the melody')}</button>
      </div>
    </ModalDialog>
  );
}
