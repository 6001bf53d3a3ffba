// Moving the whole song to another key: every note, the chord timelines, the
// key name and the chord symbols move together; no new generation is needed.
import { transposeChordText } from '../chords/chords';
import { clearChordAlternativesCache } from '../project/documentCommands';
import { melodyFingerprint } from '../project/model';
import { projectStore } from '../project/projectStore';
import { generationStatusStore } from '../stores/otherStores';
import { keyUsesFlats, moveKeyName } from './keyDetection';

/** Moves the song by d semitones; refused (false) for 0 or when a note would leave 0–127. */
export function moveSong(d: number): boolean {
  const s = projectStore.getState();
  const p = s.project;
  if (d === 0 || !p.key || p.tracks.some((t) => t.notes.some((n) => n.pitch + d < 0 || n.pitch + d > 127))) return false;
  clearChordAlternativesCache();
  const pc = (x: number) => (((x + d) % 12) + 12) % 12;
  const key = moveKeyName(p.key, d);
  const tracks = p.tracks.map((t) => {
    const out = { ...t, notes: t.notes.map((n) => ({ ...n, pitch: n.pitch + d })) };
    if (t.chordTimeline) out.chordTimeline = t.chordTimeline.map((seg) => ({ ...seg, rootPitchClass: pc(seg.rootPitchClass), pitchClasses: seg.pitchClasses.map(pc) }));
    return out;
  });
  const flats = keyUsesFlats(key, p.scale);
  const project = { ...p, key, tracks };
  if (p.chordSymbols) project.chordSymbols = p.chordSymbols.map((c) => ({ ...c, text: transposeChordText(c.text, d, flats) }));
  const melodyBefore = p.tracks.find((t) => t.type === 'melody')?.notes ?? [];
  const melodyAfter = tracks.find((t) => t.type === 'melody')?.notes ?? [];
  const fingerprintMatched = s.keySource === 'auto' && s.lastDetectedFingerprint === melodyFingerprint(melodyBefore);
  const g = generationStatusStore.getState();
  if (g.generatedWith && p.key) {
    const oldTail = JSON.stringify([p.key, p.scale]).slice(1);
    if (g.generatedWith.endsWith(oldTail)) {
      generationStatusStore.setState({ generatedWith: g.generatedWith.slice(0, -oldTail.length) + JSON.stringify([key, p.scale]).slice(1) });
    }
  }
  projectStore.setState({ project, ...(fingerprintMatched ? { lastDetectedFingerprint: melodyFingerprint(melodyAfter) } : {}) });
  return true;
}
