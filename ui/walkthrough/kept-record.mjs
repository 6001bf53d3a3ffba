// The record of unsaved work the desktop program keeps for a song its page's
// storage cannot hold, as the disk holds it (under the program's state folder):
// a head whose first line names the pieces in order, one piece per track.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const folderIn = (home) => join(home, '.local', 'state', 'tessiro', 'unsaved-work');

/** The head of the program's record in `home`: the ids of the pieces it names and the rest of it, or null when it holds none. */
function headOnDisk(home) {
  try {
    const [line, ...rest] = readFileSync(join(folderIn(home), 'head.json'), 'utf8').split('\n');
    return { ids: line.split(' ').filter(Boolean), rest: rest.join('\n') };
  } catch {
    return null;
  }
}

/** The ids of the pieces the program's record in `home` names, or null when it holds none. */
export function keptPieceIds(home) {
  return headOnDisk(home)?.ids ?? null;
}

/** The program's own record in `home`: its savedAt, the song's tempo and the notes of its tracks, or null when it holds none. */
export function programRecordOnDisk(home) {
  const found = headOnDisk(home);
  if (!found) return null;
  try {
    const head = JSON.parse(found.rest);
    let count = 0;
    for (const id of found.ids.slice(0, head.layout[0])) count += JSON.parse(readFileSync(join(folderIn(home), `piece-${id}.json`), 'utf8')).notes.length;
    return { savedAt: head.savedAt, tempo: head.project.tempo, notes: count };
  } catch {
    return null;
  }
}
