// The screen-share panel: lists what can be shared, starts a share of the
// chosen source into a channel, draws its JPEG frames on a canvas and shows
// their rate and size; a stop button, and the share's error when one comes.
"use strict";

(() => {
  const hx = window.halvex;
  const $ = (id) => document.getElementById(id);
  if (!hx) {
    $("share-list").disabled = true;
    return;
  }

  const canvas = $("share-canvas");
  const context = canvas.getContext("2d");
  let chosen = null;
  // The running share: only its channel's messages are drawn.
  let share = null;

  function sourceTile(source) {
    const tile = document.createElement("button");
    tile.type = "button";
    tile.className = "share-source";
    tile.dataset.id = source.id;
    const picture = source.preview || source.icon;
    if (picture) {
      const img = document.createElement("img");
      img.src = picture;
      img.alt = "";
      tile.append(img);
    } else {
      const note = document.createElement("span");
      note.className = "share-note";
      note.textContent = source.preview_error || "no preview";
      tile.append(note);
    }
    const title = document.createElement("span");
    title.className = "share-title";
    title.textContent = source.title || source.id;
    title.title = `${source.title} (${source.width}×${source.height})${source.app_name ? " · " + source.app_name : ""}`;
    tile.append(title);
    tile.addEventListener("click", () => {
      for (const t of document.querySelectorAll(".share-source.active")) t.classList.remove("active");
      tile.classList.add("active");
      chosen = source.id;
      $("share-start").disabled = false;
    });
    return tile;
  }

  async function listSources() {
    $("share-error").textContent = "";
    $("share-list").disabled = true;
    try {
      const sources = await hx.invoke("list_capture_sources", {});
      $("share-sources").replaceChildren(...sources.map(sourceTile));
    } catch (e) {
      $("share-error").textContent = String(e);
    } finally {
      $("share-list").disabled = false;
    }
  }

  function startStats(state) {
    state.timer = setInterval(() => {
      const now = performance.now();
      const recent = state.times.filter((t) => now - t < 2000);
      state.times = recent;
      const fps = recent.length / 2;
      $("share-stats").textContent =
        `${state.frames} frames · ${fps.toFixed(1)} fps · ${state.width}×${state.height}` +
        (state.format ? ` (asked ${state.format.width}×${state.format.height} at ${state.format.fps} fps)` : "");
    }, 500);
  }

  function endShare(text) {
    if (!share) return;
    clearInterval(share.timer);
    share = null;
    $("share-stop").disabled = true;
    if (text) $("share-stats").textContent = text;
  }

  async function draw(state, bytes) {
    // Frames are drawn in arrival order; a frame still decoding when the
    // next arrives is dropped rather than queued.
    if (state.drawing) return;
    state.drawing = true;
    try {
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
      if (share !== state) return;
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      context.drawImage(bitmap, 0, 0);
      state.width = bitmap.width;
      state.height = bitmap.height;
      bitmap.close();
    } catch (e) {
      $("share-error").textContent = `frame not drawn: ${e}`;
    } finally {
      state.drawing = false;
    }
  }

  async function startShare(event) {
    event.preventDefault();
    if (!chosen) return;
    $("share-error").textContent = "";
    endShare();
    const state = { frames: 0, times: [], width: 0, height: 0, format: null, drawing: false, timer: 0 };
    const channel = new hx.Channel((message) => {
      if (share !== state) return;
      if (message instanceof ArrayBuffer || ArrayBuffer.isView(message)) {
        state.frames += 1;
        state.times.push(performance.now());
        draw(state, message);
      } else if (message && message.type === "video-format") {
        state.format = message;
      } else if (message && message.type === "error") {
        $("share-error").textContent = message.message;
        endShare(`Share ended after ${state.frames} frames.`);
      }
    });
    share = state;
    startStats(state);
    $("share-stop").disabled = false;
    try {
      await hx.invoke("start_video_capture", {
        sourceId: chosen,
        width: Number($("share-width").value) || 0,
        fps: Number($("share-fps").value) || 0,
        quality: Number($("share-quality").value),
        onData: channel,
      });
    } catch (e) {
      $("share-error").textContent = String(e);
      endShare("No share running.");
    }
  }

  async function stopShare() {
    const frames = share ? share.frames : 0;
    endShare(`Stopped after ${frames} frames.`);
    try {
      await hx.invoke("stop_video_capture", {});
    } catch (e) {
      $("share-error").textContent = String(e);
    }
  }

  $("share-list").addEventListener("click", listSources);
  $("share-form").addEventListener("submit", startShare);
  $("share-stop").addEventListener("click", stopShare);
})();
