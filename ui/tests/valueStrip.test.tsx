import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Track } from '../src/project/model';
import { NoteValueStrip, type StripContext } from '../src/roll/NoteValueStrip';

afterEach(cleanup);

// jsdom has no pointer events: a mouse event with a pointer id stands in.
class TestPointerEvent extends MouseEvent {
  pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}
(window as unknown as { PointerEvent?: unknown }).PointerEvent ??= TestPointerEvent;

const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const context = (pitches: number[], start = 2): StripContext => {
  const tracks: Track[] = [{
    id: 'm', type: 'melody', name: 'Melody', muted: false, solo: false, instrument: 'piano',
    notes: pitches.map((pitch) => ({ pitch, start, duration: 1, velocity: 64 / 127 })),
  } as Track];
  return { tracks, selection: pitches.map((_p, index) => ({ trackId: 'm', index })), meter: [4, 4], scale: null, g: 1, nameOf: (p) => `${names[p % 12]}${Math.floor(p / 12) - 1}` };
};
const strip = (c: StripContext) => {
  const onApply = vi.fn();
  const onPreview = vi.fn();
  render(<NoteValueStrip context={c} style={{}} onApply={onApply} onRefuse={() => {}} onPreview={onPreview} />);
  return { onApply, onPreview };
};
const press = (id: string, from: number, to = from) => {
  const el = screen.getByTestId(id);
  fireEvent.pointerDown(el, { button: 0, clientX: from, clientY: 5, pointerId: 1 });
  if (to !== from) fireEvent.pointerMove(el, { clientX: to, clientY: 5, pointerId: 1 });
  fireEvent.pointerUp(el, { clientX: to, clientY: 5, pointerId: 1 });
};
const type = (id: string, text: string) => {
  const field = screen.getByTestId(id) as HTMLInputElement;
  fireEvent.change(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: 'Enter' });
};

describe('the note value strip', () => {
  it('typing C#4 moves E4 notes down three semitones, named "Pitch" for undo', () => {
    const { onApply } = strip(context([64, 64]));
    press('note-value-pitch', 10);
    type('note-value-pitch-field', 'C#4');
    const [tracks, label] = onApply.mock.calls[0];
    expect(tracks[0].notes.map((n: { pitch: number }) => n.pitch)).toEqual([61, 61]);
    expect(label).toBe('Pitch');
  });

  it('an invalid length keeps the field open and marked; a start moves to 3.2.3', () => {
    const { onApply } = strip(context([64]));
    press('note-value-length', 10);
    type('note-value-length-field', '0.1 beats');
    expect(screen.getByTestId('note-value-length-field').getAttribute('aria-invalid')).toBe('true');
    expect(onApply).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByTestId('note-value-length-field'), { key: 'Escape' });
    press('note-value-start', 10);
    type('note-value-start-field', '3.2.3');
    expect(onApply.mock.calls[0][0][0].notes[0].start).toBe(9.5);
  });

  it('scrubbing loudness 14 px raises it by 5 steps; mixed pitches offer no typing', () => {
    const { onApply, onPreview } = strip(context([60, 62]));
    press('note-value-velocity', 100, 114);
    expect(onPreview).toHaveBeenCalled();
    const notes = onApply.mock.calls[0][0][0].notes;
    expect(notes.map((n: { velocity: number }) => Math.round(n.velocity * 127))).toEqual([69, 69]);
    expect(screen.getByTestId('note-value-pitch').textContent).toBe('Mixed');
    press('note-value-pitch', 10);
    expect(screen.queryByTestId('note-value-pitch-field')).toBeNull();
  });
});
