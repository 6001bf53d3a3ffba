// Runs before the page's scripts: a stand-in for the desktop shell's page
// runtime that records every call and answers from fixtures, the stored
// preferences a walk-through starts from, and a record of policy violations.
(() => {
  const fixtures = {
    midi_list_inputs: [{ id: 'fake-1', name: 'Walkthrough Keys' }],
    'plugin:path|resolve_directory': '/home/walker/Documents',
  };
  const calls = [];
  const listeners = new Map();
  window.__walk = { calls, violations: [], errors: [] };
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__walk.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.addEventListener('error', (e) => window.__walk.errors.push(String(e.message)));
  class Channel {
    constructor() {
      this.onmessage = () => {};
    }
  }
  window.__TESSIRO__ = {
    isDesktopShell: true,
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (name in fixtures) return Promise.resolve(fixtures[name]);
      if (name.startsWith('plugin:fs|exists')) return Promise.reject('plugin:fs|exists not allowed');
      return Promise.resolve(null);
    },
    listen(event, handler) {
      const list = listeners.get(event) ?? [];
      list.push(handler);
      listeners.set(event, list);
      return Promise.resolve(() => listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler)));
    },
    emit() {
      return Promise.resolve();
    },
    emitTo() {
      return Promise.resolve();
    },
    Channel,
  };
  if (!sessionStorage.getItem('walk-seeded')) {
    sessionStorage.setItem('walk-seeded', '1');
    localStorage.clear();
    localStorage.setItem('tessiro-tutorial', JSON.stringify({ state: { hasOptedOut: true, hasCompletedTutorial: true }, version: 0 }));
    localStorage.setItem('tessiro-updates', JSON.stringify({ state: { consent: 'declined' }, version: 0 }));
  }
})();
