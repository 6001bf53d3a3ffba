import { afterEach, describe, expect, it } from 'vitest';
import {
  detectLanguage, initLanguage, localizeNativeMenu, nativeMenuLabels, readLanguagePreference, relabelPartName,
  splitAtPlaceholder, translate, translateInContext, withEnglish, writeLanguagePreference, joinSentences,
  listInSentence,
} from '../src/i18n';
import { installFakeShell } from './fakeShell';

afterEach(() => {
  localStorage.clear();
  initLanguage('en');
});

describe('language resolution', () => {
  it.each([
    [['zh-TW'], 'zh-Hant'], [['zh-Hant-CN'], 'zh-Hant'], [['zh-HK'], 'zh-Hant'], [['zh-SG'], 'zh-Hans'], [['zh'], 'zh-Hans'],
    [['no-NO'], 'nb'], [['nn'], 'nb'], [['nb-NO'], 'nb'], [['pt-PT'], 'pt-BR'], [['PT'], 'pt-BR'],
    [['en-GB'], 'en'], [['sv'], 'en'], [[], 'en'], [['sv', 'de'], 'en'], [['de-AT', 'fr'], 'de'],
    [['fil'], 'en'], [['ja-JP'], 'ja'], [['ko'], 'ko'], [['fi-FI'], 'fi'],
  ])('%j → %s', (preferred, code) => {
    expect(detectLanguage(preferred)).toBe(code);
  });

  it('the preference: bare codes, "system" removes the key, unknown codes read as system', () => {
    expect(readLanguagePreference()).toBe('system');
    writeLanguagePreference('fr');
    expect(localStorage.getItem('tessiro-language')).toBe('fr');
    expect(readLanguagePreference()).toBe('fr');
    writeLanguagePreference('system');
    expect(localStorage.getItem('tessiro-language')).toBeNull();
    localStorage.setItem('tessiro-language', 'xx');
    expect(readLanguagePreference()).toBe('system');
  });

  it('sets the document language once', () => {
    expect(initLanguage('system', ['de-CH'])).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(initLanguage('ja', ['de'])).toBe('ja');
    expect(document.documentElement.lang).toBe('ja');
  });
});

describe('lookup', () => {
  it('fills placeholders only when given arguments', () => {
    expect(translate('Version {0} is available')).toBe('Version {0} is available');
    expect(translate('Version {0} is available', ['2.0'])).toBe('Version 2.0 is available');
    expect(translate('{0} and {1}', [3])).toBe('3 and {1}');
    expect(translate('{1}{0}{1}', ['a', 'b'])).toBe('bab');
  });

  it('uses the active dictionary and falls back to English', () => {
    initLanguage('fr');
    expect(translate('Settings')).toBe('Réglages');
    expect(translate('A sentence nobody translated')).toBe('A sentence nobody translated');
    expect(translate('Harmony {0}', [2])).toBe('Harmonie 2');
    expect(translateInContext('SATB role', 'Bass')).toBe('Basse');
    expect(translateInContext('interval', 'Settings')).toBe('Réglages');
    expect(splitAtPlaceholder('Harmony {0}')).toEqual(['Harmonie ', '']);
    expect(withEnglish('Settings')).toBe('Réglages Settings');
    expect(withEnglish('Transport')).toBe('Transport');
    initLanguage('ja');
    expect(joinSentences('あ。', 'い。')).toBe('あ。い。');
  });

  it.each([
    ['en', [], ''],
    ['en', ['a'], 'a'],
    ['en', ['a', 'b'], 'a and b'],
    ['en', ['a', 'b', 'c'], 'a, b and c'],
    ['ja', ['a', 'b', 'c'], 'a、bとc'],
    ['de', ['a', 'b', 'c'], 'a, b und c'],
  ] as const)('lists %s items %j in a sentence', (code, items, text) => {
    initLanguage(code);
    expect(listInSentence(items)).toBe(text);
  });
});

describe('part names', () => {
  it.each([
    ['fr', 'Harmonie 2', 'english', 'Harmony 2'],
    ['fr', 'Harmony 3', 'app', 'Harmonie 3'],
    ['fr', '  Melody ', 'app', 'Mélodie'],
    ['en', 'Mélodie', 'english', 'Melody'],
    ['en', 'ハーモニー 4', 'english', 'Harmony 4'],
    ['de', 'Bass', 'app', 'Bass'],
    ['es', 'Bass', 'app', 'Bajo'],
    ['en', 'Partie 7', 'english', 'Part 7'],
    ['fr', 'Lead vocal', 'english', 'Lead vocal'],
    ['fr', 'Lead vocal', 'app', 'Lead vocal'],
    ['fr', 'Harmonie 2', undefined, 'Harmonie 2'],
    ['fr', '   ', 'english', '   '],
  ] as const)('in %s, %j (%s) → %j', (lang, name, mode, expected) => {
    initLanguage(lang);
    expect(relabelPartName(name, mode)).toBe(expected);
  });
});

describe('native menu labels', () => {
  // Every system: the page's table of menu items and their English labels.
  const COMMON = {
    'tsr:menu-file': 'File', 'tsr:menu-edit': 'Edit', 'tsr:menu-view': 'View', 'tsr:menu-transport': 'Transport', 'tsr:menu-help': 'Help',
    'tsr:menu-open-recent': 'Open Recent', 'tsr:menu-tidy': 'Tidy', 'tsr:menu-follow': 'Follow the Playhead', 'tsr:menu-snap': 'Snap',
    'tsr:open-about': 'About Tessiro', 'tsr:check-updates': 'Check for Updates…', 'tsr:open-settings': 'Settings…', 'tsr:start-fresh': 'Start Fresh',
    'tsr:open-project': 'Open Project…', 'tsr:save-project': 'Save Project…', 'tsr:save-project-as': 'Save Project As…', 'tsr:import-midi': 'Import…',
    'tsr:export-midi': 'Export MIDI…', 'tsr:print': 'Print…', 'tsr:clear-recent': 'Clear Menu', 'tsr:split-at-playhead': 'Split at Playhead',
    'tsr:insert-bars': 'Insert Bars…', 'tsr:delete-bars': 'Delete Bars', 'tsr:tidy-into-key': 'Move into Key', 'tsr:tidy-close-gaps': 'Close Gaps',
    'tsr:tidy-join': 'Join Notes', 'tsr:previous-version': 'Previous Version', 'tsr:next-version': 'Next Version', 'tsr:show-grid': 'Grid',
    'tsr:show-score': 'Sheet Music', 'tsr:color-voices': 'Color Voices', 'tsr:toggle-keyboard:show': 'Show Keyboard', 'tsr:toggle-keyboard:hide': 'Hide Keyboard',
    'tsr:view-fit': 'Fit to Notes', 'tsr:follow-smoothly': 'Smoothly', 'tsr:follow-by-page': 'By Page', 'tsr:view-scale-numbers': 'Scale Numbers',
    'tsr:snap-off': 'Off', 'tsr:snap-triplet': 'Triplet', 'tsr:transport-play': 'Play / Stop', 'tsr:transport-record': 'Record',
    'tsr:transport-play-selection': 'Play from Selection', 'tsr:transport-loop': 'Loop', 'tsr:transport-metronome': 'Metronome',
    'tsr:open-documentation': 'Help Center', 'tsr:open-shortcuts': 'Keyboard Shortcuts', 'tsr:start-tutorial': 'Replay Guided Tutorial',
    'tsr:test-sound': 'Test Sound', 'tsr:send-feedback': 'Send Feedback…', 'tsr:toggle-tooltips': 'Show Tooltips', 'tsr:toggle-contextual-help': 'Show Contextual Help',
  };
  const MAC = {
    'tsr:menu-window': 'Window', 'tsr:predefined-services': 'Services', 'tsr:predefined-hide': 'Hide Tessiro', 'tsr:predefined-hide-others': 'Hide Others',
    'tsr:predefined-show-all': 'Show All', 'tsr:predefined-quit': 'Quit Tessiro', 'tsr:predefined-cut': 'Cut', 'tsr:predefined-copy': 'Copy',
    'tsr:predefined-paste': 'Paste', 'tsr:predefined-select-all': 'Select All', 'tsr:predefined-minimize': 'Minimize', 'tsr:predefined-zoom': 'Zoom',
    'tsr:predefined-fullscreen': 'Toggle Full Screen',
  };
  const OTHERS = {
    'tsr:predefined-quit': 'Exit', 'tsr:predefined-cut': 'Cut', 'tsr:predefined-copy': 'Copy', 'tsr:predefined-paste': 'Paste', 'tsr:predefined-select-all': 'Select All',
  };

  it.each([['macOS', true, { ...COMMON, ...MAC }], ['other systems', false, { ...COMMON, ...OTHERS }]] as const)('on %s: the ids and their English labels', (_name, mac, labels) => {
    expect(nativeMenuLabels(mac)).toEqual(labels);
  });

  it('translates every label in the interface language, Zoom in its window-menu context', () => {
    initLanguage('de');
    const mac = nativeMenuLabels(true);
    expect([mac['tsr:menu-file'], mac['tsr:open-settings'], mac['tsr:predefined-quit'], mac['tsr:predefined-zoom']]).toEqual(['Datei', 'Einstellungen …', 'Tessiro beenden', 'Zoomen']);
    expect(nativeMenuLabels(false)['tsr:predefined-quit']).toBe('Beenden');
    initLanguage('ja');
    for (const [id, english] of Object.entries({ ...COMMON, ...OTHERS })) expect(nativeMenuLabels(false)[id], id).not.toBe(english);
  });

  it('sends nothing in English, the translated labels otherwise, and ignores a failure', async () => {
    const shell = installFakeShell();
    await localizeNativeMenu(false);
    expect(shell.calls).toEqual([]);
    initLanguage('de');
    await localizeNativeMenu(false);
    expect(shell.calls).toHaveLength(1);
    expect(shell.calls[0].args.labels).toEqual(nativeMenuLabels(false));
    shell.failNext.set('localize_menu', 'menu missing');
    await expect(localizeNativeMenu(false)).resolves.toBeUndefined();
  });
});
