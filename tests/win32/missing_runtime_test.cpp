// halvex.exe on a machine without a working WebView2 runtime (none at all,
// one whose DLL lacks its entry point, one that cannot create the
// environment or the browser): one message box that says what failed and
// what to do, a main-log line, exit status 1. The box is found among the
// real windows, read and closed the way a user would (its OK command), not
// suppressed.

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "platform/win32/runtime.h"
#include "platform/win32/runtime_search.h"
#include "double_run.h"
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

// What a run that ends in a message box showed and left behind.
struct BoxedRun {
  std::string title;
  std::string shown;
  std::size_t boxes = 0;
  std::size_t main_windows = 0;  // visible beside the box
  bool waited = false;           // still running while the box was up
  std::optional<DWORD> status;
  std::string log;
};

// Runs halvex.exe with its logs under `local` until its message box is up,
// reads the box, closes it and waits for the end.
BoxedRun run_to_box(const std::filesystem::path& local) {
  BoxedRun run;
  Launched halvex{std::filesystem::path(widen(HX_HALVEX_EXE))};
  const auto box = wait_for_window(
      halvex,
      [&]() -> std::optional<HWND> {
        auto boxes = top_windows(halvex.pid(), L"#32770");
        if (boxes.empty()) return std::nullopt;
        return boxes.front();
      },
      60);
  EXPECT_TRUE(box) << "no message box within 60 s";
  if (box) {
    run.boxes = top_windows(halvex.pid(), L"#32770").size();
    run.main_windows = top_windows(halvex.pid(), L"hx-main-window").size();
    run.title = narrow(text_of(*box));
    run.shown = narrow(box_text(*box));
    // While the box is up the process waits for its user.
    run.waited = !halvex.ended(500);
    EXPECT_TRUE(PostMessageW(*box, WM_COMMAND, IDOK, 0));
  }
  EXPECT_TRUE(halvex.ended(30000));
  run.status = halvex.exit_code();
  if (!halvex.ended(0)) halvex.terminate();
  run.log = read_file(local / widen(build_values().identifier) / L"screen-capture.log");
  return run;
}

TEST(MissingRuntime, OneBoxALogLineAndStatusOne) {
  TempDir local;
  // No runtime anywhere: no override folder and (in this prefix) no
  // ClientState keys; the logs go to a folder of the test's own.
  ScopedEnv folder(win32::kBrowserFolderVariable, std::nullopt);
  ScopedEnv appdata("LOCALAPPDATA", narrow(local.path().native()));

  const BoxedRun run = run_to_box(local.path());
  EXPECT_EQ(run.boxes, 1u);
  const std::string product = build_values().product_name;
  EXPECT_EQ(run.title, product);
  EXPECT_NE(run.shown.find(win32::missing_runtime_message(product)), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
  EXPECT_TRUE(run.waited);
  EXPECT_EQ(run.status, 1u);

  EXPECT_NE(run.log.find("--- запуск приложения ---"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("] [webview2] среда выполнения WebView2 не установлена\n"), std::string::npos) << run.log;
}

// The text after `prefix` on the first log line that has it.
std::optional<std::string> logged_after(const std::string& log, const std::string& prefix) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (const auto at = line.find(prefix); at != std::string::npos) return line.substr(at + prefix.size());
  }
  return std::nullopt;
}

TEST(BrowserFailure, OneBoxSaysWhatFailedLogsItAndEndsWithOne) {
  struct Case {
    const char* name;
    const char* dll;
    const char* fail;  // what the stand-in is asked to fail, if anything
    win32::BrowserStep step;
    const char* logged;  // the start of the detail in the main log
  };
  const Case cases[] = {
      {"entry point missing", HX_WEBVIEW2_NO_ENTRY_DLL, nullptr, win32::BrowserStep::kEnvironment,
       "GetProcAddress CreateWebViewEnvironmentWithOptionsInternal: "},
      {"environment refused at the call", HX_WEBVIEW2_DOUBLE_DLL, "environment-call",
       win32::BrowserStep::kEnvironment, "CreateWebViewEnvironmentWithOptionsInternal: "},
      {"environment failed on completion", HX_WEBVIEW2_DOUBLE_DLL, "environment", win32::BrowserStep::kEnvironment,
       "среда не создана: "},
      {"browser failed on completion", HX_WEBVIEW2_DOUBLE_DLL, "controller", win32::BrowserStep::kController,
       "окно браузера не создано: "},
  };
  const std::string product = build_values().product_name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    RegisteredRuntime registered(temp.path() / "runtime" / "120.0.2210.91", std::filesystem::path(widen(c.dll)));
    ScopedEnv fail("HX_WEBVIEW2_DOUBLE_FAIL", c.fail != nullptr ? std::optional<std::string>(c.fail) : std::nullopt);
    ScopedEnv no_record("HX_WEBVIEW2_DOUBLE_RECORD", std::nullopt);
    ScopedEnv no_play("HX_WEBVIEW2_DOUBLE_PLAY", std::nullopt);
    ScopedEnv folder(win32::kBrowserFolderVariable, std::nullopt);
    ScopedEnv data(win32::kUserDataFolderVariable, std::nullopt);
    ScopedEnv local("LOCALAPPDATA", narrow((temp.path() / "local").native()));
    ScopedEnv roaming("APPDATA", narrow((temp.path() / "roaming").native()));

    const BoxedRun run = run_to_box(temp.path() / "local");
    EXPECT_EQ(run.boxes, 1u);
    EXPECT_EQ(run.main_windows, 0u) << "an empty window beside the box";
    EXPECT_EQ(run.title, product);
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.status, 1u);

    const auto detail = logged_after(run.log, "] [webview2] " + std::string(c.logged));
    if (!detail) {
      ADD_FAILURE() << "no log line with " << c.logged << ":\n" << run.log;
      continue;
    }
    const std::string message = win32::browser_failure_message(product, c.step, c.logged + *detail);
    EXPECT_NE(run.shown.find(message), std::string::npos) << run.shown << "\n---\n" << message;
  }
}

}  // namespace
}  // namespace hx::test
