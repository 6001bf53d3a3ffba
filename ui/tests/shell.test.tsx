import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemedSelect } from '../src/controls/ThemedSelect';
import { flashMenuItem, closeOnOutsidePress } from '../src/controls/menuBehaviour';
import { placeBubble } from '../src/help/TooltipLayer';
import { emitAppEvent, onAppEvent } from '../src/shell/appEvents';
import { ModalDialog, isModalOpen } from '../src/shell/ModalDialog';
import { dismissTakeNotice, noticeStore, readingTimeMs, showTakeNotice, splitErrorTitle } from '../src/shell/notices';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.documentElement.className = '';
});

describe('notices', () => {
  it.each([
    [[''], 5000],
    [['one two  three'], 5900],
    [['Imported: Song', 'two words'], 6200],
    [['w '.repeat(60)], 20000],
  ])('reading time of %j is %d ms', (texts, ms) => {
    expect(readingTimeMs(...texts)).toBe(ms);
  });
  it.each([
    ['Export failed: the disk is full', { title: 'Export failed', body: 'the disk is full' }],
    ['No: too short a title', { body: 'No: too short a title' }],
    ['A title that is far too long to be one at all here: x', { body: 'A title that is far too long to be one at all here: x' }],
    ['Two\nlines: body', { body: 'Two\nlines: body' }],
    ['Time 10:30 passed', { body: 'Time 10:30 passed' }],
  ])('error %j', (text, expected) => {
    expect(splitErrorTitle(text)).toEqual(expected);
  });

  it('a take notice that stays is not replaced by one that goes: that one waits for the dismissal', () => {
    const shown = () => noticeStore.getState().take?.text ?? null;
    showTakeNotice('first');
    showTakeNotice('kept', true);
    expect(shown()).toBe('kept');
    showTakeNotice('later');
    showTakeNotice('last');
    expect(shown()).toBe('kept');
    dismissTakeNotice();
    expect(shown()).toBe('later');
    showTakeNotice('replaces a passing one');
    expect(shown()).toBe('replaces a passing one');
    dismissTakeNotice();
    expect(shown()).toBe('last');
    dismissTakeNotice();
    expect(shown()).toBeNull();
  });
});

it('the application event bus stamps, freezes and delivers in order', () => {
  const seen: string[] = [];
  const off1 = onAppEvent((e) => seen.push(`a:${e.type}`));
  const off2 = onAppEvent((e) => {
    seen.push(`b:${e.type}`);
    expect(Object.isFrozen(e)).toBe(true);
    expect(typeof e.timestampMs).toBe('number');
  });
  emitAppEvent({ type: 'preset.selected', preset: 'x' });
  off1();
  emitAppEvent({ type: 'transport.play.ended' });
  off2();
  expect(seen).toEqual(['a:preset.selected', 'b:preset.selected', 'b:transport.play.ended']);
});

describe('tooltip placement', () => {
  const W = 1000;
  const H = 800;
  it.each([
    ['centred above', { left: 400, top: 300, width: 100, height: 30 }, false, { left: 390, top: 251, side: 'top', arrowLeft: 60 }],
    ['below near the top', { left: 400, top: 10, width: 100, height: 30 }, false, { left: 390, top: 49, side: 'bottom', arrowLeft: 60 }],
    ['preferring the bottom', { left: 400, top: 300, width: 100, height: 30 }, true, { left: 390, top: 339, side: 'bottom', arrowLeft: 60 }],
    ['above when the bottom does not fit', { left: 400, top: 760, width: 100, height: 30 }, true, { left: 390, top: 711, side: 'top', arrowLeft: 60 }],
    ['pushed left at the right edge', { left: 980, top: 300, width: 20, height: 20 }, false, { left: 872, top: 251, side: 'top', arrowLeft: 106 }],
    ['arrow kept 14 px in at the left edge', { left: 0, top: 300, width: 4, height: 20 }, false, { left: 8, top: 251, side: 'top', arrowLeft: 14 }],
  ] as const)('%s', (_name, rect, preferBottom, expected) => {
    expect(placeBubble(rect, 120, 40, W, H, preferBottom)).toEqual(expected);
  });
  it('a tall bubble with no room either side goes to the larger side', () => {
    expect(placeBubble({ left: 100, top: 20, width: 10, height: 10 }, 50, 790, W, H, false)).toMatchObject({ side: 'bottom', top: 39 });
    expect(placeBubble({ left: 100, top: 700, width: 10, height: 10 }, 50, 790, W, H, false)).toMatchObject({ side: 'top', top: 8 });
  });
});

describe('menu behaviour', () => {
  it('flashes then runs the action by 220 ms, or at once with animations off', () => {
    vi.useFakeTimers();
    const el = document.createElement('button');
    el.animate = vi.fn(() => ({ onfinish: null, oncancel: null }) as unknown as Animation);
    const action = vi.fn();
    flashMenuItem(el, action);
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(220);
    expect(action).toHaveBeenCalledTimes(1);
    document.documentElement.classList.add('no-animations');
    flashMenuItem(el, action);
    expect(action).toHaveBeenCalledTimes(2);
  });

  it('an outside press is cancelled and closes; presses inside or on portal children are not', () => {
    const inside = document.body.appendChild(document.createElement('div'));
    const portal = document.body.appendChild(document.createElement('div'));
    portal.setAttribute('data-portal-child', '');
    const child = portal.appendChild(document.createElement('span'));
    const outside = document.body.appendChild(document.createElement('div'));
    const close = vi.fn();
    const stop = closeOnOutsidePress(() => [inside], close);
    const press = (el: Element) => el.dispatchEvent(new Event('pointerdown', { bubbles: true, cancelable: true }));
    expect(press(inside)).toBe(true);
    expect(press(child)).toBe(true);
    expect(press(outside)).toBe(false);
    expect(close).toHaveBeenCalledTimes(1);
    stop();
    press(outside);
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe('themed select', () => {
  beforeEach(() => {
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
  });

  function Harness({ initial, options }: { initial: string; options: [string, string, boolean?][] }) {
    const [value, setValue] = useState(initial);
    return (
      <ThemedSelect value={value} aria-label="Pick" data-testid="pick" onChange={(e) => setValue(e.target.value)}>
        <>
          {options.map(([v, label, disabled]) => (
            <option key={v} value={v} disabled={disabled}>
              {label}
            </option>
          ))}
        </>
        <span>ignored</span>
      </ThemedSelect>
    );
  }

  const flushFrame = () => act(() => new Promise((r) => setTimeout(r, 5)));

  it('a value matching no option shows an empty label', () => {
    render(<Harness initial="zz" options={[['a', 'A'], ['b', 'B']]} />);
    expect(screen.getByTestId('pick').querySelector('.themed-select-value')!.textContent).toBe('');
  });

  it('keys alone: open, wrap from the last option to the first, choose, focus back', async () => {
    render(<Harness initial="c" options={[['a', 'A'], ['b', 'B', true], ['c', 'C']]} />);
    const button = screen.getByTestId('pick');
    button.focus();
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    await flushFrame();
    expect(document.activeElement!.textContent).toBe('C');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement!.textContent).toBe('A');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement!.textContent).toBe('C');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    document.documentElement.classList.add('no-animations');
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(document.activeElement).toBe(button);
    expect(button.querySelector('.themed-select-value')!.textContent).toBe('A');
    expect(button.getAttribute('aria-expanded')).toBe('false');
  });

  it('with no enabled option nothing takes the focus', async () => {
    render(<Harness initial="a" options={[['a', 'A', true]]} />);
    const button = screen.getByTestId('pick');
    button.focus();
    fireEvent.click(button);
    await flushFrame();
    expect(document.activeElement).toBe(button);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(button);
  });
});

describe('dialog frame', () => {
  it('Escape closes only the topmost dialog', () => {
    const closeLower = vi.fn();
    const closeUpper = vi.fn();
    render(
      <>
        <ModalDialog open onClose={closeLower} ariaLabel="lower" testId="lower" />
        <ModalDialog open onClose={closeUpper} ariaLabel="upper" testId="upper" />
      </>,
    );
    expect(isModalOpen()).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closeUpper).toHaveBeenCalledTimes(1);
    expect(closeLower).not.toHaveBeenCalled();
  });

  it('a click on the overlay closes only when the press began there', () => {
    const close = vi.fn();
    render(<ModalDialog open onClose={close} ariaLabel="d" />);
    const overlay = screen.getByTestId('modal-overlay');
    fireEvent.pointerDown(screen.getByTestId('modal-dialog'));
    fireEvent.click(overlay);
    expect(close).not.toHaveBeenCalled();
    fireEvent.pointerDown(overlay);
    fireEvent.click(overlay);
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe('notice dwell', () => {
  it('pauses while the pointer rests on it and leaves at least 2 s after it goes', async () => {
    vi.useFakeTimers();
    document.documentElement.classList.add('no-animations');
    const { NoticeBanner } = await import('../src/shell/NoticeBanner');
    const close = vi.fn();
    render(<NoticeBanner kind="info" body="Saved" closeLabel="Dismiss" dwellMs={1_000} onClose={close} testId="n" />);
    const banner = screen.getByTestId('n');
    vi.advanceTimersByTime(400);
    fireEvent.pointerEnter(banner);
    vi.advanceTimersByTime(10_000);
    expect(close).not.toHaveBeenCalled();
    fireEvent.pointerLeave(banner);
    vi.advanceTimersByTime(1_800);
    expect(close).not.toHaveBeenCalled();
    vi.advanceTimersByTime(600);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('a restore toast counts only while the page is shown, and stays with damaged notes', async () => {
    vi.useFakeTimers();
    const { RestoreToasts } = await import('../src/project/RestoreToasts');
    const { restoreToastStore } = await import('../src/project/restore');
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    act(() => restoreToastStore.setState({ session: true, autosave: { dropped: 0 } }));
    render(<RestoreToasts />);
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.queryByTestId('session-restore-toast')).not.toBeNull();
    expect(screen.queryByTestId('auto-restore-toast')).not.toBeNull();
    hidden.mockReturnValue(false);
    // The reading times: 6.5 s and 7.7 s.
    act(() => vi.advanceTimersByTime(6_400));
    expect(screen.queryByTestId('session-restore-toast')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1_200));
    expect(screen.queryByTestId('session-restore-toast')).toBeNull();
    expect(screen.queryByTestId('auto-restore-toast')).not.toBeNull();
    act(() => vi.advanceTimersByTime(400));
    expect(screen.queryByTestId('auto-restore-toast')).toBeNull();
    act(() => restoreToastStore.setState({ session: false, autosave: { dropped: 1 } }));
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByTestId('auto-restore-toast').textContent).toContain('1 damaged note was left out.');
    hidden.mockRestore();
  });
});

it('the error boundary shows the card, logs the error and tries again on request', async () => {
  const { ErrorBoundary } = await import('../src/shell/ErrorBoundary');
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  let fail = true;
  function View() {
    if (fail) throw new Error('broken view');
    return <p>view is back</p>;
  }
  render(
    <ErrorBoundary>
      <View />
    </ErrorBoundary>,
  );
  expect(screen.getByRole('alert').textContent).toContain('Tessiro hit a problem');
  expect(screen.getByText('Reloading brings back your last autosave.')).toBeTruthy();
  expect(error.mock.calls.some((c) => c[0] === 'ErrorBoundary caught an error:')).toBe(true);
  fail = false;
  fireEvent.click(screen.getByText('Try to Continue'));
  expect(screen.getByText('view is back')).toBeTruthy();
});

it('"Loading sounds…" shows after 500 ms of loading and stays at least 900 ms', async () => {
  vi.useFakeTimers();
  const { setSoundsLoading, soundsLoadingStore } = await import('../src/shell/notices');
  const visible = () => soundsLoadingStore.getState().visible;
  setSoundsLoading(true);
  vi.advanceTimersByTime(400);
  setSoundsLoading(false);
  vi.advanceTimersByTime(1000);
  expect(visible()).toBe(false);
  setSoundsLoading(true);
  vi.advanceTimersByTime(500);
  expect(visible()).toBe(true);
  vi.advanceTimersByTime(100);
  setSoundsLoading(false);
  vi.advanceTimersByTime(700);
  expect(visible()).toBe(true);
  vi.advanceTimersByTime(100);
  expect(visible()).toBe(false);
});

describe('page-wide behaviours', () => {
  async function mountBehaviours() {
    const { useGlobalBehaviours } = await import('../src/shell/globalBehaviours');
    function Host() {
      useGlobalBehaviours();
      return (
        <div>
          <input data-testid="text" type="text" />
          <input data-testid="box" type="checkbox" />
          <textarea data-testid="area" />
          <button data-testid="btn">b</button>
        </div>
      );
    }
    render(<Host />);
  }

  it('suppresses the context menu except on text fields', async () => {
    await mountBehaviours();
    const menu = (id: string) => !screen.getByTestId(id).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect([menu('text'), menu('area'), menu('box'), menu('btn')]).toEqual([false, false, true, true]);
  });

  it('the click that activates the window does not reach the page; keyboard and window marks', async () => {
    vi.useFakeTimers();
    await mountBehaviours();
    const root = document.documentElement;
    const clicked = vi.fn();
    screen.getByTestId('btn').addEventListener('click', clicked);
    window.dispatchEvent(new Event('blur'));
    expect(root.hasAttribute('data-window-inactive')).toBe(true);
    window.dispatchEvent(new Event('focus'));
    expect(root.hasAttribute('data-window-inactive')).toBe(false);
    fireEvent.click(screen.getByTestId('btn'));
    expect(clicked).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('btn'));
    expect(clicked).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('blur'));
    window.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(650);
    fireEvent.click(screen.getByTestId('btn'));
    expect(clicked).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(root.hasAttribute('data-keyboard-nav')).toBe(true);
    fireEvent.pointerDown(document.body);
    expect(root.hasAttribute('data-keyboard-nav')).toBe(false);
  });
});

describe('tooltip manager', () => {
  it('shows after 360 ms, moves at once within the grace period, hides on a press', async () => {
    vi.useFakeTimers();
    const { TooltipLayer } = await import('../src/help/TooltipLayer');
    render(
      <div>
        <button data-testid="a" data-tooltip="First">a</button>
        <button data-testid="b" data-tooltip="Second">b</button>
        <button data-testid="c" data-tooltip="  ">c</button>
        <TooltipLayer />
      </div>,
    );
    const bubble = () => document.querySelector('[role="tooltip"]');
    const a = screen.getByTestId('a');
    const b = screen.getByTestId('b');
    fireEvent.pointerOver(a);
    act(() => void vi.advanceTimersByTime(350));
    expect(bubble()).toBeNull();
    act(() => void vi.advanceTimersByTime(20));
    expect(bubble()?.textContent).toBe('First');
    fireEvent.pointerOut(a, { relatedTarget: b });
    fireEvent.pointerOver(b);
    expect(bubble()?.textContent).toBe('Second');
    expect(bubble()?.classList.contains('qv-bubble--instant')).toBe(true);
    fireEvent.pointerDown(b);
    expect(bubble()).toBeNull();
    // After a press the grace period is over: the delay applies again.
    fireEvent.pointerOver(a);
    expect(bubble()).toBeNull();
    fireEvent.pointerOut(a, { relatedTarget: document.body });
    act(() => void vi.advanceTimersByTime(400));
    expect(bubble()).toBeNull();
    fireEvent.pointerOver(screen.getByTestId('c'));
    act(() => void vi.advanceTimersByTime(400));
    expect(bubble()).toBeNull();
  });

  it('shows no bubble while the guided tour runs', async () => {
    vi.useFakeTimers();
    const tour = await import('../src/tour/tutorial');
    const active = vi.spyOn(tour, 'isTourActive').mockReturnValue(true);
    const { TooltipLayer } = await import('../src/help/TooltipLayer');
    render(<div><button data-testid="a" data-tooltip="First">a</button><TooltipLayer /></div>);
    const a = screen.getByTestId('a');
    fireEvent.pointerOver(a);
    act(() => void vi.advanceTimersByTime(400));
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
    active.mockReturnValue(false);
    fireEvent.pointerOut(a, { relatedTarget: document.body });
    fireEvent.pointerOver(a);
    act(() => void vi.advanceTimersByTime(400));
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe('First');
    active.mockRestore();
  });
});
