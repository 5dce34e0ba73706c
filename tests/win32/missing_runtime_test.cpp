// halvex.exe on a machine without a WebView2 runtime: one message box that
// says what is missing and where to get it, a main-log line, exit status 1.
// The box is found among the real windows, read and closed the way a user
// would (its OK command), not suppressed.

#include <windows.h>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/win_text.h"
#include "platform/win32/runtime.h"
#include "platform/win32/runtime_search.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {
namespace {

// The texts of the box's static controls, one per line.
std::wstring box_text(HWND box) {
  std::wstring all;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        if (class_of(child) == L"Static") *reinterpret_cast<std::wstring*>(param) += text_of(child) + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

TEST(MissingRuntime, OneBoxALogLineAndStatusOne) {
  TempDir local;
  // No runtime anywhere: no override folder and (in this prefix) no
  // ClientState keys; the logs go to a folder of the test's own.
  ScopedEnv folder(win32::kBrowserFolderVariable, std::nullopt);
  ScopedEnv appdata("LOCALAPPDATA", narrow(local.path().native()));

  Launched halvex{std::filesystem::path(widen(HX_HALVEX_EXE))};
  const auto box = wait_for_window(
      halvex,
      [&]() -> std::optional<HWND> {
        auto boxes = top_windows(halvex.pid(), L"#32770");
        if (boxes.empty()) return std::nullopt;
        return boxes.front();
      },
      60);
  ASSERT_TRUE(box) << "no message box within 60 s";
  EXPECT_EQ(top_windows(halvex.pid(), L"#32770").size(), 1u);

  const std::string product = build_values().product_name;
  EXPECT_EQ(narrow(text_of(*box)), product);
  const std::string shown = narrow(box_text(*box));
  EXPECT_NE(shown.find(win32::missing_runtime_message(product)), std::string::npos) << shown;
  EXPECT_NE(shown.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);

  // While the box is up the process waits for its user.
  EXPECT_FALSE(halvex.ended(500));
  ASSERT_TRUE(PostMessageW(*box, WM_COMMAND, IDOK, 0));
  ASSERT_TRUE(halvex.ended(30000));
  EXPECT_EQ(halvex.exit_code(), 1u);

  const std::string log = read_file(local.path() / widen(build_values().identifier) / L"screen-capture.log");
  EXPECT_NE(log.find("--- запуск приложения ---"), std::string::npos) << log;
  EXPECT_NE(log.find("] [webview2] среда выполнения WebView2 не установлена\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace hx::test
