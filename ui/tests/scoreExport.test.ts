import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { exportSheetMusic, fitTitle, helveticaDraws, paginate, pieces, printWrittenScore, scoreExportParts, scoreFileBase } from '../src/score/exportScore';
import { MAX_EXPORTED_NOTES, MAX_EXPORTED_VOICE_BARS, MAX_SCORE_NOTES, scoreBarCount, scoreNoteCount, writtenBarReach } from '../src/score/voices';
import { projectStore } from '../src/project/projectStore';
import { dismissError, noticeStore } from '../src/shell/notices';
import { settingsStore } from '../src/stores/settingsStore';
import { installFakeShell } from './fakeShell';
import { initLanguage } from '../src/i18n';
import { barLength, type Track } from '../src/project/model';

const track = (id: string, type: Track['type'], name: string, instrument = 'piano'): Track => ({ id, type, name, notes: [], muted: false, solo: false, instrument });

describe('sheet music export', () => {
  it('breaks pages between systems, cuts a system taller than a page, and keeps one page for one system', () => {
    expect(paginate(300, [280], 600, 700)).toEqual([{ start: 0, end: 300 }]);
    // Systems end at 250, 500, 750, 1000: page 1 (capacity 600) takes two, page 2 (700) the rest.
    expect(paginate(1010, [250, 500, 750, 1000], 600, 700)).toEqual([{ start: 0, end: 500 }, { start: 500, end: 1010 }]);
    expect(paginate(1500, [1490], 600, 700)).toEqual([{ start: 0, end: 600 }, { start: 600, end: 1300 }, { start: 1300, end: 1500 }]);
    expect(paginate(200000, Array.from({ length: 2000 }, (_, i) => (i + 1) * 100), 600, 600)).toHaveLength(201);
  });

  it('hands the PDF writer a system in pieces that draw, one after another, what the system draws', () => {
    const ns = 'http://www.w3.org/2000/svg';
    const make = (tag: string, attrs: Record<string, string> = {}, ...kids: Element[]) => {
      const e = document.createElementNS(ns, tag);
      for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
      e.append(...kids);
      return e;
    };
    let id = 0;
    const leaf = () => make('path', { id: `p${id++}`, d: 'M0 0' });
    // A system's viewport and group: notes of 30 elements each, a chord of 800 in groups of 100, a text between.
    const note = () => make('g', { class: 'vf-stavenote' }, ...Array.from({ length: 29 }, leaf));
    const chord = make('g', { class: 'vf-stavenote', fill: 'red' }, ...Array.from({ length: 8 }, () => make('g', { class: 'vf-notehead' }, ...Array.from({ length: 99 }, leaf))));
    const group = make('g', { class: 'ts-system', stroke: 'black' }, ...Array.from({ length: 20 }, note), chord, ...Array.from({ length: 20 }, note));
    group.insertBefore(document.createTextNode(' '), chord);
    const band = make('svg', { class: 'ts-system-band', x: '-60', y: '10', width: '900', height: '300', viewBox: '-60 10 900 300' }, group);
    const split = pieces(band, 500);
    expect(split.length).toBeGreaterThan(3);
    for (const piece of split) {
      expect(piece.getElementsByTagName('*').length + 1).toBeLessThanOrEqual(500 + 3);
      // Each piece keeps the viewport and the group around it, with their attributes.
      expect([piece.getAttribute('viewBox'), piece.firstElementChild?.getAttribute('stroke')]).toEqual(['-60 10 900 300', 'black']);
    }
    const ids = (roots: Element[]) => roots.flatMap((r) => [...r.querySelectorAll('path')].map((p) => p.id));
    expect(ids(split)).toEqual(ids([band]));
    // The chord's pieces keep its fill; the text goes along.
    expect(split.filter((p) => p.querySelector('[fill="red"]')).length).toBeGreaterThan(1);
    expect(split.map((p) => p.textContent).join('')).toBe(band.textContent);
    expect(pieces(note(), 500).map((p) => p.outerHTML)).toHaveLength(1);
  });

  it('fits the title at the first size that fits and shortens it with an ellipsis at 11 pt', () => {
    const measure = (t: string, size: number) => [...t].length * size * 0.5;
    expect(fitTitle('Short', 500, measure)).toEqual({ text: 'Short', size: 16 });
    expect(fitTitle('x'.repeat(80), 500, measure).size).toBe(12);
    const long = fitTitle('y'.repeat(200), 500, measure);
    expect(long.size).toBe(11);
    expect(long.text.endsWith('…')).toBe(true);
    expect(measure(long.text, 11)).toBeLessThanOrEqual(500);
  });

  it.each([
    ['Übung für Chor', true], ['Café – “Noël” … 5 €', true], ['Łódź', false], ['Şarkı', false], ['夕焼けの歌', false], ['멜로디', false], ['C♯m7', false],
  ])('the built-in Helvetica draws %j: %s', (text, draws) => {
    expect(helveticaDraws(text)).toBe(draws);
  });

  it('names files from letters and digits only, "Tessiro" when nothing is left', () => {
    expect(scoreFileBase('My song: take 2!')).toBe('My-song-take-2');
    expect(scoreFileBase('?!…')).toBe('Tessiro');
    expect(scoreFileBase('Ärger über Öl')).toBe('Ärger-über-Öl');
  });

  it('lists the parts with names, abbreviations and programs', () => {
    const parts = scoreExportParts([track('m', 'melody', ''), track('h1', 'harmony', 'Harmony 1', 'harp'), track('h2', 'harmony', 'Harmony 2', 'kazoo'), track('x', 'harmony', ' Strings ')]);
    expect(parts).toEqual([
      { voice: 0, name: 'Melody', abbreviation: 'Mel', instrument: 'piano', program: 0 },
      { voice: 1, name: 'Harmony 1', abbreviation: 'H1', instrument: 'harp', program: 46 },
      { voice: 2, name: 'Harmony 2', abbreviation: 'H2', instrument: 'kazoo', program: 0 },
      { voice: 3, name: 'Strings', abbreviation: 'Strings', instrument: 'piano', program: 0 },
    ]);
  });

  it.each([
    ['de', 'Melodie', 'Harmonie'], ['fr', 'Mélodie', 'Harmonie'],
  ])('abbreviates the standard names as Mel, H1 and H2 with the interface in %s, in either naming language', (code, melody, harmony) => {
    initLanguage(code as 'de' | 'fr');
    try {
      // The generator names its tracks in the interface language.
      const tracks = [track('m', 'melody', melody), track('h1', 'harmony', `${harmony} 1`), track('h2', 'harmony', `${harmony} 2`), track('x', 'harmony', 'Streicher')];
      for (const language of ['english', 'app'] as const) {
        expect(scoreExportParts(tracks, language).map((p) => [p.name, p.abbreviation]), language).toEqual(language === 'english'
          ? [['Melody', 'Mel'], ['Harmony 1', 'H1'], ['Harmony 2', 'H2'], ['Streicher', 'Streicher']]
          : [[melody, 'Mel'], [`${harmony} 1`, 'H1'], [`${harmony} 2`, 'H2'], ['Streicher', 'Streicher']]);
      }
    } finally {
      initLanguage('en');
    }
  });
});

describe('Print', () => {
  const written = '/home/a/Downloads/Tessiro 2.pdf';
  const notOpened = 'Tessiro saved "Tessiro 2.pdf" in /home/a/Downloads but couldn\'t open it to print. Open it from that folder to print it.';
  // What opens the written PDF: the system's opener, its fallback, or neither; the calls made, the status, the error.
  it.each([
    { what: 'the opener opens it', fails: [], calls: ['plugin:opener|open_path'], status: 'Sent to print', error: undefined },
    { what: 'the fallback opens it', fails: ['plugin:opener|open_path'], calls: ['plugin:opener|open_path', 'open_user_file'], status: 'Sent to print', error: undefined },
    { what: 'nothing opens it', fails: ['plugin:opener|open_path', 'open_user_file'], calls: ['plugin:opener|open_path', 'open_user_file'], status: undefined, error: notOpened },
  ])('says it was sent only when something opened the file: $what', async ({ fails, calls, status, error }) => {
    const shell = installFakeShell();
    dismissError();
    noticeStore.setState({ status: null });
    for (const name of fails) shell.failNext.set(name, 'cannot open');
    await printWrittenScore(written);
    expect(shell.calls).toEqual(calls.map((name) => ({ name, args: { path: written } })));
    expect(noticeStore.getState().status?.message).toBe(status);
    expect(noticeStore.getState().error?.text).toBe(error);
  });
});

describe('a song too long for sheet music', () => {
  // The engraving's own bar counts (its tests hold the same table): pickups below, at and above one bar,
  // and notes before the pickup's end.
  const table: { cases: { name: string; meter: string; pickup: number; voices: [number, number, number][][]; bars: number }[] } =
    JSON.parse(readFileSync(path.resolve(__dirname, '../../notation/tests/fixtures/score-bar-counts.json'), 'utf8'));
  it.each(table.cases)('counts the bars the engraving has: $name', (c) => {
    const [beats, unit] = c.meter.split('/').map(Number);
    expect(scoreBarCount(c.voices.map((v) => v.map(([, start, duration]) => ({ start, duration }))), barLength([beats, unit]))).toBe(c.bars);
  });

  it('is counted in bars to the last note, and its PDF is refused with its own text without drawing', async () => {
    expect([
      scoreBarCount([[{ start: 0, duration: 1 }, { start: 99_998, duration: 1 }]], 4),
      scoreBarCount([[{ start: 0, duration: 4 }], [{ start: 0, duration: 8 }]], 4),
      scoreBarCount([], 4),
    ]).toEqual([25_000, 2, 0]);
    const shell = installFakeShell();
    const s = projectStore.getState();
    s.resetSession();
    s.setNotes(s.project.tracks[0].id, [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }, { pitch: 64, start: 99_998, duration: 1, velocity: 0.8 }]);
    await exportSheetMusic('pdf', 'Far', [], { location: null, print: false });
    // The counts as the interface writes numbers (with or without group separators).
    expect(noticeStore.getState().error?.text).toMatch(/^This song is too long to show as sheet music: it has 25,?000 bars, and sheet music holds up to 500\.$/);
    expect(shell.calls.filter((c) => c.name === 'notation_dispatch')).toEqual([]);
    // One bar past what sheet music holds.
    s.setNotes(projectStore.getState().project.tracks[0].id, [{ pitch: 64, start: 2_000, duration: 1, velocity: 0.8 }]);
    await exportSheetMusic('pdf', 'Far', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text).toMatch(/^This song is too long to show as sheet music: it has 501 bars, and sheet music holds up to 500\.$/);
    expect(shell.calls.filter((c) => c.name === 'notation_dispatch')).toEqual([]);
    // A pickup longer than a bar is not the engraving's pickup: the note at beat 20,008 is in bar 5,003.
    s.setProject({ ...projectStore.getState().project, pickupBeats: 20_000 });
    s.setNotes(projectStore.getState().project.tracks[0].id, [{ pitch: 64, start: 20_008, duration: 1, velocity: 0.8 }]);
    await exportSheetMusic('pdf', 'Far', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text).toMatch(/^This song is too long to show as sheet music: it has 5,?003 bars/);
    expect(shell.calls.filter((c) => c.name === 'notation_dispatch')).toEqual([]);
  });
});

describe('a song too dense for sheet music', () => {
  it('counts each note in every bar it sounds in, and the chord names drawn', () => {
    expect([
      scoreNoteCount([[{ start: 0, duration: 4 }, { start: 3.5, duration: 1 }], [{ start: 4, duration: 8.5 }]], 4),
      scoreNoteCount([[{ start: 0, duration: 0 }, { start: 1, duration: 2000 }]], 4, 7),
      scoreNoteCount([[{ start: 0, duration: 3 }]], 3),
    ]).toEqual([1 + 2 + 3, 1 + 501 + 7, 1]);
  });

  it('has its PDF refused with its own text, without engraving, past the bound; the chord names count when drawn', async () => {
    const shell = installFakeShell();
    const s = projectStore.getState();
    const engraved = () => shell.calls.filter((c) => c.name === 'notation_dispatch').length;
    const refusal = (count: number) => new RegExp(`^This song is too dense to show as sheet music: it has ${count} notes and chord names, and sheet music holds up to ${MAX_SCORE_NOTES}\\.$`);
    // Sixteenths in four voices over one C major chord: its chord names, when on, are one for the lot. The
    // notes past a multiple of four are the melody's last.
    const song = (count: number) => {
      s.resetSession();
      const steps = Math.floor(count / 4);
      const line = (pitch: number, length: number) => Array.from({ length }, (_, i) => ({ pitch, start: i / 4, duration: 0.25, velocity: 0.8 }));
      const [melody] = projectStore.getState().project.tracks;
      s.setProject({ ...projectStore.getState().project, tracks: [
        { ...melody, notes: line(76, steps + (count % 4)) },
        ...[48, 52, 55].map((pitch, v) => ({ ...melody, id: `h${v}`, type: 'harmony' as const, name: `Harmony ${v + 1}`, notes: line(pitch, steps) })),
      ] });
    };
    song(MAX_SCORE_NOTES + 1);
    await exportSheetMusic('pdf', 'Dense', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text).toMatch(refusal(MAX_SCORE_NOTES + 1));
    expect(engraved()).toBe(0);
    // At the bound it is engraved; MusicXML is not drawn and takes no bound.
    dismissError();
    song(MAX_SCORE_NOTES);
    await exportSheetMusic('pdf', 'Dense', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text ?? '').not.toMatch(/too dense/);
    expect(engraved()).toBe(1);
    settingsStore.setState({ scoreChordNames: true });
    try {
      await exportSheetMusic('pdf', 'Dense', [], { location: null, print: false });
      expect(noticeStore.getState().error?.text).toMatch(refusal(MAX_SCORE_NOTES + 1));
      expect(engraved()).toBe(1);
      await exportSheetMusic('musicxml', 'Dense', [], { location: null, print: false });
      expect(engraved()).toBe(2);
    } finally {
      settingsStore.setState({ scoreChordNames: false });
    }
  });

  it('has its MusicXML refused with its own text past the notation library\'s bound, over every exported track', async () => {
    const shell = installFakeShell();
    const s = projectStore.getState();
    const written = () => shell.calls.filter((c) => c.name === 'notation_dispatch').length;
    // Two tracks of sixty-fourths that share the count between them.
    const song = (count: number) => {
      s.resetSession();
      const line = (pitch: number, length: number) => Array.from({ length }, (_, i) => ({ pitch, start: i / 16, duration: 0.0625, velocity: 0.8 }));
      const [melody] = projectStore.getState().project.tracks;
      const half = Math.floor(count / 2);
      s.setProject({ ...projectStore.getState().project, tracks: [
        { ...melody, notes: line(76, count - half) },
        { ...melody, id: 'h0', type: 'harmony' as const, name: 'Harmony 1', notes: line(48, half) },
      ] });
    };
    song(MAX_EXPORTED_NOTES + 1);
    await exportSheetMusic('musicxml', 'Many', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text).toMatch(
      new RegExp(`^This song has too many notes to export as MusicXML: it has 200,?001, and a MusicXML export holds up to 200,?000\\.$`));
    expect(written()).toBe(0);
    // A track left out of the export does not count.
    dismissError();
    await exportSheetMusic('musicxml', 'Many', ['h0'], { location: null, print: false });
    expect(noticeStore.getState().error?.text ?? '').not.toMatch(/too many notes/);
    expect(written()).toBe(1);
    song(MAX_EXPORTED_NOTES);
    await exportSheetMusic('musicxml', 'Many', [], { location: null, print: false });
    expect(noticeStore.getState().error?.text ?? '').not.toMatch(/too many notes/);
    expect(written()).toBe(2);
  });

  it('has its MusicXML refused with its own text when its tracks over its bars pass the notation library\'s bound', async () => {
    const shell = installFakeShell();
    const s = projectStore.getState();
    const written = () => shell.calls.filter((c) => c.name === 'notation_dispatch').length;
    // `count` tracks of a note at beat 0 and one at `last`, in 4/4: the bars counted as the library counts them.
    const song = (count: number, last: number) => {
      s.resetSession();
      const [melody] = projectStore.getState().project.tracks;
      const notes = [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }, { pitch: 62, start: last, duration: 1, velocity: 0.8 }];
      s.setProject({ ...projectStore.getState().project, tracks: Array.from({ length: count }, (_, i) => (
        i === 0 ? { ...melody, notes } : { ...melody, id: `h${i}`, type: 'harmony' as const, name: `Harmony ${i}`, notes }
      )) });
    };
    const rows = [
      { count: 100, last: 99996, bars: 25000, refused: true },
      { count: 100, last: 8000, bars: 2001, refused: true },
      { count: 100, last: 7996, bars: 2000, refused: false },
      { count: 9, last: 88888, bars: 22223, refused: true },
      { count: 9, last: 88884, bars: 22222, refused: false },
    ];
    for (const [i, row] of rows.entries()) {
      dismissError();
      song(row.count, row.last);
      expect(writtenBarReach(projectStore.getState().project.tracks.map((t) => t.notes), barLength([4, 4]))).toBe(row.bars);
      for (const layout of ['piano', 'parts']) {
        const before = written();
        await exportSheetMusic('musicxml', 'Long', [], { location: null, print: false, layout });
        const text = noticeStore.getState().error?.text ?? '';
        if (row.refused) {
          expect(text).toMatch(new RegExp(`^This song is too long to export as MusicXML with this many tracks: its ${row.count} tracks over ${
            row.bars.toLocaleString('en').replace(',', ',?')} bars make ${(row.count * row.bars).toLocaleString('en').replace(/,/g, ',?')} bars of tracks, `
            + 'and a MusicXML export holds up to 200,?000\\.$'));
          expect(written()).toBe(before);
        } else {
          expect(text, `row ${i}`).not.toMatch(/too long/);
          expect(written()).toBe(before + 1);
        }
      }
    }
    expect(MAX_EXPORTED_VOICE_BARS).toBe(200_000);
  });
});
