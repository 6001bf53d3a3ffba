// The feedback message: its limits, the reply address check, the payload,
// the text for e-mail and copying, and what each send outcome means.
import { APP_VERSION } from '../about/productSettings';
import type { Text } from '../i18n';

export const MESSAGE_LIMIT = 2000;
export const COUNTER_FROM = 200;
export const ADDRESS_LIMIT = 254;

export type SendOutcome = 'sent' | 'tooLong' | 'rateLimited' | 'rejected' | 'server' | 'unreachable';

/** "{0} characters left" shows only while fewer than 200 characters remain; null otherwise. */
export function charactersLeft(message: string): number | null {
  const left = MESSAGE_LIMIT - [...message].length;
  return left < COUNTER_FROM ? Math.max(0, left) : null;
}

const PART = String.raw`[^\s@<>,;:"()\[\]\\]+`;
const ADDRESS = new RegExp(`^${PART}@${PART}\\.${PART}$`, 'u');

/** A plausible reply address (the empty one is fine: no reply wanted). */
export function plausibleAddress(text: string): boolean {
  const a = text.trim();
  if (a === '') return true;
  return [...a].length <= ADDRESS_LIMIT && ADDRESS.test(a);
}

export interface SystemAnswer {
  system?: unknown;
  product?: unknown;
}

/** The three system lines: from the desktop side's answer when it has a system text, else from the browser. */
export function systemLines(answer: SystemAnswer | null, inShell: boolean, userAgent: string, language: string): string[] {
  if (answer && typeof answer.system === 'string' && answer.system) {
    const product = typeof answer.product === 'string' && answer.product ? answer.product : 'desktop app';
    return [`Tessiro ${APP_VERSION}, ${product}`, answer.system, `App language: ${language}`];
  }
  const system = userAgent.includes('Windows') ? 'Windows' : userAgent.includes('Mac') ? 'macOS' : 'Unknown system';
  return [`Tessiro ${APP_VERSION}, ${inShell ? 'desktop app' : 'web preview'}`, system, `App language: ${language}`];
}

export function feedbackPayload(message: string, email: string, system: string[] | null, language: string): string {
  const reply = email.trim();
  return JSON.stringify({
    message: message.trim(),
    ...(reply ? { email: reply } : {}),
    includeSystem: system !== null,
    system: system ?? [],
    appVersion: APP_VERSION,
    platform: 'app',
    language,
  });
}

export function composedText(message: string, system: string[] | null): string {
  const m = message.trim();
  return system ? `${m}\n\n--\n${system.join('\n')}` : m;
}

export function mailtoUrl(address: string, message: string, system: string[] | null): string {
  const body = composedText(message, system).replace(/\r\n|\r|\n/g, '\r\n');
  return `mailto:${address}?subject=${encodeURIComponent('Tessiro feedback')}&body=${encodeURIComponent(body)}`;
}

export function readOutcome(answer: unknown): SendOutcome {
  const known: SendOutcome[] = ['sent', 'tooLong', 'rateLimited', 'rejected', 'server', 'unreachable'];
  return typeof answer === 'string' && (known as string[]).includes(answer) ? (answer as SendOutcome) : 'server';
}

/** The error notice of an outcome other than "sent". */
export function outcomeNotice(outcome: Exclude<SendOutcome, 'sent'>): Text {
  if (outcome === 'unreachable') return "Couldn't reach our server. You can send it by email instead.";
  if (outcome === 'rateLimited') return 'Too many messages from this network just now. You can send it by email instead.';
  return "Our server couldn't take this message. You can send it by email instead.";
}
