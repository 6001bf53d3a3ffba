// The Insert Bars dialog: how many empty bars (1 to 32) go before a bar.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';

export const MAX_INSERTED_BARS = 32;
const clampCount = (n: number) => Math.min(MAX_INSERTED_BARS, Math.max(1, Math.round(n)));

export function InsertBarsDialog({ bar, onInsert, onClose }: { bar: number | null; onInsert: (count: number) => void; onClose: () => void }) {
  const [count, setCount] = useState(1);
  const [text, setText] = useState('1');
  const insert = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (bar === null) return;
    setCount(1);
    setText('1');
  }, [bar]);
  const set = (n: number) => {
    const c = clampCount(n);
    setCount(c);
    setText(String(c));
  };
  // Space on a focused button presses it, also where the page gives Space to the transport.
  const spacePress = (e: React.KeyboardEvent<HTMLButtonElement>) => {
    if (e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.click();
  };
  return (
    <ModalDialog open={bar !== null} onClose={onClose} ariaLabelledBy="insert-bars-title" testId="insert-bars-dialog" initialFocus={insert} maxWidth={360}>
      <h2 id="insert-bars-title">{translate('Insert Bars')}</h2>
      <label className="insert-bars__count" data-owns-space="">
        <span>{translate('How many')}</span>
        <button type="button" aria-label={translate('One fewer')} disabled={count <= 1} onClick={() => set(count - 1)} onKeyDown={spacePress} data-testid="insert-bars-fewer">−</button>
        <input type="text" inputMode="numeric" value={text} data-testid="insert-bars-count"
          onChange={(e) => {
            setText(e.target.value);
            const n = Number(e.target.value);
            if (e.target.value.trim() !== '' && Number.isFinite(n)) setCount(clampCount(n));
          }}
          onBlur={() => setText(String(count))}
          onKeyDown={(e) => {
            if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
              e.preventDefault();
              set(count + (e.key === 'ArrowUp' ? 1 : -1));
            } else if (e.key === 'Enter') {
              e.preventDefault();
              onInsert(count);
            }
          }} />
        <button type="button" aria-label={translate('One more')} disabled={count >= MAX_INSERTED_BARS} onClick={() => set(count + 1)} onKeyDown={spacePress} data-testid="insert-bars-more">+</button>
      </label>
      <p>{count === 1 ? translate('An empty bar goes before bar {0}. Everything from there moves later.', [bar ?? 1])
        : translate('{0} empty bars go before bar {1}. Everything from there moves later.', [count, bar ?? 1])}</p>
      <div className="dialog-buttons" data-owns-space="">
        <button type="button" onClick={onClose} onKeyDown={spacePress} data-testid="insert-bars-cancel">{translate('Cancel')}</button>
        <button type="button" ref={insert} onClick={() => onInsert(count)} onKeyDown={spacePress} data-testid="insert-bars-insert">{translate('Insert')}</button>
      </div>
    </ModalDialog>
  );
}
