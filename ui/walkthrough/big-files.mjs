// Big files made on the spot (none is kept in the repository): a project of
// 20,000 tracks of three notes, a project whose name or key is 10 MB long, a
// MusicXML score of 20,000 one-note parts, MIDI files of 65,535 tracks
// (empty, or one note each) and of thousands of tracks or channels that
// play together. Each is far past what a song holds, and small enough to open.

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

/** A MIDI file of the given format whose tracks are the given event bytes (each without its end, which is added). */
function midiFile(format, tracks) {
  const head = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, format, tracks.length >> 8, tracks.length & 255, 0x01, 0xe0];
  const chunks = tracks.map((events) => {
    const length = events.length + 4;
    return [0x4d, 0x54, 0x72, 0x6b, length >>> 24, (length >> 16) & 255, (length >> 8) & 255, length & 255, ...events, 0, 0xff, 0x2f, 0];
  });
  const out = new Uint8Array(head.length + chunks.reduce((sum, c) => sum + c.length, 0));
  out.set(head);
  let at = head.length;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** A delta time as the file writes it. */
function delta(ticks) {
  const out = [ticks & 0x7f];
  for (let t = Math.floor(ticks / 128); t > 0; t = Math.floor(t / 128)) out.unshift((t & 0x7f) | 0x80);
  return out;
}

/** One note on a channel: its note-on `at` ticks after the previous event, its note-off a beat later. */
const note = (at, channel, pitch) => [...delta(at), 0x90 | channel, pitch, 100, ...delta(480), 0x80 | channel, pitch, 0];

/** A format-1 MIDI file of `count` tracks that hold only their end (786 KB for 65,535). */
export function emptyTracksMidi(count = 65_535) {
  return midiFile(1, Array.from({ length: count }, () => []));
}

/** A format-1 MIDI file of `count` tracks of one note each: all at beat 0 (1.4 MB for 65,535), or track i's at beat i. */
export function oneNoteTracksMidi(count = 65_535, { spread = false } = {}) {
  return midiFile(1, Array.from({ length: count }, (_, i) => note(spread ? i * 480 : 0, i % 16, 48 + (i % 36))));
}

/** A MIDI file of `count` tracks of the same four-note line, so that all play together. */
export function sameLineTracksMidi(count, format = 1) {
  return midiFile(format, Array.from({ length: count }, (_, i) => [0, 1, 2, 3].flatMap((k) => note(0, i % 16, 60 + (i % 12) + k))));
}

/**
 * A format-0 MIDI file of one track whose notes lie on `count` pairs of
 * channel and program (at most 2,048): each program in turn on the sixteen
 * channels, their notes sounding together for a beat.
 */
export function channelsMidi(count) {
  const events = [];
  for (let from = 0; from < count; from += 16) {
    const pairs = Array.from({ length: Math.min(16, count - from) }, (_, c) => c);
    for (const c of pairs) events.push(0, 0xc0 | c, from / 16, 0, 0x90 | c, 60 + c, 100);
    pairs.forEach((c, i) => events.push(...delta(i === 0 ? 480 : 0), 0x80 | c, 60 + c, 0));
  }
  return midiFile(0, [events]);
}
