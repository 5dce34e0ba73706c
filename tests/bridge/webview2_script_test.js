// The page script's WebView2 transport, run by node against a stand-in for
// window.chrome.webview: numbered calls and the answers that name them,
// events, channel JSON and Base64 bytes (as an ArrayBuffer) in order, and no
// bridge at all in a frame or on an untrusted origin.
//
//   node webview2_script_test.js <path of bridge.js>

"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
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
    fetch() { throw new Error("no fetch on this transport"); },
    atob: (s) => Buffer.from(s, "base64").toString("latin1"),
  };
  window.top = frame ? {} : window;
  const run = new Function("window", "location", "TextDecoder", "console",
    "return (\n" + source + "\n)(" + JSON.stringify(token) + ", \"webview2\", [\"https://halvex.chat\"], 4194304);");
  run(window, { origin }, TextDecoder, console);
  const deliver = (data) => listeners.forEach((fn) => fn({ data }));
  return { window, posted, deliver };
}

test("a call is posted numbered, after the token, and settles with its own answer", async () => {
  const { window, posted, deliver } = load();
  const first = window.halvex.invoke("host:app_version", null);
  const second = window.halvex.invoke("host:app_name");
  assert.deepEqual(posted, [
    "1:" + token + 'i["host:app_version",null]',
    "2:" + token + 'i["host:app_name",null]',
  ]);
  deliver(["r", 2, 'r"Halvex"']);
  deliver(["r", 1, "ebridge message refused"]);
  assert.equal(await second, "Halvex");
  await assert.rejects(first, (e) => e === "bridge message refused");
});

test("channel messages arrive in order, bytes as an ArrayBuffer", async () => {
  const { window, posted, deliver } = load();
  const got = [];
  const channel = new window.halvex.Channel((m) => got.push(m));
  assert.equal(JSON.stringify({ onData: channel }), '{"onData":"__CHANNEL__:1"}');
  assert.equal(posted[0], "1:" + token + "c[1]");
  deliver(["r", 1, "rnull"]);
  const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
  deliver(["d", 1, 0, { seq: 0 }]);
  deliver(["d", 1, 1, Buffer.from(bytes).toString("base64")]);
  deliver(["d", 1, 0, { seq: 2 }]);
  deliver(["d", 9, 0, { other: true }]);
  assert.equal(got.length, 3);
  assert.deepEqual(got[0], { seq: 0 });
  assert.ok(got[1] instanceof ArrayBuffer);
  assert.deepEqual(new Uint8Array(got[1]), bytes);
  assert.deepEqual(got[2], { seq: 2 });
});

test("events reach the listeners of their name", async () => {
  const { window, deliver } = load();
  const seen = [];
  const listening = window.halvex.listen("tray", (e) => seen.push(e));
  deliver(["r", 1, "r7"]);
  await listening;
  deliver(["e", "tray", { a: 1 }]);
  deliver(["e", "other", null]);
  assert.deepEqual(seen, [{ event: "tray", payload: { a: 1 } }]);
});

test("frames and untrusted origins get no bridge", () => {
  assert.equal(load({ frame: true }).window.halvex, undefined);
  assert.equal(load({ origin: "https://example.invalid" }).window.halvex, undefined);
});
