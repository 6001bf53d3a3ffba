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
  // A file input about to open its chooser names the files it accepts (the
  // chooser WebKit asks the helper for names only MIME types).
  window.addEventListener('click', (event) => {
    const input = event.target;
    if (input instanceof HTMLInputElement && input.type === 'file') {
      post(JSON.stringify({ event: '__tessiro__fileInput', data: { accept: String(input.accept || '') } }));
    }
  }, true);
  Object.defineProperty(window, '__JUCE__', {
    value: Object.freeze({ backend: Object.freeze(backend), initialisationData: Object.freeze({}) }),
    writable: false,
    configurable: false,
  });
})();
