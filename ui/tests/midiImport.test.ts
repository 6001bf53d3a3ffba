import { describe, expect, it, vi } from 'vitest';
import { Midi } from '@tonejs/midi';
import { importErrorMessage, importReportText, reduceToOneLine, repairName, roundImportTempo, validateMidiFile } from '../src/import/oneLine';
import { inspectMidi, jsonMelodyToMidi, projectFromChoice, readMidiMelody } from '../src/import/midiImport';
import { importFile } from '../src/import/importFile';
import { projectStore } from '../src/project/projectStore';
import { attachHistory, historyStore, redo, undo } from '../src/history/undo';
import { projectHistorySource } from '../src/history/projectHistory';
import { hasUnsavedWork, markCleanNow } from '../src/project/savedWork';
import { MAX_SONG_NOTES } from '../src/project/model';

const n = (pitch: number, start: number, duration = 1, velocity = 0.8) => ({ pitch, start, duration, velocity });

/** A small file: each track a list of [pitch, start beat, beats] on its own channel. */
function smf(tracks: { name?: string; notes: [number, number, number][]; channel?: number }[], options: { bpm?: number; meter?: [number, number]; conductor?: boolean } = {}): Uint8Array {
  const midi = new Midi();
  if (options.bpm) midi.header.setTempo(options.bpm);
  if (options.meter) midi.header.timeSignatures.push({ ticks: 0, timeSignature: options.meter });
  midi.header.update();
  if (options.conductor) midi.addTrack().name = 'Tempo';
  tracks.forEach((t, i) => {
    const track = midi.addTrack();
    if (t.name) track.name = t.name;
    track.channel = t.channel ?? i;
    for (const [pitch, start, beats] of t.notes) track.addNote({ midi: pitch, ticks: start * 480, durationTicks: beats * 480, velocity: 0.8 });
  });
  return midi.toArray();
}

/** A delta time as a file writes it: seven bits a byte, the first bytes marked. */
function vlq(ticks: number): number[] {
  const out = [ticks & 0x7f];
  for (let t = Math.floor(ticks / 128); t > 0; t = Math.floor(t / 128)) out.unshift((t & 0x7f) | 0x80);
  return out;
}
const u32 = (n: number) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];

/**
 * The bytes of a file of the given format (written here: the library's writer
 * takes the square of the track count) whose tracks hold one-beat notes
 * [channel, program, pitch, beat], each note's program set as it starts.
 */
function programNotes(format: 0 | 1 | 2, tracks: [number, number, number, number][][]): Uint8Array {
  const out: number[] = [0x4d, 0x54, 0x68, 0x64, ...u32(6), 0, format, tracks.length >> 8, tracks.length & 255, 0x01, 0xe0];
  for (const notes of tracks) {
    // Per tick, the notes that end before those that start, so that a note ends in the program it began in.
    const timed = notes.flatMap(([channel, program, pitch, beat]) => [
      { tick: beat * 480, order: 1, bytes: [0xc0 | channel, program, 0, 0x90 | channel, pitch, 100] },
      { tick: (beat + 1) * 480, order: 0, bytes: [0x80 | channel, pitch, 0] },
    ]).sort((a, b) => a.tick - b.tick || a.order - b.order);
    const events: number[] = [];
    let at = 0;
    for (const { tick, bytes } of timed) {
      events.push(...vlq(tick - at), ...bytes);
      at = tick;
    }
    events.push(0, 0xff, 0x2f, 0);
    out.push(0x4d, 0x54, 0x72, 0x6b, ...u32(events.length), ...events);
  }
  return Uint8Array.from(out);
}

const scale = (n0: number): [number, number, number][] => [0, 2, 4, 5, 7, 9, 11, 12].map((d, i) => [n0 + d, i, 1]);

describe('one melody line', () => {
  it('merges doubled notes, keeps one of a pair, refuses chords and trims overlaps', () => {
    // 20 ms apart at 120 BPM is 0.04 beats: inside the 0.06-beat window.
    const pair = reduceToOneLine([n(60, 0), n(64, 0.04), n(62, 1), n(65, 2), n(67, 3), n(69, 4), n(71, 5), n(72, 6), n(74, 7), n(76, 8), n(77, 9), n(79, 10)], 120, 1, 'loudest');
    expect(pair.notes[0].pitch).toBe(64); // equal velocities: the higher
    expect(pair.removedPairNoteCount).toBe(1);
    const doubled = reduceToOneLine([n(60, 0, 1), n(60, 0.02, 2), n(62, 3)], 120, 1, 'loudest');
    expect(doubled.notes[0]).toMatchObject({ pitch: 60, start: 0, duration: 2.02 });
    expect(doubled.mergedDuplicateCount).toBe(1);
    expect(() => reduceToOneLine([n(60, 0), n(64, 0), n(67, 0), n(69, 2)], 120, 1, 'loudest')).toThrow(/polyphonic/);
    const overlap = reduceToOneLine([n(60, 0, 2), n(62, 1, 1)], 120, 1, 'loudest');
    expect([overlap.notes[0].duration, overlap.trimmedOverlapCount]).toEqual([1, 1]);
    const choices: [string, number][] = [['highest', 64], ['first', 60], ['loudest', 60]];
    for (const [keep, want] of choices) {
      const r = reduceToOneLine([n(60, 0, 1, 0.9), n(64, 0.03, 1, 0.5), n(65, 2), n(67, 3), n(69, 4), n(71, 5), n(72, 6), n(74, 7), n(76, 8), n(77, 9), n(79, 10)], 120, 1, keep);
      expect(r.notes[0].pitch, keep).toBe(want);
    }
  });

  it('fails when pairs pass a tenth of the groups (at least three), or every group is a pair', () => {
    const line = (pairs: number) => Array.from({ length: 20 }, (_v, i) => (i < pairs ? [n(60, i * 2), n(64, i * 2)] : [n(62, i * 2)])).flat();
    expect(() => reduceToOneLine(line(3), 120, 1, 'loudest')).toThrow(/polyphonic/);
    expect(reduceToOneLine(line(2), 120, 1, 'loudest').removedPairNoteCount).toBe(2);
    expect(() => reduceToOneLine([n(60, 0), n(64, 0)], 120, 2, 'loudest')).toThrow(/2 note tracks/);
  });

  it('rounds tempos and words the report', () => {
    const tempos: [number | undefined, number][] = [[119.98, 120], [90.49, 90.5], [90.3, 90], [NaN, 120], [-3, 120], [undefined, 120]];
    for (const [bpm, want] of tempos) expect(roundImportTempo(bpm), String(bpm)).toBe(want);
    expect(importReportText({ trimmedOverlapCount: 0, mergedDuplicateCount: 0, removedPairNoteCount: 0, droppedNoteCount: 0 })).toBeUndefined();
    expect(importReportText({ trimmedOverlapCount: 2, mergedDuplicateCount: 1, removedPairNoteCount: 1, droppedNoteCount: 1 })).toBe(
      'To make one melody line, Tessiro shortened 2 overlapping notes, merged 1 doubled note and removed 1 note where two started together. '
      + 'Skipped 1 note the file never ended. If a note is missing, export it again from your DAW.');
    expect(importReportText({ trimmedOverlapCount: 0, mergedDuplicateCount: 3, removedPairNoteCount: 0, droppedNoteCount: 0 })).toBe('To make one melody line, Tessiro merged 3 doubled notes.');
  });

  it('checks size and name before reading, and repairs names stored as UTF-8', () => {
    expect(validateMidiFile({ name: 'song.MID', size: 10 })).toEqual({ valid: true });
    expect(validateMidiFile({ name: 'song.kar', size: 10 })).toEqual({ valid: false, error: "Tessiro can't import .kar files. Use a MIDI file (.mid or .midi) or a MusicXML file (.musicxml, .xml or .mxl)." });
    expect(validateMidiFile({ name: 'big.mid', size: 21 * 1024 * 1024 })).toEqual({ valid: false, error: 'That file is too big to import (21.0 MB; the limit is 20 MB). Export just the melody from your DAW.' });
    expect(repairName('MÃ©lodie')).toBe('Mélodie');
    expect(repairName('Mélodie')).toBe('Mélodie'); // not UTF-8 bytes: kept
    expect(repairName('Lead ✓')).toBe('Lead ✓');
  });
});

describe('reading MIDI files', () => {
  it('reads a format-1 file with a conductor track as one melody with its tempo, meter and key', () => {
    const r = readMidiMelody(smf([{ name: 'Lead', notes: scale(62) }], { bpm: 119.98, meter: [3, 4], conductor: true }), 'loudest');
    expect(r.project.tempo).toBe(120);
    expect(r.project.timeSignature).toEqual([3, 4]);
    expect(r.project.tracks).toHaveLength(1);
    expect(r.project.tracks[0].notes.map((x) => x.pitch)).toEqual([62, 64, 66, 67, 69, 71, 73, 74]);
    expect(r.project.key).toBe('D');
    expect(r.droppedNoteCount).toBe(0);
  });

  it('offers the tracks when two play together, recommending the longest single line', () => {
    const bytes = smf([
      { name: 'Chords', notes: [[48, 0, 2], [52, 0, 2], [55, 0, 2], [50, 2, 2], [53, 2, 2], [57, 2, 2]] },
      { name: 'MÃ©lodie', notes: scale(60) },
    ]);
    expect(() => readMidiMelody(bytes, 'loudest')).toThrow(/polyphonic/);
    const inspection = inspectMidi(bytes, { pairKeep: 'loudest' });
    if (inspection.kind !== 'choose') throw new Error(inspection.kind);
    expect(inspection.tracks.map((t) => [t.name, t.monophonic, t.summary])).toEqual([
      ['Chords', false, '6 notes · C3 to A3 · 1 bar'],
      ['Mélodie', true, '8 notes · C4 to C5 · 2 bars'],
    ]);
    expect(inspection.tracks[0].warning).toMatch(/like a chord/);
    expect(inspection.recommendedIndex).toBe(inspection.tracks[1].index);
    expect(projectFromChoice(inspection, inspection.tracks[1].index).tracks[0].notes).toHaveLength(8);
    expect(() => projectFromChoice(inspection, inspection.tracks[0].index)).toThrow();
  });

  it('offers a track name past 1,000 characters as its first 1,000, and the melody keeps that', () => {
    // The name's UTF-8 bytes, as the file holds them.
    const name = String.fromCharCode(...new TextEncoder().encode('🎵'.repeat(1001)));
    const bytes = smf([{ name: 'Chords', notes: [[48, 0, 2], [52, 0, 2], [55, 0, 2]] }, { name, notes: scale(60) }]);
    const inspection = inspectMidi(bytes, { pairKeep: 'loudest' });
    if (inspection.kind !== 'choose') throw new Error(inspection.kind);
    expect(inspection.tracks[1].name).toBe('🎵'.repeat(1000));
    expect(projectFromChoice(inspection, inspection.tracks[1].index).tracks[0].name).toBe('🎵'.repeat(1000));
  });

  it('offers up to 1,000 tracks that play together, and refuses more as the chord they make', async () => {
    const oneNote = (count: number, beat: (i: number) => number) => Array.from({ length: count }, (_v, i): [number, number, number, number][] => [[i % 16, 0, 48 + (i % 36), beat(i)]]);
    const sameLine = (count: number) => Array.from({ length: count }, (_v, i) => [0, 1, 2, 3].map((k): [number, number, number, number] => [i % 16, 0, 60 + (i % 12) + k, k]));
    // One track: each program in turn on the sixteen channels, sounding together for a beat.
    const pairs = (count: number) => [Array.from({ length: count }, (_v, k): [number, number, number, number] => [k % 16, Math.floor(k / 16), 60 + (k % 16), Math.floor(k / 16)])];
    const chord = "Couldn't import: Tessiro harmonizes one melody line, and that file has notes that start at the same time, like a chord. Export just the melody track from your DAW and try again.";
    const cases: [string, Uint8Array, { offered: number } | { notes: number } | 'refused'][] = [
      ['65,535 one-note tracks at beat 0', programNotes(1, oneNote(65_535, () => 0)), 'refused'],
      ['65,535 one-note tracks one after another', programNotes(1, oneNote(65_535, (i) => i)), { notes: 65_535 }],
      ['1,000 tracks of one line, format 2', programNotes(2, sameLine(1000)), { offered: 1000 }],
      ['1,001 tracks of one line', programNotes(1, sameLine(1001)), 'refused'],
      ['1,000 channel and program pairs in one track', programNotes(0, pairs(1000)), { offered: 1000 }],
      ['all 2,048 pairs in one track', programNotes(0, pairs(2048)), 'refused'],
    ];
    for (const [what, bytes, outcome] of cases) {
      projectStore.getState().resetSession();
      const offered: number[] = [];
      const result = await importFile({ name: 'Many.mid', size: bytes.length, bytes }, {
        chooseMidiTrack: async (choice) => {
          offered.push(choice.tracks.length);
          return null;
        },
      });
      const notes = projectStore.getState().project.tracks[0].notes.length;
      if (outcome === 'refused') expect([result, offered], what).toEqual([{ success: false, error: chord }, []]);
      else if ('offered' in outcome) expect([result, offered], what).toEqual([{ success: false, cancelled: true }, [outcome.offered]]);
      else expect([result.success, notes, offered], what).toEqual([true, outcome.notes, []]);
    }
  }, 60_000);

  it('turns every kind of broken file into its message', () => {
    const good = smf([{ notes: scale(60) }]);
    const riff = new TextEncoder().encode('RIFF\u0000\u0000\u0000\u0004RMID');
    const garbage = new TextEncoder().encode('this is not a midi file at all');
    const cases: [Uint8Array, RegExp][] = [
      [new Uint8Array(0), /that file is empty/],
      [riff, /RMID file/],
      [garbage, /isn't a MIDI file Tessiro can read/],
      [good.slice(0, good.length - 20), /incomplete or damaged/],
      [smf([]), /couldn't find any notes/],
      // 37 bytes: one note 268 million beats in (one tick a beat, the longest delta time).
      [Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 1, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 15,
        0xff, 0xff, 0xff, 0x7f, 0x90, 60, 100, 1, 0x80, 60, 0, 0, 0xff, 0x2f, 0]), /a note past beat 100,000/],
    ];
    for (const [bytes, message] of cases) {
      let text = '';
      try {
        readMidiMelody(bytes, 'loudest');
      } catch (e) {
        text = importErrorMessage((e as Error).message);
      }
      expect(text, String(message)).toMatch(message);
    }
  });

  // One track of notes one after another, each `ticks` long (480 to the beat), in running status (six bytes a note).
  const line = (count: number, ticks = 30) => {
    const events = [0, 0x90, 60, 100];
    for (let i = 0; i < count; i++) events.push(ticks, 60 + (i % 12), 0, ...(i + 1 < count ? [0, 60 + ((i + 1) % 12), 100] : []));
    events.push(0, 0xff, 0x2f, 0);
    return Uint8Array.from([0x4d, 0x54, 0x68, 0x64, ...u32(6), 0, 0, 0, 1, 0x01, 0xe0, 0x4d, 0x54, 0x72, 0x6b, ...u32(events.length), ...events]);
  };
  const refusal = (bytes: Uint8Array) => {
    try {
      readMidiMelody(bytes, 'loudest');
    } catch (e) {
      return importErrorMessage((e as Error).message);
    }
    return null;
  };

  it('reads a melody of as many notes as a song holds, and refuses one of more saying so', () => {
    expect(readMidiMelody(line(MAX_SONG_NOTES), 'loudest').project.tracks[0].notes).toHaveLength(MAX_SONG_NOTES);
    expect(refusal(line(MAX_SONG_NOTES + 1))).toBe("Couldn't import: that file has more than 300,000 notes, the most a song in Tessiro holds.");
  }, 60_000);

  it('refuses a line of notes too short and close together to tell apart as such, not as a chord', () => {
    const tooClose = "Couldn't import: that file's notes are so short and close together (several within 30 milliseconds) that Tessiro can't read them as one melody line. Export the melody again from your DAW.";
    expect(refusal(line(200, 1))).toBe(tooClose);
    // Notes 30 ticks long are a line; three that sound together are still a chord.
    expect(refusal(line(200))).toBeNull();
    expect(refusal(smf([{ notes: [[60, 0, 1], [64, 0, 1], [67, 0, 1]] }]))).toMatch(/like a chord/);
    // In a track choice, such a track is not called a chord either.
    const choice = inspectMidi(smf([{ notes: Array.from({ length: 60 }, (_, i): [number, number, number] => [60 + (i % 12), i / 480, 1 / 480]) }, { notes: scale(48) }, { notes: scale(50) }]), { pairKeep: 'loudest' });
    expect(choice.kind === 'choose' && choice.tracks.map((t) => t.warning)).toEqual([
      "Has notes so short and close together that they can't be read as one line, so it can't be used as the melody.", null, null]);
  });

  it('reads JSON melodies as the same notes, and refuses broken ones', () => {
    const json = jsonMelodyToMidi(JSON.stringify({ tempo: 100, timeSignature: [6, 8], key: 'Bb', scale: 'major', notes: [{ pitch: 70, start: 0, duration: 0.5, velocity: 0.5 }, { pitch: 72, start: 0.5, duration: 1.5 }, { pitch: 74, start: 2, duration: 1 }] }));
    const r = readMidiMelody(json.bytes, 'loudest');
    expect(r.project.tracks[0].notes.map((x) => [x.pitch, x.start, x.duration, Math.round(x.velocity * 127)])).toEqual([[70, 0, 0.5, 63], [72, 0.5, 1.5, 114], [74, 2, 1, 114]]);
    expect([r.project.tempo, r.project.timeSignature, json.key, json.scale]).toEqual([100, [6, 8], 'Bb', 'major']);
    // A meter a MIDI file cannot carry (its fields are bytes) becomes 4/4, as any meter outside the bound does.
    const meterOf = (ts: number[]) => readMidiMelody(jsonMelodyToMidi(JSON.stringify({ tempo: 100, timeSignature: ts, notes: [{ pitch: 60, start: 0, duration: 1 }] })).bytes, 'loudest').project.timeSignature;
    expect([[1000000, 4], [320, 4], [4, 3], [1e300, 1], [64, 64]].map(meterOf)).toEqual([[4, 4], [4, 4], [4, 4], [4, 4], [64, 64]]);
    const broken: [string, RegExp][] = [
      ['{"tempo": 100', /use Open Project… instead of Import…/],
      [JSON.stringify({ tempo: 100, notes: [] }), /incomplete or damaged/],
      [JSON.stringify({ tempo: 0, timeSignature: [4, 4], notes: [] }), /couldn't be read as MIDI/],
      [JSON.stringify({ tempo: 90, timeSignature: [4, 4], notes: [{ pitch: 60, start: -1, duration: 1 }] }), /couldn't be read as MIDI/],
      [JSON.stringify({ tempo: 90, timeSignature: [4, 4], notes: [{ pitch: 60, start: 1e15, duration: 1 }] }), /a note past beat 100,000/],
      [JSON.stringify({ tempo: 90, timeSignature: [4, 4], notes: [{ pitch: 60, start: 0, duration: 1e308 }] }), /a note past beat 100,000/],
    ];
    for (const [text, message] of broken) {
      let got = '';
      try {
        jsonMelodyToMidi(text);
      } catch (e) {
        got = importErrorMessage((e as Error).message);
      }
      expect(got, text).toMatch(message);
    }
  });

  it('an import replaces the project only once it is read and the question is answered', async () => {
    const s = projectStore.getState();
    s.resetSession();
    s.setTempo(128);
    s.setNotes('melody', [n(60, 0)]);
    const before = projectStore.getState().project;
    const file = (name: string, bytes: Uint8Array) => ({ name, size: bytes.length, bytes });
    expect(await importFile(file('Tune.mid', new Uint8Array([1, 2, 3])))).toMatchObject({ success: false });
    expect(await importFile(file('Tune.mid', smf([{ notes: scale(60) }])), { confirmReplace: async () => false })).toEqual({ success: false, cancelled: true });
    expect(projectStore.getState().project).toBe(before);
    const done = await importFile(file('Folder/Tune.MIDI', smf([{ notes: scale(60) }], { bpm: 90 })), { confirmReplace: async () => true });
    expect(done).toEqual({ success: true, name: 'Tune', tempo: 128, meter: [4, 4], tracks: 1 });
    const after = projectStore.getState();
    expect([after.projectName, after.selectedTrackId, after.project.tracks[0].name, after.project.tracks[0].notes.length]).toEqual(['Tune', 'melody-1', 'Melody', 8]);
  });

  it('Replace keeps the file path and marks the song unsaved; one Undo brings the old song back, its meter too', async () => {
    const detach = attachHistory(projectHistorySource);
    const s = projectStore.getState();
    s.resetSession();
    s.setCurrentProjectPath('/songs/Old Song.tsr');
    s.setNotes('melody', [n(50, 0), n(52, 1)]);
    s.setProject({ ...projectStore.getState().project, key: 'D', scale: 'minor', chordSymbols: [{ beat: 0, text: 'Dm' }] });
    s.setKeySource('manual');
    markCleanNow('clean');
    const steps = historyStore.getState().undoList.length;
    const bytes = smf([{ notes: scale(60) }], { meter: [3, 4] });
    await importFile({ name: 'Tune.mid', size: bytes.length, bytes }, { confirmReplace: async () => true });
    expect(historyStore.getState().undoList).toHaveLength(steps + 1);
    expect(historyStore.getState().undoLabel).toBe('Import');
    expect([projectStore.getState().currentProjectPath, projectStore.getState().project.chordSymbols, hasUnsavedWork()]).toEqual(['/songs/Old Song.tsr', undefined, true]);
    undo();
    const back = projectStore.getState();
    expect([back.project.tracks[0].notes.map((x) => x.pitch), back.project.key, back.keySource, back.project.chordSymbols]).toEqual([[50, 52], 'D', 'manual', [{ beat: 0, text: 'Dm' }]]);
    // The song comes back in its own meter: it is the saved one again, and Redo brings the import back.
    expect([back.project.timeSignature, hasUnsavedWork()]).toEqual([[4, 4], false]);
    redo();
    expect([projectStore.getState().project.timeSignature, projectStore.getState().project.tracks[0].notes.length, hasUnsavedWork()]).toEqual([[3, 4], 8, true]);
    detach();
  });
});

describe('reading in the background', () => {
  /** A worker stand-in that runs the reader in this thread, or stops without an answer. */
  function fakeWorker(stops: boolean) {
    return class {
      onmessage: ((event: { data: unknown }) => void) | null = null;
      onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
      onmessageerror: (() => void) | null = null;
      terminated = false;
      postMessage(request: import('../src/import/readInThread').ReadRequest) {
        setTimeout(async () => {
          if (stops) this.onerror?.({ message: 'out of memory', preventDefault() {} });
          else this.onmessage?.({ data: structuredClone((await import('../src/import/readInThread')).readRequest(request)) });
        }, 0);
      }
      terminate() {
        this.terminated = true;
      }
    };
  }

  it('imports through the worker, and a reader that stops leaves the open song as it was', async () => {
    const file = (bytes: Uint8Array) => ({ name: 'Tune.mid', size: bytes.length, bytes });
    const two = smf([{ name: 'Lead', notes: scale(60) }, { name: 'Pad', notes: [[48, 0, 4], [52, 0, 4], [55, 0, 4]] }]);
    try {
      vi.stubGlobal('Worker', fakeWorker(false));
      const chosen = await importFile(file(two), { chooseMidiTrack: async (choice) => choice.recommendedIndex });
      expect(chosen).toMatchObject({ success: true, name: 'Tune' });
      expect(projectStore.getState().project.tracks[0].notes.map((x) => x.pitch)).toEqual([60, 62, 64, 65, 67, 69, 71, 72]);
      const before = projectStore.getState().project;
      vi.stubGlobal('Worker', fakeWorker(true));
      expect(await importFile(file(smf([{ notes: scale(62) }])))).toEqual({
        success: false, error: "Couldn't import: that file couldn't be read as MIDI. Try exporting it again from your DAW.",
      });
      expect(projectStore.getState().project).toBe(before);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
