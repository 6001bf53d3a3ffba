import { beforeEach, describe, expect, it } from 'vitest';
import {
  fileErrorText, openErrorText, openFileAtPath, openFileWithDialog, openWithSystem, saveBytesAtomically, saveFileWithDialog,
  uniqueNameInFolder, writeFilesToFolder, FileOpenError,
} from '../src/bridge/fileAccess';
import { installFakeShell, kindedFailure, text, type FakeShell } from './fakeShell';

const enc = (s: string) => new TextEncoder().encode(s);
let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
});

describe('atomic save', () => {
  // The shell's own write goes through a temporary file and a rename: one call, the bytes in the compact form.
  it('saves with one write of the bytes', async () => {
    shell.files.set('/home/a/Song.tsr', enc('old'));
    await saveBytesAtomically('/home/a/Song.tsr', enc('new'));
    expect(text(shell.files.get('/home/a/Song.tsr'))).toBe('new');
    expect(shell.calls).toEqual([{ name: 'plugin:fs|write_file', args: { path: '/home/a/Song.tsr', data: enc('new') } }]);
  });

  // A large file is encoded before the call, a slice at a time; the text must be the Base64 of the whole.
  it('sends a large file already encoded, the same Base64 whatever its length', async () => {
    const slice = 3 << 19;
    for (const length of [1 << 20, (1 << 20) + 1, slice, slice + 1, slice + 2, 2 * slice + 2]) {
      const bytes = new Uint8Array(length);
      for (let i = 0; i < length; i++) bytes[i] = (i * 7919 + (i >> 11)) & 0xff;
      shell.calls.length = 0;
      await saveBytesAtomically('/home/a/Long.pdf', bytes);
      const data = shell.calls[0].args.data;
      if (length <= 1 << 20) expect(data, `${length}`).toBe(bytes);
      else expect(data, `${length}`).toEqual({ __tessiroBytes: Buffer.from(bytes).toString('base64') });
      expect(shell.files.get('/home/a/Long.pdf')!.length, `${length}`).toBe(length);
    }
    // Some 9 MB made, encoded and compared: a few seconds on a loaded machine.
  }, 60_000);

  it('a failing write keeps the target and passes the error on', async () => {
    shell.files.set('/home/a/Song.tsr', enc('old'));
    shell.failNext.set('plugin:fs|write_file', 'No space left on device (os error 28)');
    await expect(saveBytesAtomically('/home/a/Song.tsr', enc('new'))).rejects.toThrow('No space left on device (os error 28)');
    expect(text(shell.files.get('/home/a/Song.tsr'))).toBe('old');
  });

  it('saving over the current path on a full disk shows the disk-full text', async () => {
    shell.files.set('/home/a/Song.tsr', enc('old'));
    shell.failNext.set('plugin:fs|write_file', 'No space left on device (os error 28)');
    const result = await saveFileWithDialog({
      bytes: enc('new'), suggestedName: 'Song.tsr', currentPath: '/home/a/Song.tsr', defaultDir: null,
      description: 'Tessiro Project', extension: '.tsr', mimeType: 'application/json', autoNumberIfExists: true,
    });
    expect(result).toEqual({ success: false, error: 'Tessiro couldn\'t save "Song.tsr": the disk is full. Free some space, or use Save Project As… to save somewhere else.' });
    expect(text(shell.files.get('/home/a/Song.tsr'))).toBe('old');
    expect(shell.calls[0]).toEqual({ name: 'allow_user_folder', args: { path: '/home/a', recursive: false } });
  });

  it('a cancelled save dialog answers cancelled; the dialog filters by the extension without its dot', async () => {
    shell.answers.set('plugin:path|resolve_directory', '/home/a/Documents');
    const result = await saveFileWithDialog({
      bytes: enc('x'), suggestedName: 'Song.tsr', currentPath: null, defaultDir: null,
      description: 'Tessiro Project', extension: '.tsr', mimeType: 'application/json', autoNumberIfExists: true,
    });
    expect(result).toEqual({ success: false, cancelled: true });
    const dialog = shell.calls.find((c) => c.name === 'plugin:dialog|save')!;
    // The refused exists check keeps the suggested name.
    expect(dialog.args).toEqual({ options: { defaultPath: '/home/a/Documents/Tessiro/Song.tsr', filters: [{ name: 'Tessiro Project', extensions: ['tsr'] }] } });
  });
});

describe('folder writes', () => {
  it('writes each file as a new file and reports per file', async () => {
    shell.files.set('/exports/a.mid', enc('old'));
    shell.failNext.set('plugin:fs|write_file', 'Read-only file system (os error 30)');
    // The set takes the number its names are free under; the first file's write fails, the second goes through.
    const results = await writeFilesToFolder([{ name: 'a.mid', bytes: enc('A') }, { name: 'b.pdf', bytes: enc('B') }], '/exports');
    expect(results).toEqual([
      { name: 'a 2.mid', success: false, error: 'Tessiro couldn\'t export "a 2.mid": that folder is read-only. Pick another location and export again.' },
      { name: 'b 2.pdf', success: true, path: '/exports/b 2.pdf', stem: 'b 2' },
    ]);
    expect(text(shell.files.get('/exports/a.mid'))).toBe('old');
    expect([...shell.files.keys()].sort()).toEqual(['/exports/a.mid', '/exports/b 2.pdf']);
    expect(shell.calls[0]).toEqual({ name: 'allow_user_folder', args: { path: '/exports', recursive: true } });
    expect(shell.calls.filter((c) => c.name === 'plugin:fs|write_file').map((c) => c.args.createNew)).toEqual([true, true]);
  });

  // Another song's export of the same name stays as it was; the new one takes the next free number,
  // the files of one export one number together.
  it.each([
    ['one file over another song\'s', [{ name: 'Tessiro.mid' }], ['Tessiro.mid'], ['Tessiro 2.mid'], 'Tessiro 2'],
    ['numbered names taken too', [{ name: 'Tessiro.pdf' }], ['Tessiro.pdf', 'Tessiro 2.pdf', 'Tessiro 3.pdf'], ['Tessiro 4.pdf'], 'Tessiro 4'],
    ['a free name', [{ name: 'Song.musicxml' }], ['Tessiro.musicxml'], ['Song.musicxml'], 'Song'],
    ['the files of one export', [{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Harmony-1.mid', stem: 'Song' }],
      ['Song-Melody.mid', 'Song-Harmony-1.mid'], ['Song 2-Melody.mid', 'Song 2-Harmony-1.mid'], 'Song 2'],
    // Every name of a set is looked for before any is written: a set never lies beside an earlier one under its number.
    ['a later file of the set taken alone', [{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Bass.mid', stem: 'Song' }, { name: 'Song-Alto.mid', stem: 'Song' }],
      ['Song-Bass.mid'], ['Song 2-Melody.mid', 'Song 2-Bass.mid', 'Song 2-Alto.mid'], 'Song 2'],
    ['a set after one of harmony alone', [{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Harmony-1.mid', stem: 'Song' }],
      ['Song-Harmony-1.mid', 'Song-Harmony-2.mid'], ['Song 2-Melody.mid', 'Song 2-Harmony-1.mid'], 'Song 2'],
    ['names of the set taken under other numbers', [{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Harmony-1.mid', stem: 'Song' }],
      ['Song-Melody.mid', 'Song 2-Harmony-1.mid'], ['Song 3-Melody.mid', 'Song 3-Harmony-1.mid'], 'Song 3'],
  ])('%s', async (_, files, taken, written, stem) => {
    for (const name of taken) shell.files.set(`/exports/${name}`, enc(`old ${name}`));
    const results = await writeFilesToFolder(files.map((f) => ({ ...f, bytes: enc('new') })), '/exports');
    expect(results.map((r) => r.success && r.name)).toEqual(written);
    expect(results[0]).toMatchObject({ success: true, stem, path: `/exports/${written[0]}` });
    for (const name of taken) expect(text(shell.files.get(`/exports/${name}`)), name).toBe(`old ${name}`);
    for (const name of written) expect(text(shell.files.get(`/exports/${name}`)), name).toBe('new');
  });

  it('fails the one file whose name was taken between the look and its write, the set keeping its number', async () => {
    shell.files.set('/exports/Song-Melody.mid', enc('old'));
    // Another program writes "Song 2-Harmony-1.mid" once the set has been looked for.
    const invoke = window.__TESSIRO__!.invoke;
    window.__TESSIRO__!.invoke = async (name: string, args: Record<string, unknown> = {}) => {
      if (name === 'plugin:fs|write_file' && !shell.files.has('/exports/Song 2-Harmony-1.mid')) shell.files.set('/exports/Song 2-Harmony-1.mid', enc('theirs'));
      return invoke(name, args);
    };
    const results = await writeFilesToFolder([{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Harmony-1.mid', stem: 'Song' }]
      .map((f) => ({ ...f, bytes: enc('new') })), '/exports');
    expect(results).toEqual([
      { name: 'Song 2-Melody.mid', success: true, path: '/exports/Song 2-Melody.mid', stem: 'Song 2' },
      { name: 'Song 2-Harmony-1.mid', success: false,
        error: 'Tessiro couldn\'t export "Song 2-Harmony-1.mid": a file of that name came into the folder as it was written. Export again.' },
    ]);
    expect(text(shell.files.get('/exports/Song 2-Harmony-1.mid'))).toBe('theirs');
  });

  it('numbers a taken name as the writing meets it where the folder cannot be looked into', async () => {
    for (const name of ['Song-Melody.mid', 'Song 2-Harmony-1.mid']) shell.files.set(`/exports/${name}`, enc(`old ${name}`));
    shell.failAlways.set('plugin:fs|exists', 'plugin:fs|exists not allowed');
    const results = await writeFilesToFolder([{ name: 'Song-Melody.mid', stem: 'Song' }, { name: 'Song-Harmony-1.mid', stem: 'Song' }]
      .map((f) => ({ ...f, bytes: enc('new') })), '/exports');
    expect(results.map((r) => r.success && r.name)).toEqual(['Song 2-Melody.mid', 'Song 3-Harmony-1.mid']);
    for (const name of ['Song-Melody.mid', 'Song 2-Harmony-1.mid']) expect(text(shell.files.get(`/exports/${name}`))).toBe(`old ${name}`);
  });

  it('fails a file whose every numbered name is taken, naming the last', async () => {
    for (let n = 1; n <= 99; n++) shell.files.set(n === 1 ? '/exports/S.mid' : `/exports/S ${n}.mid`, enc('old'));
    const [r] = await writeFilesToFolder([{ name: 'S.mid', bytes: enc('new') }], '/exports');
    expect(r).toEqual({ name: 'S 99.mid', success: false,
      error: 'Tessiro couldn\'t export "S.mid": that folder already holds a file of that name, and one of every numbered name up to "S 99.mid". Export under another name, or pick another location.' });
    expect([...shell.files.values()].every((b) => text(b) === 'old')).toBe(true);
    expect(shell.files.size).toBe(99);
  });

  it('defaults to Downloads and is desktop-only', async () => {
    shell.answers.set('plugin:path|resolve_directory', '/home/a/Downloads');
    const [r] = await writeFilesToFolder([{ name: 'x.mid', bytes: enc('x') }], null);
    expect(r).toEqual({ name: 'x.mid', success: true, path: '/home/a/Downloads/x.mid', stem: 'x' });
    delete window.__TESSIRO__;
    await expect(writeFilesToFolder([], null)).rejects.toThrow('writeFilesToFolder is desktop-only');
  });
});

describe('unique names', () => {
  const taken = (names: string[]) => async (p: string) => names.some((n) => p === `/f/${n}`);
  it.each([
    ['Song.tsr', ['Song.tsr', 'Song 2.tsr'], 'Song 3.tsr'],
    ['Song.tsr', [], 'Song.tsr'],
    ['Song', ['Song'], 'Song 2'],
    ['.tsr', ['.tsr'], '.tsr 2'],
    ['a.b.mid', ['a.b.mid'], 'a.b 2.mid'],
  ])('%s among %j → %s', async (name, existing, expected) => {
    expect(await uniqueNameInFolder(name, '/f', taken(existing))).toBe(expected);
  });
  it('keeps the name when all are taken or checking fails', async () => {
    const all = ['S.tsr', ...Array.from({ length: 98 }, (_, i) => `S ${i + 2}.tsr`)];
    expect(await uniqueNameInFolder('S.tsr', '/f', taken(all))).toBe('S.tsr');
    expect(await uniqueNameInFolder('S.tsr', '/f', async () => Promise.reject(new Error('refused')))).toBe('S.tsr');
  });
});

describe('error texts', () => {
  it.each([
    ['Read-only file system (os error 30)', 'save', 'Tessiro couldn\'t save "a.tsr": that folder is read-only. Use Save Project As… to pick another folder.'],
    ['Permission denied (os error 13)', 'save', "Tessiro doesn't have permission to save into that folder. Use Save Project As… to pick another one."],
    ['Operation not permitted (os error 1)', 'export', "Tessiro doesn't have permission to save into that folder. Pick another location."],
    ['access denied', 'export', "Tessiro doesn't have permission to save into that folder. Pick another location."],
    ['No space left on device (os error 28)', 'export', 'Tessiro couldn\'t export "a.tsr": the disk is full. Free some space, or export somewhere else.'],
    ['No such file or directory (os error 2)', 'save', 'Tessiro couldn\'t save "a.tsr": the folder it was in no longer exists. Use Save Project As… to pick a new one.'],
    ['os error 20', 'save', 'Tessiro couldn\'t save "a.tsr". Use Save Project As… to pick another folder.'],
    ['os error 300', 'export', 'Tessiro couldn\'t export "a.tsr". Pick another location and export again.'],
  ] as const)('%s (%s)', (error, mode, expected) => {
    expect(fileErrorText(new Error(error), '/x/y/a.tsr', mode)).toBe(expected);
  });

  // Each failure the program can report on opening, as its reply reads (the path first, then the cause
  // and what the reader made of the file), in folders whose names hold the words of other failures:
  // the notice is the one of the failure's kind, wherever such words stand.
  const FAILURES: [kind: string, cause: string, notice: string][] = [
    ['not-found', 'No such file or directory (os error 2)', '"Song.tsr" couldn\'t be found. It may have been moved, renamed, or deleted since you last opened it.'],
    ['no-permission', 'Permission denied (os error 13)', 'Tessiro doesn\'t have permission to read "Song.tsr". Move the file to another folder.'],
    ['folder', 'Is a directory (os error 21)', '"Song.tsr" is a folder, not a project file.'],
    ['not-a-file', 'it is not a regular file', '"Song.tsr" isn\'t a file Tessiro can open: it may be a pipe or a device.'],
    ['too-large', 'the file is larger than 512 MiB', '"Song.tsr" is too large to open: Tessiro opens files of up to 512 MB.'],
    ['link-outside', 'it is a link to a place outside the folders Tessiro may read',
      '"Song.tsr" is a link to a place outside the folders Tessiro may open, and Tessiro doesn\'t follow it. Open the file it leads to with Open Project… instead.'],
    ['link-loop', 'it is a link that leads round in a loop: Too many levels of symbolic links (os error 40)',
      '"Song.tsr" is a link that leads round in a circle, so there is no file at its end to open.'],
    ['name-too-long', 'File name too long (os error 36)',
      '"Song.tsr" can\'t be opened: its name or the path to it is longer than the system allows. Give it a shorter name or move it to a folder nearer the top, then open it again.'],
    ['more-than-a-song', 'it holds more than a song can (too large to read: its values would take more than 1536 MiB of a page\'s memory, reached at `project.marks`)',
      '"Song.tsr" holds more than a song can: opened, it would take more memory than the largest song Tessiro holds. If you have another copy, open that one.'],
    ['not-json', 'it is not a JSON document (syntax error while parsing value - invalid literal; last read: \'permission denied, no such file, larger than\')',
      'Tessiro couldn\'t open that file. It isn\'t a Tessiro project, or it\'s damaged. If you have another copy, open that one.'],
    ['moved', 'it is no longer in the folder the user chose', 'Tessiro couldn\'t open "Song.tsr". If it\'s on an external drive, check it\'s connected, then try again.'],
    ['unreadable', 'Input/output error (os error 5)', 'Tessiro couldn\'t open "Song.tsr". If it\'s on an external drive, check it\'s connected, then try again.'],
  ];
  const FOLDERS = ['Songs', 'permission', 'Permission denied (os error 13)', 'no such file', 'No such file or directory (os error 2)',
    'larger than', 'is a directory', 'not a regular file', 'holds more than a song can', 'is not a JSON document', 'name too long', 'access is denied'];
  const cases = FAILURES.flatMap(([kind, cause, notice]) => FOLDERS.map((folder) => [kind, folder, cause, notice] as const));

  it.each(cases)('open: %s in "%s"', async (kind, folder, cause, notice) => {
    const path = `/home/a/${folder}/Song.tsr`;
    shell.failNext.set('plugin:fs|read_file', kindedFailure(`cannot read ${path}: ${cause}`, kind));
    const error = await openFileAtPath(path).catch((e) => e);
    expect(error).toBeInstanceOf(FileOpenError);
    expect(error.message).toBe(notice);
    expect(error.missing).toBe(kind === 'not-found');
  });

  it('a failure of no kind is no failure of another kind, whatever its words', () => {
    expect(openErrorText(new Error('cannot read /home/a/permission/no such file/Song.tsr: larger than'), '/home/a/permission/no such file/Song.tsr'))
      .toBe('Tessiro couldn\'t open "Song.tsr". If it\'s on an external drive, check it\'s connected, then try again.');
  });

  it('a deleted recent project is marked missing', async () => {
    const error = await openFileAtPath('/home/a/gone.tsr').catch((e) => e);
    expect(error).toBeInstanceOf(FileOpenError);
    expect(error.missing).toBe(true);
    expect(error.message).toBe('"gone.tsr" couldn\'t be found. It may have been moved, renamed, or deleted since you last opened it.');
  });
});

it('a failing system opener falls back to open_user_file', async () => {
  shell.failNext.set('plugin:opener|open_path', 'not allowed');
  await openWithSystem('/home/a/score.pdf');
  expect(shell.calls.map((c) => c.name)).toEqual(['plugin:opener|open_path', 'open_user_file']);
});

it('outside the desktop shell the browser open picker is used; a cancelled one gives nothing', async () => {
  delete window.__TESSIRO__;
  const w = window as unknown as { showOpenFilePicker?: (o: unknown) => Promise<unknown[]> };
  const asked: unknown[] = [];
  w.showOpenFilePicker = async (o) => {
    asked.push(o);
    return [{ getFile: async () => ({ name: 'Song.tsr', arrayBuffer: async () => enc('{"x":1}').buffer }) }];
  };
  const options = { description: 'Tessiro Project', extensions: ['.tsr', 'qvz'], mimeType: 'application/json', defaultDir: null };
  const picked = await openFileWithDialog(options);
  expect(picked?.name).toBe('Song.tsr');
  expect(text(picked && 'bytes' in picked ? picked.bytes : undefined)).toBe('{"x":1}');
  expect(asked).toEqual([{ multiple: false, types: [{ description: 'Tessiro Project', accept: { 'application/json': ['.tsr', '.qvz'] } }] }]);
  w.showOpenFilePicker = async () => Promise.reject(new DOMException('cancelled', 'AbortError'));
  expect(await openFileWithDialog(options)).toBeNull();
  delete w.showOpenFilePicker;
});
