// The page's bridge inside the plug-in: window.__JUCE__ with its backend.
// Events from the plug-in reach the listeners of their name; the page calls
// a native function by emitting "__juce__invoke" and hears its answer as the
// event "__juce__complete".
(function () {
  'use strict';
  if (window.__JUCE__) return;
  const post = (text) => window.webkit.messageHandlers.tessiroPlugin.postMessage(text);
  const listeners = new Map();
  let nextToken = 1;
  const backend = {
    addEventListener(event, handler) {
      const token = [String(event), nextToken++];
      if (!listeners.has(token[0])) listeners.set(token[0], new Map());
      listeners.get(token[0]).set(token[1], handler);
      return token;
    },
    removeEventListener(token) {
      if (!Array.isArray(token)) return;
      const forEvent = listeners.get(token[0]);
      if (forEvent) forEvent.delete(token[1]);
    },
    emitEvent(event, data) {
      post(JSON.stringify({ event: String(event), data: data === undefined ? null : data }));
    },
  };
  Object.defineProperty(backend, '__dispatch', {
    value(event, payloadText) {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      const payload = JSON.parse(payloadText);
      for (const handler of Array.from(forEvent.values())) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  // A click on a file input opens the plug-in's own open dialog in place of
  // WebKit's (which the host's window never shows, and which a page under a
  // test's driver never opens); the file chosen there comes back through
  // __tessiroChosen and is put into the input as a chosen file would be.
  let choosing = null;
  window.addEventListener('click', (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || input.type !== 'file' || input.disabled) return;
    event.preventDefault();
    choosing = input;
    post(JSON.stringify({ event: '__tessiro__fileInput', data: { accept: String(input.accept || ''), multiple: !!input.multiple } }));
  }, true);
  Object.defineProperty(window, '__tessiroChosen', {
    value(files) {
      const input = choosing;
      choosing = null;
      if (!input) return;
      if (!files.length) {
        input.dispatchEvent(new Event('cancel', { bubbles: true }));
        return;
      }
      const chosen = new DataTransfer();
      for (const f of files) {
        const text = atob(f.base64);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        chosen.items.add(new File([bytes], f.name));
      }
      input.files = chosen.files;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    },
  });
  Object.defineProperty(window, '__JUCE__', {
    value: Object.freeze({ backend: Object.freeze(backend), initialisationData: Object.freeze({}) }),
    writable: false,
    configurable: false,
  });
})();
