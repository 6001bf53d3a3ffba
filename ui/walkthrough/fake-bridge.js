// Runs before the page's scripts: a stand-in for the desktop shell's page
// runtime that records every call and answers from fixtures (the engine
// commands go to the real engine when the runner exposes it), the stored
// preferences a walk-through starts from, and a record of policy violations.
(() => {
  // A browser preview: the page alone with no desktop shell at all.
  if (new URLSearchParams(location.search).has('browser-preview')) {
    window.__walk = { calls: [], violations: [], errors: [] };
    window.addEventListener('error', (e) => window.__walk.errors.push(String(e.message)));
    return;
  }
  const fixtures = {
    midi_list_inputs: [{ id: 'fake-1', name: 'Walkthrough Keys' }],
    'plugin:path|resolve_directory': '/home/walker/Documents',
    // The folder picker of the Settings dialog.
    'plugin:dialog|open': '/home/walker/Exports',
  };
  // Engine commands: the runner's exposed function runs tessiro-engine.
  const engineOperations = { plan_generate_full: 'generate', notation_dispatch: 'notation' };
  async function viaEngine(name, args) {
    if (typeof window.__tessiroEngine !== 'function') throw `${name}: no engine in this walk-through`;
    const text = name === 'notation_dispatch' ? String(args.request) : JSON.stringify(args.request);
    const answer = await window.__tessiroEngine(engineOperations[name], text);
    if (!answer.ok) throw answer.text;
    // The notation command answers with the reply's JSON text, the planner with the value.
    return name === 'notation_dispatch' ? answer.text : JSON.parse(answer.text);
  }
  const calls = [];
  const listeners = new Map();
  // failNext[name] rejects the next call with that text; replyNext[name] answers it with that value.
  window.__walk = { calls, violations: [], errors: [], failNext: {}, replyNext: {}, holdNext: {}, held: {} };
  // Delivers a desktop event to the page's listeners.
  window.__walk.fire = (event, payload = null) => {
    for (const h of listeners.get(event) ?? []) h({ event, payload });
    return true;
  };
  // Files handed to the program at start (take_opened_files), set before a reload.
  const handed = sessionStorage.getItem('walk-opened-files');
  if (handed) {
    sessionStorage.removeItem('walk-opened-files');
    window.__walk.replyNext.take_opened_files = JSON.parse(handed);
  }
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__walk.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.addEventListener('error', (e) => window.__walk.errors.push(String(e.message)));
  class Channel {
    constructor() {
      this.onmessage = () => {};
    }
  }
  // A failure of a kind the shell names is an Error whose `kind` says what went wrong, as the shell's runtime gives it.
  function failure(text, kind) {
    if (!kind) return text;
    const error = new Error(text);
    error.kind = String(kind);
    error.toString = () => text;
    return error;
  }
  function fallback(name) {
    if (name in fixtures) return Promise.resolve(fixtures[name]);
    if (name.startsWith('plugin:fs|exists')) return Promise.reject('plugin:fs|exists not allowed');
    if (name === 'plugin:fs|read_text_file') return Promise.reject('plugin:fs|read_text_file not allowed');
    return Promise.resolve(null);
  }
  window.__TESSIRO__ = {
    isDesktopShell: true,
    invoke(name, given) {
      // Bytes reach the runner as a plain list, as the desktop runtime's compact form stands for one.
      const args = given?.data instanceof Uint8Array ? { ...given, data: Array.from(given.data) } : given;
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})), at: performance.now() });
      const w = window.__walk;
      // The MIDI connection's event channel: walk-throughs play notes into it.
      if (name === 'midi_start') w.midi = args?.onEvent ?? null;
      if (name in w.failNext) {
        const text = w.failNext[name];
        delete w.failNext[name];
        return Promise.reject(text);
      }
      // holdNext[name] keeps the next call pending until the step settles it through held[name].
      if (name in w.holdNext) {
        delete w.holdNext[name];
        return new Promise((resolve, reject) => (w.held[name] = { resolve, reject }));
      }
      if (name in w.replyNext) {
        const value = w.replyNext[name];
        delete w.replyNext[name];
        return Promise.resolve(value);
      }
      if (name in engineOperations) return viaEngine(name, args ?? {});
      // With real files, the Documents and Downloads folders are the run's own.
      if (name === 'plugin:path|resolve_directory' && typeof window.__tessiroHome === 'string') {
        return Promise.resolve(`${window.__tessiroHome}/${args?.directory === 'download' ? 'Downloads' : 'Documents'}`);
      }
      // Files under the run's temporary HOME are real files, when the runner offers them.
      if (name.startsWith('plugin:fs|') && typeof window.__tessiroFs === 'function') {
        return window.__tessiroFs(name, args ?? {}).then((r) => {
          if (!r.handled) return fallback(name);
          return r.ok ? r.value : Promise.reject(failure(r.error, r.kind));
        });
      }
      return fallback(name);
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
    // Events to another window go through the runner's relay when it offers one.
    emitTo(label, event, payload) {
      calls.push({ name: `emitTo:${label}:${event}`, args: JSON.parse(JSON.stringify(payload ?? null)), at: performance.now() });
      if (typeof window.__walkRelay === 'function') return window.__walkRelay(label, event, payload ?? null).then(() => {});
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
