/*
 * Builds windows for the tests, either on a thread of this process or in a helper process, and
 * gives the means to check what is listed and pictured of them. The TestWindows constructor
 * returns once the handles are known or a failure is recorded, and lookups by name pair names_
 * with handles_ by index. The destructor ends the thread or process behind them. Data URLs pass
 * from base64 text through WIC to pixels that close_to compares, and ScreenCaptureLog points the
 * main log at a temporary folder and reads back its lines.
 */
#include "test_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/config.h"
#include "core/log_testing.h"
#include "core/win_text.h"
#include "imaging_decode.h"
#include "test_window_maker.h"

namespace hx::test {

namespace {

// Collects six bits per character and emits a byte whenever eight are waiting. "TWE=" gives 18
// bits, hence the bytes "Ma" with two bits left over and dropped. A character outside the
// alphabet, line breaks included, empties the whole result.
std::vector<std::uint8_t> base64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto value = alphabet.find(c);
    if (value == std::string::npos) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// Keeps spaces inside one argument of the command line. Nothing is escaped, so the text must hold
// no quote and must not end in a backslash.
std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

}  // namespace

TestWindows::TestWindows(const std::vector<TestWindowSpec>& specs, WindowsIn where) {
  if (where == WindowsIn::kThisProcess) {
    std::vector<std::wstring> descriptions;
    for (const auto& spec : specs) {
      names_.push_back(spec.name);
      descriptions.push_back(spec.arg);
    }
    pid_ = GetCurrentProcessId();
    std::promise<std::vector<HWND>> made;
    auto windows = made.get_future();
    thread_ = std::thread([this, &made, descriptions] {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue, before the thread's id is used
      thread_id_ = GetCurrentThreadId();
      // Fulfilling the promise also publishes thread_id_, written just before, to the constructor
      // waiting on the future.
      made.set_value(make_test_windows(descriptions));
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // Its windows end with the thread.
    });
    for (HWND window : windows.get()) {
      EXPECT_NE(window, nullptr);
      // A null handle is stored too, so later handles keep the index of their names.
      handles_.push_back(reinterpret_cast<INT_PTR>(window));
    }
    return;
  }
  const auto ready = folder_.path() / "ready.txt";
  std::wstring command = quoted(widen(HX_TEST_WINDOWS_EXE)) + L" " + quoted(ready.native());
  for (const auto& spec : specs) {
    names_.push_back(spec.name);
    command += L" " + quoted(spec.arg);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW: " << win32_error_text(GetLastError());
    return;
  }
  process_.reset(pi.hProcess);
  CloseHandle(pi.hThread);
  pid_ = pi.dwProcessId;
  // The helper renames its list into place once every window exists.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(ready)) {
    DWORD code = STILL_ACTIVE;
    // An early exit of the helper is reported at once instead of after the full wait.
    if (GetExitCodeProcess(process_.get(), &code) && code != STILL_ACTIVE) {
      ADD_FAILURE() << "the test windows' program ended with " << code;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the test windows did not appear within 60 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(ready);
  for (std::int64_t handle = 0; in >> handle;) handles_.push_back(handle);
  EXPECT_EQ(handles_.size(), names_.size());
}

TestWindows::~TestWindows() {
  if (thread_.joinable()) {
    // WM_QUIT makes the thread's GetMessageW return 0, which ends its loop; without the join,
    // destroying a running std::thread would terminate the test program.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  if (process_) {
    TerminateProcess(process_.get(), 0);
    // TerminateProcess only starts the ending, so wait, ten seconds at most, for the process to be
    // gone.
    WaitForSingleObject(process_.get(), 10000);
  }
}

// The shorter of the two lists bounds the search, since a failed start leaves handles_ empty. An
// unknown name fails the test and yields 0.
std::int64_t TestWindows::handle(const std::string& name) const {
  for (std::size_t i = 0; i < names_.size() && i < handles_.size(); ++i) {
    if (names_[i] == name) return handles_[i];
  }
  ADD_FAILURE() << "no test window " << name;
  return 0;
}

std::string long_title() {
  std::string title = "Длинный заголовок hx ";
  while (title.size() < 400) title += "ж";  // 21 + 179 = 200 characters
  return title;
}

std::string long_title_listed() {
  std::string listed = "Длинный заголовок hx ";
  // Adds 139 letters to the 21 characters above: 160 in all, before the ellipsis.
  for (int i = 21; i < 160; ++i) listed += "ж";
  return listed + "…";
}

// The red window must stay first, because "owned" windows belong to the first one described.
std::vector<TestWindowSpec> standard_windows() {
  // Laid out side by side so the screen's picture shows each one whole.
  return {
      {"red", L"Красное окно hx|ff0000|400x300|40,40|"},
      {"green", L"Зелёное\\tокно\\nhx\\r|00ff00|300x200|500,40|"},
      {"minimized", L"Свёрнутое окно hx|808080|333x222|900,40|minimized"},
      {"long", widen(long_title()) + L"|0000ff|240x160|40,400|"},
      {"black", L"Чёрное окно hx|000000|200x150|500,400|"},
      {"tool", L"Панель hx|ffff00|200x150|900,400|tool"},
      {"noactivate", L"Без активации hx|ffff00|200x150|900,600|noactivate"},
      {"owned", L"Диалог hx|00ffff|200x150|40,700|owned"},
      {"owned-app", L"Диалог-окно hx|ff00ff|240x180|300,700|owned appwindow"},
      {"hidden", L"Скрытое окно hx|ffffff|200x150|600,700|hidden"},
      {"untitled", L"  \\t |ffffff|200x150|900,800|"},
      // A lone surrogate, as a program may set it: read with U+FFFD.
      {"broken", L"Битый \xD800 заголовок hx|00ff00|200x150|1000,600|"},
  };
}

// Compares each channel on its own, in blue, green, red byte order, and ignores alpha. With
// tolerance 24, a red of 231 passes for 255 and 230 does not.
bool close_to(const std::uint8_t* bgra, Rgb colour, int tolerance) {
  return std::abs(bgra[2] - colour.r) <= tolerance && std::abs(bgra[1] - colour.g) <= tolerance &&
         std::abs(bgra[0] - colour.b) <= tolerance;
}

std::optional<Picture> decode_data_url(const std::string& url, const std::string& type) {
  const std::string prefix = "data:" + type + ";base64,";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  const auto bytes = base64(url.substr(prefix.size()));
  // Any type other than image/png goes to the JPEG decoder.
  const auto decoded = type == "image/png" ? testing::decode_png(bytes) : testing::decode_jpeg(bytes);
  if (!decoded) return std::nullopt;
  return Picture{decoded->width, decoded->height, decoded->bgra};
}

ScreenCaptureLog::ScreenCaptureLog() {
  // The variable changes before the reset, so a log opened afterwards finds the new folder.
  base_.emplace("LOCALAPPDATA", narrow(folder_.path().native()));
  detail::reset_main_log_for_tests();
}

ScreenCaptureLog::~ScreenCaptureLog() {
  // The main log keeps its file open; it must not write into a removed folder.
  detail::reset_main_log_for_tests();
  base_.reset();
}

std::vector<std::string> ScreenCaptureLog::messages() const {
  std::ifstream in(folder_.path() / widen(build_values().identifier) / L"screen-capture.log", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    const auto stamp_end = line.find("] ");
    EXPECT_TRUE(line.starts_with("[") && stamp_end != std::string::npos) << line;
    // Cuts after the first "] ", so "[stamp] text" becomes "text"; a line without that mark fails
    // the test and is left out.
    if (stamp_end != std::string::npos) out.push_back(line.substr(stamp_end + 2));
  }
  return out;
}

std::vector<Json> records_of(const Json& list, std::uint32_t pid) {
  std::vector<Json> out;
  for (const Json& record : list) {
    if (record["kind"] == "window" && record["pid"] == pid) out.push_back(record);
  }
  return out;
}

}  // namespace hx::test
