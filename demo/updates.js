// The update panel: asks the shell for a newer version (also when the tray
// asks), shows its notes and date, downloads it with a progress bar that
// can be cancelled, and restarts the shell to install it.
"use strict";

(() => {
  const hx = window.halvex;
  const $ = (id) => document.getElementById(id);
  const buttons = ["upd-check", "upd-install", "upd-cancel", "upd-restart"].map($);
  if (!hx) {
    for (const b of buttons) b.disabled = true;
    return;
  }

  const bar = $("upd-progress");
  const status = $("upd-status");
  const error = $("upd-error");
  let downloading = false;

  function show(message, isError = false) {
    status.textContent = isError ? "" : message;
    error.textContent = isError ? message : "";
  }

  function setButtons({ canInstall = false, canRestart = false } = {}) {
    $("upd-install").disabled = !canInstall || downloading;
    $("upd-cancel").disabled = !downloading;
    // Restarting works without a package too (the shell just restarts).
    $("upd-restart").disabled = downloading;
    $("upd-restart").textContent = canRestart ? "Перезапустить и установить" : "Перезапустить";
  }

  async function check() {
    show("Проверяем…");
    try {
      const r = await hx.invoke("check_for_updates", {});
      $("upd-current").textContent = r.current;
      $("upd-latest").textContent = r.latest;
      $("upd-date").textContent = r.date ?? "—";
      $("upd-notes").textContent = r.notes ?? "—";
      if (r.available) {
        show(r.pendingRestart
          ? `Версия ${r.pendingVersion} скачана и ждёт перезапуска; доступна ${r.latest}.`
          : `Доступна версия ${r.latest}.`);
      } else {
        show("Установлена последняя версия.");
      }
      setButtons({ canInstall: r.available, canRestart: r.pendingRestart });
    } catch (e) {
      show(String(e), true);
    }
  }

  async function install() {
    try {
      await hx.invoke("install_update", {});
      downloading = true;
      bar.value = 0;
      bar.removeAttribute("max");  // indeterminate until a size is known
      show("Загрузка…");
      setButtons();
    } catch (e) {
      show(String(e), true);
    }
  }

  async function cancel() {
    try {
      await hx.invoke("cancel_update_download", {});
    } catch (e) {
      show(String(e), true);
    }
  }

  async function restart() {
    show("Перезапуск…");
    try {
      await hx.invoke("restart_app", {});
    } catch (e) {
      show(String(e), true);
    }
  }

  function mb(bytes) { return (bytes / 1048576).toFixed(1) + " МБ"; }

  hx.listen("update-progress", ({ payload: p }) => {
    if (p.phase === "downloading") {
      if (p.total > 0) {
        bar.max = 100;
        bar.value = p.percent;
        show(`Загрузка: ${mb(p.downloaded)} из ${mb(p.total)} (${p.percent}%)`);
      } else {
        show(`Загрузка: ${mb(p.downloaded)}`);
      }
      return;
    }
    downloading = false;
    bar.max = 100;
    bar.value = 100;
    show(`Версия ${p.version} скачана и проверена (${mb(p.total)}). Перезапустите, чтобы установить.`);
    setButtons({ canRestart: true });
  });
  hx.listen("update-install-failed", ({ payload }) => {
    downloading = false;
    bar.value = 0;
    show(payload.message, true);
    setButtons();
  });
  hx.listen("update-cancelled", () => {
    downloading = false;
    bar.value = 0;
    show("Загрузка отменена.");
    setButtons();
  });
  // The tray's "Проверить обновления": the shell shows the window, the page checks.
  hx.listen("update-check-requested", () => { check(); });

  $("upd-check").addEventListener("click", check);
  $("upd-install").addEventListener("click", install);
  $("upd-cancel").addEventListener("click", cancel);
  $("upd-restart").addEventListener("click", restart);
  setButtons();
})();
