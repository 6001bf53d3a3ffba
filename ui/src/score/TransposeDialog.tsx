// "Transpose…": moves the selected notes by an interval or to another key.
import { useState } from 'react';
import { ModalDialog } from '../shell/ModalDialog';
import { translate, type Text } from '../i18n';
import { INTERVALS, intervalReadout, keyDistance, moveSize, nearerIsUp, tonicNames } from './transpose';

const COMMON: [Text, number][] = [['Up an octave', 12], ['Down an octave', -12], ['Up a semitone', 1], ['Down a semitone', -1]];

export function TransposeDialog({ count, tonic, minor, onApply, onClose }: {
  count: number;
  /** The song's tonic pitch class, null without a key (then C). */
  tonic: number | null;
  minor: boolean;
  onApply: (semitones: number) => void;
  onClose: () => void;
}) {
  const from = tonic ?? 0;
  const [way, setWay] = useState<'interval' | 'key'>('interval');
  const [up, setUp] = useState(true);
  const [size, setSize] = useState(7);
  const [target, setTarget] = useState((from + 7) % 12);
  const [keyUp, setKeyUp] = useState(nearerIsUp(from, (from + 7) % 12));
  const names = tonicNames(minor);
  const mode = minor ? '{0} minor to {1} minor' : '{0} major to {1} major';
  const signed = way === 'interval' ? (up ? size : -size) : keyDistance(from, target, keyUp);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if ((e.target as HTMLElement).tagName === 'INPUT') return;
    const k = e.key;
    if (k === 'ArrowLeft' || k === 'ArrowRight') {
      const d = k === 'ArrowRight' ? 1 : -1;
      if (way === 'interval') setSize((s) => Math.min(12, Math.max(1, s + d)));
      else setTarget((x) => (x + d + 12) % 12);
    } else if (k === 'ArrowUp' || k === 'ArrowDown') {
      if (way === 'interval') setUp(k === 'ArrowUp');
      else setKeyUp(k === 'ArrowUp');
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const readout = way === 'interval' ? intervalReadout(signed, translate).join('. ')
    : `${translate(mode, [names[from], names[target]])}. ${moveSize(signed, translate)}`;
  return (
    <ModalDialog open onClose={onClose} ariaLabelledBy="score-transpose-title" testId="score-transpose" showClose={false}>
      <div className="score-transpose" onKeyDown={onKeyDown}>
        <h2 id="score-transpose-title">{translate('Transpose…')}</h2>
        <p data-testid="score-transpose-count">{count === 1 ? translate('1 note') : translate('{0} notes', [count])}</p>
        <div role="radiogroup" aria-label={translate('Move')}>
          {(['interval', 'key'] as const).map((w) => (
            <button key={w} type="button" role="radio" aria-checked={way === w} data-testid={`score-transpose-${w}`} onClick={() => setWay(w)}>
              {translate(w === 'interval' ? 'By an interval' : 'To a key')}
            </button>
          ))}
        </div>
        {way === 'interval' ? (
          <>
            <div role="radiogroup" aria-label={translate('Direction')}>
              {[true, false].map((u) => (
                <button key={String(u)} type="button" role="radio" aria-checked={up === u} onClick={() => setUp(u)}>{translate(u ? 'Up' : 'Down')}</button>
              ))}
            </div>
            <div role="radiogroup" aria-label={translate('Interval')}>
              {INTERVALS.map(([short, long], i) => (
                <button key={short} type="button" role="radio" aria-checked={size === i + 1} aria-label={translate(long)} title={translate(long)}
                  data-testid={`score-transpose-${short}`} onClick={() => setSize(i + 1)}>{short}</button>
              ))}
            </div>
            <div>
              {COMMON.map(([label, n]) => (
                <button key={label} type="button" onClick={() => { setUp(n > 0); setSize(Math.abs(n)); }}>{translate(label)}</button>
              ))}
            </div>
          </>
        ) : (
          <>
            <div role="radiogroup" aria-label={translate('Key')}>
              {names.map((name, pc) => (
                <button key={name} type="button" role="radio" aria-checked={target === pc} data-testid={`score-transpose-key-${pc}`}
                  className={pc === from ? 'score-transpose-song-key' : undefined} onClick={() => { setTarget(pc); setKeyUp(nearerIsUp(from, pc)); }}>
                  {name}{pc === from ? ` (${translate('the song’s key')})` : ''}
                </button>
              ))}
            </div>
            <div role="radiogroup" aria-label={translate('Direction')}>
              {[true, false].map((u) => (
                <button key={String(u)} type="button" role="radio" aria-checked={keyUp === u} onClick={() => setKeyUp(u)}>
                  {moveSize(keyDistance(from, target, u), translate)}
                </button>
              ))}
            </div>
            <p>{translate('Moves the selected notes. To move the whole song and rename its key, use Move the song to a new key under Key in the sidebar.')}</p>
          </>
        )}
        <p aria-live="polite" data-testid="score-transpose-readout">{readout}</p>
        <div className="score-transpose-actions">
          <button type="button" onClick={onClose}>{translate('Cancel')}</button>
          <button type="button" data-testid="score-transpose-apply" onClick={() => { onApply(signed); onClose(); }}>{translate('Transpose')}</button>
        </div>
      </div>
    </ModalDialog>
  );
}
