#pragma once

// The test windows of another process (test_windows.cpp) and what the tests
// check in the records listed for them.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/win_handle.h"
#include "test_host.h"

namespace hx::test {

// One window: its title as the helper receives it (escapes as described
// there), then colour, size, position and styles.
struct TestWindowSpec {
  std::string name;   // how the tests refer to it
  std::wstring arg;   // the helper's argument
};

// Where the windows live. Wine hands a window of another process a device
// context it cannot draw into (PrintWindow gives black) and answers
// GetWindowPlacement for it with the current rectangle, so pictures and
// restored sizes are checked on windows of this process; the rest, and the
// shell's own-tree rule, on windows of another.
enum class WindowsIn { kOtherProcess, kThisProcess };

class TestWindows {
 public:
  TestWindows(const std::vector<TestWindowSpec>& specs, WindowsIn where = WindowsIn::kOtherProcess);
  ~TestWindows();
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  bool ready() const { return handles_.size() == names_.size(); }
  std::uint32_t pid() const { return pid_; }
  std::int64_t handle(const std::string& name) const;
  std::string id(const std::string& name) const { return "window:" + std::to_string(handle(name)); }

 private:
  TempDir folder_;
  UniqueHandle process_;
  std::thread thread_;  // the windows' thread in this process
  DWORD thread_id_ = 0;
  std::uint32_t pid_ = 0;
  std::vector<std::string> names_;
  std::vector<std::int64_t> handles_;
};

// The desktop the tests build: colours, sizes and styles of every case.
std::vector<TestWindowSpec> standard_windows();

// The 200-character title of the long-title window and how it is listed.
std::string long_title();
std::string long_title_listed();

// A colour and whether a pixel is near it.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
bool close_to(const std::uint8_t* bgra, Rgb colour, int tolerance = 24);

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &bgra[(std::size_t{y} * width + x) * 4]; }
};
// A data URL of the given type decoded by WIC; none when it is not one.
std::optional<Picture> decode_data_url(const std::string& url, const std::string& type);

// The screen-capture log of this process in a folder of its own for one
// test, its lines without their time stamps.
class ScreenCaptureLog {
 public:
  ScreenCaptureLog();
  ~ScreenCaptureLog();
  ScreenCaptureLog(const ScreenCaptureLog&) = delete;
  ScreenCaptureLog& operator=(const ScreenCaptureLog&) = delete;
  std::vector<std::string> messages() const;

 private:
  TempDir folder_;
  std::optional<ScopedEnv> base_;
};

// The records of `windows` in list order.
std::vector<Json> records_of(const Json& list, std::uint32_t pid);

}  // namespace hx::test
