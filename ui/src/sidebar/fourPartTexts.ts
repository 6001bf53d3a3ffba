// The texts the harmony panel shows for the four-part preset: the melody's
// role card, how the role was found, why a chosen role was not used, and why
// some placements are missing from the row.
import { joinSentences, translate, translateInContext } from '../i18n';
import { voiceCountChoices } from '../harmony/presets';
import {
  SATB, defaultPlacementFor, normaliseSettings, resolveFourPart, type FourPartResolution, type FourPartRole, type HarmonySettings, type Part, type Placement,
} from '../project/harmonySettings';

const PART_LABELS = { auto: 'Auto', soprano: 'Soprano', alto: 'Alto', tenor: 'Tenor' } as const;
const PLACEMENT_LABELS = { above: 'Above', below: 'Below', both: 'Both' } as const;

export function partLabel(part: Part | 'auto'): string {
  return part === 'bass' ? translateInContext('SATB role', 'Bass') : translate(PART_LABELS[part]);
}

export function placementLabel(p: Placement): string {
  return translate(PLACEMENT_LABELS[p]);
}

function joinList(items: string[]): string {
  if (items.length <= 1) return items.join('');
  if (items.length === 2) return translate('{0} and {1}', items);
  return translate('{0}, {1}, and {2}', items);
}

export interface FourPartTexts {
  /** The part shown on the "Your Melody Role" card. */
  card: Part;
  note: string;
  /** Why the chosen part was not used, when it was not. */
  mismatch: string | null;
  /** Shown inside the only placement button when the row has a single option. */
  singleOption: string | null;
  /** Shown under the row when some options stand for several requested placements. */
  distinct: string | null;
  /** Shown instead of everything above with role "auto" and no melody. */
  noMelody: string | null;
}


export function fourPartTexts(r: FourPartResolution, role: FourPartRole, melodyNotes: number, voices: number): FourPartTexts {
  const noMelody = role === 'auto' && melodyNotes === 0
    ? translate('Load a melody to detect your SATB role. Until then, all placements stay available.')
    : null;
  const note = role === 'auto'
    ? translate("Auto-detected from your melody's range.")
    : r.pickDidNotFit
      ? translate("Chosen from your melody's range; your {0} pick didn't fit.", [translate("Melody's Part")])
      : translate("Locked from your Melody's Part setting.");
  let mismatch: string | null = null;
  if (role !== 'auto' && r.part !== role) {
    // Higher in the order bass, tenor, alto, soprano means a lower index.
    const higher = SATB.indexOf(r.part) < SATB.indexOf(role);
    mismatch = translate(
      higher
        ? 'Your melody is too high to be the {0} part, so it carries the {1} part instead.'
        : 'Your melody is too low to be the {0} part, so it carries the {1} part instead.',
      [partLabel(role), partLabel(r.part)],
    );
  }
  let singleOption: string | null = null;
  let distinct: string | null = null;
  if (r.options.length === 1) {
    const only = placementLabel(r.options[0].placement);
    singleOption = voices === 1
      ? translate("With 1 voice, only {0} gives a different result, so it's the only choice shown.", [only])
      : translate("With {0} voices, only {1} gives a different result, so it's the only choice shown.", [voices, only]);
  } else {
    const sentences = r.options.flatMap((o) => {
      const others = o.requested.filter((p) => p !== o.placement && !(voices === 1 && p === 'both'));
      if (others.length === 0) return [];
      const list = joinList(others.map(placementLabel));
      return [others.length === 1
        ? translate('{0} matches {1} here.', [list, placementLabel(o.placement)])
        : translate('{0} match {1} here.', [list, placementLabel(o.placement)])];
    });
    if (sentences.length > 0) distinct = translate('{0} Only distinct choices are shown.', [joinSentences(...sentences)]);
  }
  return { card: r.optionPart, note, mismatch, singleOption, distinct, noMelody };
}

/** The voices the harmony panel's rows stand for: the stored count, within the preset's choices. */
export function panelVoices(s: HarmonySettings): number {
  const counts = voiceCountChoices(s.preset);
  return Math.min(counts[counts.length - 1], s.voices ?? 1);
}

/**
 * The four-part resolution the placement row shows for the settings and the melody's pitches, with its texts;
 * null where the row offers every placement (another preset, or no melody and no part chosen).
 */
export function fourPartRow(s: HarmonySettings, melody: readonly number[]): { r: FourPartResolution; texts: FourPartTexts } | null {
  const role = normaliseSettings(s).fourPartRole;
  if (s.preset !== 'four-part-satb' || (melody.length === 0 && role === 'auto')) return null;
  const voices = panelVoices(s);
  const r = resolveFourPart(melody, s.placement ?? defaultPlacementFor(s.preset, voices), voices, role);
  return { r, texts: fourPartTexts(r, role, melody.length, voices) };
}
