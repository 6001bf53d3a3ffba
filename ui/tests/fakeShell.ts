import { MAX_PROJECT_FILE_BYTES } from '../src/project/model';

// A stand-in for the desktop shell's page runtime with an in-memory file system.
export interface FakeShell {
  files: Map<string, Uint8Array>;
  calls: { name: string; args: Record<string, unknown> }[];
  failNext: Map<string, unknown>;
  /** Commands that fail every time, with this error. */
  failAlways: Map<string, unknown>;
  answers: Map<string, unknown>;
  /**
   * The record of unsaved work the program keeps (command work_record): its pieces by id, and its head;
   * `document`, when set, what the program reads of it instead (a damaged record's, say); `setAside`, the
   * records set aside, each as its head and pieces or document were.
   */
  workRecord: {
    pieces: Map<string, string>; head: { text: string; order: string[] } | null; document?: unknown;
    setAside: { head: { text: string; order: string[] } | null; pieces: Map<string, string>; document?: unknown }[];
  };
}

/** A failure of a kind the program names, as the runtime hands it to the page: an Error with its kind, reading as its text. */
export function kindedFailure(text: string, kind: string): Error {
  const error = Object.assign(new Error(text), { kind });
  error.toString = () => text;
  return error;
}

/** A write's bytes, as the runtime sends them: an array, or already in the compact Base64 form. */
function fileData(data: unknown): Uint8Array {
  const encoded = (data as { __tessiroBytes?: unknown } | null)?.__tessiroBytes;
  return typeof encoded === 'string' ? new Uint8Array(Buffer.from(encoded, 'base64')) : Uint8Array.from(data as number[]);
}

export function installFakeShell(): FakeShell {
  const shell: FakeShell = { files: new Map(), calls: [], failNext: new Map(), failAlways: new Map(), answers: new Map(), workRecord: { pieces: new Map(), head: null, setAside: [] } };
  window.__TESSIRO__ = {
    isDesktopShell: true,
    async invoke(name: string, args: Record<string, unknown> = {}) {
      shell.calls.push({ name, args });
      const failure = shell.failNext.get(name);
      if (failure !== undefined) {
        shell.failNext.delete(name);
        throw failure;
      }
      if (shell.failAlways.has(name)) throw shell.failAlways.get(name);
      if (shell.answers.has(name)) return shell.answers.get(name);
      switch (name) {
        case 'plugin:fs|write_file':
          // A new file only: a taken name fails as the shell fails it.
          if (args.createNew === true && shell.files.has(args.path as string)) throw `cannot write ${args.path}: File exists (os error 17)`;
          shell.files.set(args.path as string, fileData(args.data));
          return null;
        case 'plugin:fs|exists':
          return shell.files.has(args.path as string);
        case 'plugin:fs|rename': {
          const data = shell.files.get(args.oldPath as string);
          if (!data) throw 'No such file or directory (os error 2)';
          shell.files.delete(args.oldPath as string);
          shell.files.set(args.newPath as string, data);
          return null;
        }
        case 'plugin:fs|remove':
          shell.files.delete(args.path as string);
          return null;
        case 'plugin:fs|read_file': {
          const data = shell.files.get(args.path as string);
          if (!data) throw kindedFailure(`cannot read ${args.path}: No such file or directory (os error 2)`, 'not-found');
          // The shell reads no larger file for the page.
          if (data.length > MAX_PROJECT_FILE_BYTES) throw kindedFailure(`cannot read ${args.path}: the file is larger than ${MAX_PROJECT_FILE_BYTES >> 20} MiB`, 'too-large');
          // A project's JSON document, read by the shell (the runtime hands the page the value).
          if (args.json === true) {
            try {
              return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(data));
            } catch (error) {
              throw kindedFailure(`cannot read ${args.path}: it is not a JSON document (${String(error)})`, 'not-json');
            }
          }
          return data.length > 65536 ? new Uint8Array(data) : Array.from(data);
        }
        case 'work_record': {
          const record = shell.workRecord;
          if (args.op === 'piece') record.pieces.set(args.id as string, args.text as string);
          else if (args.op === 'head') {
            const order = args.order as string[];
            const missing = order.find((id) => !record.pieces.has(id));
            if (missing) throw `the record names a piece it does not hold: ${missing}`;
            record.head = { text: args.head as string, order };
            for (const id of [...record.pieces.keys()]) if (!order.includes(id)) record.pieces.delete(id);
          } else if (args.op === 'read') {
            if (record.document !== undefined) return record.document;
            const head = record.head;
            return head ? { head: JSON.parse(head.text), pieces: head.order.map((id) => JSON.parse(record.pieces.get(id)!)) } : null;
          } else if (args.op === 'set_aside') {
            if (!record.head && record.document === undefined && record.pieces.size === 0) throw 'there is no record to set aside';
            record.setAside.push({ head: record.head, pieces: new Map(record.pieces), document: record.document });
            record.head = null;
            record.pieces.clear();
            delete record.document;
            return `/home/a/.local/state/tessiro/set-aside/unsaved-work-${record.setAside.length}`;
          } else if (args.op === 'remove') {
            record.head = null;
            record.pieces.clear();
            delete record.document;
          }
          return null;
        }
        default:
          return null;
      }
    },
    async listen() {
      return () => {};
    },
    async emit() {},
    async emitTo() {},
    Channel: class {
      onmessage = () => {};
    } as never,
  };
  return shell;
}

export function text(bytes: Uint8Array | undefined): string | undefined {
  return bytes && new TextDecoder().decode(bytes);
}
