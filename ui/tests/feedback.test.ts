import { describe, expect, it } from 'vitest';
import {
  charactersLeft, composedText, feedbackPayload, mailtoUrl, outcomeNotice, plausibleAddress, readOutcome, systemLines,
} from '../src/feedback/feedbackLogic';

describe('the feedback message', () => {
  it.each([[1850, 150], [1801, 199], [1800, null], [2000, 0], [0, null]])('with %i characters typed the counter shows %s', (n, left) => {
    expect(charactersLeft('x'.repeat(n))).toBe(left);
  });

  it.each([
    ['', true], ['   ', true], ['a@b.c', true], [' me@example.org ', true], ['a@bc', false], ['a@b.', false], ['@b.c', false], ['a b@c.d', false],
    ['a@b@c.d', false], ['<a@b.c>', false], ['a@b.c;', false], [`${'a'.repeat(248)}@b.com`, true], [`${'a'.repeat(249)}@b.com`, false],
  ])('reply address %j plausible: %s', (address, ok) => {
    expect(plausibleAddress(address)).toBe(ok);
  });

  it('builds the payload in key order, with the system lines only when attached', () => {
    const lines = systemLines({ system: 'Debian 12', product: 'desktop app' }, true, '', 'de');
    expect(lines).toEqual(['Tessiro 1.1.1, desktop app', 'Debian 12', 'App language: de']);
    expect(feedbackPayload('  hi  ', ' me@x.io ', lines, 'de')).toBe(
      '{"message":"hi","email":"me@x.io","includeSystem":true,"system":["Tessiro 1.1.1, desktop app","Debian 12","App language: de"],"appVersion":"1.1.1","platform":"app","language":"de"}');
    expect(JSON.parse(feedbackPayload('hi', '', null, 'en'))).toEqual({ message: 'hi', includeSystem: false, system: [], appVersion: '1.1.1', platform: 'app', language: 'en' });
    expect(systemLines(null, false, 'Mozilla (Windows NT 10.0)', 'en')).toEqual(['Tessiro 1.1.1, web preview', 'Windows', 'App language: en']);
    expect(systemLines({}, true, 'X11; Linux', 'en')[0]).toBe('Tessiro 1.1.1, desktop app');
  });

  it('composes the e-mail with CR LF line breaks and nothing after an unattached message', () => {
    expect(composedText(' a\nb ', null)).toBe('a\nb');
    const url = mailtoUrl('s@x.io', 'a\nb', ['L1', 'L2']);
    expect(url).toBe(`mailto:s@x.io?subject=Tessiro%20feedback&body=${encodeURIComponent('a\r\nb\r\n\r\n--\r\nL1\r\nL2')}`);
  });

  it.each([
    ['unreachable', "Couldn't reach our server. You can send it by email instead."],
    ['rateLimited', 'Too many messages from this network just now. You can send it by email instead.'],
    ['tooLong', "Our server couldn't take this message. You can send it by email instead."],
    ['rejected', "Our server couldn't take this message. You can send it by email instead."],
    ['server', "Our server couldn't take this message. You can send it by email instead."],
  ] as const)('outcome %s → %s', (outcome, text) => {
    expect(outcomeNotice(outcome)).toBe(text);
  });

  it('reads unknown answers as a server failure', () => {
    expect([readOutcome('sent'), readOutcome('rateLimited'), readOutcome({}), readOutcome('ok')]).toEqual(['sent', 'rateLimited', 'server', 'server']);
  });
});
