import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useMemo, useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectNote, Track } from '../src/project/model';
import type { BarMapEntry } from '../src/score/layout';

const labels: string[] = [];
vi.mock('../src/history/undo', async (original) => ({ ...(await original<typeof import('../src/history/undo')>()), labelNextChange: (l: string) => labels.push(l) }));

const { projectStore } = await import('../src/project/projectStore');
const { applyChordAt, chordMenuAt, chordMenuCache } = await import('../src/chords/chords');
const { ChordNames, chordTarget } = await import('../src/score/ChordNames');
const { contextItems } = await import('../src/score/ScoreView');
const { paletteCommands } = await import('../src/score/palette');
const { settingsStore } = await import('../src/stores/settingsStore');
const { chordColumn, pickerPlacement } = await import('../src/score/chordButtons');
const { scoreChordSymbolsFor, scoreLabelOptionsFor } = await import('../src/chords/chords');
const { chordAlternativeNames } = await import('../src/score/chordAlternativeNames');
const { progressionSong } = await import('./progressionSong');
const KEYS: { name: string; scale: 'major' | 'minor'; key: { tonicPc: number } }[] = (await import('../../notation/tests/fixtures/front-end-keys.json')).default as never;
type Ui = import('../src/score/scoreKeys').ScoreUiState;
type DrawResult = import('../src/score/drawScore').DrawResult;

afterEach(cleanup);

const n = (pitch: number, start: number, duration = 4): ProjectNote => ({ pitch, start, duration, velocity: 0.8 });
// A C major triad under a melody E: the picker offers Am, Em, G and Cm.
const tracks = (): Track[] => [
  { id: 'm', type: 'melody', name: 'Melody', notes: [n(64, 0)], muted: false, solo: false, visible: true, instrument: 'piano' },
  { id: 'h', type: 'harmony', name: 'Harmony', notes: [n(48, 0), n(55, 0), n(64, 0)], muted: false, solo: false, visible: true, instrument: 'piano',
    chordTimeline: [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: 'major', pitchClasses: [0, 4, 7] }] },
];
const bar: BarMapEntry = { bar: 0, x: 80, endX: 380, noteStartX: 100, mapEndX: 380, staffTop: 60, staffBottom: 100, anchors: [{ beat: 0, x: 110 }],
  beatZeroX: 100, unitsPerBeat: 60, contentWidth: 280, inkBottom: 100 };

/** A drawing with the chord C at beat 0 and the given alternatives drawn above it. */
function drawing(width: number, alternatives: string[] = []): DrawResult {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  const g = document.createElementNS(ns, 'g');
  g.setAttribute('data-ts-chord', 'C');
  g.setAttribute('data-ts-chord-beat', '0');
  g.setAttribute('data-ts-chord-box', '104 20 12 17');
  svg.append(g);
  alternatives.forEach((text, i) => {
    const a = document.createElementNS(ns, 'g');
    a.setAttribute('data-ts-chord-alt', text);
    a.setAttribute('data-ts-chord-alt-beat', '0');
    a.setAttribute('data-ts-chord-alt-index', String(i));
    a.setAttribute('data-ts-chord-alt-box', `${104 + 20 * i} 0 16 18`);
    svg.append(a);
  });
  return { svg: svg as SVGSVGElement, width, height: 140, noteCount: 4, barCount: 1, warnings: [], layout: [bar], beatsPerBar: 4, heads: [], headsByRef: new Map(), complete: true };
}

const said: string[] = [];
let harnessControl: import('../src/score/scoreKeys').ScoreUi | null = null;
function Harness({ result, zoom = 1 }: { result: DrawResult; zoom?: number }) {
  const [ui, setUi] = useState<Ui>({ selection: [], focus: null, entry: null, paletteOpen: false });
  const ref = useRef(ui);
  ref.current = ui;
  const control = useMemo(() => ({
    get: () => ref.current,
    set: (p: Partial<Ui>) => setUi((u) => (ref.current = { ...u, ...p })),
    announce: (s: string) => said.push(s),
    grid: () => 0.25,
    chordTarget: (beat: number | null) => chordTarget(result, beat),
  }), [result]);
  harnessControl = control;
  return <ChordNames result={result} zoom={zoom} control={control} open={ui.chordPicker ?? null} />;
}

const name = () => screen.getByTestId('score-chord-name');
const harmony = () => projectStore.getState().project.tracks.find((t) => t.id === 'h')!.notes.map((x) => x.pitch);

beforeEach(() => {
  settingsStore.setState({ scoreChordNames: true });
  labels.length = 0;
  said.length = 0;
  chordMenuCache.clear();
  projectStore.getState().setProject({ ...projectStore.getState().project, key: 'C', scale: 'major', timeSignature: [4, 4], pickupBeats: 0, chordSymbols: undefined, tracks: tracks() });
});

describe('where the alternatives picker goes', () => {
  it.each([
    ['room on the right', 1, 1000, 'right', 124],
    ['420 px just fit', 1, 124 + 420, 'right', 124],
    ['one pixel short: it ends left of the name', 1, 124 + 419, 'left', 96],
    ['zoomed names move out with the zoom', 2, 1000, 'right', 240],
    ['zoomed, too close to the edge', 2, 600, 'left', 200],
  ])('%s', (_, zoom, available, side, left) => {
    expect(pickerPlacement({ x: 104, w: 12 }, zoom, available)).toEqual({ side, left });
  });

  it('marks a 26-unit column on the beat from 14 above the staff to 14 below, none off the drawn bars', () => {
    expect(chordColumn(0, [bar], 4)).toEqual({ x: 97, y: 46, w: 26, h: 68 });
    expect(chordColumn(4, [bar], 4)).toBeNull();
  });
});

describe('the chord names opening the picker', () => {
  it('opens beside the chord with the column marked, and the same chord closes it again', () => {
    render(<Harness result={drawing(1000)} zoom={2} />);
    fireEvent.click(name());
    const picker = screen.getByTestId('score-chord-picker');
    expect(picker.dataset.side).toBe('right');
    expect(picker.style.left).toBe('240px');
    expect(name().getAttribute('aria-expanded')).toBe('true');
    // the transport bar's menu: the original first, then the alternatives without the current chord
    expect(screen.getByTestId('chord-show-as')).toBeTruthy();
    expect([...picker.querySelectorAll('.context-menu__label')].map((b) => b.textContent)).toEqual(['C Original', 'Am', 'Em', 'G', 'Cm']);
    const column = screen.getByTestId('score-chord-column');
    expect([column.style.left, column.style.top, column.style.width, column.style.height]).toEqual(['194px', '92px', '52px', '136px']);
    fireEvent.click(name());
    expect(screen.queryByTestId('score-chord-picker')).toBeNull();
    expect(screen.queryByTestId('score-chord-column')).toBeNull();
  });

  it('opens to the left near the edge, is worked with the keys, and Escape closes it back to the name', () => {
    render(<Harness result={drawing(300)} />);
    fireEvent.click(name());
    const picker = screen.getByTestId('score-chord-picker');
    expect(picker.dataset.side).toBe('left');
    expect(picker.style.transform).toBe('translateX(-100%)');
    expect(picker.contains(document.activeElement)).toBe(true);
    const active = () => picker.querySelector('.context-menu__item--active .context-menu__label')?.textContent;
    expect(active()).toBe('C Original');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(active()).toBe('Am');
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(active()).toBe('Cm');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    expect(active()).toBe('C Original');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByTestId('score-chord-picker')).toBeNull();
    expect(document.activeElement).toBe(name());
  });

  it('counts the paper right of a narrow drawing as room', () => {
    const rect = (left: number, right: number) => ({ left, right, top: 0, bottom: 0, width: right - left, height: 0, x: left, y: 0, toJSON: () => ({}) }) as DOMRect;
    const spy = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('score-paper') ? rect(0, 1400) : this.classList.contains('score-stage') ? rect(550, 850) : rect(0, 0);
    });
    // 300 px of drawing centred on 1,400 px of paper: 850 px from the drawing's left edge to the paper's
    render(<div className="score-paper"><div className="score-stage"><Harness result={drawing(300)} /></div></div>);
    fireEvent.click(name());
    expect(screen.getByTestId('score-chord-picker').dataset.side).toBe('right');
    spy.mockRestore();
  });

  it('says so when the chord has no alternatives', () => {
    projectStore.getState().setProject({ ...projectStore.getState().project, key: null });
    render(<Harness result={drawing(1000)} />);
    fireEvent.click(name());
    expect(screen.getByTestId('score-chord-none').textContent).toBe('No alternatives for this chord');
  });

  it('closes when the zoom changes', () => {
    const result = drawing(1000);
    const { rerender } = render(<Harness result={result} />);
    fireEvent.click(name());
    rerender(<Harness result={result} zoom={1.15} />);
    expect(screen.queryByTestId('score-chord-picker')).toBeNull();
  });

  it('changes the chord as one "Chord Change" step, says so and gives the focus back to the name', () => {
    render(<Harness result={drawing(1000)} />);
    fireEvent.click(name());
    fireEvent.click(screen.getByText('Am'));
    expect(harmony().map((p) => p % 12).sort()).toEqual([0, 4, 9]);
    expect(labels).toEqual(['Chord Change']);
    expect(said).toEqual(['Chord changed to Am']);
    expect(screen.queryByTestId('score-chord-picker')).toBeNull();
    expect(document.activeElement).toBe(name());
  });

  it('puts the exact original notes back from its "Original" row, saying so', () => {
    render(<Harness result={drawing(1000)} />);
    fireEvent.click(name());
    fireEvent.click(screen.getByTestId('score-chord-alternative-0'));
    expect(harmony()).not.toEqual([48, 55, 64]);
    fireEvent.click(name());
    fireEvent.click(screen.getByTestId('score-chord-original'));
    expect(harmony()).toEqual([48, 55, 64]);
    expect(labels).toEqual(['Chord Change', 'Chord Change']);
    expect(said).toEqual(['Chord changed to Am', 'Chord changed to C, the original']);
    expect(document.activeElement).toBe(name());
  });
});

describe('the alternatives drawn above the chord', () => {
  it('are buttons naming the change, and pressing one changes the chord like the picker does', () => {
    render(<Harness result={drawing(1000, ['Am', 'Em'])} />);
    const [am, em] = screen.getAllByTestId('score-chord-alt');
    expect([am.getAttribute('aria-label'), am.title]).toEqual(['Change the chord at bar 1 beat 1 to Am', 'Change to Am']);
    expect(em.getAttribute('aria-label')).toBe('Change the chord at bar 1 beat 1 to Em');
    fireEvent.click(am);
    expect(harmony().map((p) => p % 12).sort()).toEqual([0, 4, 9]);
    expect(labels).toEqual(['Chord Change']);
    expect(said).toEqual(['Chord changed to Am']);
    expect(document.activeElement).toBe(name());
  });

  it('puts the exact original notes back for the original chord', () => {
    const before = tracks();
    chordMenuAt(before, 0);
    act(() => projectStore.getState().setTracks(applyChordAt(before, 0, [9, 0, 4]).tracks));
    const changed = harmony();
    expect(changed).not.toEqual([48, 55, 64]);
    // the drawing now names the chord Am, with its original C above it
    const result = drawing(1000, ['C']);
    result.svg!.querySelector('[data-ts-chord]')!.setAttribute('data-ts-chord', 'Am');
    render(<Harness result={result} />);
    const original = screen.getByTestId('score-chord-alt');
    expect(original.getAttribute('aria-label')).toBe('Change the chord at bar 1 beat 1 to C, the original');
    fireEvent.click(original);
    expect(harmony()).toEqual([48, 55, 64]);
    expect(said).toEqual(['Chord changed to C, the original']);
    expect(document.activeElement).toBe(name());
  });

  it('do nothing once the drawn name no longer fits the chord', () => {
    render(<Harness result={drawing(1000, ['F#'])} />);
    fireEvent.click(screen.getByTestId('score-chord-alt'));
    expect(harmony()).toEqual([48, 55, 64]);
    expect(labels).toEqual([]);
  });
});

describe('"Change chord…" from a note', () => {
  const t = (k: string) => k;
  const options = { mac: false, clipboard: false, noteInput: false, keyboardShown: false, editService: true, zoom: 1, colors: false, checking: false, marks: 0 };
  it.each([
    ['not offered without chord names', 1, undefined, null],
    ['nothing selected', 0, { enabled: true, here: true }, 'Select a note in the chord first'],
    ['no planned chord under the note', 1, { enabled: true, here: false }, 'No chord to change here'],
    ['a chord under the note', 1, { enabled: true, here: true }, ''],
  ])('in the palette: %s', (_, selected, chord, reason) => {
    const c = paletteCommands(t, { ...options, selected, chord }).find((x) => x.id === 'change-chord');
    if (reason === null) expect(c).toBeUndefined();
    else expect([c?.label, c?.disabled ?? false, c?.reason ?? '']).toEqual(['Change chord…', reason !== '', reason]);
  });

  it('finds the chord name in force under a beat, none where no planned chord lies', () => {
    const result = drawing(1000);
    expect(chordTarget(result, 2.5)).toEqual({ enabled: true, at: 0 });
    expect(chordTarget(result, 5)).toEqual({ enabled: true, at: null });
    expect(chordTarget(null, 0).enabled).toBe(false);
  });

  it.each([
    ['the chord names are off', () => settingsStore.setState({ scoreChordNames: false })],
    ['the harmony is one counter-melody', () => projectStore.getState().setTracks(tracks().map((x) => (x.type === 'harmony' ? { ...x, type: 'counter', generatedBy: 'counterpoint' } : x)))],
  ])('is not offered when %s', (_, arrange) => {
    arrange();
    expect(chordTarget(drawing(1000), 0)).toEqual({ enabled: false, at: null });
  });

  it('leads the note menu and opens the picker of the chord under the note', () => {
    render(<Harness result={drawing(1000)} />);
    const control = harnessControl!;
    act(() => control.set({ selection: [{ trackId: 'm', index: 0 }] }));
    const items = contextItems(true, control, 1, false, 0, null);
    expect(items.slice(0, 3).map((i) => i.id)).toEqual(['change-chord', 'play-here', 'loop']);
    expect([items[0].label, items[0].disabled, items[3].separatorBefore]).toEqual(['Change chord…', false, true]);
    act(() => items[0].onSelect());
    expect(screen.getByTestId('score-chord-picker')).toBeTruthy();
    expect(name().getAttribute('aria-expanded')).toBe('true');
  });

  it('is there but disabled off the chords', () => {
    render(<Harness result={drawing(1000)} />);
    const [first] = contextItems(false, harnessControl!, 1, false, 0, 6);
    expect([first.id, first.disabled]).toEqual(['change-chord', true]);
  });
});

describe('the drawn chords in every stored key', () => {
  /** The score of a progression as the view draws it: its chord names and the alternatives above them, one bar of 16 beats. */
  function progressionDrawing(): DrawResult {
    const p = projectStore.getState().project;
    const chords = scoreChordSymbolsFor(p.tracks, p, settingsStore.getState());
    const alternatives = chordAlternativeNames(p.tracks, chords, p.key, p.scale, scoreLabelOptionsFor(p, settingsStore.getState()));
    const ns = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(ns, 'svg');
    chords.forEach((c, i) => {
      const g = document.createElementNS(ns, 'g');
      g.setAttribute('data-ts-chord', c.text);
      g.setAttribute('data-ts-chord-beat', String(c.beat));
      g.setAttribute('data-ts-chord-box', `${104 + 60 * i} 20 20 17`);
      svg.append(g);
      (alternatives.find((a) => a.beat === c.beat)?.names ?? []).forEach((text, k) => {
        const a = document.createElementNS(ns, 'g');
        a.setAttribute('data-ts-chord-alt', text);
        a.setAttribute('data-ts-chord-alt-beat', String(c.beat));
        a.setAttribute('data-ts-chord-alt-index', String(k));
        a.setAttribute('data-ts-chord-alt-box', `${104 + 60 * i + 25 * k} 0 20 18`);
        svg.append(a);
      });
    });
    const wide: BarMapEntry = { ...bar, endX: 1380, mapEndX: 1380, contentWidth: 1280, unitsPerBeat: 60 };
    return { svg: svg as SVGSVGElement, width: 1400, height: 140, noteCount: 16, barCount: 1, warnings: [], layout: [wide], beatsPerBar: 16, heads: [], headsByRef: new Map(), complete: true };
  }

  it('open their menu with the original named as drawn, and each drawn alternative changes its chord', () => {
    for (const e of KEYS) {
      const song = progressionSong(e.key.tonicPc, e.scale);
      const at = `${e.name} ${e.scale}`;
      const reset = () => act(() => {
        chordMenuCache.clear();
        projectStore.getState().setProject({ ...projectStore.getState().project, key: e.name, scale: e.scale, tracks: song });
      });
      reset();
      const view = render(<Harness result={progressionDrawing()} />);
      const names = screen.getAllByTestId('score-chord-name');
      expect(names, at).toHaveLength(4);
      names.forEach((chord, i) => {
        const drawn = chord.getAttribute('aria-label')!.replace(/^Chord (.*), bar.*$/, '$1');
        fireEvent.click(chord);
        expect(screen.getByTestId('score-chord-original').querySelector('.context-menu__label')?.textContent, at).toBe(`${drawn} Original`);
        fireEvent.click(chord);
        expect(screen.getAllByTestId('score-chord-alt').filter((a) => a.dataset.beat === String(4 * i)).length, `${at} ${drawn}`).toBeGreaterThan(0);
      });
      // Each drawn alternative, pressed on the song as drawn, changes its chord.
      for (const alternative of screen.getAllByTestId('score-chord-alt')) {
        reset();
        labels.length = 0;
        fireEvent.click(alternative);
        expect(labels, `${at}: ${alternative.getAttribute('aria-label')}`).toEqual(['Chord Change']);
      }
      view.unmount();
    }
  });
});
