#include "double_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "platform/win32/runtime_search.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {

namespace {

constexpr wchar_t kStableKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

RegisteredRuntime::RegisteredRuntime(const std::filesystem::path& folder, const std::filesystem::path& dll) {
  const auto x64 = folder / "EBWebView" / "x64";
  std::filesystem::create_directories(x64);
  std::filesystem::copy_file(dll, x64 / "EmbeddedBrowserWebView.dll");
  RegistryKey key;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStableKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                            key.out(), nullptr),
            ERROR_SUCCESS);
  const std::wstring value = folder.native();
  EXPECT_EQ(RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

RegisteredRuntime::~RegisteredRuntime() { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0); }

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

DoubleRun run_with_double(const std::vector<std::string>& events,
                          const std::function<void(HWND window)>& while_running, bool close_at_end) {
  // The empty path and null `done` select the defaults filled in by the other overload.
  return run_with_double(events, DoubleRunOptions{{}, nullptr, while_running, close_at_end});
}

DoubleRun run_with_double(const std::vector<std::string>& events, DoubleRunOptions options) {
  DoubleRun run;
  TempDir temp;
  const auto runtime = temp.path() / "runtime" / "120.0.2210.91";
  RegisteredRuntime registered(runtime, std::filesystem::path(widen(HX_WEBVIEW2_DOUBLE_DLL)));
  const auto record = temp.path() / "record.txt";
  const auto play = temp.path() / "play.txt";
  {
    std::ofstream out(play, std::ios::binary);
    for (const auto& e : events) out << e << "\n";
  }
  ScopedEnv record_to("HX_WEBVIEW2_DOUBLE_RECORD", narrow(record.native()));
  ScopedEnv play_from("HX_WEBVIEW2_DOUBLE_PLAY", narrow(play.native()));
  ScopedEnv no_folder(win32::kBrowserFolderVariable, std::nullopt);
  ScopedEnv no_data(win32::kUserDataFolderVariable, std::nullopt);
  ScopedEnv no_args(kBrowserArgsVariable, std::nullopt);
  ScopedEnv local("LOCALAPPDATA", narrow((temp.path() / "local").native()));
  ScopedEnv roaming("APPDATA", narrow((temp.path() / "roaming").native()));

  if (options.exe.empty()) options.exe = std::filesystem::path(widen(HX_HALVEX_EXE));
  if (!options.done) {
    options.done = [](const std::vector<std::string>& seen) { return has_line(seen, "played"); };
  }
  Launched halvex{options.exe};
  const auto window = wait_for_window(
      halvex,
      [&]() -> std::optional<HWND> {
        if (!options.done(lines(read_file(record)))) return std::nullopt;
        auto found = top_windows(halvex.pid(), L"hx-main-window");
        if (found.empty()) return std::nullopt;
        return found.front();
      },
      60);
  EXPECT_TRUE(window) << "the run did not finish within 60 s; the stand-in saw:\n" << read_file(record);
  if (window) {
    EXPECT_EQ(narrow(text_of(*window)), build_values().product_name);
    if (options.while_running) options.while_running(*window);
    if (options.close_at_end) {
      EXPECT_TRUE(PostMessageW(*window, WM_CLOSE, 0, 0));
    }
  }
  EXPECT_TRUE(halvex.ended(30000));
  run.status = halvex.exit_code();
  // A run that failed half-way must not leave the shell behind for the
  // tests after it.
  if (!halvex.ended(0)) halvex.terminate();
  run.seen = lines(read_file(record));
  const std::string identifier = build_values().identifier;
  run.log = read_file(temp.path() / "local" / widen(identifier) / L"screen-capture.log");
  run.notifications = read_file(temp.path() / "local" / widen(identifier) / L"notifications.log");
  run.links = read_file(temp.path() / "local" / widen(identifier) / L"link-open.log");
  run.data_folder = narrow((temp.path() / "local" / widen(identifier) / L"WebView2").native());
  return run;
}

bool has_line(const std::vector<std::string>& seen, const std::string& line) {
  // Only a whole line counts: "played" does not match "played twice".
  return std::find(seen.begin(), seen.end(), line) != seen.end();
}

}  // namespace hx::test
