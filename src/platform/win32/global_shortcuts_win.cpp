// System-wide hotkeys through RegisterHotKey on a message-only window of the
// main thread, so WM_HOTKEY and the handler run in the main loop.
//
// Windows reports presses only. A held hotkey is therefore polled on a short
// timer until its main key is read up, which is then reported as the
// release; the timer runs only while a hotkey is held. GetAsyncKeyState
// answers 0 ("up") when UIPI keeps this process from the foreground
// window's thread or when the input goes to another desktop, and low-level
// hooks and raw input are cut off the same way; only a UIAccess process
// reads across integrity levels. So those moments count as unreadable, and
// the release rule of HeldKey keeps the press until the key is read up or
// pressed again. Presses of a key already held are its auto-repeat:
// MOD_NOREPEAT asks the system not to send them, but not every system
// honours it.

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/crash.h"
#include "core/guard.h"
#include "core/scoped.h"
#include "core/thread_name.h"
#include "core/win_text.h"
#include "host/unavailable_shortcuts.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/held_key_reader.h"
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
using ScopedKernelHandle = ScopedPtr<void, CloseHandle>;
using ScopedDesktop = ScopedPtr<HDESK__, CloseDesktop>;

// The mandatory integrity level (a SECURITY_MANDATORY_*_RID) of a process;
// none when its token cannot be read, as for protected processes.
std::optional<DWORD> integrity_level(HANDLE process) {
  ScopedKernelHandle token;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  token.reset(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size < sizeof(TOKEN_MANDATORY_LABEL)) return std::nullopt;
  std::vector<std::uint64_t> buffer((size + 7) / 8);  // aligned for the SID inside
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  if (!IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return std::nullopt;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1U);
}

std::wstring desktop_name(HDESK desktop) {
  wchar_t name[256] = {};
  DWORD size = 0;
  if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name - sizeof name[0], &size)) return {};
  return name;
}

// Whether the keyboard goes to this process's desktop. The secure desktop
// does not even let itself be opened.
bool input_desktop_is_ours() {
  const ScopedDesktop input(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
  if (!input) return false;
  const std::wstring name = desktop_name(input.get());
  return !name.empty() && name == desktop_name(GetThreadDesktop(GetCurrentThreadId()));
}

// Whether UIPI lets this process read the keyboard while `window` has it.
bool foreground_is_readable(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return false;
  if (pid == GetCurrentProcessId()) return true;
  static const std::optional<DWORD> own = integrity_level(GetCurrentProcess());
  // Querying limited information is granted across integrity levels; a
  // process that refuses even that is not one whose input we may see.
  const ScopedKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process || !own) return false;
  const auto theirs = integrity_level(process.get());
  return theirs && *theirs <= *own;
}

class Win32Shortcuts final : public GlobalShortcutFacility {
 public:
  static std::expected<std::unique_ptr<Win32Shortcuts>, std::string> create(HeldKeyReader reader) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Shortcuts::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
    }
    auto self = std::make_unique<Win32Shortcuts>(std::move(reader));
    self->window_ = ScopedWindow(CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                 GetModuleHandleW(nullptr), self.get()));
    if (!self->window_) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
    return self;
  }

  explicit Win32Shortcuts(HeldKeyReader reader) : reader_(std::move(reader)) {}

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
    if (const auto held = held_.find(id); held != held_.end()) {
      const bool was_held = held->second.drop();
      held_.erase(held);
      if (was_held) report(id, KeyState::kReleased);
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
    const std::vector<KeyState> states = held_[id].feed(KeyReading::kPress);
    SetTimer(window_.get(), kReleaseTimer, kReleasePollMs, nullptr);
    for (const KeyState state : states) report(id, state);
  }

  void poll_releases() {
    std::vector<std::pair<HotkeyId, KeyState>> reports;
    for (auto& [id, key] : held_) {
      for (const KeyState state : key.feed(reader_(id.key))) reports.emplace_back(id, state);
    }
    std::erase_if(held_, [](const auto& entry) { return !entry.second.held(); });
    if (held_.empty()) KillTimer(window_.get(), kReleaseTimer);
    for (const auto& [id, state] : reports) report(id, state);
  }

  void report(const HotkeyId& id, KeyState state) {
    // A copy, so the handler may replace itself while it runs.
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  ScopedWindow window_;
  std::map<HotkeyId, int> registrations_;  // hotkey -> RegisterHotKey identifier
  std::map<HotkeyId, HeldKey> held_;       // hotkeys whose release is not seen yet
  HeldKeyReader reader_;
  Handler handler_;
};

}  // namespace

KeyReading read_held_key(std::uint32_t virtual_key) {
  const HWND foreground = GetForegroundWindow();
  // No foreground window happens while activation moves, and on a desktop
  // that is not ours; the key can be read only in the first case.
  const bool readable = foreground != nullptr ? foreground_is_readable(foreground) : input_desktop_is_ours();
  if (!readable) return KeyReading::kUnreadable;
  return (GetAsyncKeyState(static_cast<int>(virtual_key)) & 0x8000) != 0 ? KeyReading::kDown : KeyReading::kUp;
}

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts(HeldKeyReader reader) {
  auto made = Win32Shortcuts::create(std::move(reader));
  if (!made) return make_unavailable_shortcuts(made.error());
  return std::move(*made);
}

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts() { return make_global_shortcuts(read_held_key); }

}  // namespace hx::win32
