import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu } from '../src/controls/ContextMenu';
import { openVersionsList, VersionsMenu, versionsMenuStore } from '../src/harmony/VersionsMenu';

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

  it('a menu hung from a control closes when a scroll moves the control, not for other scrolls', () => {
    const onClose = vi.fn();
    const anchor = document.createElement('button');
    let top = 100;
    anchor.getBoundingClientRect = () => ({ left: 10, top, right: 60, bottom: top + 20, width: 50, height: 20, x: 10, y: top, toJSON: () => ({}) });
    document.body.append(anchor);
    render(<ContextMenu open x={10} y={10} label="Anchored" items={[{ id: 'a', label: 'A', onSelect: () => {} }]} onClose={onClose} anchor={anchor} />);
    // A late event for a scroll before the menu opened, or of an unrelated area: the control has not moved.
    fireEvent.scroll(document);
    fireEvent.scroll(screen.getByRole('menu', { name: 'Anchored' }));
    expect(onClose).not.toHaveBeenCalled();
    top = 60;
    fireEvent.scroll(document);
    expect(onClose).toHaveBeenCalledTimes(1);
    anchor.remove();
  });

  it('the versions list hangs from the control it opened from: a scroll of the roll leaves it open', () => {
    const button = document.createElement('button');
    button.getBoundingClientRect = () => ({ left: 900, top: 50, right: 936, bottom: 86, width: 36, height: 36, x: 900, y: 50, toJSON: () => ({}) });
    document.body.append(button);
    render(<VersionsMenu />);
    act(() => openVersionsList(button));
    expect(screen.getByTestId('versions-menu')).toBeTruthy();
    fireEvent.scroll(document);
    expect(screen.queryByTestId('versions-menu')).toBeTruthy();
    act(() => versionsMenuStore.setState({ at: null, anchor: null }));
    button.remove();
  });

  it('a row held for 380 ms is heard instead of chosen; Space hears the active row, Shift+Space its notes', () => {
    vi.useFakeTimers();
    const heard: string[] = [];
    const chosen: string[] = [];
    const items = ['a', 'b'].map((id) => ({ id, testId: `row-${id}`, label: id, onSelect: () => chosen.push(id), onAudition: (how: string) => heard.push(`${id}:${how}`) }));
    render(<ContextMenu open x={0} y={0} label="Held" role="listbox" items={items} onClose={() => {}} />);
    const a = screen.getByTestId('row-a');
    fireEvent.pointerDown(a, { button: 0 });
    act(() => { vi.advanceTimersByTime(379); });
    expect(heard).toEqual([]);
    act(() => { vi.advanceTimersByTime(1); });
    fireEvent.pointerUp(a);
    fireEvent.click(a);
    act(() => vi.runAllTimers());
    expect(heard).toEqual(['a:in-place']);
    expect(chosen).toEqual([]);
    // A short press chooses as usual.
    fireEvent.pointerDown(a, { button: 0 });
    act(() => { vi.advanceTimersByTime(100); });
    fireEvent.pointerUp(a);
    fireEvent.click(a);
    act(() => vi.runAllTimers());
    expect(chosen).toEqual(['a']);
    const menu = screen.getByRole('listbox', { name: 'Held' });
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    fireEvent.keyDown(menu, { key: ' ' });
    fireEvent.keyDown(menu, { key: ' ', shiftKey: true });
    expect(heard).toEqual(['a:in-place', 'b:in-place', 'b:notes']);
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
