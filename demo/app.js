// The demo web client: shows the shell's state, lets a person call every
// command with editable JSON arguments, and logs answers, events and
// channel messages. Works (read-only) when the page is opened in a plain
// browser, where window.halvex does not exist.
"use strict";

(() => {
  const hx = window.halvex;
  const $ = (id) => document.getElementById(id);
  const LOG_LIMIT = 400;
  const PTT_KEY_STORE = "hx-demo-ptt";

  // ---------------------------------------------------------------- logs
  const stamp = () => new Date().toLocaleTimeString([], { hour12: false }) +
    "." + String(new Date().getMilliseconds()).padStart(3, "0");

  function text(value) {
    if (value === undefined) return "undefined";
    if (typeof value === "string") return value;
    try { return JSON.stringify(value, null, 2); } catch { return String(value); }
  }

  function addLog(listId, parts) {
    const list = $(listId);
    const li = document.createElement("li");
    const when = document.createElement("span");
    when.className = "when";
    when.textContent = stamp();
    li.append(when);
    for (const [cls, content] of parts) {
      const span = document.createElement("span");
      span.className = cls;
      span.textContent = content;
      li.append(span, " ");
    }
    list.prepend(li);
    while (list.children.length > LOG_LIMIT) list.lastElementChild.remove();
    return li;
  }

  for (const button of document.querySelectorAll("button.clear")) {
    button.addEventListener("click", () => { $(button.dataset.log).replaceChildren(); });
  }

  // ------------------------------------------------------------ channels
  let channelCount = 0;

  // Binary messages (video frames, audio samples) come fast: one row per
  // channel keeps their count and size instead of one row per message.
  function makeChannel(command) {
    const label = `#${++channelCount} ${command}`;
    let binRow = null;
    let binCount = 0;
    let binBytes = 0;
    const channel = new hx.Channel((message) => {
      if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
        binCount += 1;
        binBytes += message.byteLength;
        const summary = `${binCount} binary message${binCount === 1 ? "" : "s"}, ` +
          `${binBytes.toLocaleString()} bytes (last ${message.byteLength.toLocaleString()})`;
        if (!binRow) {
          binRow = addLog("channels-log", [["what", label], ["bin", summary]]);
        } else {
          binRow.querySelector(".bin").textContent = summary;
        }
        return;
      }
      const isError = message && message.type === "error";
      addLog("channels-log", [["what", label], [isError ? "err data" : "data", text(message)]]);
    });
    addLog("channels-log", [["what", label], ["data", "channel created"]]);
    return channel;
  }

  function withChannels(value, command) {
    if (value === "$channel") return makeChannel(command);
    if (Array.isArray(value)) return value.map((v) => withChannels(v, command));
    if (value && typeof value === "object") {
      const out = {};
      for (const [k, v] of Object.entries(value)) out[k] = withChannels(v, command);
      return out;
    }
    return value;
  }

  // -------------------------------------------------------------- invoke
  let reported = false;

  // The first answered command tells the server the page is up; the run
  // script waits for it before it takes its screenshot.
  function reportFirstAnswer(command, value) {
    if (reported) return;
    reported = true;
    const body = {
      command,
      value,
      shell: new URLSearchParams(location.search).get("shell"),
      href: location.href,
      userAgent: navigator.userAgent,
    };
    // After the next frame, so whoever waits for the report finds the
    // answer on screen; a hidden window draws no frames, hence the timer.
    let sent = false;
    const send = () => {
      if (sent) return;
      sent = true;
      fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
                         body: JSON.stringify(body) }).catch(() => {});
    };
    requestAnimationFrame(() => requestAnimationFrame(send));
    setTimeout(send, 1000);
  }

  async function call(command, args = {}, { log = true } = {}) {
    if (!hx) throw new Error("not running inside the shell");
    const started = performance.now();
    try {
      const value = await hx.invoke(command, args);
      const ms = (performance.now() - started).toFixed(1);
      if (log) addLog("answers-log", [["what", command], ["ok", `ok · ${ms} ms`], ["data", text(value)]]);
      reportFirstAnswer(command, value);
      return value;
    } catch (err) {
      const ms = (performance.now() - started).toFixed(1);
      if (log) addLog("answers-log", [["what", command], ["err", `rejected · ${ms} ms`], ["err data", text(err)]]);
      throw err;
    }
  }

  // --------------------------------------------------------------- state
  const setText = (id, value) => { $(id).textContent = value; };
  const yesNo = (v) => (v ? "yes" : "no");

  function showWindowState(s) {
    const flags = [s.visible ? "visible" : "hidden"];
    if (s.minimized) flags.push("minimized");
    flags.push(s.focused ? "focused" : "not focused");
    setText("st-window", `${s.title || "(no title)"} · ${flags.join(", ")}`);
    setText("st-size", `${s.inner_width} × ${s.inner_height} @ ${s.scale_factor}×`);
  }

  async function refreshWindow() {
    try { showWindowState(await call("host:window_state", {}, { log: false })); } catch { /* shown on refresh */ }
  }

  async function refreshState({ log = true } = {}) {
    const jobs = {
      name: call("host:app_name", {}, { log }),
      version: call("host:app_version", {}, { log }),
      identifier: call("host:app_identifier", {}, { log }),
      window: call("host:window_state", {}, { log }),
      autostart: call("is_autostart_enabled", {}, { log }),
      minimized: call("get_start_minimized", {}, { log }),
      settings: call("get_local_settings", {}, { log }),
    };
    const keys = Object.keys(jobs);
    const results = await Promise.allSettled(Object.values(jobs));
    const r = Object.fromEntries(keys.map((k, i) => [k, results[i]]));
    const shown = (res, fmt = String) => (res.status === "fulfilled" ? fmt(res.value) : `error: ${text(res.reason)}`);
    setText("st-name", shown(r.name));
    setText("st-version", shown(r.version));
    setText("st-identifier", shown(r.identifier));
    if (r.name.status === "fulfilled") $("app-title").textContent = r.name.value;
    if (r.window.status === "fulfilled") showWindowState(r.window.value);
    else setText("st-window", shown(r.window));
    setText("st-autostart", shown(r.autostart, yesNo));
    setText("st-minimized", shown(r.minimized, yesNo));
    if (r.autostart.status === "fulfilled") $("ctl-autostart").checked = !!r.autostart.value;
    if (r.minimized.status === "fulfilled") $("ctl-minimized").checked = !!r.minimized.value;
    $("st-settings").textContent = shown(r.settings, text);
  }

  function showPtt() {
    setText("st-ptt", localStorage.getItem(PTT_KEY_STORE) || "none");
  }

  // ------------------------------------------------------------- events
  function setBadge(id, cls, label) {
    const b = $(id);
    b.className = `badge ${cls}`;
    b.textContent = label;
  }

  let muted = false;

  async function listenAll() {
    for (const name of [...window.DEMO_EVENTS, "demo-ping"]) {
      try {
        await hx.listen(name, (e) => {
          addLog("events-log", [["what", e.event], ["data", text(e.payload)]]);
          onEvent(e.event, e.payload);
        });
      } catch (err) {
        addLog("events-log", [["what", name], ["err", `listen failed: ${text(err)}`]]);
      }
    }
  }

  function onEvent(name, payload) {
    if (name === "ptt") {
      const on = !!(payload && payload.pressed);
      setBadge("talk-badge", on ? "live" : "idle", on ? "PTT talking" : "PTT idle");
    } else if (name === "global-mute") {
      muted = !muted;
      setBadge("mute-badge", muted ? "muted" : "idle", muted ? "muted" : "unmuted");
    } else if (name === "tray-hidden") {
      refreshWindow();
    }
  }

  // ----------------------------------------------------------- commands
  const byName = new Map();
  let current = null;

  function buildCommandList() {
    const nav = $("cmd-list");
    for (const group of window.DEMO_COMMANDS) {
      const h = document.createElement("h4");
      h.textContent = group.group;
      nav.append(h);
      for (const item of group.items) {
        byName.set(item.name, item);
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = item.name;
        b.dataset.name = item.name;
        b.addEventListener("click", () => select(item.name));
        nav.append(b);
      }
    }
    $("cmd-filter").addEventListener("input", (e) => {
      const q = e.target.value.trim().toLowerCase();
      for (const b of nav.querySelectorAll("button")) b.hidden = q !== "" && !b.dataset.name.includes(q);
    });
  }

  function select(name) {
    current = byName.get(name);
    for (const b of $("cmd-list").querySelectorAll("button")) b.classList.toggle("active", b.dataset.name === name);
    setText("cmd-name", name);
    setText("cmd-note", current.note || "");
    $("cmd-args").value = JSON.stringify(current.args, null, 2);
    setText("cmd-error", "");
  }

  async function runCurrent() {
    if (!current) return;
    setText("cmd-error", "");
    let args;
    try {
      args = JSON.parse($("cmd-args").value || "{}");
    } catch (err) {
      setText("cmd-error", `arguments are not JSON: ${err.message}`);
      return;
    }
    try {
      await call(current.name, hx ? withChannels(args, current.name) : args);
    } catch { /* logged */ }
    if (/autostart|start_minimized|local_settings|desktop_settings|window/.test(current.name)) {
      refreshState({ log: false });
    }
  }

  // ------------------------------------------------------- quick controls
  function wireControls() {
    $("refresh").addEventListener("click", () => refreshState());
    $("ctl-autostart").addEventListener("change", async (e) => {
      try { await call("set_autostart", { enabled: e.target.checked }); } catch { /* logged */ }
      refreshState({ log: false });
    });
    $("ctl-minimized").addEventListener("change", async (e) => {
      try { await call("set_start_minimized", { enabled: e.target.checked }); } catch { /* logged */ }
      refreshState({ log: false });
    });
    $("ptt-form").addEventListener("submit", async (e) => {
      e.preventDefault();
      const combo = $("ptt-input").value.trim();
      try {
        await call("set_push_to_talk_key", { combo });
        if (combo) localStorage.setItem(PTT_KEY_STORE, combo); else localStorage.removeItem(PTT_KEY_STORE);
      } catch { /* logged */ }
      showPtt();
    });
    $("ptt-clear").addEventListener("click", async () => {
      try {
        await call("clear_push_to_talk");
        localStorage.removeItem(PTT_KEY_STORE);
      } catch { /* logged */ }
      showPtt();
    });
    $("link-form").addEventListener("submit", async (e) => {
      e.preventDefault();
      try { await call("open_external_url", { url: $("link-input").value }); } catch { /* logged */ }
    });
    $("cmd-run").addEventListener("click", runCurrent);
    $("cmd-reset").addEventListener("click", () => current && select(current.name));
    $("cmd-args").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); runCurrent(); }
    });
    // Window changes come in bursts (a resize drag): read the state once
    // they settle.
    let pending = 0;
    const soon = () => {
      if (!hx) return;
      clearTimeout(pending);
      pending = setTimeout(refreshWindow, 150);
    };
    for (const ev of ["focus", "blur", "resize"]) window.addEventListener(ev, soon);
    document.addEventListener("visibilitychange", soon);
  }

  // ---------------------------------------------------------------- start
  async function start() {
    setText("page-origin", location.origin);
    setText("st-shell", new URLSearchParams(location.search).get("shell") || "(none)");
    buildCommandList();
    select("host:app_name");
    wireControls();
    showPtt();

    if (!hx) {
      setBadge("bridge-badge", "err", "not running inside the shell");
      $("no-shell").hidden = false;
      for (const b of document.querySelectorAll("#cmd-run, .controls button, .controls input")) b.disabled = true;
      return;
    }
    setBadge("bridge-badge", "pending", "connecting…");
    await listenAll();
    await refreshState();
    try {
      await call("host:app_version", {}, { log: false });
      setBadge("bridge-badge", "ok", "connected to the shell");
    } catch (err) {
      setBadge("bridge-badge", "err", `bridge refused: ${text(err)}`);
    }
    // A web client sets its push-to-talk key again after every start.
    const ptt = localStorage.getItem(PTT_KEY_STORE);
    if (ptt) call("set_push_to_talk_key", { combo: ptt }).catch(() => {});
  }

  start();
})();
