import { describe, expect, it } from 'vitest';
import { parseMidi, writeMidi } from 'midi-file';
import { dragFileName, keySignature, oneTrackFile, partChannel, partFileName, perPartFiles, separateTrackFile, writeFailureMessage } from '../src/import/midiWrite';
import { readMidiMelody } from '../src/import/midiImport';
import type { Project, Track } from '../src/project/model';
import { LANGUAGES, initLanguage, translateIn, translateInContext } from '../src/i18n';

const track = (id: string, notes: [number, number, number][], more: Partial<Track> = {}): Track => ({
  id, type: id === 'melody' ? 'melody' : 'harmony', name: id === 'melody' ? 'Melody' : `Harmony ${id.slice(-1)}`,
  notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })), muted: false, solo: false, visible: true, instrument: 'piano', ...more,
});
const project = (tracks: Track[], more: Partial<Project> = {}): Project => ({ tempo: 128, timeSignature: [4, 4], key: 'F#', scale: 'minor', tracks, ...more });
const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString('hex');
const melodyLine: [number, number, number][] = [[66, 0, 1], [68, 1, 1], [69, 2, 0.5], [71, 2.5, 1.5], [73, 4, 2]];

describe('MIDI files written', () => {
  it('the conductor track carries key, mark, tempo and meter', () => {
    const bytes = separateTrackFile(project([track('melody', melodyLine)]));
    expect(String.fromCharCode(...bytes.slice(0, 4))).toBe('MThd');
    // F♯ minor, then the mark, then tempo 128 (468,750 µs per quarter: 07 27 0E).
    expect(hex(bytes)).toContain('00ff59020301' + '00ff0315' + Buffer.from('Exported from Tessiro').toString('hex'));
    expect(hex(bytes)).toContain('ff510307270e');
    expect(hex(bytes)).toContain('ff580404021808');
    const parsed = parseMidi(bytes);
    expect([parsed.header.format, parsed.header.ticksPerBeat, parsed.tracks.length]).toEqual([1, 480, 2]);
    expect(hex(separateTrackFile(project([track('melody', melodyLine)], { key: 'Eb', scale: 'minor' })))).toContain('00ff5902fa01');
    expect(hex(separateTrackFile(project([track('melody', melodyLine)], { key: null, scale: null })))).not.toContain('ff5902');
    const signatures: [string, string | null, { sf: number; mi: number } | null][] = [
      ['C', 'major', { sf: 0, mi: 0 }], ['Bb', 'major', { sf: -2, mi: 0 }], ['Am', null, { sf: 0, mi: 1 }], ['D#', 'minor', { sf: -6, mi: 1 }], ['H', 'major', { sf: 0, mi: 0 }],
    ];
    for (const [key, scale, want] of signatures) expect(keySignature(key, scale), key).toEqual(want);
  });

  it('writes the bytes the MIDI library writes for the events it reads back, delta times of one to four bytes included', () => {
    // Gaps of 0, 127 and 128 ticks, a beat, a long rest (three bytes) and one to near the longest song (four bytes).
    const starts = [0, 127 / 480, 255 / 480, 1, 2, 300, 90_000];
    const parts = [track('melody', starts.map((s, i) => [60 + i, s, 0.5])), track('harmony-1', starts.map((s) => [48, s, 0.25]), { name: 'Bässe 1', instrument: 'violin' })];
    const all = ['endOfTrack', 'keySignature', 'noteOff', 'noteOn', 'programChange', 'setTempo', 'timeSignature', 'trackName'];
    const files: [Uint8Array, string[]][] = [
      [separateTrackFile(project(parts, { timeSignature: [6, 8], key: 'Eb', scale: 'minor' }), undefined, { setInstruments: true }), all],
      [oneTrackFile(project(parts, { key: null })), all.filter((k) => k !== 'keySignature' && k !== 'programChange')],
    ];
    for (const [bytes, kinds] of files) {
      const parsed = parseMidi(bytes);
      expect(Buffer.from(Uint8Array.from(writeMidi(parsed, { running: false, useByte9ForNoteOff: false }))).equals(Buffer.from(bytes))).toBe(true);
      expect([...new Set(parsed.tracks.flat().map((e) => e.type))].sort()).toEqual(kinds);
    }
  });

  it('places notes on ticks, skips the drum channel and sets programs only when asked', () => {
    const parts = Array.from({ length: 10 }, (_v, i) => track(i === 0 ? 'melody' : `harmony-${i}`, [[60 + i, 1.0004, 0.0001]], { instrument: 'violin' }));
    const parsed = parseMidi(separateTrackFile(project(parts)));
    const ons = parsed.tracks.slice(1).map((t) => t.find((e) => e.type === 'noteOn') as { channel: number; deltaTime: number });
    expect(ons.map((e) => e.channel)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 10]);
    expect(ons[0].deltaTime).toBe(480);
    const off = parsed.tracks[1].find((e) => e.type === 'noteOff') as { deltaTime: number };
    expect(off.deltaTime).toBe(1);
    expect(parsed.tracks[1].some((e) => e.type === 'programChange')).toBe(false);
    const withPrograms = parseMidi(separateTrackFile(project(parts.slice(0, 1)), undefined, { setInstruments: true }));
    expect(withPrograms.tracks[1].find((e) => e.type === 'programChange')).toMatchObject({ programNumber: 40, channel: 0 });
    expect([partChannel(8), partChannel(9), partChannel(15)]).toEqual([8, 10, 0]);
  });

  it('an exported file imports back to the same melody', () => {
    const bytes = separateTrackFile(project([track('melody', melodyLine)]));
    const back = readMidiMelody(bytes, 'loudest');
    expect(back.fromTessiro).toBe(true);
    expect([back.project.tempo, back.project.timeSignature]).toEqual([128, [4, 4]]);
    expect(back.project.tracks[0].notes.map((n) => [n.pitch, n.start, n.duration])).toEqual(melodyLine);
    const one = parseMidi(oneTrackFile(project([track('melody', melodyLine), track('harmony-1', [[62, 0, 1]])])));
    expect(one.tracks).toHaveLength(2);
    expect((one.tracks[1][0] as { text: string }).text).toBe('Tessiro');
  });

  it('names files and parts', () => {
    const files = perPartFiles(project([track('melody', melodyLine), track('harmony-1', [[62, 0, 1]]), track('harmony-x', [[60, 0, 1]], { name: 'Harmony 1' }), track('harmony-2', [], { name: 'Ober/stimme!' })]), 'Song');
    expect(files.map((f) => f.fileName)).toEqual(['Song-Melody.mid', 'Song-Harmony-1.mid', 'Song-Harmony-1-2.mid', 'Song-Ober-stimme.mid']);
    expect(parseMidi(files[3].data).tracks[1].filter((e) => e.type === 'noteOn')).toHaveLength(0);
    expect([partFileName('***'), partFileName('Mélodie é'), partFileName('x'.repeat(80)).length]).toEqual(['Track', 'Mélodie-é', 64]);
    expect([dragFileName('Untitled Project'), dragFileName('  '), dragFileName('My Song!')]).toEqual(['Tessiro-Arrangement', 'Tessiro-Arrangement', 'My-Song']);
  });

  // The names a file's parts carry (the bytes are UTF-8, one per character).
  const partNames = (bytes: Uint8Array) => parseMidi(bytes).tracks.slice(1)
    .map((t) => (t.find((e) => e.type === 'trackName') as { text: string }).text)
    .map((text) => new TextDecoder().decode(Uint8Array.from([...text].map((c) => c.charCodeAt(0)))));

  it.each(LANGUAGES.map((l) => l.code))('writes the standard part names of %s in English or in the interface language', (code) => {
    initLanguage(code);
    const names = [translateIn(code, 'Melody'), translateIn(code, 'Harmony {0}', [2]), translateInContext('SATB role', 'Bass'), 'Oberstimme'];
    const parts = names.map((name, i) => track(i === 0 ? 'melody' : `harmony-${i}`, [[60 + i, 0, 1]], { name }));
    expect(partNames(separateTrackFile(project(parts), parts, { trackNames: 'english' }))).toEqual(['Melody', 'Harmony 2', 'Bass', 'Oberstimme']);
    expect(partNames(separateTrackFile(project(parts), parts, { trackNames: 'app' }))).toEqual(names);
    expect(partNames(separateTrackFile(project(parts), parts))).toEqual(names);
    initLanguage('en');
  });

  it('refuses pitches outside the MIDI range with the track\'s name', () => {
    let message = '';
    try {
      separateTrackFile(project([track('melody', [[130, 0, 1]])]));
    } catch (e) {
      expect((e as Error).message).toBe('Cannot export: the track "Melody" contains a note with a pitch of 130, which is outside the MIDI range 0-127. Exporting it would produce a file other music software cannot read.');
      message = writeFailureMessage(e, 'export');
    }
    expect(message).toBe('A note in Melody is too high or too low for a MIDI file. Move it, then export again.');
    expect(writeFailureMessage(new Error('x'), 'drag')).toBe("Tessiro couldn't make the MIDI file to drag. Try again, or use Export.");
  });
});

describe('the export and the drag', () => {
  it('the drag hands over the file the separate-tracks export writes; muted parts are named in the question', async () => {
    const { exportFiles, leftOutQuestion } = await import('../src/import/ExportDialog');
    const { arrangementDragBytes } = await import('../src/import/MidiDrag');
    const { projectStore } = await import('../src/project/projectStore');
    const p = project([track('melody', melodyLine), track('harmony-1', [[62, 0, 1]]), track('harmony-2', [[57, 0, 1]], { muted: true })]);
    projectStore.getState().setProject(p);
    const [file] = exportFiles(p, 'separate-tracks', 'Song', { setInstruments: false, trackNames: 'english' });
    expect(hex(arrangementDragBytes()!)).toBe(hex(file.bytes));
    expect(leftOutQuestion(p.tracks)).toBe('This voice is muted and will be left out: Harmony 2. The file will match what you hear. To include it, cancel and turn the mute off first.');
    const solo = p.tracks.map((t) => (t.id === 'harmony-1' ? { ...t, solo: true } : { ...t, muted: false }));
    expect(leftOutQuestion(solo)).toBe('Soloing is on, so only the soloed voice will be exported. These will be left out: Melody, Harmony 2. The file will match what you hear. To include them, cancel and turn solo off first.');
    expect(leftOutQuestion(p.tracks.map((t) => ({ ...t, muted: false })))).toBeNull();
    // Only the melody and harmony only: the file holds the conductor track alone.
    const harmonyOnly = exportFiles({ ...p, tracks: [] }, 'separate-tracks', 'Song', { setInstruments: false, trackNames: 'english' });
    expect(parseMidi(harmonyOnly[0].bytes).tracks).toHaveLength(1);
  });
});
