import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { VoiceLeadingMarks, markLines, stepToMark, type Mark } from '../src/score/voiceLeadingMarks';
import type { DrawResult } from '../src/score/drawScore';
import type { ScoreUi } from '../src/score/scoreKeys';

const head = (left: number, cy: number, w = 10) => ({ left, right: left + w, cx: left + w / 2, cy });

describe('mark lines', () => {
  it('joins heads apart by their centres and labels at the right end', () => {
    expect(markLines(head(0, 50), head(40, 20))).toEqual({ segments: [[5, 50, 45, 20]], right: 45, middle: 35 });
  });

  it('stands an upright 6 px right of the wider of two overlapping heads, with a tick from each', () => {
    // A 14 px head over a 10 px one shifted right: the upright goes by the wider head, not the right-most.
    const r = markLines(head(0, 60, 14), head(3, 20));
    expect(r.segments).toEqual([[20, 60, 20, 20], [15, 60, 20, 60], [14, 20, 20, 20]]);
    expect(r.right).toBe(20);
  });
});

/** A drawing with heads at the given (ref, x, y); each head 10 x 8. */
function drawing(heads: [string, number, number][]): DrawResult {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  for (const [ref, x, y] of heads) {
    const g = document.createElementNS('http://www.w3.org/2000/svg', 'g');
    g.setAttribute('data-ts-ref', ref);
    const hit = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
    Object.entries({ 'data-ts-hit': '', x, y, width: 10, height: 8 }).forEach(([k, v]) => hit.setAttribute(k, String(v)));
    g.appendChild(hit);
    svg.appendChild(g);
  }
  return { svg, width: 400, height: 200 } as unknown as DrawResult;
}

const mark = (id: string, kind: string, a: number, b: number, from: number[] = []): Mark => ({
  id, kind, level: 'fix', label: id, beat: 0,
  a: { trackId: 'm', index: a }, b: { trackId: 'h', index: b }, from: from.map((index, i) => ({ trackId: i === 0 ? 'm' : 'h', index })),
});

const control: ScoreUi = { get: () => ({ selection: [], focus: null, entry: null, paletteOpen: false }), set: () => {}, announce: () => {}, grid: () => 0.25 };

function setup() {
  const result = drawing([['m 0', 0, 20], ['h 0', 0, 60], ['m 1', 40, 20], ['h 1', 40, 60], ['m 2', 80, 10], ['h 2', 120, 70]]);
  const marks = [mark('one', 'parallel5', 1, 1, [0, 0]), mark('two', 'crossing', 2, 2, [1, 1]), mark('three', 'spacing', 2, 1)];
  render(<VoiceLeadingMarks state={{ marks, tracks: [] }} result={result} zoom={1} control={control} />);
  return screen.getAllByTestId('score-vl-mark');
}

describe('the marks over the score', () => {
  afterEach(cleanup);

  it('draws the earlier notes dashed, but not for a crossing', () => {
    setup();
    const dashed = (id: string) => document.querySelectorAll(`[data-mark-lines="${id}"] line[stroke-dasharray]`).length;
    // Same column now and before: upright and two ticks each time.
    expect(document.querySelectorAll('[data-mark-lines="one"] line')).toHaveLength(6);
    expect(dashed('one')).toBe(3);
    expect(dashed('two')).toBe(0);
  });

  it('steps with the arrows and the brackets, wrapping, with one tabbable label', () => {
    const labels = setup();
    expect(labels.map((l) => l.tabIndex)).toEqual([0, -1, -1]);
    labels[0].focus();
    fireEvent.keyDown(labels[0], { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(labels[2]);
    fireEvent.keyDown(labels[2], { key: ']', code: 'BracketRight', altKey: true });
    expect(document.activeElement).toBe(labels[0]);
    fireEvent.keyDown(labels[0], { key: 'End' });
    expect(document.activeElement).toBe(labels[2]);
    expect(labels.map((l) => l.tabIndex)).toEqual([-1, -1, 0]);
  });

  it('keeps plain keys from the score, and from elsewhere steps to the first or the last mark', () => {
    const labels = setup();
    let reached = 0;
    document.body.addEventListener('keydown', () => reached++);
    fireEvent.keyDown(labels[1], { key: 'q' });
    fireEvent.keyDown(labels[1], { key: 'z', ctrlKey: true });
    expect(reached).toBe(1);
    (document.activeElement as HTMLElement | null)?.blur();
    expect(stepToMark(document, -1)).toBe(true);
    expect(document.activeElement).toBe(labels[2]);
    cleanup();
    expect(stepToMark(document, 1)).toBe(false);
  });
});
