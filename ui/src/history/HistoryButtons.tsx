// The header's undo and redo buttons with their lists of steps.
import { useRef, useState } from 'react';
import { useStore } from 'zustand';
import { isMac } from '../bridge/platform';
import { ContextMenu } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { translate, type Text } from '../i18n';
import { historyStore, redoSteps, undoSteps } from './undo';

export function undoButtonText(label: Text | undefined): string {
  const keys = isMac() ? 'Cmd+Z' : 'Ctrl+Z';
  return `${label ? translate('Undo {0}', [translate(label)]) : translate('Undo')} (${keys})`;
}

export function redoButtonText(label: Text | undefined): string {
  const keys = isMac() ? 'Cmd+Shift+Z' : 'Ctrl+Shift+Z';
  return `${label ? translate('Redo {0}', [translate(label)]) : translate('Redo')} (${keys})`;
}

function HistoryList({ kind }: { kind: 'undo' | 'redo' }) {
  const h = useStore(historyStore);
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = kind === 'undo' ? h.undoList : h.redoList;
  const enabled = kind === 'undo' ? h.canUndo : h.canRedo;
  const tip = useTooltip(kind === 'undo' ? translate('Undo several steps at once') : translate('Redo several steps at once'));
  const rect = button.current?.getBoundingClientRect();
  return (
    <>
      <button
        ref={button}
        type="button"
        className="header-button header-button--icon"
        data-testid={`header-${kind}-list-button`}
        aria-label={kind === 'undo' ? translate('Undo list') : translate('Redo list')}
        disabled={!enabled}
        onClick={() => setOpen((v) => !v)}
        {...tip}
      >
        ▾
      </button>
      <ContextMenu
        open={open && enabled}
        x={rect?.left ?? 0}
        y={(rect?.bottom ?? 0) + 4}
        label={kind === 'undo' ? translate('Undo list') : translate('Redo list')}
        testId="history-list-menu"
        anchor={button.current}
        onClose={() => setOpen(false)}
        items={list.map((label, i) => ({
          id: `${kind}-${i}`,
          testId: `history-list-${kind}-${i}`,
          label: kind === 'undo' ? translate('Undo {0}', [translate(label)]) : translate('Redo {0}', [translate(label)]),
          onSelect: () => (kind === 'undo' ? undoSteps(i + 1) : redoSteps(i + 1)),
        }))}
      />
    </>
  );
}

export function HistoryButtons() {
  const h = useStore(historyStore);
  const undoText = undoButtonText(h.undoLabel);
  const redoText = redoButtonText(h.redoLabel);
  const undoTip = useTooltip(undoText);
  const redoTip = useTooltip(redoText);
  return (
    <div className="history-buttons">
      <button type="button" className="header-button" data-testid="header-undo-button" aria-label={undoText} disabled={!h.canUndo} onClick={() => undoSteps(1)} {...undoTip}>
        ↶
      </button>
      <HistoryList kind="undo" />
      <button type="button" className="header-button" data-testid="header-redo-button" aria-label={redoText} disabled={!h.canRedo} onClick={() => redoSteps(1)} {...redoTip}>
        ↷
      </button>
      <HistoryList kind="redo" />
    </div>
  );
}
