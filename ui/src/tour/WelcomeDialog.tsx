// The tour's welcome dialog: what the tour does, Start Tour or Skip for now.
import { useState } from 'react';
import { useStore } from 'zustand';
import { translate } from '../i18n';
import { starterBarCount } from '../melody/starter';
import { projectStore } from '../project/projectStore';
import { ModalDialog } from '../shell/ModalDialog';
import { beginTour, skipTutorial, tourStore } from './tutorial';

export function WelcomeDialog() {
  const open = useStore(tourStore, (s) => s.welcome);
  const [optOut, setOptOut] = useState(false);
  const [hadNotes, setHadNotes] = useState(false);
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setOptOut(false);
      setHadNotes(projectStore.getState().project.tracks.some((t) => t.notes.length > 0));
    }
  }
  const bars = starterBarCount();
  return (
    <ModalDialog open={open} onClose={() => skipTutorial(optOut)} ariaLabelledBy="tour-welcome-title" maxWidth={620} showClose={false} testId="tour-welcome">
      <div className="qv-welcome">
        <div className="qv-welcome__text">
          <p className="qv-welcome__eyebrow"><span aria-hidden="true">✦</span> {translate('Guided tour')}</p>
          <h2 id="tour-welcome-title">{translate("Let's build your first harmony.")}</h2>
          <p>{translate("There's a ")}{bars}{translate("-bar melody ready for you, so you can start with the interesting part. You'll pick a harmony style, generate, and hear what comes back.")}</p>
          <p>{translate('You can stop any time.')}</p>
          {hadNotes && <p className="qv-welcome__warning" data-testid="tour-replaces">{translate("Starting the tour replaces what's in your project right now. Undo brings it back.")}</p>}
          <div className="qv-welcome__buttons">
            <button type="button" className="qv-welcome__start" data-testid="tour-start" onClick={() => void beginTour()}>{translate('Start Tour')}</button>
            <button type="button" data-testid="tour-skip" onClick={() => skipTutorial(optOut)}>{translate('Skip for now')}</button>
          </div>
          <label className="qv-welcome__optout">
            <input type="checkbox" checked={optOut} data-testid="tour-opt-out" onChange={(e) => setOptOut(e.target.checked)} /> {translate("Don't show this again")}
          </label>
        </div>
        <div className="qv-welcome__preview" aria-hidden="true">
          <small>{translate('Built-in sample')}</small>
          <strong>{translate('Signal Spark ')}{bars}{translate('-bar hook')}</strong>
          <div className="qv-welcome__roll">
            {[0, 1, 2, 3].map((i) => <span key={`m${i}`} className="qv-clip qv-clip--melody" style={{ left: `${i * 24 + 2}%`, top: `${20 + (i % 2) * 12}%` }} />)}
            {[0, 1, 2, 3].map((i) => <span key={`h${i}`} className="qv-clip qv-clip--harmony" style={{ left: `${i * 24 + 2}%`, top: `${58 + (i % 2) * 10}%` }} />)}
          </div>
          <p>{translate("We've set you up with a ready-made melody so you can hear Tessiro in action.")}</p>
        </div>
      </div>
    </ModalDialog>
  );
}
