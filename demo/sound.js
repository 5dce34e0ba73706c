// The application-sound panel: which programs play sound and which the
// shell keeps out of a system share, and a capture of one program or of the
// system's sound into a channel with a live level meter and the stream's
// rates. The self-test form beside it is selftest.js.
"use strict";

(() => {
  const hx = window.halvex;
  const card = document.getElementById("sound-card");
  if (!card) return;

  card.innerHTML = `
    <div class="card-head">
      <h2>Application sound</h2>
      <button id="snd-refresh" class="ghost" type="button">Refresh</button>
    </div>
    <div class="snd-body">
      <div class="snd-col">
        <h3>Playing sound</h3>
        <div id="snd-apps" class="snd-apps" role="listbox" aria-label="applications playing sound">
          <p class="hint">Press Refresh to list them.</p>
        </div>
        <h3>Kept out of the system sound</h3>
        <div id="snd-excluded" class="snd-chips" aria-label="processes kept out">—</div>
      </div>
      <div class="snd-col">
        <div class="row snd-actions">
          <button id="snd-app" type="button" disabled>Capture application</button>
          <button id="snd-system" type="button">Capture system</button>
          <button id="snd-stop" class="ghost" type="button" disabled>Stop</button>
        </div>
        <canvas id="snd-meter" class="snd-meter" width="480" height="44" aria-label="level meter"></canvas>
        <div id="snd-level" class="snd-level" data-rms="" data-peak="">
          <span>RMS <b id="snd-rms">—</b></span><span>peak <b id="snd-peak">—</b></span><span>dBFS</span>
        </div>
        <dl class="facts snd-facts">
          <dt>Status</dt><dd id="snd-status">idle</dd>
          <dt>Format</dt><dd id="snd-format">—</dd>
          <dt>Stream</dt><dd id="snd-rate">—</dd>
        </dl>
        <p id="snd-error" class="error"></p>
      </div>
      <form id="snd-test" class="snd-col snd-test" aria-label="self-test"></form>
    </div>`;

  const $ = (id) => document.getElementById(id);
  if (!hx) {
    for (const el of card.querySelectorAll("button, input, select")) el.disabled = true;
    return;
  }

  const dbfs = (v) => (v > 0 && Number.isFinite(v) ? 20 * Math.log10(v) : -Infinity);
  const showDb = (v) => (v === null || v === undefined || !Number.isFinite(v) ? "−∞" : v.toFixed(1));
  const errorText = (e) => (typeof e === "string" ? e : (e && e.message) || String(e));

  // ------------------------------------------------------------ lists
  let chosen = null;
  // The running capture: only its channel's messages count.
  let capture = null;

  function appRow(app) {
    const row = document.createElement("button");
    row.type = "button";
    row.className = "snd-app";
    row.setAttribute("role", "option");
    row.dataset.pid = app.pid;
    const name = document.createElement("span");
    name.textContent = app.name;
    const pid = document.createElement("code");
    pid.textContent = app.pid;
    row.append(name, pid);
    row.addEventListener("click", () => {
      for (const r of card.querySelectorAll(".snd-app.active")) r.classList.remove("active");
      row.classList.add("active");
      chosen = app;
      $("snd-pid").value = app.pid;
      $("snd-app").disabled = false;
    });
    return row;
  }

  async function refresh() {
    $("snd-refresh").disabled = true;
    $("snd-error").textContent = "";
    const [apps, excluded] = await Promise.allSettled([
      hx.invoke("list_audio_processes", {}),
      hx.invoke("list_excluded_processes", {}),
    ]);
    $("snd-refresh").disabled = false;
    if (apps.status === "fulfilled") {
      const rows = apps.value.map(appRow);
      if (!rows.length) {
        const none = document.createElement("p");
        none.className = "hint";
        none.textContent = "Nothing plays sound right now.";
        rows.push(none);
      }
      $("snd-apps").replaceChildren(...rows);
      const still = chosen && apps.value.find((a) => a.pid === chosen.pid);
      if (still) card.querySelector(`.snd-app[data-pid="${still.pid}"]`).classList.add("active");
      else chosen = null;
      $("snd-app").disabled = !chosen;
    } else {
      $("snd-apps").replaceChildren();
      $("snd-error").textContent = errorText(apps.reason);
    }
    if (excluded.status === "fulfilled") {
      $("snd-excluded").replaceChildren(...excluded.value.map((p) => {
        const chip = document.createElement("span");
        chip.className = "snd-chip";
        chip.textContent = `${p.name} · ${p.pid}`;
        return chip;
      }));
    } else {
      $("snd-excluded").textContent = errorText(excluded.reason);
    }
  }

  // ------------------------------------------------------------ meter
  const meter = $("snd-meter");
  const pen = meter.getContext("2d");
  const FLOOR_DB = -60;
  // Squares and peaks gathered since the last drawn frame, per channel;
  // `hold` keeps a falling peak mark so short clicks stay visible.
  const level = { sum: [0, 0], count: 0, peak: [0, 0], hold: [-Infinity, -Infinity], shown: [-Infinity, -Infinity] };

  function take(samples, scale, channels) {
    const n = samples.length - (samples.length % channels);
    for (let i = 0; i < n; i += channels) {
      for (let c = 0; c < 2; c++) {
        const v = samples[i + Math.min(c, channels - 1)] * scale;
        level.sum[c] += v * v;
        const a = Math.abs(v);
        if (a > level.peak[c]) level.peak[c] = a;
      }
    }
    level.count += n / channels;
  }

  function drawMeter() {
    const rms = [0, 1].map((c) => (level.count ? dbfs(Math.sqrt(level.sum[c] / level.count)) : null));
    const peak = [0, 1].map((c) => (level.count ? dbfs(level.peak[c]) : null));
    if (level.count) {
      level.shown = rms;
      for (let c = 0; c < 2; c++) level.hold[c] = Math.max(peak[c], level.hold[c] - 0.5);
      const r = Math.max(...rms);
      const p = Math.max(...peak);
      $("snd-rms").textContent = showDb(r);
      $("snd-peak").textContent = showDb(p);
      $("snd-level").dataset.rms = Number.isFinite(r) ? r.toFixed(1) : "-inf";
      $("snd-level").dataset.peak = Number.isFinite(p) ? p.toFixed(1) : "-inf";
    }
    level.sum = [0, 0];
    level.peak = [0, 0];
    level.count = 0;

    const { width, height } = meter;
    const bar = (height - 6) / 2;
    const x = (db) => Math.max(0, Math.min(1, (db - FLOOR_DB) / -FLOOR_DB)) * width;
    pen.clearRect(0, 0, width, height);
    for (let c = 0; c < 2; c++) {
      const y = c * (bar + 6);
      pen.fillStyle = "#1f2430";
      pen.fillRect(0, y, width, bar);
      const w = x(capture ? level.shown[c] : -Infinity);
      const grad = pen.createLinearGradient(0, 0, width, 0);
      grad.addColorStop(0, "#3ecf8e");
      grad.addColorStop(0.8, "#ffb454");
      grad.addColorStop(1, "#ff6b6b");
      pen.fillStyle = grad;
      pen.fillRect(0, y, w, bar);
      if (capture && Number.isFinite(level.hold[c])) {
        pen.fillStyle = "#e6e9f0";
        pen.fillRect(Math.min(width - 2, x(level.hold[c])), y, 2, bar);
      }
    }
    pen.fillStyle = "rgba(141,150,168,.55)";
    for (let db = FLOOR_DB + 10; db < 0; db += 10) pen.fillRect(x(db), 0, 1, height);
  }

  // Drawn once per animation frame while a capture runs; a hidden window
  // gets no frames, so a slow timer takes over then and keeps the numbers
  // honest. With no capture the meter cannot change: it is drawn once and
  // no frame is asked for, so an idle page costs the machine nothing.
  const meterLoop = { frame: 0, timer: 0, last: 0 };
  function frame(t) {
    meterLoop.last = t;
    drawMeter();
    meterLoop.frame = requestAnimationFrame(frame);
  }
  function startMeter() {
    if (meterLoop.frame) return;
    meterLoop.last = performance.now();
    meterLoop.frame = requestAnimationFrame(frame);
    meterLoop.timer = setInterval(() => { if (performance.now() - meterLoop.last > 250) drawMeter(); }, 250);
  }
  function stopMeter() {
    cancelAnimationFrame(meterLoop.frame);
    clearInterval(meterLoop.timer);
    meterLoop.frame = 0;
    meterLoop.timer = 0;
    drawMeter();
  }
  drawMeter();

  // ---------------------------------------------------------- capture
  function setStatus(text) { $("snd-status").textContent = text; }

  function showRate() {
    if (!capture) return;
    const now = performance.now();
    capture.recent = capture.recent.filter(([t]) => now - t < 2000);
    // Over the last two seconds, or since the first message if sooner.
    const span = capture.firstAt ? Math.min(2, (now - capture.firstAt) / 1000) : 0;
    const bytes = capture.recent.reduce((sum, [, b]) => sum + b, 0);
    const perS = span > 0.2 ? capture.recent.length / span : 0;
    const perMsg = capture.recent.length ? bytes / capture.recent.length : 0;
    $("snd-rate").textContent = `${perS.toFixed(0)} messages/s · ${Math.round(perMsg).toLocaleString()} bytes/message` +
      ` · ${capture.messages.toLocaleString()} messages, ${(capture.bytes / 1048576).toFixed(1)} MB`;
  }

  function onMessage(state, message) {
    if (capture !== state) return;
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
      const buffer = message instanceof ArrayBuffer ? message : message.buffer;
      const offset = message instanceof ArrayBuffer ? 0 : message.byteOffset;
      const f = state.format || { float: true, bitsPerSample: 32, channels: 2 };
      const channels = f.channels || 2;
      if (f.float && f.bitsPerSample === 32) {
        take(new Float32Array(buffer, offset, Math.floor(message.byteLength / 4)), 1, channels);
      } else if (!f.float && f.bitsPerSample === 16) {
        take(new Int16Array(buffer, offset, Math.floor(message.byteLength / 2)), 1 / 32768, channels);
      }
      state.messages += 1;
      state.bytes += message.byteLength;
      state.recent.push([performance.now(), message.byteLength]);
      if (state.messages === 1) {
        state.firstAt = performance.now();
        setStatus(`${state.label} · sound arriving`);
      }
    } else if (message && message.type === "format") {
      state.format = message;
      $("snd-format").textContent = `${message.sampleRate} Hz · ${message.channels} ch · ` +
        `${message.bitsPerSample}-bit ${message.float ? "float" : "integer"} · ${message.blockAlign} bytes/frame`;
    } else if (message && message.type === "error") {
      $("snd-error").textContent = message.message;
      endCapture(`${state.label} · ended by an error`);
    }
  }

  function endCapture(text) {
    if (!capture) return;
    clearInterval(capture.timer);
    showRate();
    capture = null;
    level.hold = [-Infinity, -Infinity];
    stopMeter();
    $("snd-stop").disabled = true;
    if (text) setStatus(text);
  }

  async function startCapture(command, args, label) {
    $("snd-error").textContent = "";
    endCapture();
    const state = { label, format: null, messages: 0, bytes: 0, recent: [], firstAt: 0, timer: 0 };
    const channel = new hx.Channel((m) => onMessage(state, m));
    capture = state;
    state.timer = setInterval(showRate, 500);
    startMeter();
    $("snd-format").textContent = "—";
    $("snd-rate").textContent = "—";
    $("snd-stop").disabled = false;
    setStatus(`${label} · starting…`);
    try {
      await hx.invoke(command, { ...args, onData: channel });
      if (capture === state && !state.messages) setStatus(`${label} · waiting for sound`);
    } catch (e) {
      $("snd-error").textContent = errorText(e);
      if (capture === state) endCapture(`${label} · not started`);
    }
  }

  async function stopCapture() {
    const what = capture ? capture.label : "capture";
    endCapture(`${what} · stopped`);
    try {
      await hx.invoke("stop_process_capture", {});
    } catch (e) {
      $("snd-error").textContent = errorText(e);
    }
  }

  $("snd-refresh").addEventListener("click", refresh);
  $("snd-app").addEventListener("click", () => {
    if (chosen) startCapture("start_process_capture", { pid: chosen.pid }, `${chosen.name} (pid ${chosen.pid})`);
  });
  $("snd-system").addEventListener("click", () => startCapture("start_system_capture", {}, "system sound"));
  $("snd-stop").addEventListener("click", stopCapture);
  // No listing at load: the lists write the shell's log, which belongs to
  // what the user does.
})();
