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

/** A project file's text around the given name and tracks (`indent` 0 writes it on one line). */
export function projectText(name, tracks, indent = 1) {
  return JSON.stringify({
    version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks },
    harmonySettings: {}, generationConfig: {}, appState: {},
  }, null, indent);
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

// Dense songs within the bars sheet music holds, as project files: each shape
// writes `notes` notes as sheet music writes them (a note held over a bar line
// is written again in the next bar), in as few bars as the shape allows.
// `song.heads` is the note heads the drawing shows, `song.bars` its bars.

const denseTrack = (i, notes, visible = true) => ({
  id: i === 0 ? 'melody' : `harmony-${i}`, type: i === 0 ? 'melody' : 'harmony', name: i === 0 ? 'Melody' : `Harmony ${i}`,
  notes, muted: false, solo: false, visible, instrument: 'piano',
});

/** `notes` notes of `length` beats one after another in `parts` lines, dealt out in turn, each line on its own pitches. */
function lines(notes, parts, length) {
  return Array.from({ length: parts }, (_, p) => Array.from({ length: Math.floor(notes / parts) + (p < notes % parts ? 1 : 0) }, (_, i) => ({
    pitch: 84 - 5 * p + [0, 2, 4, 5, 7, 5, 4, 2][(i + p) % 8] - (p > 4 ? 12 : 0), start: i * length, duration: length, velocity: 0.8,
  })));
}

const denseShapes = {
  // Sixteenth notes in nine tracks.
  tracks: (notes) => ({ tracks: lines(notes, 9, 0.25), heads: notes }),
  // A chord of a hundred notes on every beat, from C0 up, in one track.
  chords: (notes) => ({
    tracks: [Array.from({ length: notes }, (_, i) => ({ pitch: 12 + (i % 100), start: Math.floor(i / 100), duration: 1, velocity: 0.8 }))], heads: notes,
  }),
  // Sixty-fourth notes in three tracks.
  short: (notes) => ({ tracks: lines(notes, 3, 0.0625), heads: notes }),
  // Sixteenth-note triplets in three tracks.
  tuplets: (notes) => ({ tracks: lines(notes, 3, 1 / 6), heads: notes }),
  // A chord of fifty notes held through the song, written once in each bar: `notes` / 50 bars.
  held: (notes) => {
    const bars = Math.ceil(notes / 50);
    return { tracks: [Array.from({ length: 50 }, (_, i) => ({ pitch: 30 + i, start: 0, duration: i < notes % 50 || notes % 50 === 0 ? bars * 4 : (bars - 1) * 4, velocity: 0.8 }))], heads: notes };
  },
  // The nine tracks of sixteenths, and three more as long left hidden (sheet music leaves them out).
  hidden: (notes) => ({ tracks: [...lines(notes, 9, 0.25), ...lines(Math.ceil(notes / 3), 3, 0.25)], hidden: 3, heads: notes }),
  // A melody of sixteenths over three harmony voices whose chord changes every eighth note (C Dm Em F G Am Bdim):
  // each bar holds 40 notes and 8 chord names. Notes past a multiple of 48 double the first melody notes an
  // octave up (the chords stay as they are).
  changes: (notes) => {
    const bars = Math.max(1, Math.floor(notes / 48));
    const scale = [0, 2, 4, 5, 7, 9, 11];
    const melody = Array.from({ length: bars * 16 }, (_, i) => ({ pitch: 79 + [0, 2, 4, 5, 7, 5, 4, 2][i % 8], start: i / 4, duration: 0.25, velocity: 0.8 }));
    const doubled = melody.slice(0, Math.max(0, notes - bars * 48)).map((n) => ({ ...n, pitch: n.pitch + 12 }));
    const voice = (v) => Array.from({ length: bars * 8 }, (_, i) => ({ pitch: 48 + 12 * (v > 0 ? 1 : 0) + scale[(i + 2 * v) % 7], start: i / 2, duration: 0.5, velocity: 0.8 }));
    return { tracks: [[...melody, ...doubled], voice(0), voice(1), voice(2)], heads: bars * 40 + doubled.length, chords: bars * 8 };
  },
};

export const DENSE_SHAPES = Object.keys(denseShapes);

/** The most notes and chord names sheet music draws (the page's own limit). */
export const SHEET_MUSIC_NOTES = 24_000;

/** What sheet music says of a song of `count` notes and chord names past that. */
export const tooDenseRefusal = (count) => `This song is too dense to show as sheet music: it has ${count} notes and chord names, and sheet music holds up to ${SHEET_MUSIC_NOTES}.`;

/**
 * A dense song of one of the shapes above, holding `notes` written notes:
 * { text, name, notes (in the project), heads, bars, chords (the chord names drawn when they are on) }.
 */
export function denseSong(shape, notes) {
  const made = denseShapes[shape](notes);
  const hidden = made.hidden ?? 0;
  const tracks = made.tracks.map((n, i) => denseTrack(i, n, i < made.tracks.length - hidden));
  const end = made.tracks.flat().reduce((a, n) => Math.max(a, n.start + n.duration), 0);
  const name = `Dense ${shape} ${notes}`;
  return {
    name, text: projectText(name, tracks, 0), notes: made.tracks.flat().length, heads: made.heads, bars: Math.ceil(end / 4 - 1e-9), chords: made.chords ?? 0,
  };
}

/**
 * A project of `tracks` tracks of `notes` sixteenth notes each, all from beat 0, of which the first `drawn`
 * are shown and the others hidden: each track a line of its own pitches (a fourth apart from track to
 * track, within C2 to C6), so that no two tracks' notes lie on one another in the roll.
 */
export function hiddenTracksSong(tracks, notes, drawn) {
  const steps = [0, 2, 4, 5, 7, 5, 4, 2];
  return projectText(`${tracks} tracks of ${notes}, ${drawn} shown`, Array.from({ length: tracks }, (_, k) => denseTrack(k,
    Array.from({ length: notes }, (_, i) => ({ pitch: 36 + ((k * 5) % 41) + steps[(i + k) % 8], start: i / 4, duration: 0.25, velocity: 0.8 })), k < drawn)), 0);
}
