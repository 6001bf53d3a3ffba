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
    ['ja', ['a', 'b', 'c'], 'a、b and c'],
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
  it('sends nothing in English and the translated labels otherwise', async () => {
    const shell = installFakeShell();
    await localizeNativeMenu(false);
    expect(shell.calls).toEqual([]);
    initLanguage('de');
    await localizeNativeMenu(false);
    expect(shell.calls).toHaveLength(1);
    const labels = shell.calls[0].args.labels as Record<string, string>;
    expect(labels['tsr:open-settings']).toBe('Einstellungen …');
    expect(labels['tsr:predefined-quit']).toBe('Beenden');
    expect(labels['tsr:predefined-zoom']).toBeUndefined();
    expect(nativeMenuLabels(true)['tsr:predefined-zoom']).toBe('Zoomen');
    expect(Object.keys(nativeMenuLabels(false))).toHaveLength(51 + 5);
    shell.failNext.set('localize_menu', 'menu missing');
    await expect(localizeNativeMenu(false)).resolves.toBeUndefined();
  });
});
