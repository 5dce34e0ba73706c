#include "hotkeys/push_to_talk.h"

#include <fmt/format.h>

#include "core/crash.h"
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

using Outcome = std::expected<Registered, std::string>;

// Tries the candidates in order, each after the facility has answered the
// one before; `done` gets the first that registered, or the reason the last
// one failed.
void register_first(GlobalShortcutFacility& facility, std::shared_ptr<const std::vector<std::string>> candidates,
                    std::size_t next, std::string last_error, std::move_only_function<void(Outcome)> done) {
  for (; next < candidates->size(); ++next) {
    const std::string& candidate = (*candidates)[next];
    auto id = facility.parse(candidate);
    if (!id) {
      last_error = std::move(id.error());
      continue;
    }
    facility.register_hotkey_later(
        *id, [&facility, candidates, next, id = *id, done = std::move(done)](Status registered) mutable {
          if (!registered) {
            return register_first(facility, candidates, next + 1, std::move(registered.error()), std::move(done));
          }
          done(Registered{(*candidates)[next], id});
        });
    return;
  }
  done(std::unexpected(std::move(last_error)));
}

void register_first(GlobalShortcutFacility& facility, std::vector<std::string> candidates,
                    std::move_only_function<void(Outcome)> done) {
  register_first(facility, std::make_shared<const std::vector<std::string>>(std::move(candidates)), 0,
                 std::string(kUnparsed), std::move(done));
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

void HotkeyState::set_push_to_talk_later(GlobalShortcutFacility& facility, std::string_view combo, Done done) {
  pending_sets_.push_back(PendingSet{&facility, std::string(combo), std::move(done)});
  if (!set_running_) run_next_set();
}

Status HotkeyState::set_push_to_talk(GlobalShortcutFacility& facility, std::string_view combo) {
  std::optional<Status> answer;
  set_push_to_talk_later(facility, combo, [&answer](Status status) { answer = std::move(status); });
  HX_CHECK(answer.has_value());
  return std::move(*answer);
}

void HotkeyState::run_next_set() {
  if (pending_sets_.empty()) return;
  set_running_ = true;
  PendingSet next = std::move(pending_sets_.front());
  pending_sets_.pop_front();
  run_set(*next.facility, next.combo, [this, done = std::move(next.done)](Status status) mutable {
    set_running_ = false;
    done(std::move(status));
    if (!set_running_) run_next_set();
  });
}

// The commands run on the main thread and the sets one at a time, so the
// held pair read when a set ends is still the held pair when it is replaced
// there; the mutex only keeps other threads' reads whole. It is never held
// while the facility works.
void HotkeyState::run_set(GlobalShortcutFacility& facility, std::string_view combo, Done done) {
  const std::string_view text = trim_unicode_white_space(combo);
  if (text.empty()) return done(clear_push_to_talk(facility));

  if (const std::optional<Held> current = held(); current && current->text == text) return done({});

  // The new hotkey goes in before the old one comes out, so push-to-talk has
  // no gap while the user changes it. A text naming the very hotkey already
  // held fails here, and the old registration stays.
  register_first(facility, normalize_combo(text),
                 [this, &facility, text = std::string(text), done = std::move(done)](Outcome registered) mutable {
    if (!registered) {
      return done(std::unexpected(fmt::format("не удалось зарегистрировать «{}»: {}", text, registered.error())));
    }
    if (const std::string trigger = facility.assigned_trigger(registered->id); !trigger.empty()) {
      log_line(fmt::format("[ptt] рабочий стол назначил сочетанию «{}» клавиши «{}»", log_text(text),
                           log_text(trigger)));
    }
    // Read now, not when the set began: clear_push_to_talk may have run
    // while the desktop was answering.
    if (const std::optional<Held> previous = held()) {
      // A stored candidate that no longer parses has nothing left to release.
      if (auto old_id = facility.parse(previous->candidate)) {
        if (auto r = facility.unregister_hotkey(*old_id); !r) {
          log_line(fmt::format("[ptt] не удалось снять прежнее сочетание «{}»: {}", log_text(previous->text),
                               r.error()));
        }
      }
    }
    hold(Held{std::move(text), std::move(registered->candidate)});
    done({});
  });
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
  register_first(facility, normalize_combo(kMuteCombo), [this, &facility](Outcome registered) {
    if (!registered) {
      log_line(fmt::format("[mute] не удалось зарегистрировать {}: {}", kMuteCombo, registered.error()));
      return;
    }
    {
      std::lock_guard lock(mute_mutex_);
      mute_ = registered->id;
    }
    log_line(fmt::format("[mute] глобальное сочетание {} зарегистрировано", kMuteCombo));
    if (const std::string trigger = facility.assigned_trigger(registered->id); !trigger.empty()) {
      log_line(fmt::format("[mute] рабочий стол назначил сочетанию {} клавиши «{}»", kMuteCombo, log_text(trigger)));
    }
  });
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
