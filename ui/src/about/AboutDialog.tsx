// About Tessiro, and the open-source licences dialog above it.
import './about.css';
import { useState } from 'react';
import dependencies from 'virtual:dependency-licences';
import { translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import { manualCheck, type AvailableUpdate } from '../updates/updates';
import { COMPONENT_NOTICES } from './componentNotices';
import { APP_VERSION, MAKER_NOTICE } from './productSettings';

const external = { target: '_blank', rel: 'noopener noreferrer' } as const;

export function LicencesDialog({ onClose }: { onClose: () => void }) {
  return (
    <ModalDialog open onClose={onClose} ariaLabel={translate('Open Source Licenses')} maxWidth={520} maxHeight="min(680px, calc(100vh - 48px))" zIndex={65} testId="osl-dialog">
      <h2>{translate('Open Source Licenses')}</h2>
      <p className="osl-sub">{translate('Tessiro is built with the following open-source software.')}</p>
      <section aria-labelledby="osl-bundled">
        <h3 id="osl-bundled">{translate('Bundled components')}</h3>
        {COMPONENT_NOTICES.map((c) => (
          <div key={c.label} className="osl-component" data-testid="osl-component">
            <p><strong>{c.label}</strong> · {c.license}</p>
            <p>{translate(c.summary)}</p>
            {c.links.map((l) => (
              <a key={l.href} href={l.href} {...external}>{'source' in l ? translate('{0} source (version {1}, as shipped)', [c.label, l.source]) : l.label}</a>
            ))}
            {c.licenseText && <details><summary>{translate('License text')}</summary><pre>{c.licenseText}</pre></details>}
          </div>
        ))}
      </section>
      <h3>{translate('Dependencies')}</h3>
      {dependencies.map((d) => (
        <details key={`${d.name}@${d.version}`} className="osl-dependency" data-testid="osl-dependency">
          <summary>{d.name} {d.version} · {d.license}</summary>
          {d.repository && <a href={d.repository} {...external}>{d.repository}</a>}
          <pre>{d.licenseText}</pre>
        </details>
      ))}
    </ModalDialog>
  );
}

export function AboutDialog({ open, onClose, onUpdateFound }: { open: boolean; onClose: () => void; onUpdateFound: (update: AvailableUpdate) => void }) {
  const [checking, setChecking] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [licences, setLicences] = useState(false);
  const check = async () => {
    setChecking(true);
    const r = await manualCheck();
    setChecking(false);
    setMessage(r.message);
    if (r.update) {
      onClose();
      onUpdateFound(r.update);
    }
  };
  return (
    <>
      <ModalDialog open={open} onClose={onClose} ariaLabelledBy="about-title" maxWidth={460} closeOnEscape={!licences} testId="about-dialog">
        <div className="about">
          <img src="/favicon.png" width={82} height={82} alt={translate('Tessiro app icon')} data-testid="about-app-icon" />
          <h2 id="about-title" data-testid="about-title">Tessiro</h2>
          <span className="about-version" data-testid="about-version">v{APP_VERSION}</span>
          <button type="button" data-testid="about-check-updates" disabled={checking} onClick={() => void check()}>
            {checking ? translate('Checking…') : message ?? translate('Check for updates')}
          </button>
          <p>{translate('A focused workspace for shaping harmonies around your melody.')}</p>
        </div>
        <footer className="about-footer">
          {MAKER_NOTICE} · <button type="button" className="about-link" data-testid="about-licences" onClick={() => setLicences(true)}>{translate('Open Source Licenses')}</button>
        </footer>
      </ModalDialog>
      {open && licences && <LicencesDialog onClose={() => setLicences(false)} />}
    </>
  );
}
