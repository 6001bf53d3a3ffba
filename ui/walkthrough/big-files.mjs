// Big files made on the spot (none is kept in the repository): a project of
// 20,000 tracks of three notes, a project whose name or key is 10 MB long, a
// MusicXML score of 20,000 one-note parts and a MIDI file of 65,535 empty
// tracks. Each is far past what a song holds, and small enough to open.

const track = (i) => ({
  id: i === 0 ? 'melody' : `harmony-${i}`, type: i === 0 ? 'melody' : 'harmony', name: i === 0 ? 'Melody' : `Harmony ${i}`,
  notes: [60, 64, 67].map((pitch, n) => ({ pitch, start: n, duration: 1, velocity: 0.8 })),
  muted: false, solo: false, visible: true, instrument: 'piano',
});

/** A project file's text around the given name and tracks. */
export function projectText(name, tracks) {
  return JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks },
    harmonySettings: {}, generationConfig: {}, appState: {},
  }, null, 1);
}

/** A project of `count` tracks of three notes each (6.3 MB for 20,000). */
export function manyTracksProject(count = 20_000) {
  return projectText('Many tracks', Array.from({ length: count }, (_, i) => track(i)));
}

/** A project of one short melody whose name is `bytes` long. */
export function longNameProject(bytes = 10 * 1024 * 1024) {
  return projectText('N'.repeat(bytes), [track(0)]);
}

/** A project of one short melody whose key is `bytes` long. */
export function longKeyProject(bytes = 10 * 1024 * 1024) {
  const file = JSON.parse(projectText('Long key', [track(0)]));
  file.project.key = 'K'.repeat(bytes);
  return JSON.stringify(file, null, 1);
}

/** A project of one short melody whose track is named by `name`. */
export function trackNameProject(name) {
  return projectText('Track name', [{ ...track(0), name }]);
}

/** A MusicXML score of `count` parts, each one bar with one quarter note. */
export function manyPartsScore(count = 20_000) {
  const list = [];
  const parts = [];
  for (let i = 1; i <= count; i++) {
    list.push(`<score-part id="P${i}"><part-name>Part ${i}</part-name></score-part>`);
    parts.push(`<part id="P${i}"><measure number="1"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>`
      + `<note><pitch><step>${'CDEFGAB'[i % 7]}</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note></measure></part>`);
  }
  return `<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="4.0"><part-list>${list.join('')}</part-list>${parts.join('\n')}</score-partwise>\n`;
}

/** A format-1 MIDI file of `count` tracks that hold only their end (786 KB for 65,535). */
export function emptyTracksMidi(count = 65_535) {
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, count >> 8, count & 255, 0x01, 0xe0];
  const empty = [0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 4, 0, 0xff, 0x2f, 0];
  const out = new Uint8Array(header.length + empty.length * count);
  out.set(header);
  for (let i = 0; i < count; i++) out.set(empty, header.length + i * empty.length);
  return out;
}
