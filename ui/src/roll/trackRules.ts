// Track rules shared by the strip and the players: mute, solo and show, the
// display names and short labels, and the track colour palette.
import type { Track } from '../project/model';
import { translate, translateInContext, type Text } from '../i18n';

export function toggleMute(t: Track): Track {
  if (t.solo) {
    const out = { ...t, solo: false, muted: true };
    delete out.preSoloMute;
    return out;
  }
  return { ...t, muted: !t.muted };
}

export function toggleSolo(t: Track): Track {
  if (!t.solo) return { ...t, solo: true, muted: false, preSoloMute: t.muted };
  const out = { ...t, solo: false, muted: t.preSoloMute ?? false };
  delete out.preSoloMute;
  return out;
}

export function toggleVisible(t: Track): Track {
  return { ...t, visible: t.visible === false };
}

export function mutedBySolo(t: Track, tracks: readonly Track[]): boolean {
  return !t.solo && !t.muted && tracks.some((x) => x.solo);
}

const VOICES = ['Soprano', 'Alto', 'Tenor', 'Bass'] as const;
type Voice = (typeof VOICES)[number];
const isVoice = (name: string): name is Voice => (VOICES as readonly string[]).includes(name);

export function isHarmonyNumberName(name: string): boolean {
  return /^Harmony\s+\d+$/.test(name.trim());
}

/** A track's name as shown: the stored English names of the melody and the four-part roles in the interface language. */
export function displayName(t: Track, tr: (k: Text) => string = translate): string {
  if (t.type === 'melody' && t.name === 'Melody') return tr('Melody');
  if (t.type !== 'melody' && isVoice(t.name)) return t.name === 'Bass' ? translateInContext('SATB role', 'Bass') : tr(t.name);
  return t.name;
}

export function shortLabel(t: Track): string {
  if (t.type === 'melody' && t.name === 'Melody') return translateInContext('track chip', 'Mel');
  const m = /^Harmony\s+(\d+)$/.exec(t.name.trim());
  return m ? `H${m[1]}` : t.name;
}

/** The texts with a text that an earlier one already has followed by its count among them: "Harmony 1", "Harmony 1 (2)". */
function toldApart(texts: readonly string[]): string[] {
  const seen = new Map<string, number>();
  const taken = new Set(texts);
  return texts.map((text) => {
    const n = (seen.get(text) ?? 0) + 1;
    seen.set(text, n);
    if (n === 1) return text;
    // A count that makes another track's own name ("Harmony 1 (2)" beside two "Harmony 1") goes on to the next.
    let k = n;
    let out = translate('{0} ({1})', [text, k]);
    while (taken.has(out)) out = translate('{0} ({1})', [text, ++k]);
    taken.add(out);
    return out;
  });
}

/**
 * What each track's chip says, told apart: its shown name and its short
 * label ("H1"), and where tracks share a name (tracks of one id made apart as
 * they came in, a counter line named "Harmony 1" beside the harmony of that
 * name) the second and later followed by their count, "Harmony 1 (2)" and
 * "H1 (2)"; short labels that meet without their names meeting ("H1" and
 * "Harmony 1") are told apart the same way.
 */
export function chipNames(tracks: readonly Track[], tr: (k: Text) => string = translate): { name: string; short: string }[] {
  const names = toldApart(tracks.map((t) => displayName(t, tr)));
  const shorts = toldApart(tracks.map((t, i) => {
    const own = displayName(t, tr);
    return names[i] === own ? shortLabel(t) : names[i].replace(own, shortLabel(t));
  }));
  return names.map((name, i) => ({ name, short: shorts[i] }));
}

/** The palette class of a track: melody, harmony 1–4 by its place among the harmony tracks, or counter. */
export function paletteClass(t: Track, tracks: readonly Track[]): string {
  if (t.type === 'melody') return 'melody';
  if (t.type === 'counter') return 'counter';
  const i = tracks.filter((x) => x.type === 'harmony').indexOf(t);
  return `harmony-${(Math.max(0, i) % 4) + 1}`;
}

/** A non-melody track named after one of the four voices. */
export function isPartLabel(t: Track): boolean {
  return t.type !== 'melody' && isVoice(t.name);
}
