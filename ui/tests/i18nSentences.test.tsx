// Texts the program builds out of several pieces, in languages other than
// English: no English fragment, English full stop or blank between sentences
// may slip in, and keys, key names and pitches read the language's way.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LANGUAGES, initLanguage, translate, translateInContext, type LanguageCode } from '../src/i18n';
import { noteLabel } from '../src/roll/rollText';
import { keyHelpText, spokenPitch } from '../src/score/NotesListbox';
import { exportedSheetMusicText } from '../src/score/exportScore';
import { MakeMelodyDialog } from '../src/melody/MakeMelodyDialog';
import { SettingsDialog } from '../src/settings/SettingsDialog';
import { ShortcutTable } from '../src/help/ShortcutsDialog';
import { EntryButtons } from '../src/keyboard/EntryButtons';
import { keyDisplay, moveWayLabel } from '../src/sidebar/keyTexts';
import { SCALE_TABLE } from '../src/harmony/keyDetection';
import { searchHelp } from '../src/help/helpSearch';
import { HELP_ARTICLES } from '../src/help/helpArticles';
import { settingsStore } from '../src/stores/settingsStore';

afterEach(() => {
  cleanup();
  initLanguage('en');
});

const CJK: LanguageCode[] = ['ja', 'zh-Hans', 'zh-Hant'];
const SOME: LanguageCode[] = ['ja', 'de', 'fr', 'zh-Hans', 'ko', 'pl'];

describe('sentences built from pieces', () => {
  it.each(SOME)('%s: a note of the grid reads selected and playing in the language', (code) => {
    initLanguage(code);
    for (const [selected, playing] of [[true, false], [false, true], [true, true], [false, false]]) {
      const label = noteLabel('F♯4', 2, 0.5, selected, playing);
      expect(label).toContain('F♯4');
      expect(label).not.toMatch(/selected|playing/);
    }
    expect(noteLabel('F♯4', 2, 0.5, true, false)).not.toBe(noteLabel('F♯4', 2, 0.5, false, false));
  });

  it('reads the same in English as before', () => {
    expect(noteLabel('C4', 1, 0.5, true, true)).toBe('Note C4 at beat 1.00, duration 0.50 beats, selected, playing');
    expect(noteLabel('C4', 1, 0.5, false, false)).toBe('Note C4 at beat 1.00, duration 0.50 beats');
  });

  it.each(CJK)('%s: the Make Melody dialog has no English full stop or blanks around the part name', (code) => {
    initLanguage(code);
    render(<MakeMelodyDialog trackId="no-such-track" onClose={() => {}} onChoose={() => {}} />);
    const name = translate('This part');
    const title = screen.getByRole('heading').textContent!;
    const text = screen.getByTestId('make-melody-text').textContent!;
    expect(title).toContain(name);
    expect(text).toContain(name);
    expect(`${title}${text}`).not.toMatch(/\. | {2}|^ | $/);
    expect(text).not.toContain(`${name}.`);
  });

  it('the Make Melody dialog in English', () => {
    render(<MakeMelodyDialog trackId="no-such-track" onClose={() => {}} onChoose={() => {}} />);
    expect(screen.getByRole('heading').textContent).toBe('Make This part the melody?');
    expect(screen.getByTestId('make-melody-text').textContent)
      .toBe('Replace clears your melody and the harmony, ready for a new Generate. Swap keeps your melody too, as This part. Undo brings everything back.');
  });

  it.each(CJK)('%s: the score\'s key help joins its sentences without blanks', (code) => {
    initLanguage(code);
    const help = keyHelpText({ editable: true, noteInput: true, editService: true, mac: false, caretInput: true }, translate);
    expect(help).toContain(translate('L loops the selection, and L again stops.'));
    expect(help).not.toMatch(/[。．] /);
  });

  it.each(LANGUAGES.map((l) => l.code).filter((c) => c !== 'en'))('%s: the score\'s key help off a Mac names the Alt key as the English text does, never the Option key', (code) => {
    initLanguage(code);
    const help = keyHelpText({ editable: true, noteInput: true, editService: true, mac: false, caretInput: false }, translate);
    expect(help.split('Alt').length - 1).toBe(4);
    expect(help).not.toContain(translate('Option'));
  });

  it.each([
    ['en', 'Exported sheet music (PDF): Song · 2 voices · in Scores'],
    ['ja', '楽譜を書き出しました（PDF）：Song · 2声部 · 保存先: Scores'],
    ['zh-Hans', null],
    ['zh-Hant', null],
    ['de', 'Noten exportiert (PDF): Song · 2 Stimmen · in Scores'],
  ] as const)('%s: the sheet music export line', (code, whole) => {
    initLanguage(code);
    const text = exportedSheetMusicText('pdf', 'Song', 2, 0, 'Scores');
    if (whole) expect(text.replace(/\u00a0/g, ' ')).toBe(whole.replace(/\u00a0/g, ' '));
    expect(text).toContain('Song');
    expect(text).not.toMatch(/）: /);
  });

  describe('the bass note line of Settings', () => {
    beforeEach(() => {
      vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
      vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
      settingsStore.getState().reset();
    });
    afterEach(() => vi.unstubAllGlobals());

    it.each(['en', ...SOME] as LanguageCode[])('%s: its example is quoted and ended the language\'s way', (code) => {
      initLanguage(code);
      render(<SettingsDialog open onClose={() => {}} />);
      fireEvent.click(screen.getByTestId('settings-category-harmony'));
      const line = [...document.querySelectorAll('*')].map((e) => e.textContent ?? '').filter((t) => t.includes('C/E')).sort((a, b) => a.length - b.length)[0];
      expect(line).toBeDefined();
      if (code === 'en') expect(line).toBe('Shows the lowest note when it isn\'t the root, like "C/E".');
      else expect(line).not.toContain('"C/E".');
    });
  });
});

describe('keys, key names and pitches', () => {
  const NAMED = ['Space', 'Home', 'Home/End', 'Enter', 'Escape', 'Esc', 'Backspace', 'Delete', 'A to G', '3 to 7', '2 to 8'] as const;

  it.each(['de', 'fr', 'es', 'ja', 'zh-Hans', 'it'] as LanguageCode[])('%s: the shortcut reference draws the language\'s key names', (code) => {
    initLanguage(code);
    render(<ShortcutTable />);
    const caps = new Set([...document.querySelectorAll('kbd')].map((k) => k.textContent));
    for (const key of NAMED) {
      const own = translateInContext('shortcut key', key);
      if (own !== key) expect(caps.has(key), `${key} drawn in English`).toBe(false);
    }
    expect([...caps].some((c) => c === translateInContext('shortcut key', 'Space'))).toBe(true);
  });

  it('draws German keys as German keyboards label them', () => {
    initLanguage('de');
    render(<ShortcutTable />);
    const caps = new Set([...document.querySelectorAll('kbd')].map((k) => k.textContent));
    for (const cap of ['Leertaste', 'Pos1', 'Entf', 'Rücktaste', 'Esc', 'A bis G']) expect(caps.has(cap), cap).toBe(true);
  });

  it('a length button\'s title names the length once', () => {
    render(<EntryButtons entry={{ on: true, length: 'quarter', modifier: null } as never} onCommand={() => {}} />);
    expect(screen.getByTestId('entry-length-quarter').getAttribute('title')).toBe('1/4 note (5)');
    expect(moveWayLabel(2)).toBe('A little higher (2 semitones)');
  });

  it('names keys as before in English, for every scale', () => {
    for (const s of SCALE_TABLE) expect(keyDisplay('F#', s.id)).toBe(`F♯ ${s.name}`);
    expect(keyDisplay('Bb', null)).toBe('B♭ Major');
  });

  it.each([
    ['de', 'F#', 'minor', 'F♯-Moll'], ['de', 'Bb', 'major', 'B♭-Dur'], ['de', 'D', 'dorian', 'D Dorisch'],
    ['fr', 'F#', 'minor', 'F♯ mineur'], ['ja', 'F#', 'minor', 'F♯マイナー'], ['pl', 'C', 'major', 'C-dur'],
  ] as const)('%s: %s %s reads %s', (code, key, scale, text) => {
    initLanguage(code);
    expect(keyDisplay(key, scale)).toBe(text);
  });

  it.each([
    ['de', 'F', 1, 4, 'Fis 4'], ['de', 'B', 0, 3, 'H3'], ['de', 'B', -1, 3, 'B 3'], ['de', 'E', -1, 5, 'Es 5'], ['de', 'A', -2, 2, 'Asas 2'],
    ['nl', 'B', -1, 3, 'Bes 3'], ['fi', 'C', 1, 4, 'Cis 4'], ['fr', 'F', 1, 4, 'F dièse 4'], ['zh-Hans', 'B', -1, 3, '降 B3'],
    ['en', 'G', 2, 4, 'G double sharp 4'], ['en', 'D', 0, 6, 'D6'],
  ] as const)('%s: a screen reader reads %s %i %i as %s', (code, letter, alter, octave, text) => {
    initLanguage(code);
    expect(spokenPitch(letter, alter, octave, translate)).toBe(text);
  });
});

describe('help search snippets', () => {
  // The diagrams' inner names that are no words of the articles.
  const variants = [...new Set(HELP_ARTICLES.flatMap((a) => a.blocks.flatMap((b) => (b.kind === 'visualGuide' && b.variant.includes('-') ? [b.variant] : []))))];

  it.each(['en', 'it', 'de', 'ja'] as LanguageCode[])('%s: never show a diagram\'s inner name', (code) => {
    initLanguage(code);
    expect(variants).toContain('transport-readout');
    for (const v of variants) {
      const found = searchHelp(v.replace('-', ' '))!;
      for (const r of [...found.guides, ...found.presets]) expect(r.snippet, `${v} in ${r.articleId}`).not.toContain(v);
    }
    // The inner name still finds its article.
    expect(searchHelp('transport-readout')!.guides.map((r) => r.articleId)).toContain('transport-playback');
  });
});
