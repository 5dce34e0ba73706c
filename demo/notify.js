// The notifications panel: shows a test notification with a title, a text
// and the server and channel a click should lead to, optionally hides the
// window first (a click on the notification brings it back), and shows the
// target of the last click as the shell reports it.
"use strict";

(() => {
  const hx = window.halvex;
  const $ = (id) => document.getElementById(id);
  $("notify-card").innerHTML = `
    <div class="card-head">
      <h2>Notifications</h2>
      <button id="notify-permission" class="ghost" type="button">Ask permission</button>
    </div>
    <form id="notify-form" class="notify-form">
      <input id="notify-title" type="text" value="Новое сообщение" aria-label="title">
      <input id="notify-body" type="text" value="Привет из демо-клиента" aria-label="text">
      <input id="notify-server" type="text" value="1" placeholder="serverId" aria-label="server id">
      <input id="notify-channel" type="text" value="42" placeholder="channelId" aria-label="channel id">
      <label class="switch"><input id="notify-hide" type="checkbox"><span>Hide the window after showing</span></label>
      <button id="notify-show" type="submit">Show notification</button>
    </form>
    <p id="notify-answer" class="hint"></p>
    <p id="notify-clicked" class="hint">No click yet.</p>`;
  if (!hx) {
    $("notify-show").disabled = true;
    $("notify-permission").disabled = true;
    return;
  }

  const answer = $("notify-answer");
  const clicked = $("notify-clicked");

  const optional = (value) => (value.trim() === "" ? null : value);

  $("notify-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const args = {
      title: $("notify-title").value,
      body: $("notify-body").value,
      serverId: optional($("notify-server").value),
      channelId: optional($("notify-channel").value),
    };
    try {
      const result = await hx.invoke("show_notification", args);
      answer.textContent = result.shown ? "shown" : `not shown: ${result.reason}`;
      answer.className = result.shown ? "hint" : "error";
      if (result.shown && $("notify-hide").checked) await hx.invoke("hide_main_window", {});
    } catch (e) {
      answer.textContent = String(e);
      answer.className = "error";
    }
  });

  $("notify-permission").addEventListener("click", async () => {
    try {
      const result = await hx.invoke("request_notification_permission", {});
      answer.textContent = `permission: ${result.permission}`;
      answer.className = "hint";
    } catch (e) {
      answer.textContent = String(e);
      answer.className = "error";
    }
  });

  hx.listen("notification-clicked", ({ payload }) => {
    const server = payload.serverId ?? "—";
    const channel = payload.channelId ?? "—";
    clicked.textContent = `Last click: server ${server}, channel ${channel}`;
    clicked.dataset.serverId = payload.serverId ?? "";
    clicked.dataset.channelId = payload.channelId ?? "";
  });
})();
