import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ContextMenu, type ContextMenuItem } from '../src/controls/ContextMenu';
import { gatherMarkRows } from '../src/score/noteMenuGroups';

afterEach(cleanup);

const row = (id: string, separatorBefore = false, disabled = false): ContextMenuItem => ({ id, label: id, testId: `score-menu-${id}-row`, separatorBefore, disabled, onSelect: () => {} });
const listed = [row('copy'), row('halve', true), row('slur', true, true), row('staccato'), row('tenuto'), row('accent'), row('soft', true), row('medium'), row('loud'), row('cresc', false, true), row('dim', false, true), row('respell', true)];

describe('the note menu gathers marks and dynamics', () => {
  it('into two rows standing together where the first member stood', () => {
    const rows = gatherMarkRows(listed, () => {});
    expect(rows.map((r) => [r.id, !!r.separatorBefore, !!r.disabled])).toEqual([
      ['copy', false, false], ['halve', true, false], ['marks', true, false], ['dynamics', false, false], ['respell', true, false],
    ]);
    expect(gatherMarkRows([row('slur', false, true), row('cresc', false, true)], () => {}).map((r) => r.disabled)).toEqual([true, true]);
  });

  it('a glyph runs its own command, a disabled one nothing, the row itself its first available member', async () => {
    const ran: string[] = [];
    let open = true;
    const show = () => render(<ContextMenu open x={0} y={0} label="Note actions" items={gatherMarkRows(listed, (id) => ran.push(id))} onClose={() => (open = false)} />);
    const flush = () => new Promise((r) => setTimeout(r, 200));
    show();
    expect(screen.getByTestId('score-menu-tenuto').getAttribute('aria-label')).toBe('Tenuto');
    fireEvent.click(screen.getByTestId('score-menu-slur'));
    await flush();
    expect(ran).toEqual([]);
    fireEvent.click(screen.getByTestId('score-menu-tenuto'));
    await flush();
    expect(open).toBe(false);
    cleanup();
    show();
    fireEvent.click(screen.getByTestId('score-menu-marks'));
    await flush();
    expect(ran).toEqual(['tenuto', 'staccato']);
  });
});
