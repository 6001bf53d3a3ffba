// The versions list: every kept harmony with its preset and voices, the one
// being heard marked; keep only the current one, or delete it.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { isMac } from '../bridge/platform';
import { ContextMenu, type ContextMenuItem } from '../controls/ContextMenu';
import { useTooltip } from '../help/helpSwitches';
import { translate } from '../i18n';
import { placementLabel } from '../sidebar/fourPartTexts';
import { projectStore } from '../project/projectStore';
import { deleteCurrent, keepOnlyCurrent, switchToVersion, versionTitle, versionsOf, type HarmonyVersion } from './versions';

// Where the list opens, and the control it opens from: scrolling closes it
// only when it moves that control (the piano roll refits its view after a
// generation, and that scroll must not close a list opened meanwhile).
export const versionsMenuStore = createStore<{ at: { x: number; y: number } | null; anchor: HTMLElement | null }>()(
  () => ({ at: null, anchor: null }));

/** Opens the list under an element (the randomizer, or the versions button). */
export function openVersionsList(anchor?: Element | null): void {
  const r = anchor?.getBoundingClientRect();
  versionsMenuStore.setState({
    at: { x: r ? r.left : 80, y: r ? r.bottom + 6 : 80 },
    anchor: anchor instanceof HTMLElement ? anchor : null,
  });
}

export function versionDetail(v: HarmonyVersion): string {
  const voices = typeof v.settings.voices === 'number' ? v.settings.voices : 1;
  const parts = [voices === 1 ? translate('1 voice') : translate('{0} voices', [voices])];
  const placement = v.settings.placement;
  if (placement === 'above' || placement === 'below' || placement === 'both') parts.push(placementLabel(placement));
  return parts.join(' · ');
}

const shortcutHint = () => (isMac() ? '⌘[  ⌘]' : 'Ctrl+[  Ctrl+]');

/** The button beside Generate that opens the list; nothing to open while no version is kept. */
export function VersionsButton() {
  const count = useStore(projectStore, (s) => versionsOf(s.project).list.length);
  const open = useStore(versionsMenuStore, (s) => s.at !== null);
  const tip = useTooltip(`${translate('Versions ({0})', [count])}  ${shortcutHint()}`);
  return (
    <button type="button" className="header-button header-button--icon versions-button" data-testid="versions-button" aria-label={translate('Versions')}
      aria-haspopup="menu" aria-expanded={open} disabled={count === 0} onClick={(e) => openVersionsList(e.currentTarget)} {...tip}>
      <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" focusable="false">
        <rect x="1" y="4" width="9" height="9" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.4" />
        <path d="M4 1.5h7a1.5 1.5 0 0 1 1.5 1.5v7" fill="none" stroke="currentColor" strokeWidth="1.4" />
      </svg>
    </button>
  );
}

export function VersionsMenu() {
  const at = useStore(versionsMenuStore, (s) => s.at);
  const anchor = useStore(versionsMenuStore, (s) => s.anchor);
  const project = useStore(projectStore, (s) => s.project);
  const v = versionsOf(project);
  const close = () => versionsMenuStore.setState({ at: null, anchor: null });
  const items: ContextMenuItem[] = v.list.map((x) => ({
    id: `version-${x.num}`, testId: `version-${x.num}`, checked: x.num === v.current,
    label: x.num === v.current ? <b lang="en">{versionTitle(x)}</b> : <span lang="en">{versionTitle(x)}</span>,
    detail: `${versionDetail(x)}${x.num === v.current ? ` · ${translate('Hearing')}` : ''}`,
    onSelect: () => switchToVersion(x.num),
  }));
  if (v.list.length > 1) {
    items.push(
      { id: 'keep', testId: 'version-keep-only', separatorBefore: true, label: translate('Keep only this one'), onSelect: keepOnlyCurrent },
      { id: 'delete', testId: 'version-delete', label: translate('Delete this version'), onSelect: deleteCurrent },
    );
  }
  const hint = shortcutHint();
  return (
    <ContextMenu open={at !== null} x={at?.x ?? 0} y={at?.y ?? 0} label={translate('Versions')} testId="versions-menu" onClose={close} items={items}
      anchor={anchor}
      header={<div className="versions-menu__title"><strong>{translate('Versions')}</strong> <span className="context-menu__detail">{hint}</span></div>}
      empty={<div className="context-menu__empty">{translate('Each Generate keeps a version here')}</div>} />
  );
}
