// The score's command palette: its commands and how a query finds them.
import { keyboardBarCommands } from '../keyboard/keyboardPalette';
import { translateInContext, type Text } from '../i18n';

export interface ScoreCommand {
  id: string;
  label: string;
  group: string;
  shortcut?: string;
  keywords?: string[];
  disabled?: boolean;
  reason?: string;
  run?: () => void;
}

const lower = (s: string) => s.toLowerCase().replace(/[İı]/g, 'i');
const words = (s: string) => lower(s).split(/[^\p{L}\p{N}]+/u).filter(Boolean);

/** Scores each command for the query; unmatched ones are dropped; ties keep the list's order. */
export function matchCommands<T extends ScoreCommand>(query: string, commands: readonly T[]): T[] {
  const q = words(query);
  if (q.length === 0) return [...commands];
  const whole = lower(query.trim());
  const scored: { c: T; points: number; i: number }[] = [];
  commands.forEach((c, i) => {
    const labelWords = words(c.label);
    const keywordWords = (c.keywords ?? []).flatMap(words);
    let points = 0;
    for (const w of q) {
      const wide = [...w].some((ch) => ch.codePointAt(0)! > 0x24f);
      const hit = (x: string) => x.startsWith(w) || (wide && x.includes(w));
      if (labelWords.some(hit)) points += 2;
      else if (keywordWords.some(hit)) points += 1;
      else return;
    }
    if (lower(c.label).startsWith(whole)) points += 10;
    scored.push({ c, points, i });
  });
  return scored.sort((a, b) => b.points - a.points || a.i - b.i).map((x) => x.c);
}

const INTERVALS = ['2nd', '3rd', '4th', '5th', '6th', '7th'] as const;

/** The palette's commands in their listed order; `t` translates. */
export function paletteCommands(t: (k: Text, a?: unknown[]) => string, o: { mac: boolean; selected: number; clipboard: boolean; noteInput: boolean; keyboardShown: boolean; editService: boolean; zoom: number; colors: boolean; checking: boolean; marks: number; looping?: boolean; chord?: { enabled: boolean; here: boolean } }): ScoreCommand[] {
  const cmd = o.mac ? '⌘' : 'Ctrl+';
  const shift = o.mac ? '⇧' : 'Shift+';
  const none = o.selected === 0;
  const needOne = none ? { disabled: true, reason: t('Select some notes first') } : {};
  const needTwo = o.selected < 2 ? { disabled: true, reason: t('Select two or more notes') } : {};
  const add: ScoreCommand[] = [];
  for (let n = 2; n <= 8; n++) {
    const name = n === 8 ? null : INTERVALS[n - 2];
    add.push({ id: `add-${n}-above`, label: name ? t('Add a {0} above', [translateInContext('interval', name)]) : t('Add an octave above'), group: 'add', shortcut: `Alt+${n}`, ...needOne });
  }
  for (let n = 2; n <= 8; n++) {
    const name = n === 8 ? null : INTERVALS[n - 2];
    add.push({ id: `add-${n}-below`, label: name ? t('Add a {0} below', [translateInContext('interval', name)]) : t('Add an octave below'), group: 'add', shortcut: `Alt+${shift}${n}`, ...needOne });
  }
  const marksOff = !o.checking ? { disabled: true, reason: t('Turn on Check voice leading first') } : o.marks === 0 ? { disabled: true, reason: t('No voice-leading marks right now') } : {};
  const list: ScoreCommand[] = [
    { id: 'cut', label: t('Cut'), group: 'clipboard', shortcut: `${cmd}X`, ...needOne },
    { id: 'copy', label: t('Copy'), group: 'clipboard', shortcut: `${cmd}C`, ...needOne },
    { id: 'paste', label: t('Paste'), group: 'clipboard', shortcut: `${cmd}V`, ...(o.clipboard ? {} : { disabled: true, reason: t('Copy some notes first') }) },
    { id: 'select-all', label: t('Select all'), group: 'clipboard', shortcut: `${cmd}A` },
    ...(o.editService ? [
      { id: 'halve', label: t('Halve the length'), group: 'time', shortcut: 'Q', ...needOne },
      { id: 'double', label: t('Double the length'), group: 'time', shortcut: 'W', ...needOne },
      { id: 'repeat', label: t('Repeat'), group: 'time', shortcut: 'R', ...needOne },
      { id: 'insert-bar', label: t('Insert a bar before the selection'), group: 'time', shortcut: `${shift}I`, ...needOne },
      { id: 'delete-time', label: t("Take the selection's beats out"), group: 'time', shortcut: o.mac ? '⌘⌫' : 'Ctrl+Del', ...needOne },
    ] : []),
    { id: 'slur', label: t('Slur'), group: 'marks', shortcut: 'S', ...needTwo },
    { id: 'staccato', label: t('Staccato'), group: 'marks', shortcut: `${shift}S`, ...needOne },
    { id: 'tenuto', label: t('Tenuto'), group: 'marks', shortcut: `${shift}N`, ...needOne },
    { id: 'accent', label: t('Accent'), group: 'marks', shortcut: `${shift}V`, ...needOne },
    { id: 'soft', label: t('Soft (p, pp)'), group: 'dynamics', shortcut: `${shift}P`, ...needOne },
    { id: 'medium', label: t('Medium (mp, mf)'), group: 'dynamics', shortcut: `${shift}M`, ...needOne },
    { id: 'loud', label: t('Loud (f, ff)'), group: 'dynamics', shortcut: `${shift}F`, ...needOne },
    { id: 'cresc', label: t('Crescendo hairpin'), group: 'dynamics', shortcut: '<', ...needTwo },
    { id: 'dim', label: t('Diminuendo hairpin'), group: 'dynamics', shortcut: '>', ...needTwo },
    { id: 'respell', label: t('Respell'), group: 'pitch', shortcut: 'J', ...needOne },
    { id: 'octave-up', label: t('Octave up'), group: 'pitch', shortcut: `${shift}↑`, ...needOne },
    { id: 'octave-down', label: t('Octave down'), group: 'pitch', shortcut: `${shift}↓`, ...needOne },
    { id: 'semitone-up', label: t('Up a semitone'), group: 'pitch', shortcut: `${cmd}↑`, ...needOne },
    { id: 'semitone-down', label: t('Down a semitone'), group: 'pitch', shortcut: `${cmd}↓`, ...needOne },
    { id: 'transpose', label: t('Transpose…'), group: 'pitch', ...needOne },
    ...add,
    { id: 'delete', label: t('Delete'), group: 'delete', shortcut: o.mac ? '⌫' : 'Del', ...needOne },
    { id: 'play-from', label: t('Play from the selection'), group: 'play', ...(none ? { disabled: true, reason: t('Select a note to play from') } : {}) },
    { id: 'loop', label: o.looping ? t('Stop looping') : t('Loop the selection'), group: 'play', shortcut: 'L' },
    ...(o.chord?.enabled ? [{
      id: 'change-chord', label: t('Change chord…'), group: 'chords',
      ...(none ? { disabled: true, reason: t('Select a note in the chord first') } : !o.chord.here ? { disabled: true, reason: t('No chord to change here') } : {}),
    }] : []),
    { id: 'note-input', label: o.noteInput ? t('Leave note input') : t('Note input'), group: 'entry', shortcut: 'N' },
    { id: 'keyboard', label: o.keyboardShown ? t('Hide the keyboard') : t('Show the keyboard'), group: 'entry', shortcut: 'K' },
    ...keyboardBarCommands(t),
    { id: 'zoom-in', label: t('Zoom in'), group: 'zoom', shortcut: '=', ...(o.zoom >= 2.5 - 1e-9 ? { disabled: true, reason: t('Not available here') } : {}) },
    { id: 'zoom-out', label: t('Zoom out'), group: 'zoom', shortcut: '-', ...(o.zoom <= 0.5 + 1e-9 ? { disabled: true, reason: t('Not available here') } : {}) },
    { id: 'zoom-reset', label: t('Zoom to 100%'), group: 'zoom', shortcut: `${cmd}0` },
    { id: 'colors', label: o.colors ? t('Turn off voice colors') : t('Color voices'), group: 'view' },
    { id: 'check-voice-leading', label: o.checking ? t('Stop checking voice leading') : t('Check voice leading'), group: 'voice-leading' },
    { id: 'next-mark', label: t('Next voice-leading mark'), group: 'voice-leading', shortcut: 'Alt+]', ...marksOff },
    { id: 'previous-mark', label: t('Previous voice-leading mark'), group: 'voice-leading', shortcut: 'Alt+[', ...marksOff },
  ];
  return list;
}

/** The zoom after a step: x or / 1.15, within 0.5 and 2.5. */
export function zoomStep(zoom: number, direction: 1 | -1): number {
  const next = direction > 0 ? zoom * 1.15 : zoom / 1.15;
  return Math.min(2.5, Math.max(0.5, next));
}
