// The page script's WebView2 transport, run by node against a stand-in for
// window.chrome.webview: numbered calls and the answers that name them,
// events, channel JSON and Base64 bytes (as an ArrayBuffer) in order, each
// taken only when it names this document, and no bridge at all in a frame
// or on an untrusted origin.
//
//   node webview2_script_test.js <path of bridge.js>

"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { webcrypto } = require("node:crypto");
const test = require("node:test");

const source = fs.readFileSync(process.argv[2], "utf8");
const token = "a".repeat(48);

// Runs the script in a fresh stand-in window; returns the window, what the
// page posted and a function that delivers a host message.
function load({ origin = "https://halvex.chat", frame = false } = {}) {
  const posted = [];
  const listeners = [];
  const window = {
    chrome: {
      webview: {
        postMessage(m) { posted.push(m); },
        addEventListener(type, fn) { if (type === "message") listeners.push(fn); },
      },
    },
    crypto: webcrypto,
    fetch() { throw new Error("no fetch on this transport"); },
    atob: (s) => Buffer.from(s, "base64").toString("latin1"),
  };
  window.top = frame ? {} : window;
  const run = new Function("window", "location", "TextDecoder", "console",
    "return (\n" + source + "\n)(" + JSON.stringify(token) + ", \"webview2\", [\"https://halvex.chat\"], 4194304);");
  run(window, { origin }, TextDecoder, console);
  const deliver = (data) => listeners.forEach((fn) => fn({ data }));
  // The document's own id, as its first message names it.
  const doc = () => /^\d+:([0-9a-f]{16}):/.exec(posted[0])[1];
  return { window, posted, deliver, doc };
}

test("a call is posted numbered with the document's id, after the token, and settles with its own answer", async () => {
  const { window, posted, deliver, doc } = load();
  const first = window.halvex.invoke("host:app_version", null);
  const second = window.halvex.invoke("host:app_name");
  assert.match(doc(), /^[0-9a-f]{16}$/);
  assert.deepEqual(posted, [
    "1:" + doc() + ":" + token + 'i["host:app_version",null]',
    "2:" + doc() + ":" + token + 'i["host:app_name",null]',
  ]);
  deliver(["r", doc(), 2, 'r"Halvex"']);
  deliver(["r", doc(), 1, "ebridge message refused"]);
  assert.equal(await second, "Halvex");
  await assert.rejects(first, (e) => e === "bridge message refused");
});

// The document before this one asked with the same numbers: its late
// answer, events and channel messages are not this document's.
test("answers, events and channel messages of another document are dropped", async () => {
  const { window, posted, deliver, doc } = load();
  const got = [];
  const seen = [];
  const version = window.halvex.invoke("host:app_version", null);
  const channel = new window.halvex.Channel((m) => got.push(m));
  assert.equal(JSON.stringify(channel), '"__CHANNEL__:1"');
  const listening = window.halvex.listen("tray", (e) => seen.push(e));
  const before = doc();
  assert.notEqual(before, "");
  const foreign = "ffffffffffffffff" === before ? "0000000000000000" : "ffffffffffffffff";
  deliver(["r", foreign, 1, 'r"someone else\'s"']);
  deliver(["r", foreign, 3, "r5"]);
  deliver(["r", before, 3, "r5"]);
  deliver(["r", before, 2, "rnull"]);
  await listening;
  deliver(["e", foreign, "tray", { stale: true }]);
  deliver(["e", "", "tray", { nobody: true }]);
  deliver(["d", foreign, 1, 0, { stale: true }]);
  deliver(["e", before, "tray", { a: 1 }]);
  deliver(["d", before, 1, 0, { seq: 0 }]);
  deliver(["r", before, 1, 'r"0.3.8"']);
  assert.equal(await version, "0.3.8");
  assert.deepEqual(seen, [{ event: "tray", payload: { a: 1 } }]);
  assert.deepEqual(got, [{ seq: 0 }]);
  assert.equal(posted.length, 3);
  // Every document makes an id of its own.
  const next = load();
  next.window.halvex.invoke("host:app_name");
  assert.notEqual(next.doc(), before);
});

test("channel messages arrive in order, bytes as an ArrayBuffer", async () => {
  const { window, posted, deliver, doc } = load();
  const got = [];
  const channel = new window.halvex.Channel((m) => got.push(m));
  assert.equal(JSON.stringify({ onData: channel }), '{"onData":"__CHANNEL__:1"}');
  assert.equal(posted[0], "1:" + doc() + ":" + token + "c[1]");
  deliver(["r", doc(), 1, "rnull"]);
  const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
  deliver(["d", doc(), 1, 0, { seq: 0 }]);
  deliver(["d", doc(), 1, 1, Buffer.from(bytes).toString("base64")]);
  deliver(["d", doc(), 1, 0, { seq: 2 }]);
  deliver(["d", doc(), 9, 0, { other: true }]);
  assert.equal(got.length, 3);
  assert.deepEqual(got[0], { seq: 0 });
  assert.ok(got[1] instanceof ArrayBuffer);
  assert.deepEqual(new Uint8Array(got[1]), bytes);
  assert.deepEqual(got[2], { seq: 2 });
});

test("events reach the listeners of their name", async () => {
  const { window, deliver, doc } = load();
  const seen = [];
  const listening = window.halvex.listen("tray", (e) => seen.push(e));
  deliver(["r", doc(), 1, "r7"]);
  await listening;
  deliver(["e", doc(), "tray", { a: 1 }]);
  deliver(["e", doc(), "other", null]);
  assert.deepEqual(seen, [{ event: "tray", payload: { a: 1 } }]);
});

test("frames and untrusted origins get no bridge", () => {
  assert.equal(load({ frame: true }).window.halvex, undefined);
  assert.equal(load({ origin: "https://example.invalid" }).window.halvex, undefined);
});
