// Test agent: lets the end-to-end harness run JavaScript in this page.
// It long-polls the loopback server for jobs addressed to this page (or to
// its target, "top" or "frame"), runs each as an async function next to the
// bridge and posts the outcome back. It also listens to every event of the
// shell and forwards each one, in arrival order, to the server.
"use strict";

(() => {
  if (window.__hxAgent) return;

  const params = new URLSearchParams(location.search);
  const target = params.get("target") || (window === window.top ? "top" : "frame");
  const page = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  const EVENTS = [
    "tray-hidden", "update-check-requested", "ptt", "global-mute",
    "update-progress", "update-install-failed", "update-cancelled", "notification-clicked",
    "e2e-local",
  ];

  const post = (path, body) => fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });

  // Events go out one at a time so the server sees them in arrival order.
  // A post that fails (a busy loopback server can drop a connection) is sent
  // again; the server drops a number it has already seen.
  let chain = Promise.resolve();
  let seq = 0;
  async function postEvent(body) {
    for (let attempt = 1; ; attempt++) {
      try {
        if ((await post("/_test/event", body)).ok) return;
      } catch (_) {
        // sent again below
      }
      if (attempt === 5) return;
      await new Promise((r) => setTimeout(r, 50 * attempt));
    }
  }
  function forwardEvent(event, payload) {
    const body = { page, target, seq: ++seq, event, payload, at: performance.now() };
    chain = chain.then(() => postEvent(body));
  }

  const describeError = (e) => {
    if (typeof e === "string") return e;
    if (e && typeof e === "object" && "name" in e && "message" in e) return `${e.name}: ${e.message}`;
    return String(e);
  };

  const agent = {
    page,
    target,
    events: [],
    channels: {},
    // A channel whose messages are kept under `name`: JSON as given, raw
    // bytes as their length and first bytes, so a test can check order.
    channel(name) {
      const rec = (agent.channels[name] = []);
      return new window.halvex.Channel((m) => {
        if (m instanceof ArrayBuffer || ArrayBuffer.isView(m)) {
          const bytes = new Uint8Array(m instanceof ArrayBuffer ? m : m.buffer, m.byteOffset || 0, m.byteLength);
          rec.push({ kind: "bytes", length: bytes.byteLength, head: Array.from(bytes.slice(0, 8)) });
        } else {
          rec.push({ kind: "json", value: m });
        }
      });
    },
    // Replaces every "$channel:<name>" string in `args` with a recording
    // channel of that name.
    withChannels(args) {
      const fix = (v) => {
        if (typeof v === "string" && v.startsWith("$channel:")) return agent.channel(v.slice(9));
        if (Array.isArray(v)) return v.map(fix);
        if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, fix(x)]));
        return v;
      };
      return fix(args);
    },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    describeError,
  };
  window.__hxAgent = agent;

  async function listenAll() {
    if (!window.halvex) return "no bridge";
    const failures = [];
    for (const name of EVENTS) {
      try {
        await window.halvex.listen(name, (e) => {
          agent.events.push(e);
          forwardEvent(e.event, e.payload);
        });
      } catch (e) {
        failures.push(`${name}: ${describeError(e)}`);
      }
    }
    return failures.length ? failures.join("; ") : "ok";
  }

  async function run(job) {
    let out;
    try {
      const value = await new AsyncFunction("hx", "agent", job.code)(window.halvex, agent);
      out = { id: job.id, ok: true, value: value === undefined ? null : value };
    } catch (e) {
      out = { id: job.id, ok: false, error: describeError(e), errorType: typeof e };
    }
    try {
      await post("/_test/result", out);
    } catch (e) {
      await post("/_test/result", { id: job.id, ok: false, error: `result not serialisable: ${describeError(e)}` });
    }
  }

  async function loop() {
    for (;;) {
      try {
        const r = await fetch(`/_test/next?page=${page}&target=${encodeURIComponent(target)}`, { cache: "no-store" });
        if (r.status === 200) {
          const job = await r.json();
          // Acknowledge before running: a job whose acknowledgement came
          // too late was handed out again and must not run twice.
          const ack = await post("/_test/ack", { id: job.id });
          if ((await ack.json()).run) run(job);
        }
      } catch {
        await agent.sleep(300);
      }
    }
  }

  listenAll().then((listen) => post("/_test/hello", {
    page,
    target,
    href: location.href,
    origin: location.origin,
    bridge: typeof window.halvex,
    listen,
    title: document.title,
  })).finally(loop);
})();
