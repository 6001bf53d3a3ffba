import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu } from '../src/controls/ContextMenu';

function setup(onClose = vi.fn()) {
  const chosen: string[] = [];
  const items = ['a', 'b', 'c'].map((id) => ({ id, testId: `item-${id}`, label: id.toUpperCase(), disabled: id === 'b', onSelect: () => chosen.push(id) }));
  render(<ContextMenu open x={10} y={10} label="Test menu" items={items} onClose={onClose} />);
  return { chosen, onClose, menu: screen.getByRole('menu', { name: 'Test menu' }) };
}

describe('the context menu', () => {
  afterEach(cleanup);
  it('moves over disabled rows with the arrows and chooses with Enter after the flash', () => {
    vi.useFakeTimers();
    const { chosen, onClose, menu } = setup();
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(screen.getByTestId('item-c').className).toContain('context-menu__item--active');
    fireEvent.keyDown(menu, { key: 'Home' });
    expect(screen.getByTestId('item-a').className).toContain('context-menu__item--active');
    fireEvent.keyDown(menu, { key: 'End' });
    fireEvent.keyDown(menu, { key: 'Enter' });
    act(() => vi.runAllTimers());
    expect(chosen).toEqual(['c']);
    expect(onClose).toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    const { onClose, menu } = setup();
    fireEvent.pointerDown(menu);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(menu, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
