// The header's Help menu, drawn by the page when there is no native menu bar.
import './help.css';
import { useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { isMac } from '../bridge/platform';
import { translate } from '../i18n';
import { flashMenuItem, useClosingPopover, useKeptInWindow } from '../controls/menuBehaviour';
import { runCommand } from '../shell/commands';
import { useContextualHelpEnabled, useTooltip, useTooltipsEnabled } from './helpSwitches';

/** The menu hangs under its button's right edge, above everything else. */
function placeUnder(button: HTMLElement | null): React.CSSProperties {
  const r = button?.getBoundingClientRect();
  return r ? { top: r.bottom + 4, right: Math.max(8, window.innerWidth - r.right) } : {};
}

export function HelpMenu({ tourAvailable = true, testSound = true, feedback = true }: { tourAvailable?: boolean; testSound?: boolean; feedback?: boolean }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const tooltips = useTooltipsEnabled();
  const contextual = useContextualHelpEnabled();
  const tip = useTooltip(translate('Help menu - shortcuts, tooltips, about'));
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  useClosingPopover(open, () => [menu.current, button.current], () => close(true));
  useKeptInWindow(menu, open, () => ({ anchor: button.current?.getBoundingClientRect() }));
  const items: ({ id: string; label: string; hint?: string; check?: boolean } | null)[] = [
    { id: 'tsr:open-documentation', label: translate('Help Center'), hint: isMac() ? '⌘?' : 'Ctrl+Shift+/' },
    { id: 'tsr:open-shortcuts', label: translate('Keyboard Shortcuts'), hint: '?' },
    ...(tourAvailable ? [{ id: 'tsr:start-tutorial', label: translate('Replay Guided Tutorial') }] : []),
    ...(testSound ? [{ id: 'tsr:test-sound', label: translate('Test Sound') }] : []),
    ...(feedback ? [{ id: 'tsr:send-feedback', label: translate('Send Feedback…') }] : []),
    { id: 'tsr:open-about', label: translate('About Tessiro') },
    null,
    { id: 'tsr:toggle-tooltips', label: translate('Show Tooltips'), check: tooltips },
    { id: 'tsr:toggle-contextual-help', label: translate('Show Contextual Help'), check: contextual },
  ];
  return (
    <div className="help-menu">
      <button ref={button} type="button" className="header-button header-button--icon" data-testid="help-menu-button" aria-label={translate('Help')}
        aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((v) => !v)} {...(tooltips ? tip : {})}>?</button>
      {open && createPortal(
        <div ref={menu} className="help-menu__list" role="menu" data-testid="help-menu" style={placeUnder(button.current)}>
          {items.map((item, i) => item === null ? <div key={`sep${i}`} role="separator" className="help-menu__sep" /> : (
            <button key={item.id} type="button" role={item.check === undefined ? 'menuitem' : 'menuitemcheckbox'} aria-checked={item.check}
              data-testid={`help-menu-${item.id.slice(4)}`} onClick={(e) => flashMenuItem(e.currentTarget, () => { setOpen(false); runCommand(item.id); })}>
              {item.check !== undefined && <span aria-hidden="true">{item.check ? '✓' : ''}</span>}
              <span>{item.label}</span>
              {item.hint && <kbd>{item.hint}</kbd>}
            </button>
          ))}
        </div>,
        document.body,
      )}
    </div>
  );
}
