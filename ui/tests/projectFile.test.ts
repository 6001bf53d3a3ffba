import { beforeEach, describe, expect, it } from 'vitest';
import {
  addRecentProject, buildProjectFile, clearRecentProjects, compareVersions, encodeProjectFile, forgetRecentProjects, isNewerVersion,
  readProjectFile, recentProjectLabels, recentProjects, removeRecentProject, suggestProjectFileName, warningSentence,
} from '../src/project/projectFile';
import { harmonySettingsDefaults } from '../src/project/harmonySettings';
import { savedWorkSignature } from '../src/project/savedWork';
import { resetStorageState } from '../src/stores/storage';
import { MAX_NAME_LENGTH, MAX_PROJECT_TRACKS, MAX_SONG_NOTES, normalizeProject, type Project } from '../src/project/model';
import { projectStore } from '../src/project/projectStore';
import { readFileSync } from 'node:fs';

const note = (pitch: number, start: number) => ({ pitch, start, duration: 1, velocity: 0.8 });
const project = (): Project => ({
  tempo: 128, timeSignature: [4, 4], key: 'F#', scale: 'minor',
  tracks: [{ id: 'melody', type: 'melody', name: 'Melody', notes: [note(66, 0), note(69, 1)], muted: false, solo: false, visible: true, instrument: 'flute' }],
});
const generation = { style: 'classical', preset: 'x', follow: 'medium', density: 'normal', noteLength: 'match' };

function fileText(overrides: Record<string, unknown> = {}): Uint8Array {
  const file = buildProjectFile('Song', project(), harmonySettingsDefaults(), generation, { keySource: 'manual' }, null, new Date('2026-01-02T03:04:05Z'));
  return new TextEncoder().encode(JSON.stringify({ ...file, ...overrides }));
}

describe('project files', () => {
  it('suggests file names without reserved names or forbidden characters', () => {
    const cases: [string, string][] = [
      ['My: Song?', 'My Song.tsr'],
      ['con', 'con project.tsr'],
      ['LPT3', 'LPT3 project.tsr'],
      ['Untitled Project', 'Untitled Project.tsr'],
      ['   ', 'Untitled Project.tsr'],
      ['a\tb\u0001c  d...', 'a b c d.tsr'],
      ['x'.repeat(70), `${'x'.repeat(60)}.tsr`],
      [`${'y'.repeat(59)} z`, `${'y'.repeat(59)}.tsr`], // the cut leaves a trailing space, trimmed
      ['...', 'Untitled Project.tsr'],
    ];
    for (const [name, want] of cases) expect(suggestProjectFileName(name), JSON.stringify(name)).toBe(want);
  });

  it('writes the keys in order with the defaults of the app state, and keeps the creation time', () => {
    const now = new Date('2026-01-02T03:04:05Z');
    const fresh = buildProjectFile('Song', project(), harmonySettingsDefaults(), generation, {}, null, now);
    expect(Object.keys(fresh)).toEqual(['version', 'fileType', 'name', 'createdAt', 'savedAt', 'project', 'harmonySettings', 'generationConfig', 'appState']);
    expect([fresh.version, fresh.fileType, fresh.createdAt, fresh.savedAt]).toEqual(['1.0.0', 'tessiro-project', now.toISOString(), now.toISOString()]);
    expect(fresh.appState).toEqual({ scaleLockEnabled: false, keySource: 'auto', lastDetectedFingerprint: '', keyConfidence: null, selectedInstrument: 'piano' });
    const again = buildProjectFile('Song', project(), harmonySettingsDefaults(), generation, {}, '2025-05-05T00:00:00.000Z', now);
    expect(again.createdAt).toBe('2025-05-05T00:00:00.000Z');
    expect(new TextDecoder().decode(encodeProjectFile(fresh))).toMatch(/^\{"version":"1\.0\.0","fileType":"tessiro-project","name":"Song"/);
  });

  it('compares versions by their three numbers; a text of another form, "2.0" too, equals every version', () => {
    expect([compareVersions('1.2.0', '1.10.0'), compareVersions('2.0.0', '1.9.9'), compareVersions('1.0', '9.9.9')]).toEqual([-1, 1, 0]);
    const newer: [string, boolean][] = [['1.2.0', true], ['1.0.1', true], ['1.0.0', false], ['0.9.0', false], ['1.0', false], ['2.0', false], ['3', false], ['beta', false]];
    for (const [v, want] of newer) expect(isNewerVersion(v), v).toBe(want);
  });

  it('checks a file in order: JSON, structure, type, version, then every field', () => {
    const bytes = (text: string) => new TextEncoder().encode(text);
    const cases: [Uint8Array, unknown][] = [
      [bytes('{"version": "1.0.0", "fileType": "tessiro-pro'), { reason: 'not-json' }],
      [new Uint8Array([0xff, 0xfe, 0x7b]), { reason: 'not-json' }],
      [bytes('[1, 2]'), { reason: 'invalid-structure' }],
      [fileText({ fileType: 'something-else', version: 7 }), { reason: 'not-a-project' }],
      [fileText({ version: 7 }), { reason: 'missing-version' }],
      [fileText({ version: '1.2.0', name: 5 }), { reason: 'newer-version', version: '1.2.0' }],
      [fileText({ name: 5, project: null }), { reason: 'missing-field', field: 'name' }],
      [fileText({ project: null }), { reason: 'missing-field', field: 'project' }],
      [fileText({ project: { ...project(), tempo: 0 } }), { reason: 'invalid-structure', detail: 'tempo' }],
      [fileText({ project: { ...project(), timeSignature: [4, 'x'] } }), { reason: 'invalid-structure', detail: 'timeSignature' }],
      [fileText({ project: { ...project(), tracks: [project().tracks[0], { id: 'b', type: 'harmony', name: 'B' }] } }), { reason: 'invalid-structure', detail: 'track 1 notes' }],
      [fileText({ appState: [] }), { reason: 'missing-field', field: 'appState' }],
    ];
    for (const [input, failure] of cases) expect(readProjectFile(input)).toEqual({ ok: false, failure });
  });

  it('opens older and foreign-named files, leaves damaged notes out and fills in instruments', () => {
    const plain = readProjectFile(fileText());
    expect(plain.ok && plain.warnings).toEqual([]);
    const p = project();
    p.tracks[0].notes.push({ pitch: 200, start: 0, duration: 1, velocity: 1 });
    delete (p.tracks[0] as { instrument?: string }).instrument;
    const old = readProjectFile(fileText({ version: '0.9.0', fileType: 'velmoran-project', project: p, appState: {} }));
    if (!old.ok) throw new Error('refused');
    // Another major number gives no older-version warning; every other 1.x.y than 1.0.0 is newer.
    expect(old.warnings).toEqual([{ kind: 'dropped-notes', count: 1 }]);
    expect([...old.warnings, { kind: 'older-version' as const, version: '1.0.0' }].map(warningSentence))
      .toEqual(['1 damaged note was left out.', 'It came from an older Tessiro, so a few settings were updated.']);
    expect(old.data.project.tracks[0]).toMatchObject({ instrument: 'piano', notes: [note(66, 0), note(69, 1)] });
    expect(old.data.appState.keySource).toBe('auto');
    expect(warningSentence({ kind: 'dropped-notes', count: 3 })).toBe('3 damaged notes were left out.');
    const short = readProjectFile(fileText({ version: '1.0' }));
    expect(short.ok && short.warnings).toEqual([]);
  });
});

describe('what a project file may hold', () => {
  const tracks = (count: number, name = 'Harmony') => Array.from({ length: count }, (_, i) => ({ ...project().tracks[0], id: `t${i}`, name }));

  it('refuses a file of more tracks, or any longer text, than the bounds; files at the bounds open', () => {
    const long = 'n'.repeat(MAX_NAME_LENGTH + 1);
    const at = (text: string) => ({ ...project(), tracks: [{ ...project().tracks[0], ...JSON.parse(text) }] });
    const versions = { list: [{ num: 1, melody: '60@0+960,'.repeat(2000), fingerprint: JSON.stringify({ settings: harmonySettingsDefaults() }), tracks: tracks(1) }], current: 1, made: 1 };
    const cases: [string, Record<string, unknown>, string | null][] = [
      ['100 tracks', { project: { ...project(), tracks: tracks(MAX_PROJECT_TRACKS) } }, null],
      ['101 tracks', { project: { ...project(), tracks: tracks(MAX_PROJECT_TRACKS + 1) } }, 'tracks'],
      ['a name of 1,000 letters', { name: 'n'.repeat(MAX_NAME_LENGTH) }, null],
      ['a name of 1,001 letters', { name: long }, 'text'],
      ['a track name of 1,000 letters', { project: { ...project(), tracks: tracks(2, 't'.repeat(MAX_NAME_LENGTH)) } }, null],
      ['a track name of 1,001 letters', { project: { ...project(), tracks: tracks(2, 't'.repeat(MAX_NAME_LENGTH + 1)) } }, 'text'],
      // Characters, not UTF-16 units: each of these is two.
      ['a track name of 1,000 "🎵"', { project: { ...project(), tracks: tracks(2, '🎵'.repeat(MAX_NAME_LENGTH)) } }, null],
      ['a track name of 1,001 "🎵"', { project: { ...project(), tracks: tracks(2, '🎵'.repeat(MAX_NAME_LENGTH + 1)) } }, 'text'],
      ['a key', { project: { ...project(), key: long } }, 'text'],
      ['an instrument id', { project: at(JSON.stringify({ instrument: long })) }, 'text'],
      ['a mark of a note', { project: at(JSON.stringify({ notes: [{ ...note(60, 0), articulation: long }] })) }, 'text'],
      ['a chord symbol', { project: { ...project(), chordSymbols: [{ beat: 0, text: long }] } }, 'text'],
      ['a preset id', { harmonySettings: { ...harmonySettingsDefaults(), preset: long } }, 'text'],
      ['the selected instrument', { appState: { selectedInstrument: long } }, 'text'],
      ['a field this version does not know', { project: { ...project(), comment: long } }, 'text'],
      ['the key of a field', { project: { ...project(), [long]: 1 } }, 'text'],
      ['a harmony version\'s track name', { project: { ...project(), harmonyVersions: { ...versions, list: [{ ...versions.list[0], tracks: tracks(1, long) }] } } }, 'text'],
      // What the page derives from a version's melody and settings is compared, never shown.
      ['harmony versions of a long melody', { project: { ...project(), harmonyVersions: versions } }, null],
    ];
    for (const [what, overrides, refused] of cases) {
      const r = readProjectFile(fileText(overrides));
      expect(r.ok ? null : r.failure, what).toEqual(refused === null ? null : { reason: 'too-large', detail: refused });
    }
  });

  it('opens a song of as many notes as a song holds, over its tracks, and refuses one more', () => {
    const notes = (count: number) => Array.from({ length: count }, (_, i) => note(60 + (i % 12), i / 16));
    const song = (extra: number) => fileText({ project: { ...project(), tracks: [
      { ...project().tracks[0], notes: notes(MAX_SONG_NOTES / 2) }, { ...project().tracks[0], id: 'harmony-1', type: 'harmony', notes: notes(MAX_SONG_NOTES / 2 + extra) },
    ] } });
    const at = readProjectFile(song(0));
    expect(at.ok && at.data.project.tracks.map((t) => t.notes.length)).toEqual([MAX_SONG_NOTES / 2, MAX_SONG_NOTES / 2]);
    expect(readProjectFile(song(1))).toEqual({ ok: false, failure: { reason: 'too-large', detail: 'notes' } });
  }, 60_000);

  it('a track renamed to 1,001 characters keeps 1,000, and the saved file opens again', () => {
    const s = projectStore.getState();
    s.setProject(project());
    s.setTrackName('melody', ` ${'🎵'.repeat(MAX_NAME_LENGTH + 1)} `);
    expect(projectStore.getState().project.tracks[0].name).toBe('🎵'.repeat(MAX_NAME_LENGTH));
    s.setTrackName('melody', `${'x'.repeat(MAX_NAME_LENGTH - 1)} yz`);
    expect(projectStore.getState().project.tracks[0].name).toBe('x'.repeat(MAX_NAME_LENGTH - 1));
    const st = projectStore.getState();
    const saved = encodeProjectFile(buildProjectFile('Song', st.project, st.harmonySettings, generation, {}, null));
    const r = readProjectFile(saved);
    expect(r.ok && r.data.project.tracks[0].name).toBe('x'.repeat(MAX_NAME_LENGTH - 1));
  });
});

describe('the meter of a project', () => {
  const fixture = (name: string) => new Uint8Array(readFileSync(`${__dirname}/fixtures/${name}`));

  it('is refused outside 1 to 64 beats of a whole note down to a 64th, with the meter named', () => {
    expect(readProjectFile(fixture('huge-meter.tsr'))).toEqual({ ok: false, failure: { reason: 'meter-out-of-range', meter: '1000000/4' } });
    const cases: [number[], string | null][] = [
      [[1e300, 1], '1e+300/1'], [[4, 1e300], '4/1e+300'], [[65, 4], '65/4'], [[4, 3], '4/3'], [[4, 128], '4/128'], [[3.5, 4], '3.5/4'],
      [[64, 64], null], [[1, 1], null], [[7, 8], null],
    ];
    for (const [meter, refused] of cases) {
      const r = readProjectFile(fileText({ project: { ...project(), timeSignature: meter } }));
      expect(r.ok ? null : r.failure, String(meter)).toEqual(refused === null ? null : { reason: 'meter-out-of-range', meter: refused });
    }
  });

  it('stays within the bound through edits and stored copies', () => {
    const s = projectStore.getState();
    s.setTimeSignature([6, 8]);
    for (const meter of [[100000, 4], [4, 3], [0, 4]] as [number, number][]) s.setTimeSignature(meter);
    expect(projectStore.getState().project.timeSignature).toEqual([6, 8]);
    expect(normalizeProject({ ...project(), timeSignature: [1000000, 4] }).project.timeSignature).toEqual([4, 4]);
  });
});

describe('recent projects', () => {
  beforeEach(() => {
    localStorage.clear();
    resetStorageState();
    forgetRecentProjects();
  });

  it('keeps eight paths, newest first, each once, and writes them as objects', () => {
    for (let i = 1; i <= 10; i++) addRecentProject(`/p/${i}.tsr`);
    addRecentProject('/p/5.tsr');
    expect(recentProjects()).toEqual(['/p/5.tsr', '/p/10.tsr', '/p/9.tsr', '/p/8.tsr', '/p/7.tsr', '/p/6.tsr', '/p/4.tsr', '/p/3.tsr']);
    removeRecentProject('/p/10.tsr');
    expect(JSON.parse(localStorage.getItem('ts-recent-projects-v1')!)[1]).toEqual({ path: '/p/9.tsr' });
    forgetRecentProjects();
    expect(recentProjects()).toHaveLength(7);
    clearRecentProjects();
    expect(recentProjects()).toEqual([]);
  });

  it('reads only entries with a text path', () => {
    localStorage.setItem('ts-recent-projects-v1', JSON.stringify([{ path: '/a.tsr' }, 'b', { path: 3 }, null, { path: '/c.qvz' }]));
    expect(recentProjects()).toEqual(['/a.tsr', '/c.qvz']);
  });

  it('labels repeated names with their folders', () => {
    expect(recentProjectLabels(['/x/A/Song.tsr', '/x/B/Song.tsr', '/x/Other.qvz', 'Song.tsr', 'C:\\Music\\Tune.tsr'])).toEqual(['Song (A)', 'Song (B)', 'Other', 'Song', 'Tune']);
  });
});

describe('the saved-work signature', () => {
  const doc = (p: Project, keySource: 'manual' | 'auto' = 'auto') => ({ project: p, keySource, scaleLockEnabled: false, harmonySettings: harmonySettingsDefaults() });

  it('changes with the saved content, not with chord symbols, versions or an automatic key', () => {
    const base = savedWorkSignature(doc(project()));
    const muted = project();
    muted.tracks[0].muted = true;
    const extras = { ...project(), chordSymbols: [{ beat: 0, text: 'C' }], harmonyVersions: { list: [], current: null, made: 1 }, key: 'A', scale: 'major' };
    const hidden = project();
    delete hidden.tracks[0].visible;
    expect(savedWorkSignature(doc(muted))).not.toBe(base);
    expect(savedWorkSignature(doc(extras))).toBe(base);
    expect(savedWorkSignature(doc(hidden))).toBe(base); // absent counts as visible
    expect(savedWorkSignature(doc({ ...project(), key: 'A' }, 'manual'))).not.toBe(savedWorkSignature(doc(project(), 'manual')));
  });
});
