// Harmony versions: each Generate in Replace mode keeps its harmony tracks
// with the settings, key and scale that made them; the last four can be
// heard again, kept alone or deleted. The list is part of the project.
import { clearChordAlternativesCache } from '../project/documentCommands';
import { harmonySettingsDefaults, sanitiseHarmonySettings, type HarmonySettings } from '../project/harmonySettings';
import { MAX_VERSIONS, type Project, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { labelNextChange, resumeHistory, suspendHistory } from '../history/undo';
import { translate } from '../i18n';
import { showStatus } from '../shell/notices';
import { generationStatusStore } from '../stores/otherStores';
import { presetDisplayName } from './presets';
import { documentGenerationSignature } from './request';
import { settingsChangeFromElsewhere } from './settingsOrigin';

export { MAX_VERSIONS };

export interface HarmonyVersion {
  num: number;
  settings: HarmonySettings;
  key: string | null;
  scale: string | null;
  keySource: 'auto' | 'manual';
  fingerprint: string;
  melody: string;
  tracks: Track[];
}

export interface VersionList {
  list: HarmonyVersion[];
  current: number;
  made: number;
}

export function versionsOf(project: Project): VersionList {
  const v = project.harmonyVersions as Partial<VersionList> | undefined;
  if (!v || !Array.isArray(v.list)) return { list: [], current: 0, made: 0 };
  return { list: v.list as HarmonyVersion[], current: typeof v.current === 'number' ? v.current : 0, made: typeof v.made === 'number' ? v.made : 0 };
}

/** Every melody note as pitch@start+duration in 1/960 beats, sorted as text. */
export function versionMelody(project: Project): string {
  const melody = project.tracks.filter((t) => t.type === 'melody').flatMap((t) => t.notes);
  return melody.map((n) => `${n.pitch}@${Math.round(n.start * 960)}+${Math.round(n.duration * 960)}`).sort().join(',');
}

export function versionFingerprint(settings: HarmonySettings, key: string | null, scale: string | null): string {
  const rest: Record<string, unknown> = { ...settings };
  delete rest.resultHandling;
  return JSON.stringify({ settings: rest, key, scale });
}

const copyTracks = (tracks: readonly Track[]) => tracks.filter((t) => t.type !== 'melody').map((t) => ({ ...t, notes: t.notes.map((n) => ({ ...n })) }));

/** The current version takes the harmony as it is now, edits included. */
function refreshed(v: VersionList, project: Project): VersionList {
  if (!v.current) return v;
  return { ...v, list: v.list.map((x) => (x.num === v.current ? { ...x, tracks: copyTracks(project.tracks) } : x)) };
}

/** The list after a Generate in Replace mode made `tracks` (all of the project's tracks after it). */
export function withRecordedVersion(project: Project, made: Omit<HarmonyVersion, 'num' | 'fingerprint' | 'melody' | 'tracks'>, tracks: readonly Track[], mode: 'add' | 'replace-current'): VersionList {
  let v = refreshed(versionsOf(project), project);
  const fresh = {
    ...made, fingerprint: versionFingerprint(made.settings, made.key, made.scale),
    melody: versionMelody({ ...project, tracks: [...tracks] }), tracks: copyTracks(tracks),
  };
  if (mode === 'replace-current' && v.list.some((x) => x.num === v.current)) {
    return { ...v, list: v.list.map((x) => (x.num === v.current ? { ...fresh, num: x.num } : x)) };
  }
  const same = v.list.find((x) => x.fingerprint === fresh.fingerprint && x.melody === fresh.melody);
  if (same) return { ...v, list: v.list.map((x) => (x === same ? { ...fresh, num: x.num } : x)), current: same.num };
  const previous = v.current;
  const num = v.made + 1;
  return { list: withoutOldest([...v.list, { ...fresh, num }], (x) => x.num === previous || x.num === num), current: num, made: num };
}

/**
 * The list held to MAX_VERSIONS, the oldest versions (those first in it)
 * left out but those `kept` keeps, in one pass: as removing the oldest other
 * one at a time would leave it.
 */
function withoutOldest(list: HarmonyVersion[], kept: (v: HarmonyVersion) => boolean): HarmonyVersion[] {
  let over = list.length - MAX_VERSIONS;
  if (over <= 0) return list;
  return list.filter((x) => kept(x) || over-- <= 0);
}

export function versionTitle(v: HarmonyVersion): string {
  return presetDisplayName(v.settings.preset);
}

function setVersions(v: VersionList): void {
  const s = projectStore.getState();
  s.setProject({ ...s.project, harmonyVersions: v as unknown as Project['harmonyVersions'] });
}

/** The version tracks are recalled; a version made on another melody is generated again on this one. */
export let regenerate: () => void = () => {};
export function setRegenerate(run: () => void): void {
  regenerate = run;
}

let busy: () => boolean = () => false;
export function setVersionsBusy(check: () => boolean): void {
  busy = check;
}

/** Ignored while a generation or a recording runs. */
export function switchToVersion(n: number, refresh = true): void {
  if (busy()) return;
  const s = projectStore.getState();
  const v = refresh ? refreshed(versionsOf(s.project), s.project) : versionsOf(s.project);
  const version = v.list.find((x) => x.num === n);
  if (!version || v.current === n) {
    if (refresh) setVersions(v);
    return;
  }
  clearChordAlternativesCache();
  // The harmony, its settings, key source and the version heard come back as one undo step.
  suspendHistory();
  try {
    labelNextChange('Switch Version');
    const melody = s.project.tracks.filter((t) => t.type === 'melody');
    s.setProject({
      ...s.project, key: version.key, scale: version.scale,
      tracks: [...melody, ...version.tracks.map((t) => ({ ...t, notes: t.notes.map((x) => ({ ...x })) }))],
      harmonyVersions: { ...v, current: n } as unknown as Project['harmonyVersions'],
    });
    settingsChangeFromElsewhere();
    s.replaceHarmonySettings(sanitiseHarmonySettings({ ...harmonySettingsDefaults(), ...version.settings }));
    s.setKeySource(version.keySource);
    generationStatusStore.setState({ generatedWith: documentGenerationSignature(projectStore.getState()), harmonyStale: false });
  } finally {
    resumeHistory();
  }
  const at = v.list.indexOf(version) + 1;
  showStatus(translate('Version {0} of {1}: {2}', [at, v.list.length, versionTitle(version)]));
  if (version.melody !== versionMelody(projectStore.getState().project)) regenerate();
}

export function stepVersion(direction: -1 | 1): void {
  const v = versionsOf(projectStore.getState().project);
  const at = v.list.findIndex((x) => x.num === v.current);
  const next = v.list[at + direction];
  if (at >= 0 && next) switchToVersion(next.num);
}

export function keepOnlyCurrent(): void {
  const s = projectStore.getState();
  const v = refreshed(versionsOf(s.project), s.project);
  const current = v.list.find((x) => x.num === v.current);
  if (!current) return;
  setVersions({ ...v, list: [current] });
  showStatus(translate('Kept only this version'));
}

export function deleteCurrent(): void {
  const s = projectStore.getState();
  const v = versionsOf(s.project);
  const rest = v.list.filter((x) => x.num !== v.current);
  if (rest.length === 0) {
    setVersions({ ...v, list: [], current: 0 });
    return;
  }
  setVersions({ ...v, list: rest, current: 0 });
  switchToVersion(rest[rest.length - 1].num, false);
  showStatus(translate('Deleted that version'));
}
