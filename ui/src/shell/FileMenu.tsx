// The header's File menu, drawn by the page where the desktop has no menu bar:
// saving and opening, the recent projects, Start Fresh and the settings.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { isDesktopShell } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { useTooltip } from '../help/helpSwitches';
import { translate } from '../i18n';
import { onRecentProjectsChange, recentProjectLabels, recentProjects } from '../project/projectFile';
import { flashMenuItem, useCloseOnOutsidePress, useKeptInWindow } from '../controls/menuBehaviour';
import { useStore } from 'zustand';
import { formatShortcut, runCommand, spokenShortcut } from './commands';
import { viewStateStore } from './menuSync';

const SUBMENU_CLOSE_MS = 300;

function Item({ label, shortcut, testId, disabled, title, onChoose, onPointerEnter }: {
  label: string; shortcut?: string; testId?: string; disabled?: boolean; title?: string; onChoose: () => void; onPointerEnter?: () => void;
}) {
  return (
    <button type="button" role="menuitem" className="context-menu__item" data-testid={testId} disabled={disabled} title={title}
      aria-keyshortcuts={shortcut ? spokenShortcut(shortcut) : undefined} onPointerEnter={onPointerEnter}
      onClick={(e) => flashMenuItem(e.currentTarget, onChoose)}>
      <span className="context-menu__label">{label}</span>
      {shortcut && <span className="context-menu__detail" aria-hidden="true">{shortcut}</span>}
    </button>
  );
}

/** Up and Down move the focus through the enabled rows, wrapping; true when the key was one of them. */
function moveThroughRows(menu: HTMLElement | null, e: React.KeyboardEvent): boolean {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return false;
  e.preventDefault();
  const rows = [...(menu?.querySelectorAll<HTMLElement>('button:not(:disabled)') ?? [])];
  const at = rows.indexOf(document.activeElement as HTMLElement);
  rows[(at + (e.key === 'ArrowDown' ? 1 : -1) + rows.length) % rows.length]?.focus();
  return true;
}

export function FileMenu() {
  const [open, setOpen] = useState(false);
  const [recentOpen, setRecentOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const sub = useRef<HTMLDivElement>(null);
  const recentRow = useRef<HTMLButtonElement>(null);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const paths = useSyncExternalStore(onRecentProjectsChange, recentProjects, recentProjects);
  const tip = useTooltip(translate('File menu - save, load, settings'));
  // The desktop program and a plug-in (its project store) keep recent projects.
  const desktop = isDesktopShell() || isPluginWebView();
  const score = useStore(viewStateStore, (v) => v.score);
  const keyboardOpen = useStore(viewStateStore, (v) => v.keyboardOpen);
  const close = () => {
    setOpen(false);
    setRecentOpen(false);
  };
  useCloseOnOutsidePress(open, () => [button.current, menu.current, sub.current], close);
  useKeptInWindow(menu, open, () => ({ anchor: button.current?.getBoundingClientRect() }));
  useKeptInWindow(sub, open && recentOpen, () => ({ beside: recentRow.current?.getBoundingClientRect() }));
  const keepSub = () => {
    if (leaveTimer.current) clearTimeout(leaveTimer.current);
    leaveTimer.current = null;
  };
  const leaveSub = () => {
    keepSub();
    leaveTimer.current = setTimeout(() => setRecentOpen(false), SUBMENU_CLOSE_MS);
  };
  useEffect(() => keepSub, []);
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      // Escape shuts the submenu first, then the menu, and the focus goes back to the File button.
      if (recentOpen) {
        setRecentOpen(false);
        recentRow.current?.focus();
      } else {
        close();
        button.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [open, recentOpen]);
  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLElement>('button:not(:disabled)')?.focus();
  }, [open]);
  const run = (id: string) => () => {
    close();
    runCommand(id);
  };
  const r = button.current?.getBoundingClientRect();
  const rr = recentRow.current?.getBoundingClientRect();
  const labels = recentProjectLabels(paths);
  return (
    <>
      <button ref={button} type="button" className="header-button" data-testid="file-menu-button" aria-haspopup="menu" aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))} {...tip}>{translate('File')}</button>
      {open && createPortal(
        <>
          <div ref={menu} className="context-menu file-menu" role="menu" aria-label={translate('File')} data-testid="file-menu" data-portal-child=""
            style={{ left: r?.left ?? 0, top: (r?.bottom ?? 0) + 4, minWidth: 220 }}
            onKeyDown={(e) => {
              if (moveThroughRows(menu.current, e)) return;
              if (e.key === 'ArrowRight' && document.activeElement === recentRow.current) {
                e.preventDefault();
                setRecentOpen(true);
                requestAnimationFrame(() => sub.current?.querySelector<HTMLElement>('button:not(:disabled)')?.focus());
              }
            }}>
            <Item label={translate('Save Project')} shortcut={formatShortcut('S')} onChoose={run('tsr:save-project')} testId="file-save" onPointerEnter={leaveSub} />
            <Item label={translate('Save Project As…')} shortcut={formatShortcut('S', true)} onChoose={run('tsr:save-project-as')} testId="file-save-as" onPointerEnter={leaveSub} />
            <Item label={translate('Open Project…')} shortcut={formatShortcut('O')} onChoose={run('tsr:open-project')} testId="file-open" onPointerEnter={leaveSub} />
            {desktop && (
              <button ref={recentRow} type="button" role="menuitem" aria-haspopup="menu" aria-expanded={recentOpen} className="context-menu__item"
                data-testid="file-open-recent" onPointerEnter={() => { keepSub(); setRecentOpen(true); }} onPointerLeave={leaveSub}
                onClick={() => setRecentOpen(true)}>
                <span className="context-menu__label">{translate('Open Recent')}</span><span aria-hidden="true">›</span>
              </button>
            )}
            <div className="context-menu__separator" role="separator" />
            <Item label={translate('Start Fresh')} shortcut={formatShortcut('N', true)} onChoose={run('tsr:start-fresh')} testId="start-fresh" onPointerEnter={leaveSub} />
            {score && (
              <Item label={keyboardOpen ? translate('Hide Keyboard') : translate('Show Keyboard')} shortcut="K" onChoose={run('tsr:toggle-keyboard')}
                testId="file-menu-keyboard" onPointerEnter={leaveSub} />
            )}
            <div className="context-menu__separator" role="separator" />
            <Item label={translate('Settings…')} shortcut={formatShortcut(',')} onChoose={run('tsr:open-settings')} testId="file-settings" onPointerEnter={leaveSub} />
            <Item label={translate('Keyboard Shortcuts')} shortcut="?" onChoose={run('tsr:open-shortcuts')} testId="file-shortcuts" onPointerEnter={leaveSub} />
            <Item label={translate('About Tessiro')} onChoose={run('tsr:open-about')} testId="file-about" onPointerEnter={leaveSub} />
          </div>
          {recentOpen && (
            <div ref={sub} className="context-menu" role="menu" aria-label={translate('Open Recent')} data-testid="file-recent-menu" data-portal-child=""
              style={{ left: (rr?.right ?? 0) + 4, top: rr?.top ?? 0, minWidth: 200 }} onPointerEnter={keepSub} onPointerLeave={leaveSub}
              onKeyDown={(e) => {
                if (moveThroughRows(sub.current, e)) return;
                if (e.key === 'ArrowLeft') {
                  e.preventDefault();
                  setRecentOpen(false);
                  recentRow.current?.focus();
                }
              }}>
              {paths.length === 0
                ? <div className="context-menu__empty">{translate('No recent projects')}</div>
                : paths.map((path, i) => <Item key={path} label={labels[i]} title={path} testId={`file-recent-${i}`} onChoose={run(`tsr:open-recent:${i}`)} />)}
              <div className="context-menu__separator" role="separator" />
              <Item label={translate('Clear Menu')} disabled={paths.length === 0} onChoose={run('tsr:clear-recent')} testId="file-clear-recent" />
            </div>
          )}
        </>,
        document.body,
      )}
    </>
  );
}
