import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LANGUAGES, initLanguage, translate, type LanguageCode } from '../src/i18n';
import { importFile, type PartChoice } from '../src/import/importFile';
import { MAX_SCORE_PARTS, chordSymbolText, extractScore, partEntries, translateNotice, type ScoreReply } from '../src/import/musicXmlImport';
import { projectStore } from '../src/project/projectStore';
import { settingsStore } from '../src/stores/settingsStore';
import { installFakeShell, type FakeShell } from './fakeShell';

type Triple = [number, number, number];
const voice = (notes: Triple[], staff = 1) => ({ staff, notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration })) });
const part = (name: string, ...voices: ReturnType<typeof voice>[]) => ({ name, voices });
const pitches = (notes: { pitch: number }[]) => notes.map((n) => n.pitch);
const line = (base: number): Triple[] => [0, 2, 4, 5].map((d, i) => [base + d, i, 1]);

describe('score lines', () => {
  it('takes the top notes of chords as the melody and the lower chord notes and the other staff as numbered lines', () => {
    // The right hand plays three-note chords (the first one held too long), the left hand single notes.
    const right = voice([[72, 0, 1.5], [67, 0, 1], [64, 0, 1], [74, 1, 1], [69, 1, 1], [65, 1, 1]]);
    const left = voice([[48, 0, 2], [43, 2, 2]], 2);
    const reply: ScoreReply = { parts: [part('  Piano ', left, right)] };
    const entries = partEntries(reply);
    const x = extractScore(reply, entries, 0);
    expect(pitches(x.melody)).toEqual([72, 74]);
    expect(x.melody[0].duration).toBe(1);
    expect(x.melody[0].velocity).toBe(0.8);
    expect(x.harmony.map((h) => [h.name, pitches(h.notes)])).toEqual([['Piano 1', [67, 69]], ['Piano 2', [64, 65]], ['Piano 3', [48, 43]]]);
  });

  it("joins a staff's passing second voice to the line its chords wrote, and keeps a line held under another apart", () => {
    // Four parts on two staves, each pair one voice of chords where it moves together; in bars 2 and 4 the
    // alto and the bass move on their own in a second voice (2 and 4 on the lower staff).
    const chords = (top: number, low: number, bars: number[]): Triple[] => bars.flatMap((b) => [[top, 4 * b, 4], [low, 4 * b, 4]] as Triple[]);
    const alone = (p: number, bars: number[]): Triple[] => bars.flatMap((b) => [[p, 4 * b, 4]] as Triple[]);
    const moving = (p: number, bars: number[]): Triple[] => bars.flatMap((b) => [[p, 4 * b, 2], [p - 2, 4 * b + 2, 2]] as Triple[]);
    const satb: ScoreReply = { parts: [part('Choir',
      voice([...chords(72, 67, [0, 2]), ...alone(74, [1, 3])]), voice(moving(65, [1, 3])),
      voice([...chords(60, 48, [0, 2]), ...alone(59, [1, 3])], 2), voice(moving(50, [1, 3]), 2))] };
    const lines = partEntries(satb)[0].lines;
    expect(lines.map((l) => l.map((n) => `${n.pitch}@${n.start}`))).toEqual([
      ['72@0', '74@4', '72@8', '74@12'], ['67@0', '65@4', '63@6', '67@8', '65@12', '63@14'],
      ['60@0', '59@4', '60@8', '59@12'], ['48@0', '50@4', '48@6', '48@8', '50@12', '48@14']]);
    // One track holding G4 while its own line moves over it (written in a second voice): two lines, as played.
    const held: ScoreReply = { parts: [part('Harmony', voice([[64, 0, 1], [65, 1, 1], [64, 2, 2]]), voice([[55, 0, 4]]))] };
    expect(partEntries(held)[0].lines.map((l) => l.length)).toEqual([3, 1]);
  });

  it('orders the voices of one staff by mean pitch and names unnamed parts by their place', () => {
    const reply: ScoreReply = { parts: [part('', voice([])), part('', voice(line(48)), voice(line(60))), part('Oboe', voice(line(72)))] };
    const entries = partEntries(reply);
    expect(entries.map((e) => e.name)).toEqual(['Part 2', 'Oboe']);
    const x = extractScore(reply, entries, 1);
    expect(pitches(x.melody)).toEqual([72, 74, 76, 77]);
    expect(x.harmony.map((h) => [h.name, h.notes[0].pitch])).toEqual([['Part 2 1', 60], ['Part 2 2', 48]]);
  });

  it('keeps eight lines besides the melody and names the ones left out', () => {
    const reply: ScoreReply = { parts: Array.from({ length: 11 }, (_, i) => part(`P${i + 1}`, voice(line(40 + i)))) };
    const x = extractScore(reply, partEntries(reply), 2);
    expect(x.melody[0].pitch).toBe(42);
    expect(x.harmony.map((h) => h.name)).toEqual(['P1', 'P2', 'P4', 'P5', 'P6', 'P7', 'P8', 'P9']);
    expect(x.notices).toEqual(['Tessiro holds 8 parts besides the melody, so 2 lines were left out (P10, P11).']);
    const ten = { parts: reply.parts.slice(0, 10) };
    expect(extractScore(ten, partEntries(ten), 0).notices).toEqual(['Tessiro holds 8 parts besides the melody, so one line was left out (P10).']);
  });

  it('names a few of many lines left out and counts the rest, each name cut to 100 characters', () => {
    const chord = { parts: [part('Choir', voice(Array.from({ length: 24_000 }, (_, i): Triple => [i % 128, 0, 1])))] };
    const notices = extractScore(chord, partEntries(chord), 0).notices;
    expect(notices).toEqual(['Tessiro holds 8 parts besides the melody, so 23991 lines were left out (Choir 9, Choir 10, Choir 11, Choir 12, Choir 13 and 23986 more).']);
    const long = 'x'.repeat(1000);
    const named = { parts: Array.from({ length: 10 }, (_, i) => part(`${i}${long}`, voice(line(40 + i)))) };
    expect(extractScore(named, partEntries(named), 0).notices).toEqual([`Tessiro holds 8 parts besides the melody, so one line was left out (9${'x'.repeat(99)}…).`]);
  });

  it('a score without notes is its own failure', () => {
    const reply: ScoreReply = { parts: [part('Flute', voice([]))] };
    expect(() => extractScore(reply, partEntries(reply), 0)).toThrow("couldn't find any notes in that MusicXML file");
  });
});

describe('what the score says besides its notes', () => {
  it.each([
    ['F#m7', 'F♯m7'], ['Bb', 'B♭'], ['C7b9', 'C7♭9'], ['Cmaj7#11', 'Cmaj7♯11'], ['bVII', '♭VII'], ['#iv', '♯iv'],
    ['Abb/Eb', 'A♭♭/E♭'], ['Bbm7b5', 'B♭m7♭5'], ['Cadd9', 'Cadd9'], ['Csus4', 'Csus4'], ['Gdim', 'Gdim'],
    ['F𝄪m', 'F𝄪m'], ['E𝄫7/B𝄫', 'E𝄫7/B𝄫'],
  ])('chord symbol %s → %s', (text, shown) => {
    expect(chordSymbolText(text)).toBe(shown);
  });

  afterEach(() => initLanguage('en'));

  it('drops the pickup notice when the pickup is kept and translates the notices it knows', () => {
    const notices = [
      'The pickup bar is written as a full first bar, starting with rests.',
      'Lyrics were left out (3 syllables).',
      '1 grace note was left out.',
      'Tessiro keeps one key and meter: the key change at bar 5, the meter change at bar 9 were not kept, but every note is.',
      'Something new the engine says.',
    ];
    const reply: ScoreReply = { parts: [part('Flute', voice(line(60)))], pickup: 1, meter: [6, 8], notices };
    const x = extractScore(reply, partEntries(reply), 0);
    expect([x.pickup, x.timeSignature]).toEqual([1, [6, 8]]);
    expect(x.notices).toEqual(notices.slice(1));
    expect(extractScore({ ...reply, pickup: 0 }, partEntries(reply), 0).notices[0]).toBe(notices[0]);
    initLanguage('fr');
    // Built anew from the bar numbers in the language's own words.
    expect(translateNotice(notices[3])).toBe('Tessiro ne garde qu’une tonalité et une métrique : ces changements n’ont donc pas été gardés, mais toutes les notes l’ont été (le changement de tonalité à la mesure 5, le changement de métrique à la mesure 9).');
    expect(translateNotice(notices[4])).toBe(notices[4]);
  });

  it('words the key-and-meter notice in every language, with each bar number in place', () => {
    const notice = 'Tessiro keeps one key and meter: the key change at bar 5, the meter change at bar 17 were not kept, but every note is.';
    const built = 'Tessiro keeps one key and meter, so these were not kept, but every note is: {0}.';
    for (const { code } of LANGUAGES.filter((l) => l.code !== 'en')) {
      initLanguage(code);
      const parts = [translate('the key change at bar {0}', [5]), translate('the meter change at bar {0}', [17]), translate(built, ['…'])];
      expect(parts, code).not.toContain('the key change at bar 5');
      expect(parts, code).not.toContain('the meter change at bar 17');
      expect(parts[2], code).not.toBe(built.replace('{0}', '…'));
      const text = translateNotice(notice);
      expect(text, code).toContain(parts[0]);
      expect(text, code).toContain(parts[1]);
      expect(text, code).toMatch(/5\D[^]*17/);
    }
  });

  it.each<[LanguageCode, string]>([
    ['ja', '、'],
    ['zh-Hans', '、'],
    ['zh-Hant', '、'],
    ['de', ', '],
  ])('joins the notice\'s changes in %s with "%s"', (code, separator) => {
    initLanguage(code);
    const notice = 'Tessiro keeps one key and meter: the key change at bar 5, the meter change at bar 17 were not kept, but every note is.';
    const items = [translate('the key change at bar {0}', [5]), translate('the meter change at bar {0}', [17])];
    const text = translateNotice(notice);
    expect(text).toContain(items.join(separator));
    if (separator !== ', ') expect(text).not.toContain(', ');
  });
});

describe('importing a score', () => {
  let shell: FakeShell;
  const bytes = new TextEncoder().encode('<score-partwise/>');
  const file = (name: string) => ({ name, size: bytes.length, bytes });
  const answer = (reply: unknown) => shell.answers.set('notation_dispatch', JSON.stringify(reply));
  const twoParts = {
    parts: [part('Flute', voice(line(72))), part('Cello', voice([[48, 0, 2], [43, 2, 2]]))],
    key: { tonicPc: 6, mode: 'minor' }, meter: [3, 4], pickup: 0, chords: [{ beat: 0, text: 'F#m' }], notices: ['Cue notes were left out.'],
  };

  beforeEach(() => {
    shell = installFakeShell();
    settingsStore.setState({ defaultKey: null, defaultScale: 'major' });
    const s = projectStore.getState();
    s.resetSession();
    s.setTempo(100);
  });

  it('asks for the melody part and builds the arrangement from the score', async () => {
    answer(twoParts);
    const asked: PartChoice[] = [];
    const result = await importFile(file('Scores/Duet.musicxml'), { chooseMelodyPart: async (c) => (asked.push(c), 1) });
    expect(asked).toEqual([{ fileName: 'Scores/Duet.musicxml', parts: [{ name: 'Flute', notes: 4 }, { name: 'Cello', notes: 2 }] }]);
    const request = JSON.parse(shell.calls.find((c) => c.name === 'notation_dispatch')!.args.request as string);
    expect(request).toEqual({ op: 'read_musicxml', base64: btoa('<score-partwise/>') });
    expect(result).toEqual({ success: true, name: 'Duet', tempo: 100, meter: [3, 4], tracks: 2, warning: 'Cue notes were left out.', warningLosesNotes: true });
    const s = projectStore.getState();
    expect(s.project.tracks.map((t) => [t.id, t.type, t.name, pitches(t.notes)])).toEqual([
      ['melody-1', 'melody', 'Melody', [48, 43]], ['harmony-1', 'harmony', 'Flute', [72, 74, 76, 77]]]);
    expect([s.project.key, s.project.scale, s.keySource, s.projectName, s.selectedTrackId]).toEqual(['F#', 'minor', 'manual', 'Duet', 'melody-1']);
    expect(s.project.chordSymbols).toEqual([{ beat: 0, text: 'F♯m' }]);
  });

  it('a score without a key takes the default key, else its detected one', async () => {
    const keyless = { parts: [part('Flute', voice([[60, 0, 1], [64, 1, 1], [67, 2, 1], [72, 3, 1], [67, 4, 1], [60, 5, 2]]))] };
    answer(keyless);
    await importFile(file('a.xml'));
    let s = projectStore.getState();
    expect([s.project.key, s.project.scale, s.keySource, s.project.timeSignature]).toEqual(['C', 'major', 'auto', [4, 4]]);
    settingsStore.setState({ defaultKey: 'D', defaultScale: 'dorian' });
    answer(keyless);
    await importFile(file('a.mxl'));
    s = projectStore.getState();
    expect([s.project.key, s.project.scale, s.keySource]).toEqual(['D', 'dorian', 'manual']);
  });

  it.each([
    ['an error reply', { error: "that file isn't well-formed MusicXML (unclosed token at line 1, column 1)" }, "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program."],
    ['a reply without parts', { notices: [] }, "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program."],
    ['a damaged note', { parts: [part('Flute', voice([[60, 0, Number.NaN]]))] }, "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program."],
    ['no notes', { parts: [part('Flute', voice([]))] }, "Couldn't import: Tessiro couldn't find any notes in that MusicXML file."],
    ['more parts than the part chooser lists', { parts: Array.from({ length: MAX_SCORE_PARTS + 1 }, () => part('Flute', voice(line(72)))) },
      "Couldn't import: Tessiro couldn't read that MusicXML file. Try exporting it again from your notation program."],
  ])('%s fails with its text and leaves the project as it was', async (_what, reply, text) => {
    projectStore.getState().setNotes('melody', [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    const before = projectStore.getState().project;
    shell.answers.set('notation_dispatch', JSON.stringify(reply));
    expect(await importFile(file('bad.musicxml'))).toEqual({ success: false, error: text });
    expect(projectStore.getState().project).toBe(before);
  });

  it("a score's texts past 1,000 characters are offered and kept as their first 1,000", async () => {
    const long = '🎵'.repeat(1001);
    answer({ parts: [part(long, voice(line(72))), part('Cello', voice([[48, 0, 2], [43, 2, 2]]))], chords: [{ beat: 0, text: `C${'7'.repeat(1001)}` }] });
    const asked: PartChoice[] = [];
    await importFile(file('Long names.musicxml'), { chooseMelodyPart: async (c) => (asked.push(c), 1) });
    expect(asked[0].parts[0].name).toBe('🎵'.repeat(1000));
    const s = projectStore.getState();
    expect(s.project.tracks.map((t) => t.name)).toEqual(['Melody', '🎵'.repeat(1000)]);
    expect(s.project.chordSymbols).toEqual([{ beat: 0, text: `C${'7'.repeat(999)}` }]);
  });

  it('a score of as many parts as the chooser lists offers every one', async () => {
    answer({ parts: Array.from({ length: MAX_SCORE_PARTS }, (_, i) => part(`P${i + 1}`, voice(line(60)))) });
    let offered = 0;
    const result = await importFile(file('Many.musicxml'), { chooseMelodyPart: async (c) => ((offered = c.parts.length), 0) });
    expect([result.success, offered]).toEqual([true, MAX_SCORE_PARTS]);
  });

  it('cancelling the part choice or the replace question changes nothing', async () => {
    projectStore.getState().setNotes('melody', [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    const before = projectStore.getState().project;
    answer(twoParts);
    expect(await importFile(file('Duet.musicxml'), { chooseMelodyPart: async () => null })).toEqual({ success: false, cancelled: true });
    const asked: unknown[] = [];
    answer(twoParts);
    expect(await importFile(file('Duet.musicxml'), { chooseMelodyPart: async () => 0, confirmReplace: async (q) => (asked.push(q), false) }))
      .toEqual({ success: false, cancelled: true });
    expect(asked).toEqual([{ fileName: 'Duet.musicxml', fromTessiro: false }]);
    expect(projectStore.getState().project).toBe(before);
  });

  it('a meter outside the bound is refused with its own text before any question', async () => {
    const before = projectStore.getState().project;
    for (const [meter, text] of [[[90000, 4], '90000/4'], [[1e300, 1], '1e+300/1'], [[4, 3], '4/3'], [[65, 64], '65/64']] as [number[], string][]) {
      answer({ ...twoParts, meter });
      expect(await importFile(file('Wide.musicxml'), { chooseMelodyPart: () => { throw new Error('asked'); } })).toEqual({
        success: false, error: `Couldn't import: the score's time signature, ${text}, isn't one Tessiro can hold. `
          + 'A time signature has 1 to 64 beats to the bar, each a whole, half, quarter, eighth, 16th, 32nd or 64th note.' });
    }
    expect(projectStore.getState().project).toBe(before);
  });

  it('a score too big to read and one of more notes than a song holds are refused saying so', async () => {
    const before = projectStore.getState().project;
    answer({ error: "that .mxl file's score is too big to read: 90.0 MB unpacked, and Tessiro reads at most 64 MB" });
    expect(await importFile(file('Big.mxl'), {})).toEqual({
      success: false, error: 'That file is too big to import (90.0 MB; the limit is 64 MB). Export just the melody from your DAW.' });
    answer({ ...twoParts, parts: [part('Flute', voice(Array.from({ length: 300_001 }, (_, i): Triple => [60, i / 4, 0.25])))] });
    expect(await importFile(file('Dense.musicxml'), {})).toEqual({
      success: false, error: "Couldn't import: that file has more than 300,000 notes, the most a song in Tessiro holds." });
    expect(projectStore.getState().project).toBe(before);
  });

  it('a note past the longest song is refused with its own text', async () => {
    const before = projectStore.getState().project;
    for (const far of [[60, 1e15, 1], [60, 4, 1e308], [60, 99_999.5, 1]] as Triple[]) {
      answer({ ...twoParts, parts: [part('Flute', voice([...line(72), far]))] });
      expect(await importFile(file('Far.musicxml'), {})).toEqual({
        success: false, error: "Couldn't import: that score has a note past beat 100,000, longer than the longest song Tessiro holds." });
    }
    expect(projectStore.getState().project).toBe(before);
  });
});
