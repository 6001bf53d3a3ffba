// The keyboard shortcuts reference, as its own dialog and inside its article.
import './help.css';
import { Fragment } from 'react';
import { useStore } from 'zustand';
import { isMac } from '../bridge/platform';
import { translate, translateInContext } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { closeShortcuts, helpCenterStore } from './helpCenterStore';
import { SHORTCUT_SECTIONS, drawKeyToken } from './shortcutReference';

function KeyCap({ token }: { token: string }) {
  const d = drawKeyToken(token, isMac());
  const text = d.translated ? translateInContext('shortcut key', d.translated) : d.text;
  const spoken = !d.spoken ? undefined : 'key' in d.spoken ? translate(d.spoken.key) : translateInContext('shortcut key', d.spoken.token);
  return <kbd className="kb-cap" aria-label={spoken}>{text}</kbd>;
}

export function ShortcutTable() {
  return (
    <div className="kb-grid" data-testid="shortcut-reference">
      {SHORTCUT_SECTIONS.map((s) => (
        <section key={s.title} className="kb-section">
          <h3>{translate(s.title)}</h3>
          <dl>
            {s.rows.map((r) => (
              <div key={r.action} className="kb-row">
                <dt>{translate(r.action)}</dt>
                <dd>{r.keys.map((alt, i) => (
                  <Fragment key={i}>
                    {i > 0 && <span className="kb-or"> </span>}
                    {alt.map((k, j) => <Fragment key={j}>{j > 0 && '+'}<KeyCap token={k} /></Fragment>)}
                  </Fragment>
                ))}</dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </div>
  );
}

export function ShortcutsDialog() {
  const open = useStore(helpCenterStore, (s) => s.shortcutsOpen);
  return (
    <ModalDialog open={open} onClose={closeShortcuts} ariaLabel={translate('Keyboard Shortcuts')} maxWidth={880} maxHeight="85vh" testId="shortcuts-dialog">
      <h2 className="kb-title">{translate('Keyboard Shortcuts')}</h2>
      <ShortcutTable />
      <p className="kb-footer">{translate('Press ')}<kbd className="kb-cap">?</kbd> {translate('anytime to show this reference')}</p>
    </ModalDialog>
  );
}
