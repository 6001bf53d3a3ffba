// The release notes of an available update, with its install button.
import './about.css';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { callNative, isPluginWebView } from '../bridge/juce';
import { translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { PRODUCT_SITE } from './productSettings';
import type { ReleaseLine } from './releaseNotes';

function openReleaseHistory(): void {
  // Inside a plug-in its web view opens no pages: the plug-in opens this one by its keyword.
  if (isPluginWebView()) {
    void callNative('qvOpenUrl', 'whats-new').catch(() => {});
    return;
  }
  const url = `${PRODUCT_SITE}/whats-new/`;
  if (!isDesktopShell()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  void invoke('plugin:opener|open_url', { url }).catch((error) => console.debug('[updater] could not open the release history:', error));
}

export function WhatsNewDialog(props: {
  version?: string; lines: ReleaseLine[]; installLabel?: string; installDisabled?: boolean; onInstall?: () => void; onClose: () => void; showHistory?: boolean;
}) {
  const { version, lines, onInstall, onClose, showHistory = true } = props;
  return (
    <ModalDialog open onClose={onClose} ariaLabelledBy="whats-new-title" maxWidth={500} showClose={false} testId="whats-new-dialog">
      <h2 id="whats-new-title">{version ? translate("What's new in Tessiro {0}", [version]) : translate("What's new in Tessiro")}</h2>
      <ul className="whats-new">
        {lines.map((l, i) => (
          <li key={i} data-testid="whats-new-row">{l.label && <span className="whats-new__label" data-testid="whats-new-label">{l.label}</span>} {l.text}</li>
        ))}
      </ul>
      <div className="about-buttons">
        {showHistory && <button type="button" title={translate('Opens the Tessiro website')} onClick={openReleaseHistory}>{translate('Full release history')}</button>}
        <button type="button" onClick={onClose}>{translate('Close')}</button>
        {onInstall && <button type="button" disabled={props.installDisabled} onClick={onInstall}>{props.installLabel}</button>}
      </div>
    </ModalDialog>
  );
}
