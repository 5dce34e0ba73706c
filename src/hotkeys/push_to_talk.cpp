#include "hotkeys/push_to_talk.h"

#include <fmt/format.h>

#include "core/unicode_space.h"
#include "core/log.h"
#include "core/log_text.h"

namespace hx {

namespace {

constexpr std::string_view kUnparsed = "не удалось разобрать сочетание";
constexpr std::string_view kMuteCombo = "Ctrl+Shift+M";

struct Registered {
  std::string candidate;
  HotkeyId id;
};

// Tries the candidates in order; the error is the reason the last one failed.
std::expected<Registered, std::string> register_first(GlobalShortcutFacility& facility,
                                                      const std::vector<std::string>& candidates) {
  std::string last_error(kUnparsed);
  for (const auto& candidate : candidates) {
    auto id = facility.parse(candidate);
    if (!id) {
      last_error = std::move(id.error());
      continue;
    }
    if (auto r = facility.register_hotkey(*id); !r) {
      last_error = std::move(r.error());
      continue;
    }
    return Registered{candidate, *id};
  }
  return std::unexpected(std::move(last_error));
}

}  // namespace

std::optional<HotkeyState::Held> HotkeyState::held() const {
  std::lock_guard lock(ptt_mutex_);
  return held_;
}

void HotkeyState::hold(std::optional<Held> held) {
  std::lock_guard lock(ptt_mutex_);
  held_ = std::move(held);
}

std::optional<std::string> HotkeyState::push_to_talk_text() const {
  if (auto h = held()) return std::move(h->text);
  return std::nullopt;
}

// Both commands run on the main thread one at a time, so the held pair read
// here is still the held pair when it is replaced below; the mutex only keeps
// other threads' reads whole. It is never held while the facility works.
Status HotkeyState::set_push_to_talk(GlobalShortcutFacility& facility, std::string_view combo) {
  const std::string_view text = trim_unicode_white_space(combo);
  if (text.empty()) return clear_push_to_talk(facility);

  const std::optional<Held> previous = held();
  if (previous && previous->text == text) return {};

  // The new hotkey goes in before the old one comes out, so push-to-talk has
  // no gap while the user changes it. A text naming the very hotkey already
  // held fails here, and the old registration stays.
  auto registered = register_first(facility, normalize_combo(text));
  if (!registered) {
    return std::unexpected(fmt::format("не удалось зарегистрировать «{}»: {}", text, registered.error()));
  }

  if (previous) {
    // A stored candidate that no longer parses has nothing left to release.
    if (auto old_id = facility.parse(previous->candidate)) {
      if (auto r = facility.unregister_hotkey(*old_id); !r) {
        log_line(fmt::format("[ptt] не удалось снять прежнее сочетание «{}»: {}", log_text(previous->text),
                             r.error()));
      }
    }
  }

  hold(Held{std::string(text), std::move(registered->candidate)});
  return {};
}

Status HotkeyState::clear_push_to_talk(GlobalShortcutFacility& facility) {
  const std::optional<Held> current = held();
  if (!current) return {};
  auto id = facility.parse(current->candidate);
  if (!id) {
    hold(std::nullopt);
    return {};
  }
  // On failure the hotkey is still active, so the pair stays held.
  if (auto r = facility.unregister_hotkey(*id); !r) return std::unexpected(std::move(r.error()));
  hold(std::nullopt);
  return {};
}

void HotkeyState::register_mute(GlobalShortcutFacility& facility) {
  auto registered = register_first(facility, normalize_combo(kMuteCombo));
  if (!registered) {
    log_line(fmt::format("[mute] не удалось зарегистрировать {}: {}", kMuteCombo, registered.error()));
    return;
  }
  {
    std::lock_guard lock(mute_mutex_);
    mute_ = registered->id;
  }
  log_line(fmt::format("[mute] глобальное сочетание {} зарегистрировано", kMuteCombo));
}

void HotkeyState::on_hotkey(Host& host, const HotkeyId& id, KeyState state) const {
  bool is_mute = false;
  {
    std::lock_guard lock(mute_mutex_);
    is_mute = mute_.has_value() && *mute_ == id;
  }
  // A failed emission is dropped: the page is gone or reloading, and a key
  // press has nobody else to tell.
  if (is_mute) {
    if (state == KeyState::kPressed) (void)host.emit("global-mute", Json(nullptr));
    return;
  }
  Json payload = Json::object();
  payload["pressed"] = state == KeyState::kPressed;
  (void)host.emit("ptt", payload);
}

}  // namespace hx
