// The capture self-test form of the application-sound panel: records a
// few seconds in one of three modes into a WAV file through the shell and
// shows the report (levels, whether the tone was found, what was kept out).
"use strict";

(() => {
  const hx = window.halvex;
  const form = document.getElementById("snd-test");
  if (!form) return;

  form.innerHTML = `
    <h3>Self-test</h3>
    <div class="snd-grid">
      <label class="snd-mode">Mode
        <select id="snd-mode">
          <option value="pid">application (pid)</option>
          <option value="mix">system mix</option>
          <option value="exclude">system, shell excluded</option>
        </select>
      </label>
      <label>PID <input id="snd-pid" type="number" min="1" step="1" placeholder="pick one"></label>
      <label>Seconds <input id="snd-seconds" type="number" min="0.5" max="60" step="0.5" value="3"></label>
      <label>Tone Hz <input id="snd-tone" type="number" min="0" max="24000" step="1" value="1000"></label>
      <label class="snd-wide">WAV file <input id="snd-path" type="text" spellcheck="false"></label>
    </div>
    <label class="switch"><input id="snd-page-tone" type="checkbox">
      <span>Play the tone in this page too (it must stay out of a system test)</span></label>
    <div class="row">
      <button id="snd-run" type="submit">Record</button>
      <span id="snd-test-status" class="hint"></span>
    </div>
    <div id="snd-report" class="snd-report" hidden></div>`;

  const $ = (id) => document.getElementById(id);
  const PATH_STORE = "hx-demo-selftest-path";
  // No command tells the page where temporary files go; /tmp is there on
  // every Linux desktop, and the field stays editable (and remembered).
  $("snd-path").value = localStorage.getItem(PATH_STORE) || "/tmp/halvex-selftest.wav";

  if (!hx) {
    for (const el of form.querySelectorAll("button, input, select")) el.disabled = true;
    return;
  }

  const showDb = (v) => (v === null || v === undefined || !Number.isFinite(v) ? "−∞" : v.toFixed(1));
  const errorText = (e) => (typeof e === "string" ? e : (e && e.message) || String(e));

  function fact(list, term, value, cls) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    if (value instanceof Node) dd.append(value); else dd.textContent = value;
    if (cls) dd.className = cls;
    list.append(dt, dd);
  }

  function showReport(r) {
    const box = $("snd-report");
    const facts = document.createElement("dl");
    facts.className = "facts";
    fact(facts, "Mode", `${r.mode} · target pid ${r.target_pid}`);
    fact(facts, "Recorded", `${Number(r.seconds).toFixed(2)} s · ${r.frames.toLocaleString()} frames · ` +
      `${r.sample_rate} Hz ${r.channels} ch`);
    fact(facts, "Level", `${showDb(r.rms_dbfs)} dBFS RMS`);
    const tone = document.createElement("span");
    tone.className = `badge ${r.tone_detected ? "ok" : "err"}`;
    tone.textContent = r.tone_detected ? "found" : "not found";
    const toneText = document.createElement("span");
    toneText.append(`${r.tone_hz} Hz at ${showDb(r.tone_dbfs)} dBFS `, tone);
    fact(facts, "Tone", toneText);
    fact(facts, "WAV", r.wav_path);
    fact(facts, "Kept out", r.excluded_pids.join(", ") || "—");
    if (r.leaked_webview2_pids.length) {
      fact(facts, "Leaked", `browser processes outside the tree: ${r.leaked_webview2_pids.join(", ")}`, "error");
    }
    const table = document.createElement("table");
    table.className = "snd-sessions";
    table.innerHTML = "<thead><tr><th>pid</th><th>session</th><th></th></tr></thead>";
    const body = document.createElement("tbody");
    for (const s of r.sessions) {
      const tr = document.createElement("tr");
      for (const [cls, value] of [["", String(s.pid)], ["", s.name],
        [s.excluded ? "snd-out" : "snd-in", s.excluded ? "kept out" : "captured"]]) {
        const td = document.createElement("td");
        td.textContent = value;
        if (cls) td.className = cls;
        tr.append(td);
      }
      body.append(tr);
    }
    if (!r.sessions.length) body.innerHTML = "<tr><td colspan=3 class=hint>no audio sessions</td></tr>";
    table.append(body);
    box.replaceChildren(facts, table);
    box.hidden = false;
  }

  // A test tone from the page itself: the shell's own sound, which a system
  // capture must leave out.
  function pageTone(hz, seconds) {
    const audio = new AudioContext();
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.frequency.value = hz;
    gain.gain.value = 0.3;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + seconds + 0.5);
    osc.onended = () => audio.close();
  }

  async function runTest(event) {
    event.preventDefault();
    const mode = $("snd-mode").value;
    const seconds = Number($("snd-seconds").value) || 3;
    const toneHz = Number($("snd-tone").value);
    const path = $("snd-path").value.trim();
    const args = { path, seconds, toneHz };
    if (mode === "pid") {
      const pid = Number($("snd-pid").value);
      if (!pid) { $("snd-test-status").textContent = "pick an application or type its PID"; return; }
      args.pid = pid;
    } else if (mode === "mix") {
      args.mix = true;
    }
    localStorage.setItem(PATH_STORE, path);
    $("snd-run").disabled = true;
    $("snd-test-status").className = "hint";
    const began = performance.now();
    const ticker = setInterval(() => {
      const left = Math.max(0, seconds - (performance.now() - began) / 1000);
      $("snd-test-status").textContent = left > 0 ? `recording… ${left.toFixed(1)} s` : "measuring…";
    }, 100);
    if ($("snd-page-tone").checked && toneHz > 0) pageTone(toneHz, seconds);
    try {
      showReport(await hx.invoke("diagnose_system_capture", args));
      $("snd-test-status").textContent = `done in ${((performance.now() - began) / 1000).toFixed(1)} s`;
    } catch (e) {
      $("snd-test-status").className = "error";
      $("snd-test-status").textContent = errorText(e);
    } finally {
      clearInterval(ticker);
      $("snd-run").disabled = false;
    }
  }

  form.addEventListener("submit", runTest);
})();
