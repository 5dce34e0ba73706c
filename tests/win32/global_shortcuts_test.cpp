// The Win32 global-shortcut facility against Wine's real hotkeys, keys typed
// through SendInput (which Wine turns into WM_HOTKEY like a keyboard would,
// whichever window has the focus): one press and one release per key-down,
// whatever the auto-repeat, no release while the key cannot be read, and the
// same texts as on Linux.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/win_handle.h"
#include "desktop.h"
#include "processes.h"
#include "hotkeys/key_combo.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/held_key_reader.h"

namespace hx::test {
namespace {

void key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

using Events = std::vector<std::pair<HotkeyId, KeyState>>;

class GlobalShortcuts : public ::testing::Test {
 protected:
  void SetUp() override { use(win32::make_global_shortcuts()); }

  void use(std::unique_ptr<GlobalShortcutFacility> facility) {
    facility_ = std::move(facility);
    facility_->set_handler([this](const HotkeyId& id, KeyState state) { events_.emplace_back(id, state); });
  }

  HotkeyId registered(std::string_view candidate) {
    auto id = facility_->parse(candidate);
    EXPECT_TRUE(id.has_value()) << id.error();
    auto r = facility_->register_hotkey(*id);
    EXPECT_TRUE(r.has_value()) << r.error();
    return *id;
  }

  std::unique_ptr<GlobalShortcutFacility> facility_;
  Events events_;
};

TEST_F(GlobalShortcuts, HeldKeyGivesOnePressAndOneReleaseWhateverItsRepeats) {
  const HotkeyId id = registered("control+shift+F7");
  EXPECT_EQ(id, (HotkeyId{kControl | kShift, VK_F7}));
  key(VK_CONTROL, false);
  key(VK_SHIFT, false);
  // A held key: its first press and the system's repeats of it.
  for (int i = 0; i < 4; ++i) key(VK_F7, false);
  ASSERT_TRUE(pump_until([&] { return !events_.empty(); }, 30)) << "no WM_HOTKEY arrived";
  pump_waiting();
  EXPECT_EQ(events_, (Events{{id, KeyState::kPressed}}));
  key(VK_F7, true);
  key(VK_SHIFT, true);
  key(VK_CONTROL, true);
  ASSERT_TRUE(pump_until([&] { return events_.size() >= 2; }, 30)) << "the release was not seen";
  pump_waiting();
  EXPECT_EQ(events_, (Events{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));

  // A second key-down is a new press.
  key(VK_CONTROL, false);
  key(VK_SHIFT, false);
  key(VK_F7, false);
  key(VK_F7, true);
  key(VK_SHIFT, true);
  key(VK_CONTROL, true);
  ASSERT_TRUE(pump_until([&] { return events_.size() >= 4; }, 30));
  EXPECT_EQ(events_[2], std::make_pair(id, KeyState::kPressed));
  EXPECT_EQ(events_[3], std::make_pair(id, KeyState::kReleased));
}

TEST_F(GlobalShortcuts, UnregisteringAHeldHotkeyReleasesIt) {
  const HotkeyId id = registered("alt+F8");
  key(VK_MENU, false);
  key(VK_F8, false);
  ASSERT_TRUE(pump_until([&] { return !events_.empty(); }, 30));
  EXPECT_TRUE(facility_->unregister_hotkey(id).has_value());
  EXPECT_EQ(events_, (Events{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
  key(VK_F8, true);
  key(VK_MENU, true);
  pump_until([] { return false; }, 0);
  EXPECT_EQ(events_.size(), 2u);
}

// Control+Shift+F6 down or up, the main key last down and first up.
void chord(bool up) {
  const WORD order[] = {VK_CONTROL, VK_SHIFT, VK_F6};
  for (int i = 0; i < 3; ++i) key(order[up ? 2 - i : i], up);
}

TEST_F(GlobalShortcuts, ReadsTheKeysOfItsOwnDesktop) {
  key(VK_F11, false);
  EXPECT_EQ(win32::read_held_key(VK_F11), KeyReading::kDown);
  key(VK_F11, true);
  EXPECT_EQ(win32::read_held_key(VK_F11), KeyReading::kUp);
}

// Another program of the same integrity level in front: the common case,
// where the read must go through the foreground process's token.
TEST_F(GlobalShortcuts, ReadsTheKeysWhileAnotherProgramOfItsLevelIsInFront) {
  const auto started = start_process(L"notepad.exe");
  ASSERT_TRUE(started.has_value());
  const UniqueHandle process(started->hProcess);
  const UniqueHandle thread(started->hThread);
  const DWORD pid = started->dwProcessId;
  const bool in_front = pump_until(
      [&] {
        for (HWND w : top_windows(pid, L"Notepad")) SetForegroundWindow(w);
        DWORD owner = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &owner);
        return owner == pid;
      },
      30);
  std::vector<KeyReading> readings;
  if (in_front) {
    key(VK_F11, false);
    readings.push_back(win32::read_held_key(VK_F11));
    key(VK_F11, true);
    readings.push_back(win32::read_held_key(VK_F11));
  }
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 10000);
  ASSERT_TRUE(in_front) << "the other program's window never came to the front";
  EXPECT_EQ(readings, (std::vector<KeyReading>{KeyReading::kDown, KeyReading::kUp}));
}

// As when an elevated program has the focus: the system's reads answer
// "up" whatever the key does, so the reader calls them unreadable.
TEST_F(GlobalShortcuts, KeepsThePressWhileTheKeyCannotBeRead) {
  bool blocked = false;
  int looks = 0;
  use(win32::make_global_shortcuts([&](std::uint32_t vk) {
    ++looks;
    return blocked ? KeyReading::kUnreadable : win32::read_held_key(vk);
  }));
  // Until the facility has looked at the key `times` more, or reported
  // anything meanwhile.
  const auto looked_again = [&](int times) {
    const int from = looks;
    const std::size_t seen = events_.size();
    return pump_until([&] { return looks >= from + times || events_.size() != seen; }, 30);
  };
  const HotkeyId id = registered("control+shift+F6");
  chord(false);
  ASSERT_TRUE(pump_until([&] { return !events_.empty(); }, 30)) << "no WM_HOTKEY arrived";
  blocked = true;
  chord(true);
  ASSERT_TRUE(looked_again(5));
  ASSERT_EQ(events_, (Events{{id, KeyState::kPressed}})) << "a release nobody saw was reported";

  // A new press while blind: the release it proves, then the press.
  chord(false);
  ASSERT_TRUE(pump_until([&] { return events_.size() >= 3; }, 30)) << "the second press was not seen";
  ASSERT_TRUE(looked_again(3));
  ASSERT_EQ(events_, (Events{{id, KeyState::kPressed}, {id, KeyState::kReleased}, {id, KeyState::kPressed}}));

  // Readable again with the key still down: still held, until it is up.
  blocked = false;
  ASSERT_TRUE(looked_again(3));
  EXPECT_EQ(events_.size(), 3u) << "a key read down was reported released";
  chord(true);
  ASSERT_TRUE(pump_until([&] { return events_.size() >= 4; }, 30)) << "the release was not seen";
  EXPECT_EQ(events_.back(), std::make_pair(id, KeyState::kReleased));
}

TEST_F(GlobalShortcuts, ErrorsAreTheSameTextsAsOnLinux) {
  // Another owner of the combination: a window of its own in this process
  // is as much another program to RegisterHotKey as any.
  HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, VK_F9));
  const auto taken = facility_->register_hotkey(*facility_->parse("control+alt+F9"));
  UnregisterHotKey(other, 1);
  DestroyWindow(other);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "the combination is already taken by another program");

  const HotkeyId id = registered("super+F10");
  EXPECT_EQ(facility_->register_hotkey(id).error(), "the combination is already registered by this program");
  EXPECT_TRUE(facility_->unregister_hotkey(id).has_value());
  EXPECT_EQ(facility_->unregister_hotkey(id).error(), "the combination is not registered");
  EXPECT_EQ(facility_->parse("control+Nope").error(), "unknown key \"Nope\"");
  EXPECT_EQ(facility_->parse("control+NumpadEqual").error(), "unknown key \"NumpadEqual\"");
}

}  // namespace
}  // namespace hx::test
