// Every field of a project file, of the session snapshot and of a plug-in's
// host state put out of shape in turn: each opens whole, opens with the
// reading of that field when missing, or is refused; what opens holds only
// values of its fields' types, and the code that once met a null version or
// a number for a name takes it.
import { beforeEach, describe, expect, it } from 'vitest';
import { buildProjectFile, readProjectFile, type LoadedProject } from '../src/project/projectFile';
import { readSessionSnapshot } from '../src/project/autosave';
import { resetPluginStateForTests, seedPluginState, startedWithUnreadableSong } from '../src/bridge/pluginState';
import { harmonySettingsDefaults, type HarmonySettings } from '../src/project/harmonySettings';
import { isValidMeter, normalizeProject, type Project, type Track } from '../src/project/model';
import { versionsOf, withRecordedVersion } from '../src/harmony/versions';
import { displayName, shortLabel } from '../src/roll/trackRules';

type Json = null | number | string | boolean | Json[] | { [key: string]: Json };

const settings: HarmonySettings = {
  ...harmonySettingsDefaults(), preset: 'four-part-satb', voices: 3, placement: 'both', harmonicPace: 'moderate', fourPartRole: 'alto',
  advancedShaping: { shared: { articulation: 'legato', activity: { coverageDensity: 0.75, refreshRate: 0.7 }, closeness: 0.2, humanize: 'natural' }, presetSpecific: { fourPartRole: 'tenor' } },
  voiceLeading: { rules: 'strict', leaps: 'careful', parallelMotion: 'avoid' }, picardyThirdOverride: null, intervalEndingHome: true,
};
const harmony: Track = {
  id: 'harmony-1', type: 'harmony', name: 'Harmony 1', notes: [{ pitch: 57, start: 0, duration: 2, velocity: 0.7, gen: '57:0:2' }],
  muted: false, solo: true, visible: true, preSoloMute: false, instrument: 'strings', generatedBy: 'four-part-satb',
  chordTimeline: [{ startBeat: 0, endBeat: 2, rootPitchClass: 9, quality: 'minor', pitchClasses: [9, 0, 4] }],
};
const project: Project = {
  tempo: 96, timeSignature: [3, 4], key: 'A', scale: 'minor', pickupBeats: 1,
  tracks: [
    { id: 'melody', type: 'melody', name: 'Melody', muted: false, solo: false, instrument: 'flute',
      notes: [{ pitch: 69, start: 0, duration: 1, velocity: 0.8, articulation: 'staccato', spelling: 'sharp' }, { pitch: 72, start: 1, duration: 1, velocity: 0.8 }] },
    harmony,
  ],
  loopRangeBeats: { start: 0, end: 2 },
  chordSymbols: [{ beat: 0, text: 'Am' }],
  harmonyVersions: { list: [{ num: 1, settings, key: 'A', scale: 'minor', keySource: 'auto', fingerprint: '{}', melody: '69@0+960', tracks: [harmony] }], current: 1, made: 1 },
  voiceLeadingDismissed: ['mark-1'],
};
const valid = JSON.parse(JSON.stringify(buildProjectFile('Evening', project, settings,
  { style: 'classical', preset: 'Close 3-Part Harmony', follow: 'medium', density: 'normal', noteLength: 'match' },
  { keySource: 'manual', keyConfidence: 0.8, selectedInstrument: 'piano' }, null, new Date('2026-01-02T03:04:05Z')))) as Json;

/** Every path to a field of the value, parents before their fields. */
function paths(value: Json, at: (string | number)[] = []): (string | number)[][] {
  if (value === null || typeof value !== 'object') return [];
  const keys = Array.isArray(value) ? value.map((_, i) => i) : Object.keys(value);
  return keys.flatMap((k) => [[...at, k], ...paths((value as Record<string, Json>)[k], [...at, k])]);
}

function replaced(value: Json, path: (string | number)[], by: Json): Json {
  const copy = JSON.parse(JSON.stringify(value)) as Json;
  let holder = copy as Record<string | number, Json>;
  for (const k of path.slice(0, -1)) holder = holder[k] as Record<string | number, Json>;
  holder[path[path.length - 1]] = by;
  return copy;
}

const SUBSTITUTES: [string, Json][] = [['null', null], ['a number', -1], ['a text', 'x'], ['a list', []], ['a record', {}]];

type Outcome = 'opens' | 'drops a note' | 'refused';

/** What the programme does with a field of the file put out of shape (`kind` is the substitute's). */
function expected(path: string, kind: string): Outcome {
  const rules: [RegExp, (k: string) => Outcome][] = [
    [/^version$/, (k) => (k === 'a text' ? 'opens' : 'refused')],
    [/^fileType$|^project$|^project\.tempo$|^project\.timeSignature(\.\d)?$|^project\.tracks\.\d+(\.type)?$/, () => 'refused'],
    [/^(name|createdAt|savedAt)$|^project\.tracks\.\d+\.(id|name)$/, (k) => (k === 'a text' ? 'opens' : 'refused')],
    [/^(harmonySettings|generationConfig|appState)$/, (k) => (k === 'a record' ? 'opens' : 'refused')],
    [/^project\.tracks(\.\d+\.notes)?$/, (k) => (k === 'a list' ? 'opens' : 'refused')],
    [/^project\.tracks\.\d+\.notes\.\d+(\.(pitch|start|duration))?$/, () => 'drops a note'],
    [/^project\.tracks\.\d+\.notes\.\d+\.velocity$/, (k) => (k === 'a number' ? 'opens' : 'drops a note')],
  ];
  return rules.find(([pattern]) => pattern.test(path))?.[1](kind) ?? 'opens';
}

const isText = (v: unknown) => typeof v === 'string';
const textOrNull = (v: unknown) => v === null || typeof v === 'string';
const absentOr = (check: (v: unknown) => boolean) => (v: unknown) => v === undefined || check(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The faults of a track held in the store (an empty list when it is in shape). */
function trackFaults(t: Track, at: string): string[] {
  const faults: string[] = [];
  const need = (ok: boolean, what: string) => ok || faults.push(`${at}.${what}`);
  need(isText(t.id) && isText(t.name) && ['melody', 'harmony', 'counter'].includes(t.type), 'id, name or type');
  need(typeof t.muted === 'boolean' && typeof t.solo === 'boolean', 'muted or solo');
  need(absentOr((v) => typeof v === 'boolean')(t.visible) && absentOr((v) => typeof v === 'boolean')(t.preSoloMute), 'visible or preSoloMute');
  need(absentOr(isText)(t.instrument) && absentOr(isText)(t.generatedBy), 'instrument or generatedBy');
  need(absentOr((v) => Array.isArray(v) && v.every((c) => finite(c?.startBeat) && finite(c?.endBeat) && finite(c?.rootPitchClass)
    && isText(c?.quality) && Array.isArray(c?.pitchClasses) && c.pitchClasses.every(finite)))(t.chordTimeline), 'chordTimeline');
  need(Array.isArray(t.notes) && t.notes.every((n) => finite(n.pitch) && n.pitch >= 0 && n.pitch <= 127 && finite(n.start) && n.start >= 0
    && finite(n.duration) && n.duration > 0 && finite(n.velocity) && n.velocity >= 0 && n.velocity <= 1
    && ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling', 'gen'].every((m) => absentOr(isText)(n[m as keyof typeof n]))), 'notes');
  return faults;
}

/** The faults of a project held in the store. */
function projectFaults(p: Project): string[] {
  const faults: string[] = [];
  const need = (ok: boolean, what: string) => ok || faults.push(what);
  need(finite(p.tempo) && p.tempo > 0, 'tempo');
  need(Array.isArray(p.timeSignature) && isValidMeter(p.timeSignature), 'timeSignature');
  need(textOrNull(p.key) && textOrNull(p.scale), 'key or scale');
  need(absentOr((v) => finite(v) && v > 0)(p.pickupBeats), 'pickupBeats');
  need(absentOr((v) => Array.isArray(v) && v.every((c) => finite(c?.beat) && isText(c?.text)))(p.chordSymbols), 'chordSymbols');
  need(absentOr((v) => Array.isArray(v) && v.every(isText))(p.voiceLeadingDismissed), 'voiceLeadingDismissed');
  need(absentOr((v) => finite((v as { start?: unknown })?.start) && finite((v as { end?: unknown })?.end))(p.loopRangeBeats), 'loopRangeBeats');
  p.tracks.forEach((t, i) => faults.push(...trackFaults(t, `tracks.${i}`)));
  const versions = p.harmonyVersions as { list: unknown; current: unknown; made: unknown } | undefined;
  if (versions !== undefined) {
    const list = versions.list as Record<string, unknown>[];
    need(Array.isArray(list) && finite(versions.current) && finite(versions.made), 'harmonyVersions');
    for (const [i, v] of (Array.isArray(list) ? list : []).entries()) {
      need(v !== null && typeof v === 'object' && Number.isInteger(v.num) && (v.num as number) <= (versions.made as number), `version ${i} num`);
      need(v?.settings !== null && typeof v?.settings === 'object' && textOrNull(v?.key) && textOrNull(v?.scale)
        && ['auto', 'manual'].includes(v?.keySource as string) && isText(v?.fingerprint) && isText(v?.melody) && Array.isArray(v?.tracks), `version ${i}`);
      if (Array.isArray(v?.tracks)) (v.tracks as Track[]).forEach((t, j) => faults.push(...trackFaults(t, `version ${i} tracks.${j}`)));
    }
  }
  return faults;
}

/** The faults of the stored harmony settings: each known field the type of its default, or absent. */
function settingsFaults(s: Partial<HarmonySettings>): string[] {
  const model = settings as Record<string, unknown>;
  return Object.keys(model).filter((k) => k in s && (s as Record<string, unknown>)[k] !== null
    && typeof (s as Record<string, unknown>)[k] !== typeof model[k] && model[k] !== null);
}

/** What the page does first with an opened song: names its tracks, and keeps a version of it. */
function usePage(data: LoadedProject): void {
  for (const t of data.project.tracks) {
    displayName(t);
    shortLabel(t);
  }
  const v = withRecordedVersion(data.project, { settings: { ...harmonySettingsDefaults(), ...data.harmonySettings }, key: null, scale: null, keySource: 'auto' }, data.project.tracks, 'add');
  expect(v.list.at(-1)?.num).toBe(versionsOf(data.project).made + 1);
}

const fieldCases = paths(valid).flatMap((path) => SUBSTITUTES.map(([kind, by]) => ({ path: path.join('.'), kind, file: replaced(valid, path, by) })));
const bytesOf = (value: Json) => new TextEncoder().encode(JSON.stringify(value));

describe('a project file with a field out of shape', () => {
  it('the valid file opens whole', () => {
    const read = readProjectFile(bytesOf(valid));
    expect(read.ok && read.warnings).toEqual([]);
    if (read.ok) expect(read.data.project).toEqual(project);
  });

  it(`opens whole, with the field's reading, without the damaged note, or is refused (${fieldCases.length} cases)`, () => {
    const wrong: string[] = [];
    for (const { path, kind, file } of fieldCases) {
      const read = readProjectFile(bytesOf(file));
      const outcome: Outcome = !read.ok ? 'refused' : read.warnings.some((w) => w.kind === 'dropped-notes') ? 'drops a note' : 'opens';
      if (outcome !== expected(path, kind)) wrong.push(`${path} as ${kind}: ${outcome}, not ${expected(path, kind)}`);
      if (!read.ok) continue;
      const faults = [...projectFaults(read.data.project), ...settingsFaults(read.data.harmonySettings)];
      if (faults.length) wrong.push(`${path} as ${kind} opens with ${faults.join(', ')} out of shape`);
      usePage(read.data);
    }
    expect(wrong).toEqual([]);
  });

  it.each([
    ['a list of versions [null]', { list: [null], current: 1, made: 1 }],
    ['a version whose tracks is "no"', { list: [{ ...project.harmonyVersions!.list[0] as object, tracks: 'no' }], current: 1, made: 1 }],
    ['a list [null, 5, "x", {"tracks": "no"}]', { list: [null, 5, 'x', { tracks: 'no' }], current: 1, made: 1 }],
    ['no list', { current: 3, made: 3 }],
  ])('%s opens with no versions', (_what, harmonyVersions) => {
    const read = readProjectFile(bytesOf(replaced(valid, ['project', 'harmonyVersions'], harmonyVersions as Json)));
    expect(read.ok && read.data.project.harmonyVersions).toEqual({ list: [], current: 0, made: 0 });
  });

  it('versions keep their numbers, and a new one is numbered past every number handed out', () => {
    const read = readProjectFile(bytesOf(replaced(valid, ['project', 'harmonyVersions'], { ...(valid as Record<string, Record<string, Json>>).project.harmonyVersions as object, current: 'x', made: 0 })));
    expect(read.ok && read.data.project.harmonyVersions).toMatchObject({ current: 0, made: 1 });
  });
});

describe('the session snapshot and a plug-in host state with a field out of shape', () => {
  const STATE = (storage: Record<string, unknown>) => JSON.stringify({ format: 'tessiro-plugin-page', version: 1, storage });
  const session = (p: Json): Json => ({
    schemaVersion: 1, savedAt: '2026-03-04T05:00:00.000Z', project: p, harmonySettings: settings as unknown as Json, keySource: 'auto',
    lastDetectedFingerprint: '', scaleLockEnabled: false, projectName: 'Evening', currentProjectPath: null,
  });
  const projectOf = (file: Json) => (file as Record<string, Json>).project;
  const projectCases = fieldCases.filter((c) => c.path.startsWith('project.'));

  beforeEach(() => {
    localStorage.clear();
    resetPluginStateForTests();
  });

  it(`a snapshot is read in shape or not at all, and the plug-in says when it could not read its song (${projectCases.length} cases)`, () => {
    const wrong: string[] = [];
    for (const { path, kind, file } of projectCases) {
      const refused = expected(path, kind) === 'refused';
      const text = JSON.stringify(session(projectOf(file)));
      localStorage.setItem('qv-session-v1', text);
      const read = readSessionSnapshot();
      if ((read === null) !== refused) wrong.push(`${path} as ${kind}: ${read ? 'read' : 'not read'}`);
      const faults = read ? [...projectFaults(normalizeProject(read.project).project), ...settingsFaults(read.harmonySettings)] : [];
      if (faults.length) wrong.push(`${path} as ${kind} is read with ${faults.join(', ')} out of shape`);
      resetPluginStateForTests();
      seedPluginState({ state: STATE({ 'qv-session-v1': text }), preferences: '{}' }, localStorage);
      if (startedWithUnreadableSong() !== refused) wrong.push(`${path} as ${kind}: the plug-in ${refused ? 'took' : 'refused'} it`);
    }
    expect(wrong).toEqual([]);
  });

  it.each([
    ['a session that is a number', 5],
    ['a session that is a record', {}],
    ['a session whose text is a number', '5'],
    ['a session whose text is an empty record', '{}'],
    ['an autosave record that is a list', []],
  ])('%s is a song the plug-in could not read', (_what, entry) => {
    const key = Array.isArray(entry) ? 'qv-autosave-v1' : 'qv-session-v1';
    seedPluginState({ state: STATE({ [key]: entry }), preferences: '{}' }, localStorage);
    expect(startedWithUnreadableSong()).toBe(true);
    expect(localStorage.getItem(key)).toBeNull();
  });
});
