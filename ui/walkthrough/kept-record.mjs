// The record of unsaved work the desktop program keeps for a song its page's
// storage cannot hold, as the disk holds it (under the program's state folder).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

/** The program's own record in `home`: its savedAt and the notes of the song's tracks, or null when it holds none. */
export function programRecordOnDisk(home) {
  const folder = join(home, '.local', 'state', 'tessiro', 'unsaved-work');
  try {
    const text = readFileSync(join(folder, 'head.json'), 'utf8');
    const [line, ...rest] = text.split('\n');
    const head = JSON.parse(rest.join('\n'));
    let count = 0;
    const ids = line.split(' ').filter(Boolean);
    for (const id of ids.slice(0, head.layout[0])) count += JSON.parse(readFileSync(join(folder, `piece-${id}.json`), 'utf8')).notes.length;
    return { savedAt: head.savedAt, notes: count };
  } catch {
    return null;
  }
}
