// The export dialog's sheet-music options: file type, layout for MusicXML and
// the voices to write down.
import { tooltipProps, useTooltipsEnabled } from '../help/helpSwitches';
import { translate, type Text } from '../i18n';
import type { Track } from '../project/model';
import { displayName } from '../roll/trackRules';

export interface ScoreExportChoices {
  format: string;
  layout: string;
  excluded: string[];
}

const tr = (k: Text) => translate(k);

export function ScoreExportOptions({ voices, choices, onFormat, onLayout, onExcluded }: {
  voices: readonly Track[];
  choices: ScoreExportChoices;
  onFormat: (format: 'pdf' | 'musicxml') => void;
  onLayout: (layout: 'piano' | 'parts') => void;
  onExcluded: (excluded: string[]) => void;
}) {
  const tips = useTooltipsEnabled();
  const option = (on: boolean, testId: string, title: string, line: string, tip: string, act: () => void) => (
    <button type="button" key={testId} className={`export-option${on ? ' export-option--on' : ''}`} aria-pressed={on} data-testid={testId} {...tooltipProps(tips, tip)} onClick={act}>
      <strong>{title}</strong><span>{line}</span>
    </button>
  );
  const xml = choices.format === 'musicxml';
  const allOut = voices.every((v) => choices.excluded.includes(v.id));
  return (
    <div data-testid="export-score-options">
      <div className="export-row"><span>{translate('File type')}</span>
        {option(!xml, 'export-score-pdf', 'PDF', translate('Ready to print'), translate('A page sized for your paper, ready to print'), () => onFormat('pdf'))}
        {option(xml, 'export-score-musicxml', 'MusicXML', translate('To edit elsewhere'), translate('Opens in MuseScore, Sibelius, Finale and Dorico, where you can edit it'), () => onFormat('musicxml'))}
      </div>
      {xml && (
        <div className="export-row"><span>{translate('Layout')}</span>
          {option(choices.layout !== 'parts', 'export-score-layout-piano', translate('Piano score'), translate('All parts on two staves'), translate('Every part on one grand staff, as the score shows it'), () => onLayout('piano'))}
          {option(choices.layout === 'parts', 'export-score-layout-parts', translate('Separate parts'), translate('Each part on its own staff'), translate("Each part on its own staff, with its track's name and instrument"), () => onLayout('parts'))}
        </div>
      )}
      <div className="export-row"><span>{translate('Voices')}</span>
        {voices.map((v) => {
          const on = !choices.excluded.includes(v.id);
          return (
            <button type="button" key={v.id} className={`export-option${on ? ' export-option--on' : ''}`} aria-pressed={on} data-testid={`export-voice-${v.id}`}
              onClick={() => onExcluded(on ? [...choices.excluded, v.id] : choices.excluded.filter((id) => id !== v.id))}>
              {displayName(v, tr)}
            </button>
          );
        })}
        {allOut && <span data-testid="export-voices-empty">{translate('Pick at least one voice to write down.')}</span>}
      </div>
    </div>
  );
}
