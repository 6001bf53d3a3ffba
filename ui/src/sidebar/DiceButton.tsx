// The dice: draws a preset, voices and placement (and, when the setting says
// so, the live advanced controls), then generates as one undo step.
import { useRef, useState } from 'react';
import { useTooltip } from '../help/helpSwitches';
import { translate } from '../i18n';
import { offeredPresets } from '../harmony/presets';
import { generateHarmony, generateStore } from '../harmony/generate';
import { settingsChangeFromElsewhere } from '../harmony/settingsOrigin';
import { resumeHistory, suspendHistory } from '../history/undo';
import { PresetBag, randomizeSettings } from '../project/harmonySettings';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { openVersionsList } from '../harmony/VersionsMenu';

const bag = new PresetBag(offeredPresets);
const ROLL_MS = 520;
const HOLD_MS = 500;


export async function rollDice(): Promise<void> {
  const s = projectStore.getState();
  const drawn = randomizeSettings(bag, settingsStore.getState().randomizeIncludesAdvancedShaping, s.harmonySettings);
  const melody = s.project.tracks.find((t) => t.type === 'melody')?.notes ?? [];
  if (melody.length >= 4 && !generateStore.getState().busy) {
    suspendHistory();
    try {
      settingsChangeFromElsewhere();
      s.setHarmonySettings(drawn);
      await generateHarmony();
    } finally {
      resumeHistory();
    }
  } else {
    settingsChangeFromElsewhere();
    s.setHarmonySettings(drawn);
  }
}

export function DiceButton() {
  const [rolling, setRolling] = useState(false);
  const hold = useRef<ReturnType<typeof setTimeout> | null>(null);
  const held = useRef(false);
  const tip = useTooltip(translate('Randomize harmony. Long-press for Versions'));
  return (
    <button
      type="button"
      className={`transport-button dice-button${rolling ? ' dice-button--rolled' : ''}`}
      data-testid="dice-button"
      aria-label={translate('Randomize harmony')}
      onPointerDown={(e) => {
        held.current = false;
        const button = e.currentTarget;
        hold.current = setTimeout(() => {
          held.current = true;
          openVersionsList(button);
        }, HOLD_MS);
      }}
      onPointerUp={() => hold.current && clearTimeout(hold.current)}
      onContextMenu={(e) => {
        e.preventDefault();
        openVersionsList(e.currentTarget);
      }}
      onClick={(e) => {
        e.currentTarget.blur();
        if (held.current) return;
        setRolling(true);
        setTimeout(() => setRolling(false), ROLL_MS);
        void rollDice();
      }}
      {...tip}
    >
      🎲
    </button>
  );
}
