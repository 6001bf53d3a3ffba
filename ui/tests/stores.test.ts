import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSettingsStore, defaultPaperSize, settingsDefaults, SETTINGS_KEY } from '../src/stores/settingsStore';
import { createTutorialStore } from '../src/stores/otherStores';
import { resetStorageState } from '../src/stores/storage';

beforeEach(() => {
  localStorage.clear();
  resetStorageState();
});
afterEach(() => vi.restoreAllMocks());

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_KEY)!);

describe('settings hydration', () => {
  it('empty storage gives the defaults; a change rewrites the whole record at version 1', () => {
    const store = createSettingsStore();
    expect(store.getState().theme).toBe('dark');
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    store.getState().setTheme('light');
    const record = stored();
    expect(record.version).toBe(1);
    expect(record.state.theme).toBe('light');
    expect(Object.keys(record.state).length).toBe(Object.keys(settingsDefaults()).length - 1);
    expect('noteNamingOverride' in record.state).toBe(false);
    expect(Object.values(record.state).some((v) => typeof v === 'function')).toBe(false);
  });

  it('merges stored fields over the defaults and keeps unknown ones', () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ state: { uiScale: 125, retired: 'x' }, version: 1 }));
    const store = createSettingsStore();
    expect(store.getState().uiScale).toBe(125);
    expect(store.getState().animations).toBe(true);
    store.getState().setAnimations(false);
    expect(stored().state.retired).toBe('x');
  });

  it.each([
    ['0.5', 0.5, false],
    ['2', 1, true],
    ['x', 1, true],
    ['', 1, true],
  ])('version 0 with a stand-alone volume of %j gives %d', (legacy, volume, keyStays) => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ state: { theme: 'light' }, version: 0 }));
    localStorage.setItem('tessiro.masterVolume', legacy);
    const store = createSettingsStore();
    expect(store.getState().masterVolume).toBe(volume);
    expect(store.getState().theme).toBe('light');
    expect(localStorage.getItem('tessiro.masterVolume') !== null).toBe(keyStays);
    expect(stored().version).toBe(1);
  });

  it('a record that is not JSON, or without a numeric version, is handled', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(SETTINGS_KEY, '{not json');
    expect(createSettingsStore().getState().theme).toBe('dark');
    expect(createSettingsStore().getState().theme).toBe('dark');
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toMatch(/^\[storage\] /);
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ state: { theme: 'light' } }));
    expect(createSettingsStore().getState().theme).toBe('light');
  });

  it('full storage keeps values in memory and warns once per key', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const store = createSettingsStore();
    store.getState().setTheme('light');
    store.getState().setUiScale(150);
    expect(store.getState().uiScale).toBe(150);
    expect(warn.mock.calls).toEqual([['[storage] Couldn\'t save "tessiro-settings"; this session keeps it in memory.']]);
  });

  it('setters with rules of their own', () => {
    const s = createSettingsStore().getState;
    s().setScoreZoom(3);
    expect(s().scoreZoom).toBe(2.5);
    s().setScoreZoom(Number.NaN);
    expect(s().scoreZoom).toBe(1);
    s().setMasterVolume(-1);
    expect(s().masterVolume).toBe(0);
    s().setDefaultKeyAndScale('E', 'dorian');
    s().setDefaultKeyAndScale('G');
    expect([s().defaultKey, s().defaultScale]).toEqual(['G', 'dorian']);
    s().setMany({ exportKind: 'score', scoreZoom: 0.1 });
    expect([s().exportKind, s().scoreZoom]).toEqual(['score', 0.5]);
    s().reset();
    expect(s().exportKind).toBe('midi');
  });

  it.each([
    ['de-AT', 'a4'],
    ['en-US', 'letter'],
    ['es-MX', 'letter'],
    ['en', 'letter'],
    ['fr', 'a4'],
    [undefined, 'letter'],
    ['not a tag!', 'letter'],
  ])('paper size for %s is %s', (language, size) => {
    expect(defaultPaperSize(language)).toBe(size);
  });
});

describe('tutorial store', () => {
  it('a record of an older tour starts it afresh; the opt-out stays', () => {
    localStorage.setItem('tessiro-tutorial', JSON.stringify({
      state: { tutorialVersion: 2, hasCompletedTutorial: true, currentStep: 4, dismissCount: 2, hasOptedOut: true }, version: 0,
    }));
    const s = createTutorialStore().getState();
    expect([s.hasCompletedTutorial, s.currentStep, s.dismissCount, s.hasOptedOut, s.tutorialVersion]).toEqual([false, 0, 0, true, 3]);
  });
  it('a current record stands', () => {
    localStorage.setItem('tessiro-tutorial', JSON.stringify({ state: { tutorialVersion: 3, hasCompletedTutorial: true }, version: 0 }));
    expect(createTutorialStore().getState().hasCompletedTutorial).toBe(true);
  });
});
