// The feedback dialog: a message, an optional reply address and the system
// lines the user sees before sending; on failure the same text by e-mail or
// the clipboard.
import './feedback.css';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { callNative, isPluginWebView } from '../bridge/juce';
import { SUPPORT_EMAIL } from '../about/productSettings';
import { currentLanguage, translate } from '../i18n';
import { ModalDialog } from '../shell/ModalDialog';
import {
  MESSAGE_LIMIT, charactersLeft, composedText, feedbackPayload, mailtoUrl, outcomeNotice, plausibleAddress, readOutcome, systemLines,
  type SendOutcome, type SystemAnswer,
} from './feedbackLogic';

type Mode = 'edit' | 'sending' | 'fallback';

const NO_BLANK_JOIN = new Set(['ja', 'zh-Hans', 'zh-Hant', 'zh-CN', 'zh-TW', 'zh']);

async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall back to the editing command
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

export function FeedbackDialog({ onClose, onSent }: { onClose: () => void; onSent: (text: string) => void }) {
  const [message, setMessage] = useState('');
  const [email, setEmail] = useState('');
  const [include, setInclude] = useState(true);
  const [system, setSystem] = useState<string[] | null>(null);
  const [invalid, setInvalid] = useState(false);
  const [mode, setMode] = useState<Mode>('edit');
  const [notice, setNotice] = useState<{ text: string; tone: 'info' | 'error' } | null>(null);
  const alive = useRef(true);
  const messageField = useRef<HTMLTextAreaElement>(null);
  const emailField = useRef<HTMLInputElement>(null);
  const language = currentLanguage();

  useEffect(() => {
    alive.current = true;
    const fallback = () => systemLines(null, isDesktopShell(), navigator.userAgent, language);
    if (!isDesktopShell()) setSystem(fallback());
    else {
      invoke<SystemAnswer>('feedback_system_info')
        .then((answer) => alive.current && setSystem(systemLines(answer, true, navigator.userAgent, language)))
        .catch(() => alive.current && setSystem(fallback()));
    }
    return () => {
      alive.current = false;
    };
  }, [language]);

  const attached = include && system ? system : null;
  const empty = message.trim() === '';
  const left = charactersLeft(message);

  const send = async () => {
    if (empty || mode === 'sending') return;
    if (!plausibleAddress(email)) {
      setInvalid(true);
      emailField.current?.focus();
      return;
    }
    setMode('sending');
    setNotice(null);
    const body = feedbackPayload(message, email, attached, language);
    let outcome: SendOutcome = 'unreachable';
    if (isDesktopShell()) {
      try {
        outcome = readOutcome(await invoke('send_feedback', { body }));
      } catch {
        outcome = 'unreachable';
      }
    }
    if (!alive.current) return;
    if (outcome === 'sent') {
      onSent(translate('Sent. Thanks, we read every message.'));
      return;
    }
    setMode('fallback');
    setNotice({ text: translate(outcomeNotice(outcome)), tone: 'error' });
  };

  const openEmail = async () => {
    if (empty) return;
    if (isPluginWebView()) {
      // The plug-in opens a new e-mail to the support address only: the
      // message goes onto the clipboard, to be pasted into it.
      await copy();
      void callNative('qvOpenUrl', 'support').catch(() => {});
      return;
    }
    const url = mailtoUrl(SUPPORT_EMAIL, message, attached);
    try {
      if (isDesktopShell()) await invoke('open_feedback_email', { url });
      else window.location.href = url;
      if (alive.current) onSent(translate("Your email app has your message. It's sent when you press Send there."));
    } catch {
      if (alive.current) setNotice({ text: translate("Couldn't open your email app. Copy the message and send it to {0}.", [SUPPORT_EMAIL]), tone: 'error' });
    }
  };

  const copy = async () => {
    const ok = await copyText(composedText(message, attached));
    if (!alive.current) return;
    setNotice(ok ? { text: translate('Copied. Paste it into an email to {0}.', [SUPPORT_EMAIL]), tone: 'info' }
      : { text: translate("Couldn't copy. Select the message, copy it, and paste it into an email to {0}.", [SUPPORT_EMAIL]), tone: 'error' });
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void (mode === 'fallback' ? openEmail() : send());
  };

  const note = mode === 'fallback'
    ? [translate('Your project and melody are never included. If one would help, attach a project file to the email yourself.'),
      translate('Your email app opens with this message ready. Nothing is sent until you press Send there.')].join(NO_BLANK_JOIN.has(language) ? '' : ' ')
    : translate('Your project and melody are never included. Nothing is sent until you press Send.');

  return (
    <ModalDialog open onClose={onClose} ariaLabelledBy="feedback-title" maxWidth="min(480px, calc(100vw - 48px))" showClose={false} zIndex={70}
      initialFocus={messageField} testId="feedback-dialog">
      <form className="fb" onSubmit={submit}>
        <h2 id="feedback-title">{translate('Send Feedback')}</h2>
        <p>{translate("Tell us what happened, what you expected, or what you'd like to see. It goes to {0}.", [SUPPORT_EMAIL])}</p>
        <label className="fb-field">
          <span>{translate('Your message')}</span>
          <textarea ref={messageField} rows={6} maxLength={MESSAGE_LIMIT} value={message} data-testid="feedback-message"
            placeholder={translate('What happened? What did you expect?')}
            onChange={(e) => {
              setMessage([...e.target.value].slice(0, MESSAGE_LIMIT).join(''));
              setNotice(null);
            }} />
        </label>
        {left !== null && <p className="fb-counter" data-testid="feedback-counter">{translate('{0} characters left', [left])}</p>}
        <label className="fb-field">
          <span>{translate('Your email (optional)')}</span>
          <input ref={emailField} type="email" value={email} aria-invalid={invalid} data-testid="feedback-email"
            onChange={(e) => {
              setEmail(e.target.value);
              setInvalid(false);
            }} />
          <small className={invalid ? 'fb-hint fb-hint--error' : 'fb-hint'} data-testid="feedback-email-hint">
            {invalid ? translate("That doesn't look like an email address.") : translate('So we can reply.')}
          </small>
        </label>
        <label className="fb-check">
          <input type="checkbox" checked={include} data-testid="feedback-include" onChange={(e) => setInclude(e.target.checked)} />
          {translate('Include my app version and system')}
        </label>
        {include && <pre className="fb-system" aria-label={translate("What's added to your message")} data-testid="feedback-system">{system ? system.join('\n') : translate('Reading…')}</pre>}
        <p className="fb-note">{note}</p>
        <p className={`fb-notice${notice?.tone === 'error' ? ' fb-notice--error' : ''}`} aria-live="polite" data-testid="feedback-notice">{notice?.text ?? ''}</p>
        <div className="fb-footer">
          {mode === 'fallback' ? (
            <>
              <button type="button" disabled={empty} data-testid="feedback-copy" onClick={() => void copy()}>{translate('Copy Message')}</button>
              <span className="fb-gap" />
              <button type="button" data-testid="feedback-cancel" onClick={onClose}>{translate('Cancel')}</button>
              <button type="submit" disabled={empty} data-testid="feedback-open-email">{translate('Open Email')}</button>
            </>
          ) : (
            <>
              <button type="button" data-testid="feedback-cancel" onClick={onClose}>{translate('Cancel')}</button>
              <button type="submit" disabled={empty || mode === 'sending'} data-testid="feedback-send">{mode === 'sending' ? translate('Sending…') : translate('Send')}</button>
            </>
          )}
        </div>
      </form>
    </ModalDialog>
  );
}
