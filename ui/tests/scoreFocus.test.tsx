import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { mayTakeFocus, useScoreFocus } from '../src/score/scoreFocus';
import type { NoteRef } from '../src/score/editing';

/** A paper as the score view draws it: the notes' options (keyed by `drawing`, so a new drawing makes them afresh). */
function Paper({ notes, drawn, drawing = 0, focus = null, noteInput = false }: { notes: string[]; drawn: boolean; drawing?: number; focus?: NoteRef | null; noteInput?: boolean }) {
  const paper = useRef<HTMLDivElement>(null);
  useScoreFocus(paper, () => focus, () => noteInput);
  return (
    <div ref={paper} data-testid="score-paper" tabIndex={notes.length > 0 ? -1 : 0} data-drawing={drawn ? 'current' : 'waiting'}>
      {drawn && notes.length > 0 && (
        <div data-testid="score-notes" role="listbox" key={drawing}>
          {notes.map((ref, i) => <div key={ref} role="option" data-ref={ref} tabIndex={i === 0 ? 0 : -1} />)}
        </div>
      )}
    </div>
  );
}

/** Mutation records reach the hook in a microtask. */
const settle = () => act(async () => {
  await Promise.resolve();
});

const focused = () => {
  const a = document.activeElement as HTMLElement | null;
  return a?.dataset.ref ? `note ${a.dataset.ref}` : a?.dataset.testid ?? a?.tagName.toLowerCase();
};

function header(kind: 'button' | 'input'): HTMLElement {
  const el = document.createElement(kind);
  el.dataset.testid = `header-${kind}`;
  document.body.append(el);
  el.focus();
  return el;
}

/** A menu, list or dialog opened outside the score, focusable when `focusable`. */
function popup(role: string, focusable = false): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('role', role);
  el.dataset.testid = 'popup';
  if (focusable) el.tabIndex = -1;
  document.body.append(el);
  return el;
}

/** The hook looks again once the events of the moment have run. */
const later = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe('the focus in the score', () => {
  afterEach(() => {
    cleanup();
    document.body.replaceChildren();
  });

  it('goes to the paper of an empty score when it is shown, and to the focus note of a score with notes once its options are drawn', async () => {
    header('button');
    const { unmount } = render(<Paper notes={[]} drawn={false} />);
    expect(focused()).toBe('score-paper');
    unmount();

    header('button');
    const melody = ['melody 0', 'melody 1', 'melody 2'];
    const view = render(<Paper notes={melody} drawn={false} focus={{ trackId: 'melody', index: 1 }} />);
    expect(focused()).toBe('score-paper');
    view.rerender(<Paper notes={melody} drawn focus={{ trackId: 'melody', index: 1 }} />);
    await settle();
    expect(focused()).toBe('note melody 1');
  });

  it('leaves the focus in a text field, a dialog or a menu when the score is shown', async () => {
    header('input');
    render(<Paper notes={[]} drawn={false} />);
    await settle();
    expect(focused()).toBe('header-input');
    cleanup();
    for (const role of ['dialog', 'menu']) {
      const box = document.createElement('div');
      box.setAttribute('role', role);
      const inside = document.createElement('button');
      box.append(inside);
      document.body.append(box);
      expect(mayTakeFocus(inside)).toBe(false);
    }
    expect(mayTakeFocus(document.body)).toBe(true);
  });

  it('gives the focus back when a new drawing takes away the option that held it, but not once the focus went elsewhere', async () => {
    const melody = ['melody 0', 'melody 1'];
    const view = render(<Paper notes={melody} drawn drawing={1} />);
    await settle();
    expect(focused()).toBe('note melody 0');
    view.rerender(<Paper notes={melody} drawn drawing={2} />);
    await settle();
    expect(focused()).toBe('note melody 0');

    const other = header('button');
    view.rerender(<Paper notes={melody} drawn drawing={3} />);
    await settle();
    expect(document.activeElement).toBe(other);
  });

  // A control outside the score used by the pointer, as the browser goes through it: the press gives it the
  // focus, then the click runs it (`then` is what it does).
  const use = async (control: HTMLElement, then: () => void = () => {}) => {
    fireEvent.pointerDown(control);
    control.focus();
    fireEvent.pointerUp(control);
    fireEvent.click(control);
    then();
    await settle();
    await act(() => new Promise((r) => setTimeout(r, 0)));
  };

  it('in note input, takes the focus back from a control the pointer used once it is done: at once, once its menu closes, or from nowhere', async () => {
    render(<Paper notes={['melody 0']} drawn noteInput />);
    await settle();
    expect(focused()).toBe('note melody 0');
    // Clear All, say: the focus stays on the button it pressed.
    const clear = header('button');
    await use(clear);
    expect(focused()).toBe('note melody 0');
    // A menu button whose menu is open, the focus still on the button: the menu holds it while open; closing it
    // puts the focus back on the button.
    const menuButton = header('button');
    let menu: HTMLElement | null = null;
    await use(menuButton, () => {
      menuButton.setAttribute('aria-expanded', 'true');
      menu = popup('menu');
    });
    expect(focused()).toBe('header-button');
    menuButton.setAttribute('aria-expanded', 'false');
    menu!.remove();
    await settle();
    await later();
    expect(focused()).toBe('note melody 0');
    // Generate, say: the button lets go of the focus while it works.
    const generate = header('button');
    await use(generate, () => generate.blur());
    expect(focused()).toBe('note melody 0');
    // A field keeps what is typed into it.
    const field = header('input');
    await use(field);
    expect(document.activeElement).toBe(field);
  });

  // Each way a control opened by the pointer is done with. `open` opens what the control opens (answering the element
  // that takes the focus, or none); `done` closes or finishes it as the user does. The focus must stay where it is while
  // it is open, and be on the note once it is done.
  const ways: [string, (control: HTMLElement) => HTMLElement | null, (opened: HTMLElement | null, control: HTMLElement) => void][] = [
    ['a menu that takes the focus, closed by Escape (the menu leaves the page with the focus in it)', () => popup('menu', true), (m) => m!.remove()],
    ['a list, closed by a choice that gives the focus back to its button', () => popup('listbox', true), (m, control) => {
      control.focus();
      m!.remove();
    }],
    ['a dialog, closed by its own button (it fades out, the focus still in it)', () => popup('dialog', true), (d) => d!.setAttribute('data-closing', 'true')],
    ['a menu that leaves the focus on its button, and no expanded state (the chord readout), closed by a press outside', () => {
      popup('listbox');
      return null;
    }, () => document.querySelector('[data-testid="popup"]')!.remove()],
    ['a disclosure that stays expanded', (control) => {
      control.setAttribute('aria-expanded', 'true');
      return null;
    }, () => {}],
  ];
  it.each(ways)('in note input, after %s, hands the focus back to the score, never while it is open', async (_, open, done) => {
    render(<Paper notes={['melody 0']} drawn noteInput />);
    await settle();
    const control = header('button');
    let opened: HTMLElement | null = null;
    await use(control, () => {
      opened = open(control);
      opened?.focus();
    });
    const holder = opened ?? control;
    if (document.querySelector('[data-testid="popup"]')) {
      expect(document.activeElement).toBe(holder);
      // The focus comes back to the control while its menu is open (a window given the focus again, say): it stays.
      control.focus();
      await later();
      expect(document.activeElement).toBe(control);
      holder.focus();
    }
    await act(async () => done(opened, control));
    await settle();
    await later();
    expect(focused()).toBe('note melody 0');
  });

  it('in note input, leaves the focus in a panel of the page that holds it (the key picker), and takes it back once another control was used beside it', async () => {
    render(<Paper notes={['melody 0']} drawn noteInput />);
    await settle();
    const sidebar = document.createElement('div');
    document.body.append(sidebar);
    const opener = header('button');
    let panel: HTMLElement | null = null;
    await use(opener, () => {
      panel = document.createElement('div');
      panel.setAttribute('role', 'dialog');
      panel.tabIndex = -1;
      sidebar.append(panel);
      panel.focus();
    });
    await later();
    expect(document.activeElement).toBe(panel);
    // A control beside it, the panel still open: done with, the letters go back to the score.
    const voices = header('button');
    await use(voices);
    expect(focused()).toBe('note melody 0');
  });

  it('leaves the focus on a control used by the pointer while note input is off', async () => {
    render(<Paper notes={['melody 0']} drawn />);
    await settle();
    const button = header('button');
    await use(button);
    expect(document.activeElement).toBe(button);
  });
});
