/*
 * Puts the desktop settings back to their defaults in three steps and returns a report for the
 * caller. The steps share one error list: a failing step adds its text and the next still runs, so
 * a partial reset is visible in the report. Autostart and push-to-talk are read back after the
 * attempt, so the report shows what is in force rather than what was asked for.
 */
#include <fmt/format.h>

#include <vector>

#include "hotkeys/push_to_talk.h"
#include "core/crash.h"
#include "core/log.h"
#include "settings/settings_store.h"

namespace hx {

namespace {

// The file stays null when no location was found, and cleared turns true only after a successful
// save.
struct SettingsStep {
  bool cleared = false;
  Json file = nullptr;
};

SettingsStep reset_settings_file(Host& host, std::vector<std::string>& errors) {
  SettingsStep step;
  auto path = settings_path(host);
  if (!path) {
    errors.emplace_back("файл настроек: не удалось получить каталог конфигурации");
    return step;
  }
  step.file = display_path(*path);
  // Held from load to save, so another holder of the lock cannot slip a change in between and have
  // it overwritten.
  std::lock_guard lock(settings_lock());
  // Starting from the loaded record keeps any field that is not assigned below.
  DesktopSettings record = load_settings(*path);
  record.start_minimized = false;
  record.settings = Json::object();
  record.volumes = Json::object();
  record.browser_import_done = true;
  if (auto saved = save_settings(*path, record); saved) {
    step.cleared = true;
  } else {
    errors.push_back(fmt::format("файл настроек: {}", saved.error()));
  }
  return step;
}

// Disables only an enabled entry, then asks again, so a reset never fails on
// an entry that does not exist.
bool reset_autostart(AutostartFacility& autostart, std::vector<std::string>& errors) {
  // Two answers in one: the outer result tells whether the check worked, the inner bool whether
  // the entry is on.
  auto enabled = autostart.is_enabled();
  if (!enabled) {
    errors.push_back(fmt::format("проверка автозапуска: {}", enabled.error()));
    return false;
  }
  if (!*enabled) return false;
  // A failed disable is recorded but does not end the step, because the state read next is what
  // gets returned.
  if (auto off = autostart.disable(); !off) {
    errors.push_back(fmt::format("автозапуск: {}", off.error()));
  }
  auto after = autostart.is_enabled();
  if (!after) {
    errors.push_back(fmt::format("проверка автозапуска: {}", after.error()));
    return false;
  }
  return *after;
}

Json reset_push_to_talk(Host& host, std::vector<std::string>& errors) {
  auto hotkeys = host.states().get<HotkeyState>();
  // The hotkey state must be registered with the host before a reset can run.
  HX_CHECK(hotkeys != nullptr);
  if (auto cleared = hotkeys->clear_push_to_talk(host.global_shortcut()); !cleared) {
    errors.push_back(fmt::format("сочетание push-to-talk: {}", cleared.error()));
  }
  auto held = hotkeys->push_to_talk_text();
  // Null in the report means no combination is held; after a failed clear, the one still held
  // appears here.
  return held ? Json(*held) : Json(nullptr);
}

}  // namespace

Json reset_desktop_settings(Host& host) {
  // Three independent steps in a fixed order; the settings lock is released
  // before the autostart and hotkey steps.
  std::vector<std::string> errors;
  const SettingsStep settings = reset_settings_file(host, errors);
  const bool autostart = reset_autostart(host.autostart(), errors);
  Json push_to_talk = reset_push_to_talk(host, errors);

  Json report = Json::object();
  report["autostart"] = autostart;
  report["start_minimized"] = false;
  report["push_to_talk"] = std::move(push_to_talk);
  report["local_settings_cleared"] = settings.cleared;
  report["settings_file"] = settings.file;
  report["errors"] = errors;
  return report;
}

}  // namespace hx
