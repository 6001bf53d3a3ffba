import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NotesListbox, keyHelpText, noteOptionText, spokenPitch, spokenValue } from '../src/score/NotesListbox';
import { projectStore } from '../src/project/projectStore';
import type { DrawResult } from '../src/score/drawScore';
import type { ProjectNote, Track } from '../src/project/model';

const t = (k: string, a: unknown[] = []) => k.replace(/\{(\d)\}/g, (_, i) => String(a[Number(i)]));
const n = (pitch: number, start: number, extra: Partial<ProjectNote> = {}): ProjectNote => ({ pitch, start, duration: 1, velocity: 0.8, ...extra });

describe('what a note reads as', () => {
  it.each([
    [['C', 0, 4], 'C4'], [['F', 1, 4], 'F sharp 4'], [['F', 2, 5], 'F double sharp 5'], [['B', -1, 3], 'B flat 3'], [['E', -2, 2], 'E double flat 2'],
  ] as const)('%j → %s', ([letter, alter, octave], text) => {
    expect(spokenPitch(letter, alter, octave, t)).toBe(text);
  });

  it('reads written values with dots, triplets and ties, and beats when nothing was drawn', () => {
    expect(spokenValue('quarter', false, 1, t)).toBe('quarter note');
    expect(spokenValue('dotted half', true, 3, t)).toBe('dotted half note, tied');
    expect(spokenValue('triplet eighth', false, 1 / 3, t)).toBe('triplet eighth note');
    expect(spokenValue(null, false, 1.5, t)).toBe('1.5 beats');
  });

  it('adds the marks and the chord after the voice, in order', () => {
    const note = n(60, 0, { articulation: 'accent', slur: 'stop', hairpin: 'cresc', dynamic: 'mp' });
    expect(noteOptionText({ pitch: 'C4', value: 'quarter note', position: 'bar 1 beat 1', voice: 'Alto', note, chord: 'C' }, t))
      .toBe('C4, quarter note, bar 1 beat 1, voice Alto, accent, slur ends, crescendo starts, mezzo piano, chord C');
  });

  it('says how to move through the notes, and the editing keys only when editable', () => {
    expect(keyHelpText({ editable: false, noteInput: true }, t)).not.toContain('Arrows move');
    expect(keyHelpText({ editable: true, noteInput: true }, t)).toContain(' N writes notes by clicking the staff.');
    expect(keyHelpText({ editable: true, noteInput: false }, t)).not.toContain('N writes');
  });
});

describe('the notes listbox', () => {
  afterEach(cleanup);

  it('lists the drawn notes by start, each column from the top, with the focus note tabbable', () => {
    projectStore.getState().setProject({ ...projectStore.getState().project, key: 'G', scale: 'major', timeSignature: [4, 4], pickupBeats: 0 });
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const heads: [string, string, string | null][] = [['m 0', 'half', 'next'], ['m 1', 'quarter', null], ['b 0', 'quarter', null]];
    const headsByRef = new Map<string, SVGElement[]>();
    for (const [ref, value, tie] of heads) {
      const g = document.createElementNS('http://www.w3.org/2000/svg', 'g');
      g.setAttribute('data-ts-ref', ref);
      g.setAttribute('data-ts-value', value);
      if (tie) g.setAttribute('data-ts-tie', tie);
      svg.appendChild(g);
      headsByRef.set(ref, [g]);
    }
    const track = (id: string, name: string, notes: ProjectNote[]): Track => ({ id, type: id === 'm' ? 'melody' : 'harmony', name, notes, muted: false, solo: false, instrument: 'piano' });
    // The bass's second note has no drawn head, so it is not listed; the melody's last note is spelled by its own choice.
    const tracks = [track('m', 'Melody', [n(66, 0, { duration: 3 }), n(68, 3, { spelling: 'flat' })]), track('b', 'Bass', [n(43, 0), n(50, 9)])];
    const ui = { selection: [{ trackId: 'm', index: 1 }], focus: { trackId: 'm', index: 1 }, entry: null, paletteOpen: false };
    render(<NotesListbox result={{ svg, width: 100, height: 100, headsByRef, layout: [], beatsPerBar: 4, complete: true } as unknown as DrawResult} tracks={tracks} ui={ui} zoom={1} chords={[{ beat: 0, text: 'D' }]} keyName="G" minor={false} onFocusNote={() => {}} />);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.getAttribute('aria-label'))).toEqual([
      'F sharp 4, half note, tied, bar 1 beat 1, voice Melody, chord D',
      'G2, quarter note, bar 1 beat 1, voice Bass, chord D',
      'A flat 4, quarter note, bar 1 beat 4, voice Melody',
    ]);
    expect(options.map((o) => [o.tabIndex, o.getAttribute('aria-selected')])).toEqual([[-1, 'false'], [-1, 'false'], [0, 'true']]);
  });
});

describe('the notes listbox of a drawing still being made', () => {
  afterEach(cleanup);

  it('lists the notes of the bars drawn so far, and the others as their bars are drawn', () => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const headsByRef = new Map<string, SVGElement[]>();
    const draw = (ref: string) => {
      const g = document.createElementNS('http://www.w3.org/2000/svg', 'g');
      g.setAttribute('data-ts-ref', ref);
      g.setAttribute('data-ts-value', 'quarter');
      svg.appendChild(g);
      headsByRef.set(ref, [g]);
    };
    const notes = [n(60, 0), n(62, 1), n(64, 4), n(65, 8)];
    const tracks: Track[] = [{ id: 'm', type: 'melody', name: 'Melody', notes, muted: false, solo: false, instrument: 'piano' }];
    const ui = { selection: [], focus: null, entry: null, paletteOpen: false };
    const drawing = (bars: number, complete: boolean) => ({ svg, width: 100, height: 100, headsByRef, layout: Array.from({ length: bars }, (_, bar) => ({ bar })), beatsPerBar: 4, complete }) as unknown as DrawResult;
    const listed = () => screen.queryAllByRole('option').map((o) => o.getAttribute('data-ref'));
    draw('m 0');
    draw('m 1');
    // Bar 2 is drawn, but not the note at beat 4 (the bar is still being drawn), and bar 3 is not.
    const view = render(<NotesListbox result={drawing(2, false)} tracks={tracks} ui={ui} zoom={1} chords={[]} keyName={null} minor={false} onFocusNote={() => {}} />);
    expect(listed()).toEqual(['m 0', 'm 1']);
    draw('m 2');
    view.rerender(<NotesListbox result={drawing(3, false)} tracks={tracks} ui={ui} zoom={1} chords={[]} keyName={null} minor={false} onFocusNote={() => {}} />);
    expect(listed()).toEqual(['m 0', 'm 1', 'm 2']);
    // The whole drawing: the last note has no head, so it is left out.
    view.rerender(<NotesListbox result={drawing(3, true)} tracks={tracks} ui={ui} zoom={1} chords={[]} keyName={null} minor={false} onFocusNote={() => {}} />);
    expect(listed()).toEqual(['m 0', 'm 1', 'm 2']);
  });
});

describe('the focus note as the drawing changes', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('takes the focus where the paper stands when only the drawing changed under it, and scrolls to a new focus note', () => {
    const drawing = () => {
      const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
      const headsByRef = new Map<string, SVGElement[]>();
      for (const ref of ['m 0', 'm 1']) {
        const g = document.createElementNS('http://www.w3.org/2000/svg', 'g');
        g.setAttribute('data-ts-ref', ref);
        g.setAttribute('data-ts-value', 'quarter');
        svg.appendChild(g);
        headsByRef.set(ref, [g]);
      }
      return { svg, width: 100, height: 100, headsByRef, layout: [{ bar: 0 }], beatsPerBar: 4, complete: true } as unknown as DrawResult;
    };
    const tracks: Track[] = [{ id: 'm', type: 'melody', name: 'Melody', notes: [n(60, 0), n(62, 1)], muted: false, solo: false, instrument: 'piano' }];
    const ui = (index: number) => ({ selection: [], focus: { trackId: 'm', index }, entry: null, paletteOpen: false });
    const focused: [string | null, boolean][] = [];
    vi.spyOn(HTMLElement.prototype, 'focus').mockImplementation(function (this: HTMLElement, options?: FocusOptions) {
      focused.push([this.getAttribute('data-ref'), options?.preventScroll ?? false]);
    });
    // The paper has the focus (note input), with the notes over it.
    const paper = document.createElement('div');
    paper.setAttribute('data-testid', 'score-paper');
    paper.tabIndex = -1;
    document.body.appendChild(paper);
    vi.spyOn(document, 'activeElement', 'get').mockReturnValue(paper);
    const listbox = (result: DrawResult, index: number) => (
      <NotesListbox result={result} tracks={tracks} ui={ui(index)} zoom={1} chords={[]} keyName={null} minor={false} onFocusNote={() => {}} />
    );
    const view = render(listbox(drawing(), 0), { container: paper });
    // Drawn again (a harmony cleared, the window wider): the same note, where the paper stands.
    view.rerender(listbox(drawing(), 0));
    // Another focus note: the paper scrolls to it.
    view.rerender(listbox(drawing(), 1));
    // The paper scrolls once for each focus note; every focus given again in between stays where the paper stands.
    expect(focused.filter(([, stays]) => !stays)).toEqual([['m 0', false], ['m 1', false]]);
    const between = focused.slice(1, focused.findIndex(([ref]) => ref === 'm 1'));
    expect(between.length).toBeGreaterThan(0);
    expect(between.every(([ref, stays]) => ref === 'm 0' && stays)).toBe(true);
    paper.remove();
  });
});
