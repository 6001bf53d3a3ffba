// Songs at the song bounds as the program holds them (none is kept in the
// repository): a melody of 100,000 notes (the most the engine harmonizes)
// with one harmony voice, the same melody with three voices filling the song
// to its 300,000 notes, each with the four harmony versions the program
// keeps (the one heard and three others, each with its own tracks), and a
// song of 100 tracks of 3,000 notes. Harmony notes, their stamps and their
// chord timelines (a chord a melody note) are written as a generation writes
// them, lengths and loudness not round.
//
// `boundSong` holds everything it uses, so that a page can be handed its
// source and build the song itself.

export const BOUND_SONGS = ['one voice', 'three voices', '100 tracks'];

export function boundSong(kind) {
  const LINE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62];
  const stamp = (n) => ({ ...n, gen: `${n.pitch}:${n.start}:${n.duration}` });
  const track = (id, type, name, notes, extra) => ({ id, type, name, notes, muted: false, solo: false, visible: true, instrument: 'piano', ...extra });
  const line = (count, length, below, from) => Array.from({ length: count }, (_, i) => stamp({
    pitch: LINE[(i + from) % LINE.length] - below, start: i * length, duration: below ? length * 0.9333333333333333 : length,
    velocity: below ? 0.7086614173228346 : 0.8,
  }));
  const timeline = (count, length, from) => Array.from({ length: count }, (_, i) => {
    const root = ((i + from) * 5) % 12;
    const minor = (i + from) % 3 !== 0;
    return { startBeat: i * length, endBeat: (i + 1) * length, rootPitchClass: root, quality: minor ? 'minor' : 'major',
      pitchClasses: [root, (root + (minor ? 3 : 4)) % 12, (root + 7) % 12] };
  });
  const fingerprint = (notes) => notes.map((n) => `${n.pitch}@${Math.round(n.start * 960)}+${Math.round(n.duration * 960)}`).sort().join(',');
  const song = (tracks, voices, versionTracks) => {
    const melody = tracks[0].notes;
    const presets = ['basic-triads', 'close-harmony', 'smooth-pop-chords', 'counterpoint'];
    const list = versionTracks ? presets.map((preset, i) => {
      const settings = { preset, voices, placement: 'below' };
      return { num: i + 1, settings, key: 'C', scale: 'major', keySource: 'auto',
        fingerprint: JSON.stringify({ settings, key: 'C', scale: 'major' }), melody: fingerprint(melody),
        tracks: i === presets.length - 1 ? tracks.slice(1).map((t) => ({ ...t, notes: t.notes.map((n) => ({ ...n })) })) : versionTracks(i) };
    }) : [];
    return {
      project: { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks,
        harmonyVersions: { list, current: list.length, made: list.length } },
      harmonySettings: { preset: versionTracks ? presets[presets.length - 1] : 'basic-triads', voices, placement: 'below' },
    };
  };
  const MELODY = 100000;
  if (kind === 'one voice') {
    const harmony = (from) => [track('harmony-1', 'harmony', 'Harmony 1', line(MELODY, 0.5, 4 + from, from), { generatedBy: 'basic-triads', chordTimeline: timeline(MELODY, 0.5, from) })];
    return song([track('melody', 'melody', 'Melody', line(MELODY, 0.5, 0, 0)), ...harmony(3)], 1, harmony);
  }
  if (kind === 'three voices') {
    // Three voices of 66,666 notes beside the melody: the song holds 299,998 notes.
    const harmony = (from) => [1, 2, 3].map((v) => track(`harmony-${v}`, 'harmony', `Harmony ${v}`, line(66666, 0.75, 3 * v + from, v + from),
      { generatedBy: 'basic-triads', chordTimeline: timeline(MELODY, 0.5, from) }));
    return song([track('melody', 'melody', 'Melody', line(MELODY, 0.5, 0, 0)), ...harmony(3)], 3, harmony);
  }
  return song(Array.from({ length: 100 }, (_, k) => (k === 0
    ? track('melody', 'melody', 'Melody', line(3000, 1, 0, 0))
    : track(`harmony-${k}`, 'harmony', `Harmony ${k}`, line(3000, 1, k % 24, k)))), 1, null);
}

/** What a song holds, briefly: per track its id, its number of notes and a sum over them; the same for each version. */
export function songDigest(project) {
  const tracks = (list) => list.map((t) => {
    let sum = 0;
    for (const n of t.notes) sum += n.pitch * 3 + n.start * 7 + n.duration * 11 + n.velocity;
    return `${t.id}:${t.type}:${t.notes.length}:${Math.round(sum)}:${t.chordTimeline?.length ?? 0}`;
  }).join(' ');
  const versions = project.harmonyVersions ?? { list: [] };
  return { tracks: tracks(project.tracks), versions: versions.list.map((v) => `${v.num}:${tracks(v.tracks)}`), current: versions.current ?? 0 };
}

/**
 * A song of 16 tracks as a long imported song harmonised: a melody, seven counter lines and eight harmony
 * voices of the given counts of notes spread evenly over `beats`, every harmony track with a chord every two
 * beats, and with `versionNotes` the four harmony versions the program keeps, the three not heard each of
 * eight voices of that many notes (the one heard is the song's, written without its tracks as the program
 * writes it). `stamps`: harmony notes carry the stamp a generation gives them; `hold`: how much of its step a
 * note sounds. { text, notes, versionNotes }.
 */
export function sixteenTrackSong({ name, beats, melody: melodyNotes, counters: counterNotes, harmony: harmonyNotes, versionNotes = 0, stamps = true, hold = 0.9333333333333333, indent = 0 }) {
  const LINE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62];
  const note = (pitch, start, duration, stamped) => {
    const n = { pitch, start, duration, velocity: 0.8 };
    return stamped ? { ...n, gen: `${pitch}:${start}:${duration}` } : n;
  };
  // `count` notes spread evenly over the song, each line on its own pitches.
  const line = (count, below, from, stamped) => {
    const step = beats / count;
    return Array.from({ length: count }, (_, i) => note(LINE[(i + from) % LINE.length] - below, i * step, step * hold, stamped));
  };
  const timeline = (from) => Array.from({ length: beats / 2 }, (_, i) => {
    const root = ((i + from) * 5) % 12;
    const minor = (i + from) % 3 !== 0;
    return { startBeat: 2 * i, endBeat: 2 * i + 2, rootPitchClass: root, quality: minor ? 'minor' : 'major', pitchClasses: [root, (root + (minor ? 3 : 4)) % 12, (root + 7) % 12] };
  });
  const track = (id, type, title, notes, extra = {}) => ({ id, type, name: title, notes, muted: false, solo: false, visible: true, instrument: 'piano', ...extra });
  const harmony = (perTrack, from) => Array.from({ length: 8 }, (_, v) => track(`harmony-${v + 1}`, 'harmony', `Harmony ${v + 1}`,
    line(perTrack, 3 + 2 * v + from, v + from, stamps), { generatedBy: 'basic-triads', chordTimeline: timeline(from + v) }));
  const melody = track('melody', 'melody', 'Melody', line(melodyNotes, 0, 0, false));
  const counters = counterNotes.map((count, c) => track(`counter-${c + 1}`, 'counter', `Line ${c + 1}`, line(count, 12 - c, c, false)));
  const tracks = [melody, ...counters, ...harmony(harmonyNotes, 0)];
  const presets = ['basic-triads', 'close-harmony', 'smooth-pop-chords', 'gospel-voicings'];
  const list = versionNotes ? presets.map((preset, i) => {
    const settings = { preset, voices: 8, placement: 'below' };
    return { num: i + 1, settings, key: 'C', scale: 'major', keySource: 'auto', fingerprint: JSON.stringify({ settings, key: 'C', scale: 'major' }),
      melody: `${melody.notes.length} notes`, tracks: i === presets.length - 1 ? [] : harmony(versionNotes, i + 1) };
  }) : [];
  const project = { tempo: 120, timeSignature: [4, 4], key: 'C', scale: 'major', tracks,
    ...(list.length ? { harmonyVersions: { list, current: list.length, made: list.length } } : {}) };
  const file = {
    version: '1.0.0', fileType: 'tessiro-project', name, createdAt: '2026-01-02T03:04:05.000Z', savedAt: '2026-01-02T03:04:05.000Z',
    project, harmonySettings: { preset: presets.at(-1), voices: 8, placement: 'below' }, generationConfig: {}, appState: {},
  };
  const count = (of) => of.reduce((sum, t) => sum + t.notes.length, 0);
  return { text: JSON.stringify(file, null, indent || undefined), notes: count(tracks), versionNotes: list.reduce((sum, v) => sum + count(v.tracks), 0) };
}

/**
 * A 30-minute song at 120 BPM (3,600 beats) of 16 tracks: a melody of sixteenth notes, seven counter lines
 * and eight harmony voices, 219,477 notes in all, with the four harmony versions the program keeps, the three
 * not heard holding 216,000 notes each (648,000). Within every song bound; written as the program writes it
 * (`indent` 0) it takes some 110 MB, indented by two spaces some 230 MB.
 */
export function thirtyMinuteSong(indent = 0) {
  // 95,701 notes in the seven counter lines and 109,376 in the eight voices heard, beside the melody's 14,400.
  return sixteenTrackSong({ name: 'Thirty minutes', beats: 3600, melody: 14_400, counters: [...Array(6).fill(13_671), 13_675], harmony: 13_672, versionNotes: 27_000, indent });
}

/**
 * A 10-minute song at 120 BPM (1,200 beats) of 16 tracks as the 30-minute one is made, a melody of sixteenth
 * notes, seven counter lines and eight harmony voices (73,155 notes), with the four harmony versions the program
 * keeps, the three not heard of 22,400 notes each (67,200): some 18.5 MB as the program writes it.
 */
export function tenMinuteSong() {
  return sixteenTrackSong({ name: 'Ten minutes', beats: 1200, melody: 4800, counters: Array(7).fill(4557), harmony: 4557, versionNotes: 2800 });
}

/** An ordinary long song with its harmony, of 16 tracks and 77,752 notes, some 4.3 MB as the program writes it (no versions). */
export function longHarmonisedSong() {
  return sixteenTrackSong({ name: 'Long song', beats: 1200, melody: 5752, counters: Array(7).fill(4800), harmony: 4800, stamps: false, hold: 0.5 });
}
