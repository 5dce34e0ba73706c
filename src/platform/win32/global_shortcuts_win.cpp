// System-wide hotkeys through RegisterHotKey on a message-only window of the
// main thread, so WM_HOTKEY and the handler run in the main loop.
//
// Windows reports presses only. A held hotkey is therefore polled with
// GetAsyncKeyState on a short timer until its main key is up, which is then
// reported as the release; the timer runs only while a hotkey is held.
// Presses of a key already held are its auto-repeat: MOD_NOREPEAT asks the
// system not to send them, but not every system honours it.

#include <windows.h>

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "core/crash.h"
#include "core/guard.h"
#include "core/scoped.h"
#include "core/thread_name.h"
#include "core/win_text.h"
#include "host/unavailable_shortcuts.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/virtual_keys.h"

namespace hx::win32 {

namespace {

constexpr wchar_t kClassName[] = L"hx-global-shortcuts";
constexpr UINT_PTR kReleaseTimer = 1;
// Short enough that a release is reported within a frame of speech, long
// enough to cost nothing while a key is held.
constexpr UINT kReleasePollMs = 10;
constexpr std::uint32_t kShortcutModifiers = kControl | kShift | kAlt | kSuper;
// RegisterHotKey's identifiers for an application.
constexpr int kFirstHotkeyId = 1;
constexpr int kLastHotkeyId = 0xBFFF;

UINT windows_modifiers(std::uint32_t modifiers) {
  UINT out = MOD_NOREPEAT;
  if ((modifiers & kControl) != 0) out |= MOD_CONTROL;
  if ((modifiers & kShift) != 0) out |= MOD_SHIFT;
  if ((modifiers & kAlt) != 0) out |= MOD_ALT;
  if ((modifiers & kSuper) != 0) out |= MOD_WIN;
  return out;
}

using ScopedWindow = ScopedPtr<HWND__, DestroyWindow>;

class Win32Shortcuts final : public GlobalShortcutFacility {
 public:
  static std::expected<std::unique_ptr<Win32Shortcuts>, std::string> create() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Shortcuts::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
    }
    std::unique_ptr<Win32Shortcuts> self(new Win32Shortcuts);
    self->window_ = ScopedWindow(CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                 GetModuleHandleW(nullptr), self.get()));
    if (!self->window_) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
    return self;
  }

  ~Win32Shortcuts() override {
    // The registrations end with the window as well; given back now, the
    // keys are free for the next owner at once.
    for (const auto& [id, number] : registrations_) UnregisterHotKey(window_.get(), number);
    KillTimer(window_.get(), kReleaseTimer);
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  }

  Win32Shortcuts(const Win32Shortcuts&) = delete;
  Win32Shortcuts& operator=(const Win32Shortcuts&) = delete;

  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    const auto combo = parse_shortcut(candidate, virtual_key_codes());
    if (!combo) return std::unexpected(combo.error());
    return HotkeyId{combo->modifiers, combo->key};
  }

  Status register_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    if (registrations_.contains(id)) return std::unexpected("the combination is already registered by this program");
    if (id.key == 0 || id.key > 0xFE || (id.modifiers & ~kShortcutModifiers) != 0) {
      return std::unexpected("the combination does not name a key of this keyboard");
    }
    const int number = free_number();
    if (number == 0) return std::unexpected("RegisterHotKey refused the hotkey: no identifier is left");
    if (!RegisterHotKey(window_.get(), number, windows_modifiers(id.modifiers), id.key)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
        return std::unexpected("the combination is already taken by another program");
      }
      return std::unexpected(fmt::format("RegisterHotKey refused the hotkey: {}", win32_error_text(error)));
    }
    registrations_.emplace(id, number);
    return {};
  }

  Status unregister_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    const auto registration = registrations_.find(id);
    if (registration == registrations_.end()) return std::unexpected("the combination is not registered");
    // A key held right now ends here: the release that comes later belongs
    // to nothing, and the page must not be left talking.
    if (const auto held = std::ranges::find(held_, id); held != held_.end()) {
      held_.erase(held);
      report(id, KeyState::kReleased);
    }
    if (!UnregisterHotKey(window_.get(), registration->second)) {
      return std::unexpected(fmt::format("UnregisterHotKey: {}", win32_error_text(GetLastError())));
    }
    registrations_.erase(registration);
    return {};
  }

  void set_handler(Handler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  Win32Shortcuts() = default;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return run_guarded("the global shortcuts' messages", [&]() -> LRESULT {
      if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      }
      auto* self = reinterpret_cast<Win32Shortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self != nullptr && message == WM_HOTKEY) {
        self->on_press(static_cast<int>(wparam));
        return 0;
      }
      if (self != nullptr && message == WM_TIMER && wparam == kReleaseTimer) {
        self->poll_releases();
        return 0;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    });
  }

  // The lowest identifier no registration uses; 0 when all are taken.
  int free_number() const {
    for (int n = kFirstHotkeyId; n <= kLastHotkeyId; ++n) {
      if (std::ranges::none_of(registrations_, [n](const auto& entry) { return entry.second == n; })) return n;
    }
    return 0;
  }

  void on_press(int number) {
    const auto registration =
        std::ranges::find_if(registrations_, [number](const auto& entry) { return entry.second == number; });
    if (registration == registrations_.end()) return;
    const HotkeyId id = registration->first;
    if (std::ranges::find(held_, id) != held_.end()) return;  // auto-repeat
    held_.push_back(id);
    SetTimer(window_.get(), kReleaseTimer, kReleasePollMs, nullptr);
    report(id, KeyState::kPressed);
  }

  void poll_releases() {
    std::vector<HotkeyId> released;
    for (const HotkeyId& id : held_) {
      if ((GetAsyncKeyState(static_cast<int>(id.key)) & 0x8000) == 0) released.push_back(id);
    }
    std::erase_if(held_, [&](const HotkeyId& id) { return std::ranges::find(released, id) != released.end(); });
    if (held_.empty()) KillTimer(window_.get(), kReleaseTimer);
    for (const HotkeyId& id : released) report(id, KeyState::kReleased);
  }

  void report(const HotkeyId& id, KeyState state) {
    // A copy, so the handler may replace itself while it runs.
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  ScopedWindow window_;
  std::map<HotkeyId, int> registrations_;  // hotkey -> RegisterHotKey identifier
  std::vector<HotkeyId> held_;             // hotkeys whose main key is down
  Handler handler_;
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts() {
  auto made = Win32Shortcuts::create();
  if (!made) return make_unavailable_shortcuts(made.error());
  return std::move(*made);
}

}  // namespace hx::win32
