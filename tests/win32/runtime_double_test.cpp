// halvex.exe with the WebView2 runtime's stand-in registered the way an
// installed runtime is (tests/webview2_double): the loader finds it through
// the registry, loads it and calls its entry point with our options; the
// shell puts the browser into its main window and navigates to the
// configured address; closing the window without a tray ends the process
// with 0, and every object the stand-in handed out is released before the
// DLL is unloaded.

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "app/startup.h"
#include "platform/win32/runtime_search.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {
namespace {

constexpr wchar_t kStableKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The stand-in registered per user on the stable channel for the test's
// lifetime.
class RegisteredDouble {
 public:
  explicit RegisteredDouble(const std::filesystem::path& folder) {
    const auto x64 = folder / "EBWebView" / "x64";
    std::filesystem::create_directories(x64);
    std::filesystem::copy_file(widen(HX_WEBVIEW2_DOUBLE_DLL), x64 / "EmbeddedBrowserWebView.dll");
    RegistryKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStableKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              key.out(), nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.native();
    EXPECT_EQ(RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  ~RegisteredDouble() { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0); }
  RegisteredDouble(const RegisteredDouble&) = delete;
  RegisteredDouble& operator=(const RegisteredDouble&) = delete;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(RuntimeDouble, LoadedFromTheRegistryNavigatedAndReleased) {
  TempDir temp;
  const auto runtime = temp.path() / "runtime" / "120.0.2210.91";
  RegisteredDouble registered(runtime);
  const auto record = temp.path() / "record.txt";
  ScopedEnv record_to("HX_WEBVIEW2_DOUBLE_RECORD", narrow(record.native()));
  ScopedEnv no_folder(win32::kBrowserFolderVariable, std::nullopt);
  ScopedEnv no_data(win32::kUserDataFolderVariable, std::nullopt);
  ScopedEnv no_args(kBrowserArgsVariable, std::nullopt);
  ScopedEnv local("LOCALAPPDATA", narrow((temp.path() / "local").native()));
  ScopedEnv roaming("APPDATA", narrow((temp.path() / "roaming").native()));

  Launched halvex{std::filesystem::path(widen(HX_HALVEX_EXE))};
  const auto window = wait_for_window(
      halvex,
      [&]() -> std::optional<HWND> {
        if (read_file(record).find("navigate ") == std::string::npos) return std::nullopt;
        auto found = top_windows(halvex.pid(), L"hx-main-window");
        if (found.empty()) return std::nullopt;
        return found.front();
      },
      60);
  ASSERT_TRUE(window) << "no navigation within 60 s; the stand-in saw:\n" << read_file(record);
  EXPECT_EQ(narrow(text_of(*window)), build_values().product_name);

  ASSERT_TRUE(PostMessageW(*window, WM_CLOSE, 0, 0));
  ASSERT_TRUE(halvex.ended(30000));
  EXPECT_EQ(halvex.exit_code(), 0u);

  const Config config = make_config();
  const std::string data = narrow((temp.path() / "local" / widen(config.identifier) / L"WebView2").native());
  const auto seen = lines(read_file(record));
  ASSERT_GE(seen.size(), 5u) << read_file(record);
  EXPECT_EQ(seen[0], "create first=true type=0 data=" + data +
                         " args=--use-fake-ui-for-media-stream language=ru target=86.0.616.0");
  EXPECT_EQ(seen[1], "controller parent is a window");
  EXPECT_EQ(seen[2].rfind("bounds ", 0), 0u) << seen[2];
  EXPECT_EQ(seen[3], "navigate " + config.window.url);
  EXPECT_EQ(seen[seen.size() - 2], "close");
  EXPECT_EQ(seen.back(), "unloaded live=0");

  const std::string log =
      read_file(temp.path() / "local" / widen(config.identifier) / L"screen-capture.log");
  EXPECT_NE(log.find("] [webview2] среда выполнения: HKCU stable 120.0.2210.91\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace hx::test
