// What the help centre says about each released preset, the reference's
// groups, and the preset articles generated from them.
import { PRESET_META, type PresetId } from '../harmony/presets';
import type { Text } from '../i18n';
import type { HelpArticle, PresetDescription } from './helpTypes';

const D = (
  groupId: string, bestFor: Text, plainEnglish: Text, musicalIdea: Text, listenFor: Text, tryWhen: Text, controls: Text,
  howItAdapts: Text, watchFor: Text, musicianNotes: Text[], tags: Text[], keywords: Text[], relatedPresets: string[],
): PresetDescription => ({ groupId, bestFor, plainEnglish, musicalIdea, listenFor, tryWhen, controls, howItAdapts, watchFor, musicianNotes, tags, keywords, relatedPresets });

export const HELP_PRESET_IDS = [
  'simple-harmony-3rds', 'simple-harmony-6ths', 'simple-harmony-octaves-fifths', 'open-harmony-3rds', 'basic-triads', 'four-part-satb',
  'smooth-pop-chords', 'counterpoint', 'quartal-voicings', 'close-harmony', 'gospel-voicings', 'pedal-bass',
] as const satisfies readonly PresetId[];

export const PRESET_DESCRIPTIONS: Record<(typeof HELP_PRESET_IDS)[number], PresetDescription> = {
  'simple-harmony-3rds': D('interval-harmony', 'Best for a first harmony line that sings along with the tune.',
    'A second voice follows your melody a third away, up or down, the way a friend harmonises by ear.',
    'Parallel thirds stay inside the key, so the line sounds sweet and is easy to follow.',
    'Two voices moving together, the harmony always the same shape as the tune.', 'You want a quick, safe harmony for a vocal or lead line.',
    'Placement picks above or below; Voices adds a second line.', 'Where a third would clash with the chord, the line slips to the nearest chord tone.',
    'Very long runs of thirds can sound plain; try Sixths for more space.', ['Thirds are the most common harmony interval in popular song.', 'Below keeps the melody on top.'],
    ['thirds', 'parallel', 'duet'], ['3rds', 'third', 'terzen', 'tercera'], ['simple-harmony-6ths', 'open-harmony-3rds']),
  'simple-harmony-6ths': D('interval-harmony', 'Best when thirds feel too close and the parts need air between them.',
    'A second voice a sixth away from your melody, with more room between the two.', 'A sixth is a third turned upside down: the same sweetness, wider apart.',
    'A warmer, more open duet.', 'Your melody sits high and a harmony below needs space.', 'Placement and Voices, as for thirds.',
    'At chord changes the line moves to the nearest fitting note.', 'Low sixths under a low melody can get muddy.', ['Sixths suit strings and horns.', 'Try Below for a warm alto line.'],
    ['sixths', 'parallel', 'wide'], ['6ths', 'sixth', 'sexten', 'sexta'], ['simple-harmony-3rds', 'open-harmony-3rds']),
  'simple-harmony-octaves-fifths': D('interval-harmony', 'Best for a bold, bare sound behind a riff or chant.',
    'Your melody doubled in fifths and octaves, like a power chord.', 'Fifths and octaves add weight without major or minor colour.',
    'A strong, hollow, open sound.', 'The song needs punch more than sweetness.', 'Placement sets where the doubling goes.', 'Fifths that leave the key are moved to octaves.',
    'The sound is plain on purpose; add a chord preset for colour.', ['Power chords in rock use exactly these intervals.'], ['fifths', 'octaves', 'power'], ['5ths', 'fifth', 'octave', 'quinten'],
    ['open-harmony-3rds', 'pedal-bass']),
  'open-harmony-3rds': D('color-foundation', 'Best for a wide sound with a third on one side and an octave on the other.',
    'One harmony a third from your melody and another an octave away, on the other side.', 'Splitting the parts spreads the sound wide while staying simple.',
    'A full, spacious texture from only two extra notes.', 'Simple thirds sound thin.', 'Placement swaps which side holds the third.', 'The octave steps aside where it would cross the third.',
    'Keep the melody in a middle range so both sides fit.', ['Octave doubling strengthens the tune itself.'], ['open', 'split', 'octave'], ['open thirds', 'split harmony'],
    ['simple-harmony-3rds', 'simple-harmony-octaves-fifths']),
  'basic-triads': D('chord-support', 'Best for steady, full chords under a melody.', 'Three-note chords under every melody note, moving the way classical harmony teaches.',
    'Triads give the tune a harmonic floor; smooth voice leading keeps the parts singable.', 'Clear major and minor chords changing with the phrase.',
    'The section needs a stronger harmonic floor.', 'Voices, Placement and harmonic pace.', 'Chords change less often on fast notes.', 'Busy melodies can make chords change too often; slow the pace.',
    ['A good start before trying Four-Part.'], ['chords', 'triads', 'full'], ['full chords', 'akkorde', 'acordes'], ['four-part-satb', 'smooth-pop-chords']),
  'four-part-satb': D('movement-line-writing', 'Best when the harmony should sound arranged, like a choir.',
    'Your melody becomes one of four voices and the other three are written by the rules of four-part writing.', 'Each part has its own range and moves by the rules of common practice.',
    'Independent parts that still fit together.', 'You want a hymn or choir texture.', 'Voices is fixed to three; Placement chooses the melody’s part.',
    'Parts stay in their ranges and avoid parallel fifths.', 'Very wide melodies may push parts to their limits.', ['Soprano, alto, tenor and bass.'], ['satb', 'choir', 'four-part'], ['chorale', 'vierstimmig', 'coro'],
    ['basic-triads', 'close-harmony']),
  'smooth-pop-chords': D('chord-support', 'Best for polished modern chords that move as little as possible.', 'Chords whose notes each move the shortest way to the next chord.',
    'Minimal movement keeps the sound smooth, like a keyboard pad.', 'A soft, connected chord bed.', 'You want a contemporary pop backing.', 'Voices and Placement.',
    'Inversions are picked to keep parts close.', 'Very static melodies can leave the chords static too.', ['Works well with a soft synth or piano.'], ['pop', 'smooth', 'pad'], ['smooth chords', 'pop chords'],
    ['basic-triads', 'gospel-voicings']),
  counterpoint: D('movement-line-writing', 'Best for a second melody with a shape of its own.', 'One new line that often moves against your melody, or holds while it moves.',
    'Contrary and oblique motion make two lines sound independent.', 'Two melodies that answer each other.', 'A harmony that only copies the tune sounds dull.', 'Placement.',
    'The line rests on consonances at strong beats.', 'Fast melodies leave less room for a second line.', ['Think of a cello line under a song.'], ['counter', 'counterpoint', 'line'], ['counter melody', 'kontrapunkt', 'contrapunto'],
    ['four-part-satb', 'close-harmony']),
  'quartal-voicings': D('color-foundation', 'Best for an airy, modern jazz colour.', 'Open chords that mix fourths and fifths in with the thirds.',
    'Stacked fourths leave the chord open and ambiguous, a modern jazz sound.', 'Open, shimmering chords.', 'The arrangement needs atmosphere.', 'Voices and Placement.',
    'Voicings stay inside the key.', 'Can sound vague under a very simple tune.', ['Pianists call these quartal voicings.'], ['jazz', 'quartal', 'open'], ['fourths', 'jazz voicings', 'quarten'],
    ['gospel-voicings', 'smooth-pop-chords']),
  'close-harmony': D('movement-line-writing', 'Best for the tight, ringing sound of a vocal group.', 'Every part packed close to your melody, as barbershop and doo-wop groups sing.',
    'Close spacing makes the chord ring.', 'A tight blend of voices.', 'You want a vocal group sound.', 'Voices and Placement.', 'Parts stay within an octave of the melody.',
    'Low melodies make the cluster muddy.', ['Barbershop favours the dominant seventh.'], ['close', 'barbershop', 'vocal'], ['doo-wop', 'close harmony'], ['four-part-satb', 'counterpoint']),
  'gospel-voicings': D('chord-support', 'Best for warm, soulful chords.', 'Rich chords with sevenths and added notes, in the manner of gospel and soul.',
    'Added notes and smooth inner motion give the warmth of gospel piano.', 'Lush, expressive chords.', 'The song wants a soulful feel.', 'Voices and Placement.',
    'Extensions are chosen to fit the melody note.', 'Dense chords can crowd a busy melody.', ['Try with an organ or electric piano.'], ['gospel', 'soul', 'rnb'], ['soulful', 'r&b', 'gospel chords'],
    ['smooth-pop-chords', 'quartal-voicings']),
  'pedal-bass': D('color-foundation', 'Best for weight and drama under the music.', 'One low note held under the music while the parts above move.',
    'A pedal point grounds the harmony and builds tension against it.', 'A steady low drone.', 'The arrangement needs weight.', 'Placement.', 'The drone changes only at strong key changes.',
    'A drone under many chord changes can clash on purpose.', ['Organists and film composers love pedal points.'], ['drone', 'pedal', 'bass'], ['pedal point', 'orgelpunkt', 'bordón'],
    ['simple-harmony-octaves-fifths', 'open-harmony-3rds']),
};

export const PRESET_HELP_GROUPS: readonly { id: string; title: Text; summary: Text; cue: Text; presets: readonly (typeof HELP_PRESET_IDS)[number][] }[] = [
  { id: 'interval-harmony', title: 'Interval Harmony', summary: 'One or two lines at a fixed distance from the melody.', cue: 'Best when you want the melody to stay in front.',
    presets: ['simple-harmony-3rds', 'simple-harmony-6ths', 'simple-harmony-octaves-fifths'] },
  { id: 'chord-support', title: 'Chord Support', summary: 'Full chords under the melody.', cue: 'Best when the section needs a stronger harmonic floor.',
    presets: ['basic-triads', 'smooth-pop-chords', 'gospel-voicings'] },
  { id: 'movement-line-writing', title: 'Movement & Line Writing', summary: 'Parts that move as lines of their own.', cue: 'Best when the harmony should feel arranged rather than simply stacked.',
    presets: ['four-part-satb', 'counterpoint', 'close-harmony'] },
  { id: 'color-foundation', title: 'Color & Foundation', summary: 'Colour, space and weight.', cue: 'Best when the arrangement needs atmosphere, space, or weight.',
    presets: ['open-harmony-3rds', 'quartal-voicings', 'pedal-bass'] },
];

export const presetArticleId = (presetId: string) => `preset-${presetId}`;

/** The generated article of a preset. */
export function presetArticle(id: (typeof HELP_PRESET_IDS)[number]): HelpArticle {
  const d = PRESET_DESCRIPTIONS[id];
  const meta = PRESET_META[id];
  return {
    id: presetArticleId(id), sectionId: 'harmony-presets', title: meta.name, eyebrow: 'Harmony Preset', summary: meta.tagline, presetId: id,
    keywords: [d.bestFor, d.plainEnglish, d.musicalIdea, d.listenFor, d.tryWhen, d.controls, d.howItAdapts, d.watchFor, ...d.musicianNotes, ...d.tags, ...d.keywords],
    blocks: [
      { kind: 'paragraph', text: d.bestFor, emphasis: true },
      { kind: 'comparison', title: 'The idea', variant: 'connected', items: [{ text: d.plainEnglish }, { text: d.musicalIdea }] },
      { kind: 'moduleGrid', title: 'Using this preset', items: [
        { title: 'Listen for', text: d.listenFor }, { title: 'Use when', text: d.tryWhen }, { title: 'Controls', text: d.controls }, { title: 'How it adapts', text: d.howItAdapts },
      ] },
      { kind: 'heading', text: 'Notes' },
      { kind: 'bullets', items: d.musicianNotes },
      { kind: 'callout', title: 'Watch for', text: d.watchFor },
    ],
    relatedArticleIds: ['preset-overview', ...d.relatedPresets.map(presetArticleId)],
  };
}
