// The page runtime of the Tessiro desktop shell, installed before any page
// script as window.__TESSIRO__. Page to native: one script message per call,
// a line with the call's label, id and command, then its arguments as JSON
// (byte arrays in the compact form {"__tessiroBytes": "<Base64>"}), so that
// the shell can answer a call whose arguments it cannot read. Native to page:
// the shell calls __reply, __event and __channel with the values as
// arguments; a reply's bytes come back as a Uint8Array.
(function () {
  "use strict";
  if (window.__TESSIRO__) return;
  const label = String(window.__TESSIRO_WINDOW_LABEL__ || "");
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessiro;
  let nextId = 1;
  const pending = new Map();    // call id -> {resolve, reject}
  const listeners = new Map();  // event name -> Map(listener id -> handler)
  const channels = new Map();   // channel id -> Channel

  const BYTES_KEY = "__tessiroBytes";

  // A text as well-formed UTF-16: a lone surrogate becomes U+FFFD.
  function wellFormed(text) {
    let out = "";
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          out += text[i] + text[i + 1];
          i++;
          continue;
        }
      }
      out += c >= 0xd800 && c <= 0xdfff ? "\ufffd" : text[i];
    }
    return out;
  }

  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function compactBytes(key, value) {
    if (value instanceof Uint8Array) return { [BYTES_KEY]: toBase64(value) };
    if (value instanceof ArrayBuffer) return { [BYTES_KEY]: toBase64(new Uint8Array(value)) };
    return value;
  }

  function post(id, cmd, args) {
    if (!handler) throw new Error("the desktop shell is not reachable");
    const head = JSON.stringify({ label: label, id: id, cmd: wellFormed(String(cmd)) });
    handler.postMessage(head + "\n" + JSON.stringify(args === undefined ? {} : args, compactBytes));
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(id, cmd, args);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  // A channel is passed as a command argument; the command's messages reach
  // onmessage in the order they were sent.
  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
      this.nextIndex = 0;
      this.held = new Map();
      channels.set(this.id, this);
    }
    receive(index, message) {
      this.held.set(index, message);
      while (this.held.has(this.nextIndex)) {
        const m = this.held.get(this.nextIndex);
        this.held.delete(this.nextIndex);
        this.nextIndex++;
        try {
          this.onmessage(m);
        } catch (e) {
          console.error(e);
        }
      }
    }
    close() {
      channels.delete(this.id);
    }
    toJSON() {
      return { __tessiroChannel: this.id };
    }
  }

  function listen(event, handlerFn) {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handlerFn);
    const unlisten = function () {
      const set = listeners.get(name);
      if (set) set.delete(id);
    };
    return invoke("plugin:event|listen", { event: name }).then(
      function () {
        return unlisten;
      },
      function (error) {
        unlisten();
        throw error;
      }
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: String(target),
      event: String(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // A failure of a kind the program names (kind not empty) is an Error whose `kind` says what
  // failed; it reads as its text, as every other failure does.
  function failure(text, kind) {
    if (!kind) return text;
    const error = new Error(text);
    error.kind = String(kind);
    error.toString = function () {
      return text;
    };
    return error;
  }

  function reply(id, ok, text, kind) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) {
      call.reject(failure(text, kind));
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
      if (value !== null && typeof value === "object" && typeof value[BYTES_KEY] === "string" && Object.keys(value).length === 1) {
        value = fromBase64(value[BYTES_KEY]);
      }
    } catch (e) {
      call.reject("unreadable reply: " + String(e));
      return;
    }
    call.resolve(value);
  }

  function deliverEvent(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const fn of Array.from(set.values())) {
      try {
        fn({ event: event, payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function deliverChannel(id, index, messageText) {
    const channel = channels.get(id);
    if (channel) channel.receive(index, JSON.parse(messageText));
  }

  Object.defineProperty(window, "__TESSIRO__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      emit: emit,
      emitTo: emitTo,
      Channel: Channel,
      isDesktopShell: true,
      __reply: reply,
      __event: deliverEvent,
      __channel: deliverChannel,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
