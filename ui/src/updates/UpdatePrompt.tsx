// The update toast: the consent question, an available update with its
// install button and progress, and the prompt while a DAW holds the plug-in.
import './updates.css';
import { useState } from 'react';
import { useStore } from 'zustand';
import { isMac } from '../bridge/platform';
import { translate } from '../i18n';
import { parseReleaseNotes } from '../about/releaseNotes';
import { WhatsNewDialog } from '../about/WhatsNewDialog';
import { declineConsent, dismissPrompt, grantConsent, runInstall, updatePromptStore } from './updates';
import { holderNames, progressView } from './updateLogic';
import { useNoticePart } from '../shell/noticePlace';

export function installLabel(s: { installing: boolean; progress: unknown; blockedBy: unknown }): string {
  if (s.installing) return s.progress ? translate('Downloading…') : translate('Checking…');
  if (s.blockedBy) return translate('Try again');
  return translate('Install…');
}

export function UpdatePrompt() {
  const s = useStore(updatePromptStore);
  const [whatsNew, setWhatsNew] = useState(false);
  // A card at the window's foot: the floating notices keep off it.
  const card = useNoticePart('card');
  if (s.mode === 'none') return null;
  const mac = isMac();
  const windows = !mac && navigator.userAgent.includes('Windows');
  if (s.mode === 'ask') {
    return (
      <div ref={card} className="update-toast" role="status" aria-live="polite" data-testid="update-consent">
        <strong data-testid="update-prompt-headline">{translate('Check for updates automatically?')}</strong>
        <p data-testid="update-prompt-body">{translate('Once a day, Tessiro can look for a new version. Nothing installs on its own, and nothing about you or your music is sent.')}</p>
        <div className="update-toast__buttons">
          <button type="button" data-testid="update-allow" onClick={() => void grantConsent()}>{translate('Yes, check')}</button>
          <button type="button" data-testid="update-decline" onClick={declineConsent}>{translate('No thanks')}</button>
        </div>
        <button type="button" className="update-toast__dismiss" aria-label={translate('Dismiss')} data-testid="update-prompt-dismiss" onClick={dismissPrompt}>×</button>
      </div>
    );
  }
  const update = s.update!;
  const lines = parseReleaseNotes(update.notes);
  const blocked = s.blockedBy !== null;
  const names = blocked ? holderNames(s.blockedBy!, translate('{0} and {1}'), translate('your DAW'), translate(', ')) : '';
  const view = s.progress ? progressView(s.progress) : null;
  const label = installLabel(s);
  const install = (
    <button type="button" data-testid="update-install" disabled={s.installing} onClick={() => void runInstall()}>{label}</button>
  );
  return (
    <div ref={card} className={`update-toast${whatsNew ? ' update-toast--under' : ''}`} role="status" aria-live="polite" data-testid={blocked ? 'update-blocked' : 'update-available'}>
      <strong data-testid="update-prompt-headline">{blocked ? translate('Close your DAW to finish updating') : translate('Tessiro {0} is available.', [update.version])}</strong>
      <p data-testid="update-prompt-body">
        {blocked
          ? mac ? translate('{0} is open. Save your work and quit it completely, then try again. A DAW can load or re-scan the plugin at any moment, and replacing it underneath a running DAW can crash it.', [names])
            : translate('{0} is using the Tessiro plugin right now. Save your work and quit it, then try again. The plugin cannot be replaced while a DAW has it loaded.', [names])
          : mac ? translate('Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugins together. macOS will ask for your password. Tessiro closes while the installer runs, and you can open it again when that finishes.')
            : windows ? translate('Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugin together. Windows will ask for permission. Tessiro closes while the installer runs, and you can open it again when that finishes.')
              : translate('Nothing changes until you install it, and your work stays where it is. This updates the app and the DAW plugin together. Your system will ask for your password. Tessiro closes while the installer runs, and you can open it again when that finishes.')}
      </p>
      {s.installing && view && (
        <div className="update-progress" data-testid="update-progress">
          <span className="update-progress__bar" style={{ width: `${view.percent}%` }} data-percent={view.percent} />
          <span>{view.totalMb === null ? `${view.receivedMb} MB` : translate('{0} MB of {1} MB', [view.receivedMb, view.totalMb])}</span>
        </div>
      )}
      <div className="update-toast__buttons">
        {install}
        {lines.length > 0 && <button type="button" data-testid="update-whats-new" onClick={() => setWhatsNew(true)}>{translate("See what's new")}</button>}
      </div>
      <button type="button" className="update-toast__dismiss" aria-label={translate('Dismiss')} data-testid="update-prompt-dismiss" onClick={dismissPrompt}>×</button>
      {whatsNew && (
        <WhatsNewDialog version={update.version} lines={lines} installLabel={label} installDisabled={s.installing}
          onInstall={() => { setWhatsNew(false); void runInstall(); }} onClose={() => setWhatsNew(false)} />
      )}
    </div>
  );
}
