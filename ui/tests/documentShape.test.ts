// Every field of a project file, of the session snapshot and of a plug-in's
// host state put out of shape in turn (walkthrough/shape-cases.mjs): each
// opens whole, opens with the reading of that field when missing, or is
// refused; what opens holds only values of its fields' types, and the code
// that once met a null version or a number for a name takes it.
import { beforeEach, describe, expect, it } from 'vitest';
import { readProjectFile, type LoadedProject } from '../src/project/projectFile';
import { expectedOutcome, fieldCases, replaced, shapedSongText, type Json, type Outcome } from '../walkthrough/shape-cases.mjs';
import { readSessionSnapshot, recover } from '../src/project/autosave';
import { projectStore } from '../src/project/projectStore';
import { resetPluginStateForTests, seedPluginState, startedWithUnreadableSong } from '../src/bridge/pluginState';
import { harmonySettingsDefaults, type HarmonySettings } from '../src/project/harmonySettings';
import { isValidMeter, normalizeProject, type Project, type Track } from '../src/project/model';
import { versionsOf, withRecordedVersion } from '../src/harmony/versions';
import { displayName, shortLabel } from '../src/roll/trackRules';

const valid = JSON.parse(shapedSongText) as Json;
const project = (valid as { project: Project }).project;
const settings = (valid as { harmonySettings: HarmonySettings }).harmonySettings;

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

const cases = fieldCases(valid);
const bytesOf = (value: Json) => new TextEncoder().encode(JSON.stringify(value));

describe('a project file with a field out of shape', () => {
  it('the valid file opens whole', () => {
    const read = readProjectFile(bytesOf(valid));
    expect(read.ok && read.warnings).toEqual([]);
    if (read.ok) expect(read.data.project).toEqual(project);
  });

  it(`opens whole, with the field's reading, without the damaged note, or is refused (${cases.length} cases)`, () => {
    const wrong: string[] = [];
    for (const { path, kind, value: file } of cases) {
      const read = readProjectFile(bytesOf(file));
      const outcome: Outcome = !read.ok ? 'refused' : read.warnings.some((w) => w.kind === 'dropped-notes') ? 'drops a note' : 'opens';
      if (outcome !== expectedOutcome(path, kind)) wrong.push(`${path} as ${kind}: ${outcome}, not ${expectedOutcome(path, kind)}`);
      if (!read.ok) continue;
      const faults = [...projectFaults(read.data.project), ...settingsFaults(read.data.harmonySettings)];
      if (faults.length) wrong.push(`${path} as ${kind} opens with ${faults.join(', ')} out of shape`);
      usePage(read.data);
    }
    expect(wrong).toEqual([]);
  });

  // The numbers handed out stay handed out.
  it.each([
    ['a list of versions [null]', { list: [null], current: 1, made: 1 }, 1],
    ['a version whose tracks is "no"', { list: [{ ...project.harmonyVersions!.list[0] as object, tracks: 'no' }], current: 1, made: 1 }, 1],
    ['a list [null, 5, "x", {"tracks": "no"}]', { list: [null, 5, 'x', { tracks: 'no' }], current: 1, made: 1 }, 1],
    ['no list', { current: 3, made: 3 }, 0],
  ])('%s opens with no versions', (_what, harmonyVersions, made) => {
    const read = readProjectFile(bytesOf(replaced(valid, ['project', 'harmonyVersions'], harmonyVersions as Json)));
    expect(read.ok && read.data.project.harmonyVersions).toEqual({ list: [], current: 0, made });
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
  const projectCases = cases.filter((c) => c.path.startsWith('project.'));

  beforeEach(() => {
    localStorage.clear();
    resetPluginStateForTests();
  });

  it(`a snapshot and an autosave record are read in shape or not at all, and the plug-in says when it could not read its song (${projectCases.length} cases)`, () => {
    const wrong: string[] = [];
    for (const { path, kind, value: file } of projectCases) {
      const refused = expectedOutcome(path, kind) === 'refused';
      const text = JSON.stringify(session(projectOf(file)));
      localStorage.setItem('qv-session-v1', text);
      const read = readSessionSnapshot();
      if ((read === null) !== refused) wrong.push(`${path} as ${kind}: ${read ? 'read' : 'not read'}`);
      const faults = read ? [...projectFaults(normalizeProject(read.project).project), ...settingsFaults(read.harmonySettings)] : [];
      if (faults.length) wrong.push(`${path} as ${kind} is read with ${faults.join(', ')} out of shape`);
      localStorage.setItem('qv-autosave-v1', JSON.stringify({ version: 1, savedAt: '2026-03-04T05:00:00.000Z', project: projectOf(file), harmonySettings: settings }));
      if ((recover() === null) !== refused) wrong.push(`${path} as ${kind}: the autosave record ${refused ? 'was' : 'was not'} recovered`);
      else if (!refused && projectFaults(projectStore.getState().project).length) wrong.push(`${path} as ${kind}: recovered out of shape`);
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
