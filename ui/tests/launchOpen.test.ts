// The song shown when the desktop program starts with a project handed to it
// (its command line, the file manager) while the last session left a song to
// bring back: the project is what shows, with no notice of the last song, and
// the last session's work that was never saved is asked about first.
import { describe, expect, it, vi } from 'vitest';
import { installFakeShell } from './fakeShell';

const melody = (pitches: number[]) => ({
  id: 'melody', type: 'melody', name: 'Melody', muted: false, solo: false, visible: true, instrument: 'piano',
  notes: pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })),
});
const PATH = '/home/walker/Documents/Tessiro/Named.tsr';

/** The last session as local storage keeps it: its autosave record, and the saved state when that song was saved. */
async function lastSession(saved: boolean): Promise<void> {
  localStorage.clear();
  const at = new Date(Date.now() - 14 * 60_000).toISOString();
  localStorage.setItem('qv-autosave-v1', JSON.stringify({ version: 1, savedAt: at, project: { tempo: 100, timeSignature: [4, 4], tracks: [melody([60, 62, 64, 65])] },
    harmonySettings: { preset: 'basic-triads' }, scaleLockEnabled: false, keySource: 'auto' }));
  localStorage.setItem('qv-autosave-timestamp', at);
  if (!saved) return;
  // The saved state of that song, as its save left it: the song brought back once and its signature stored.
  vi.resetModules();
  const { restoreAtLaunch } = await import('../src/project/restore');
  const { markCleanNow } = await import('../src/project/savedWork');
  restoreAtLaunch({ quiet: true });
  markCleanNow('clean-and-remember');
}

/** A fresh page of the program started with `handed` as the files it was given; answers what it shows. */
async function launch(handed: string[], fileThere: boolean) {
  vi.resetModules();
  const shell = installFakeShell();
  shell.answers.set('take_opened_files', handed);
  const { buildProjectFile, encodeProjectFile } = await import('../src/project/projectFile');
  const { harmonySettingsDefaults } = await import('../src/project/harmonySettings');
  if (fileThere) {
    shell.files.set(PATH, encodeProjectFile(buildProjectFile('Named', { tempo: 90, timeSignature: [3, 4], tracks: [melody([72, 71, 69])] } as never,
      harmonySettingsDefaults(), {} as never, {}, null)));
  }
  const { openAtLaunch } = await import('../src/project/projectFiles');
  const { projectStore } = await import('../src/project/projectStore');
  const { restoreToastStore } = await import('../src/project/restore');
  const { saveChangesStore } = await import('../src/project/savedWork');
  const { noticeStore } = await import('../src/shell/notices');
  const opening = openAtLaunch();
  const shown = () => {
    const s = projectStore.getState();
    const toasts = restoreToastStore.getState();
    return {
      pitches: s.project.tracks[0]?.notes.map((n) => n.pitch) ?? [], path: s.currentProjectPath ?? null,
      notice: toasts.session || toasts.autosave !== null, asked: saveChangesStore.getState().question !== null,
      missing: noticeStore.getState().missingRecent !== null || noticeStore.getState().error !== null,
    };
  };
  // The question, when one comes, is answered "Don't save".
  for (let i = 0; i < 50 && !saveChangesStore.getState().question; i++) {
    const done = await Promise.race([opening.then(() => true), new Promise((r) => setTimeout(() => r(false), 10))]);
    if (done) break;
  }
  const asked = shown();
  saveChangesStore.getState().question?.answer(true);
  await opening;
  return { asked, after: shown() };
}

describe('a project handed to the program as it starts', () => {
  const project = [72, 71, 69];
  const last = [60, 62, 64, 65];
  it.each([
    ['a saved last song: the project shows at once, with no notice', true, [PATH], true,
      { asked: false, after: { pitches: project, path: PATH, notice: false, asked: false, missing: false } }],
    ['a last song never saved: it is asked about first, then the project shows, with no notice', false, [PATH], true,
      { asked: true, after: { pitches: project, path: PATH, notice: false, asked: false, missing: false } }],
    ['nothing handed over: the last song comes back with its notice', false, [], true,
      { asked: false, after: { pitches: last, path: null, notice: true, asked: false, missing: false } }],
    ['a file that is not a project is left to the page alone', false, ['/home/walker/notes.txt'], true,
      { asked: false, after: { pitches: last, path: null, notice: true, asked: false, missing: false } }],
    ['a project that is gone: the last song comes back with its notice, and the open says why', false, [PATH], false,
      { asked: false, after: { pitches: last, path: null, notice: true, asked: false, missing: true } }],
  ])('%s', async (_, saved, handed, fileThere, want) => {
    await lastSession(saved);
    const { asked, after } = await launch(handed, fileThere);
    expect(asked.asked).toBe(want.asked);
    if (asked.asked) expect(asked.pitches).toEqual(last);
    expect(after).toEqual(want.after);
  });
});

describe('the last song, recovered behind a project handed over, is asked about by its name', () => {
  const MINE = '/home/walker/Documents/Tessiro/Mein Lied.tsr';
  const recovered = [60, 62, 64, 65, 67];

  /** A last session on "Mein Lied" (saved with four notes), ended with a fifth note never saved. */
  async function sessionOnMeinLied(shell: ReturnType<typeof installFakeShell>) {
    localStorage.clear();
    const { buildProjectFile, encodeProjectFile } = await import('../src/project/projectFile');
    const { harmonySettingsDefaults } = await import('../src/project/harmonySettings');
    const { savedWorkSignature } = await import('../src/project/savedWork');
    const savedSong = { tempo: 100, timeSignature: [4, 4], tracks: [melody([60, 62, 64, 65])] };
    shell.files.set(MINE, encodeProjectFile(buildProjectFile('Mein Lied', savedSong as never, harmonySettingsDefaults(), {} as never, {}, null)));
    shell.files.set(PATH, encodeProjectFile(buildProjectFile('Named', { tempo: 90, timeSignature: [3, 4], tracks: [melody([72, 71, 69])] } as never,
      harmonySettingsDefaults(), {} as never, {}, null)));
    localStorage.setItem('ts-saved-work-signature-v1', savedWorkSignature({ project: savedSong as never, keySource: 'auto', scaleLockEnabled: false, harmonySettings: harmonySettingsDefaults() }));
    const song = { tempo: 100, timeSignature: [4, 4], tracks: [melody(recovered)] };
    const at = new Date(Date.now() - 60_000).toISOString();
    localStorage.setItem('qv-session-v1', JSON.stringify({ schemaVersion: 1, savedAt: at, project: song, harmonySettings: harmonySettingsDefaults(),
      keySource: 'auto', lastDetectedFingerprint: '', scaleLockEnabled: false, projectName: 'Mein Lied', currentProjectPath: MINE }));
    localStorage.setItem('qv-autosave-v1', JSON.stringify({ version: 1, savedAt: at, project: song, harmonySettings: harmonySettingsDefaults(),
      scaleLockEnabled: false, keySource: 'auto' }));
    localStorage.setItem('qv-autosave-timestamp', at);
  }

  it.each([
    ['Cancel: the named file stays unopened, the recovered song stays with its name', 'cancel', PATH, { pitches: recovered, path: MINE }, [60, 62, 64, 65]],
    ["Don't save: the named file opens", 'discard', PATH, { pitches: [72, 71, 69], path: PATH }, [60, 62, 64, 65]],
    ['Save: the recovered work goes into its own file, then the named file opens', 'save', PATH, { pitches: [72, 71, 69], path: PATH }, recovered],
    ['Save, the named file being its own: the file holds the recovered work, and it is what shows', 'save', MINE, { pitches: recovered, path: MINE }, recovered],
  ] as const)('%s', async (_, answer, handed, shown, inMine) => {
    vi.resetModules();
    const shell = installFakeShell();
    shell.answers.set('take_opened_files', [handed]);
    await sessionOnMeinLied(shell);
    vi.resetModules();
    const { openAtLaunch, saveDocument } = await import('../src/project/projectFiles');
    const { projectStore } = await import('../src/project/projectStore');
    const { saveChangesStore, hasUnsavedWork, markCleanNow } = await import('../src/project/savedWork');
    const { readProjectFile } = await import('../src/project/projectFile');
    markCleanNow('clean');
    const opening = openAtLaunch();
    await vi.waitFor(() => expect(saveChangesStore.getState().question).not.toBeNull());
    const question = saveChangesStore.getState().question!;
    expect(question.name).toBe('Mein Lied');
    if (answer === 'save') {
      expect(await saveDocument()).toBe(true);
      question.answer(true);
    } else question.answer(answer === 'discard');
    await opening;
    const s = projectStore.getState();
    expect({ pitches: s.project.tracks[0].notes.map((n) => n.pitch), path: s.currentProjectPath }).toEqual(shown);
    const file = readProjectFile(shell.files.get(MINE)!);
    expect(file.ok && file.data.project.tracks[0].notes.map((n) => n.pitch)).toEqual(inMine);
    expect(hasUnsavedWork()).toBe(answer === 'cancel');
  });
});
