// Release notes of an update, read into lines for the what's-new dialog.

export interface ReleaseLine {
  label: 'New' | 'Improved' | 'Fixed' | null;
  text: string;
}

const VERSION_ONLY = /^tessiro\s+v?\d+(\.\d+){1,3}([-+][a-z0-9.-]+)?$/i;
const LABELLED = /^\*{0,2}(new|improved|fixed)\*{0,2}\s*(?:·|:|\s-\s)\s*(\S.*)$/i;

export function parseReleaseNotes(notes: string | null | undefined): ReleaseLine[] {
  if (!notes) return [];
  const out: ReleaseLine[] = [];
  for (const raw of notes.split(/\r\n|\r|\n/)) {
    const line = raw.trim().replace(/^[-*]\s+/, '').replace(/^\[(mac|windows)\]\s+/i, '');
    if (line === '' || line.startsWith('#') || !/[\p{L}\p{N}]/u.test(line) || VERSION_ONLY.test(line)) continue;
    const m = LABELLED.exec(line);
    if (m) {
      const word = m[1].toLowerCase();
      out.push({ label: word === 'new' ? 'New' : word === 'improved' ? 'Improved' : 'Fixed', text: m[2].trim() });
    } else out.push({ label: null, text: line });
  }
  return out;
}
