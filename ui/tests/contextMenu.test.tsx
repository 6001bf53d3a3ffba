import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { startTransition, useRef, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu } from '../src/controls/ContextMenu';
import { useClosingPopover } from '../src/controls/menuBehaviour';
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

  // A popover that has left the page no longer takes presses: the page's next
  // press (the musician's first click after choosing) reaches what it was aimed
  // at, even when React has not yet run the effects of the render that closed
  // the popover (a slow render makes React yield before them, as on a loaded
  // machine).
  function Popover({ open, onClose }: { open: boolean; onClose: () => void }) {
    const ref = useRef<HTMLDivElement>(null);
    useClosingPopover(open, () => [ref.current], onClose);
    return open ? <div ref={ref} role="dialog" aria-label="Popover" /> : null;
  }
  const popovers: [string, (open: boolean, onClose: () => void) => ReactNode][] = [
    ['the context menu', (open, onClose) => <ContextMenu open={open} x={10} y={10} label="Menu" items={[{ id: 'a', label: 'A', onSelect: () => {} }]} onClose={onClose} />],
    ['a popover closing on a press outside', (open, onClose) => <Popover open={open} onClose={onClose} />],
  ];
  it.each(popovers)('%s: a press right after it has closed reaches the page', async (_, popover) => {
    const react = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const actEnvironment = react.IS_REACT_ACT_ENVIRONMENT;
    react.IS_REACT_ACT_ENVIRONMENT = false;
    // Each render of the tree takes 20 ms, so React yields before the effects.
    const Slow = () => {
      const end = performance.now() + 20;
      while (performance.now() < end);
      return null;
    };
    const host = document.createElement('div');
    const target = document.createElement('button');
    document.body.append(host, target);
    const root = createRoot(host);
    const onClose = vi.fn();
    const view = (open: boolean) => <>{popover(open, onClose)}<Slow /></>;
    try {
      flushSync(() => root.render(view(true)));
      let reached = false;
      target.addEventListener('pointerdown', () => (reached = true));
      // The press comes as soon as the popover has left the page.
      const pressed = new Promise<boolean>((resolve) => {
        const watch = new MutationObserver(() => {
          if (document.querySelector('[role="menu"], [role="dialog"]')) return;
          watch.disconnect();
          const press = new MouseEvent('pointerdown', { bubbles: true, cancelable: true });
          target.dispatchEvent(press);
          resolve(press.defaultPrevented);
        });
        watch.observe(document.body, { childList: true, subtree: true });
      });
      // Closed by an update React does not take as urgent (in the page, the end
      // of the chosen row's flash), so the closing render's effects wait.
      startTransition(() => root.render(view(false)));
      expect(await pressed).toBe(false);
      expect(reached).toBe(true);
      expect(onClose).not.toHaveBeenCalled();
    } finally {
      root.unmount();
      host.remove();
      target.remove();
      react.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });
});
