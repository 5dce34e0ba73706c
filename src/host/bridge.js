// The page side of the command bridge. The host injects this into the top
// frame of the main window at document start, appending the call
// ("<page token>", "<port>", [trusted origins], <longest message>). The port
// is "webkit" under WebKit (its script message handler answers each call)
// and "webview2" under WebView2 (numbered web messages both ways,
// host/web_message.h). The token lives only in this closure and only ever travels as
// the head of a message string: it is never put into an object, so no
// page-defined toJSON, getter or iterator can see it, and frames and pages
// that did not get this script cannot call the host. A document outside the
// trusted origins gets no bridge at all. Everything the page may use is on
// window.halvex:
//
//   invoke(command, args)   -> Promise of the JSON result; rejects with the
//                              command's message string, unchanged
//   listen(event, handler)  -> Promise of an unlisten function; the handler
//                              receives { event, payload }
//   emit(event, payload)    -> broadcast to every listener (host "emit")
//   new Channel(onmessage)  -> passed as a command argument; JSON messages
//                              arrive parsed, byte messages as ArrayBuffer,
//                              in the order the host sent them
//
// The file is one function expression; it must not end in a semicolon.
(function (token, port, origins, maxMessageChars) {
  "use strict";
  // WebKit's injection patterns cannot tell ports apart; the exact origin
  // is checked here, before anything is defined.
  if (!origins.includes(location.origin)) return;
  // WebView2 runs the script in every frame; only the top one gets a bridge.
  if (window.top !== window || window.halvex) return;
  // Everything the bridge relies on is taken now, before any page script
  // could replace it.
  const post = port === "webview2" ? webMessagePort() : scriptMessagePort();
  if (!post) return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const fetchStream = window.fetch.bind(window);
  const decoder = new TextDecoder();
  const atobText = window.atob.bind(window);
  const reportError = (e) => console.error(e);

  const listeners = new Map();  // listener id -> { event, handler }
  const channels = new Map();   // channel id -> delivery function
  // Channels the host fills through the page's shared memory: id -> the
  // registration serial every message names (null until the host's reply
  // says it) and the messages that arrived before that reply.
  const ringChannels = new Map();
  let nextChannelId = 1;

  // WebKit's handler: postMessage returns a promise of the host's reply.
  function scriptMessagePort() {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.halvex) return null;
    const port = handlers.halvex;
    return port.postMessage.bind(port);
  }

  // WebView2's messages carry no reply: each call is numbered and the host's
  // answer names the number. Events and channel data arrive the same way.
  // Numbers restart in every document and a message posted to the window
  // reaches whichever document shows when it arrives, so every message names
  // the document it belongs to: an id this document makes for itself, sent
  // beside each call number and given back with everything the host posts.
  // Anything for another document (an answer to the one before, still on
  // its way) is dropped here.
  function webMessagePort() {
    const webview = window.chrome && window.chrome.webview;
    if (!webview || !window.crypto) return null;
    const postRaw = webview.postMessage.bind(webview);
    const idBytes = window.crypto.getRandomValues(new Uint8Array(8));
    let documentId = "";
    for (const b of idBytes) documentId += (b < 16 ? "0" : "") + b.toString(16);
    const waiting = new Map();  // call number -> resolve
    let nextCall = 1;
    webview.addEventListener("message", (e) => {
      const m = e.data;
      if (!Array.isArray(m) || m[1] !== documentId) return;
      if (m[0] === "r") {
        const resolve = waiting.get(m[2]);
        if (resolve) { waiting.delete(m[2]); resolve(m[3]); }
      } else if (m[0] === "e") {
        native.event(m[2], m[3]);
      } else if (m[0] === "d") {
        native.data(m[2], m[3], m[4]);
      }
    });
    return (text) => new Promise((resolve) => {
      const call = nextCall++;
      waiting.set(call, resolve);
      postRaw(call + ":" + documentId + ":" + text);
    });
  }

  function decodeReply(reply) {
    if (typeof reply !== "string") throw "invalid bridge reply";
    if (reply[0] === "r") return parse(reply.slice(1));
    throw reply.slice(1);
  }

  // One message: the token, the kind letter, then JSON that holds only
  // what the page gave. Built by concatenation, which calls no page code.
  function send(kind, body) {
    const text = token + kind + body;
    if (text.length > maxMessageChars) return Promise.reject("bridge message too large");
    return post(text);
  }

  function invoke(command, args) {
    let body;
    try {
      // Page-defined toJSON and getters may run here; they see only the
      // page's own arguments.
      const json = args === undefined ? "null" : stringify(args);
      body = "[" + stringify(toText(command)) + "," + (json === undefined ? "null" : json) + "]";
    } catch (e) {
      return Promise.reject(toText(e && e.message ? e.message : e));
    }
    return send("i", body).then(decodeReply);
  }

  async function listen(event, handler) {
    const name = toText(event);
    const id = await invoke("host:listen", { event: name });
    listeners.set(id, { event: name, handler });
    return function unlisten() {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke("host:unlisten", { event: name, eventId: id }).then(() => undefined);
    };
  }

  function emit(event, payload) {
    return invoke("host:emit", { event: toText(event), payload: payload === undefined ? null : payload })
        .then(() => undefined);
  }

  function deliver(onmessage, message) {
    try {
      onmessage(message);
    } catch (e) {
      reportError(e);
    }
  }

  // Queued stream bytes, consumed frame by frame without copying more than
  // once.
  class ByteQueue {
    constructor() { this.chunks = []; this.offset = 0; this.size = 0; }
    push(chunk) { if (chunk.byteLength > 0) { this.chunks.push(chunk); this.size += chunk.byteLength; } }
    take(n) {
      const first = this.chunks[0];
      if (this.offset === 0 && first.byteLength === n && first.byteOffset === 0 &&
          first.buffer.byteLength === n) {
        this.chunks.shift();
        this.size -= n;
        return first;
      }
      const out = new Uint8Array(n);
      let filled = 0;
      while (filled < n) {
        const chunk = this.chunks[0];
        const part = Math.min(n - filled, chunk.byteLength - this.offset);
        out.set(chunk.subarray(this.offset, this.offset + part), filled);
        filled += part;
        this.offset += part;
        if (this.offset === chunk.byteLength) { this.chunks.shift(); this.offset = 0; }
      }
      this.size -= n;
      return out;
    }
  }

  async function pump(id, registered, onframe) {
    let reader;
    try {
      const ticket = await registered;
      const response = await fetchStream("halvex://channel/" + id + "?t=" + ticket, { cache: "no-store" });
      if (!response.ok || !response.body) return;
      reader = response.body.getReader();
    } catch (e) {
      return;
    }
    const queue = new ByteQueue();
    let length = -1;
    let kind = 0;
    // Read bytes are reported back now and then: the host keeps only a
    // window of unread data in flight.
    let consumed = 0;
    let reported = 0;
    for (;;) {
      let step;
      try {
        step = await reader.read();
      } catch (e) {
        return;
      }
      if (step.done) return;
      queue.push(step.value);
      consumed += step.value.byteLength;
      if (consumed - reported >= 1048576) {
        reported = consumed;
        send("a", "[" + id + "," + consumed + "]").catch(reportError);
      }
      for (;;) {
        if (length < 0) {
          if (queue.size < 5) break;
          const h = queue.take(5);
          length = (h[0] | (h[1] << 8) | (h[2] << 16) | (h[3] << 24)) >>> 0;
          kind = h[4];
        }
        if (queue.size < length) break;
        const body = length === 0 ? new Uint8Array(0) : queue.take(length);
        length = -1;
        onframe(kind, body);
      }
    }
  }

  function base64Buffer(text) {
    const raw = atobText(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out.buffer;
  }

  class Channel {
    #id;
    #onmessage;
    constructor(onmessage) {
      this.#id = nextChannelId++;
      this.#onmessage = typeof onmessage === "function" ? onmessage : () => {};
      const id = this.#id;
      channels.set(id, (message) => deliver(this.#onmessage, message));
      // The reply says how messages will come: a string is the one-time
      // ticket for the channel's stream, a number the serial the shared
      // memory's messages carry, null script calls.
      const registered = send("c", "[" + id + "]").then(decodeReply);
      registered.catch(reportError);
      const ring = { serial: null, early: [] };
      ringChannels.set(id, ring);
      registered.then((reply) => {
        if (ringChannels.get(id) !== ring) return;
        if (typeof reply !== "number") { ringChannels.delete(id); return; }
        ring.serial = reply;
        const early = ring.early;
        ring.early = null;
        for (const [serial, value] of early) if (serial === reply) deliverRing(id, value);
      }, () => {});
      pump(id, registered.then((reply) => (typeof reply === "string" ? reply : Promise.reject())), (kind, body) => {
        const send = channels.get(id);
        if (!send) return;
        if (kind === 0) {
          let value;
          try { value = parse(decoder.decode(body)); } catch (e) { reportError(e); return; }
          send(value);
        } else {
          send(body.buffer);
        }
      });
    }
    get id() { return this.#id; }
    get onmessage() { return this.#onmessage; }
    set onmessage(handler) { this.#onmessage = handler; }
    toJSON() { return "__CHANNEL__:" + this.#id; }
  }

  function deliverRing(id, value) {
    const send = channels.get(id);
    if (send) send(value);
  }

  // What the host calls through script evaluation, and the web extension
  // with values it made in this process.
  function ringOne(id, serial, value) {
    const ring = ringChannels.get(id);
    if (!ring) return;
    if (ring.serial === null) {
      ring.early.push([serial, value]);
    } else if (ring.serial === serial) {
      deliverRing(id, value);
    }
  }

  const native = Object.freeze({
    // A batch from the extension: channel id, serial, value, again and again.
    ring(list) {
      for (let i = 0; i + 2 < list.length; i += 3) ringOne(list[i], list[i + 1], list[i + 2]);
    },
    event(name, payload) {
      for (const entry of [...listeners.values()]) {
        if (entry.event === name) deliver(entry.handler, { event: name, payload });
      }
    },
    data(id, kind, payload) {
      const send = channels.get(id);
      if (send) send(kind === 0 ? payload : base64Buffer(payload));
    },
  });
  Object.defineProperty(window, "__halvexNative", { value: native });
  Object.defineProperty(window, "halvex", {
    value: Object.freeze({ invoke, listen, emit, Channel }),
    enumerable: true,
  });
})
