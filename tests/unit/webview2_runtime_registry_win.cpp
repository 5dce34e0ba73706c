// Finding the WebView2 runtime through the registry, with ClientState keys
// that the test writes itself and fake runtime folders on disk.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/win_handle.h"
#include "core/win_text.h"
#include "platform/win32/runtime_search.h"
#include "test_host.h"

namespace hx::test {
namespace {

using win32::RegistryRoot;
using win32::ReleaseChannel;

// Runs find_runtime against real registry keys and temporary folders, then checks which runtime it
// picks or which error it gives. A test creates a version folder with make_runtime, points a
// ClientState key at it with register_runtime and searches. The fixture deletes these keys before
// and after each test and unsets two override variables, so that one test's state does not reach
// the next. Tests that register a per-machine runtime need write access to HKEY_LOCAL_MACHINE. The
// last test stands outside the fixture and checks only the user data folder.
HKEY root_of(RegistryRoot root) { return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The path carries no root, so the same string serves both the per-user and the per-machine key of
// a channel.
std::wstring key_path(ReleaseChannel channel) {
  return widen("Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(win32::channel_client_id(channel)));
}

class RuntimeRegistryTest : public ::testing::Test {
 protected:
  // Clearing here as well as in TearDown removes keys left by a run that ended before its
  // TearDown.
  void SetUp() override { clear_keys(); }
  void TearDown() override { clear_keys(); }

  static void clear_keys() {
    for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
      for (ReleaseChannel c : {ReleaseChannel::kStable, ReleaseChannel::kBeta, ReleaseChannel::kDev,
                               ReleaseChannel::kCanary}) {
        // The result is ignored because most of these keys do not exist. The 32-bit view must
        // match the one register_runtime writes to, or its per-machine keys would survive on
        // 64-bit Windows.
        RegDeleteKeyExW(root_of(root), key_path(c).c_str(), KEY_WOW64_32KEY, 0);
      }
    }
  }

  // A runtime folder named for its version; with_dll puts the entry DLL in.
  std::filesystem::path make_runtime(const std::string& name, const std::string& version, bool with_dll = true) {
    // The version has to be the last part, since the search reads it from there; name keeps
    // runtimes of equal version apart, as in stable/120.0.2210.91.
    const auto folder = temp.path() / name / version;
    // The directories are made even without the DLL, so the missing file is the only defect of
    // such a runtime.
    std::filesystem::create_directories(folder / "EBWebView" / "x64");
    if (with_dll) std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "MZ";
    return folder;
  }

  void register_runtime(RegistryRoot root, ReleaseChannel channel, const std::filesystem::path& folder) {
    RegistryKey key;
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on and fails
    // at its own checks.
    ASSERT_EQ(RegCreateKeyExW(root_of(root), key_path(channel).c_str(), 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.native();
    // The size is in bytes and includes the terminator: a path of 10 characters gives (10 + 1) * 2
    // = 22.
    ASSERT_EQ(RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  TempDir temp;
  // These guards last for the whole test; a test that needs a value puts a second ScopedEnv on
  // top, which ends first.
  ScopedEnv no_folder{win32::kBrowserFolderVariable, std::nullopt};
  ScopedEnv no_preference{win32::kChannelPreferenceVariable, std::nullopt};
};

TEST_F(RuntimeRegistryTest, NothingRegisteredIsNotInstalled) {
  auto found = win32::find_runtime();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "среда выполнения WebView2 не установлена");
}

TEST_F(RuntimeRegistryTest, StableChannelPerMachineBeatsBetaPerUser) {
  const auto stable = make_runtime("stable", "120.0.2210.91");
  register_runtime(RegistryRoot::kLocalMachine, ReleaseChannel::kStable, stable);
  // Beta has the higher version and the per-user root and still loses, so the channel outranks
  // both.
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kBeta, make_runtime("beta", "121.0.0.1"));
  auto found = win32::find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, stable);
  EXPECT_EQ(found->entry_dll, stable / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  EXPECT_EQ(found->runtime_type, 0);
  EXPECT_EQ(found->described, "HKLM stable 120.0.2210.91");
}

TEST_F(RuntimeRegistryTest, PerUserComesBeforePerMachineInOneChannel) {
  // The per-machine runtime is newer, 120 against 119, which shows that the root decides within a
  // channel and not the version.
  register_runtime(RegistryRoot::kLocalMachine, ReleaseChannel::kStable, make_runtime("machine", "120.0.0.1"));
  const auto user = make_runtime("user", "119.0.0.1");
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kStable, user);
  auto found = win32::find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, user);
}

TEST_F(RuntimeRegistryTest, TooOldOrIncompleteRuntimesArePassedOver) {
  // The first runtime with the environment entry point, but without the
  // custom scheme registration the shell's own content needs.
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kStable, make_runtime("old", "86.0.616.0"));
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kBeta, make_runtime("older", "110.0.1587.39"));
  register_runtime(RegistryRoot::kLocalMachine, ReleaseChannel::kStable, make_runtime("empty", "120.0.0.1", false));
  const auto dev = make_runtime("dev", "110.0.1587.40");
  register_runtime(RegistryRoot::kLocalMachine, ReleaseChannel::kDev, dev);
  // The search passes HKCU stable (86, too old), HKLM stable (no DLL) and HKCU beta (.39, one
  // below the minimum), then takes HKLM dev at .40, so the minimum itself is accepted.
  auto found = win32::find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, dev);
  EXPECT_EQ(found->described, "HKLM dev 110.0.1587.40");
}

TEST_F(RuntimeRegistryTest, TheErrorNamesWhatWasPassedOver) {
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kBeta, make_runtime("old", "80.1.2.3"));
  auto found = win32::find_runtime();
  ASSERT_FALSE(found);
  // Only the key that exists adds a reason after the semicolon; the seven absent ones stay silent.
  EXPECT_EQ(found.error(), "среда выполнения WebView2 не установлена; HKCU beta: версия 80.1.2.3 старее 110.0.1587.40");
}

TEST_F(RuntimeRegistryTest, PreferenceOneStartsFromCanary) {
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kStable, make_runtime("stable", "120.0.0.1"));
  const auto canary = make_runtime("canary", "122.0.0.1");
  register_runtime(RegistryRoot::kLocalMachine, ReleaseChannel::kCanary, canary);
  // With the order reversed, a per-machine canary beats a per-user stable, because the channel is
  // still weighed before the root.
  ScopedEnv preference(win32::kChannelPreferenceVariable, "1");
  auto found = win32::find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, canary);
}

TEST_F(RuntimeRegistryTest, BrowserFolderVariableNamesAFixedVersionRuntime) {
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kStable, make_runtime("stable", "120.0.0.1"));
  // "Runtime" is not a version number, so a folder named by the variable is accepted without one.
  const auto fixed = make_runtime("fixed", "Runtime");
  ScopedEnv folder(win32::kBrowserFolderVariable, narrow(fixed.native()));
  auto found = win32::find_runtime();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, fixed);
  EXPECT_EQ(found->runtime_type, 1);
}

TEST_F(RuntimeRegistryTest, ABrowserFolderWithoutTheDllStopsTheSearch) {
  register_runtime(RegistryRoot::kCurrentUser, ReleaseChannel::kStable, make_runtime("stable", "120.0.0.1"));
  // A usable stable runtime is registered, so a search that fell back to the registry would
  // succeed and fail this test.
  ScopedEnv folder(win32::kBrowserFolderVariable, narrow((temp.path() / "nowhere").native()));
  auto found = win32::find_runtime();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << found.error();
}

TEST(WebView2UserDataFolder, LocalApplicationDataUnlessTheVariableSaysOtherwise) {
  {
    ScopedEnv unset(win32::kUserDataFolderVariable, std::nullopt);
    auto folder = win32::user_data_folder("chat.halvex.desktop");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->filename(), L"WebView2");
    EXPECT_EQ(folder->parent_path().filename(), L"chat.halvex.desktop");
  }
  // The inner scope has already ended the first guard. The chosen folder comes back as it is, with
  // neither the identifier nor "WebView2" appended.
  ScopedEnv chosen(win32::kUserDataFolderVariable, "C:\\data\\wv");
  EXPECT_EQ(win32::user_data_folder("chat.halvex.desktop"), std::filesystem::path(L"C:\\data\\wv"));
}

}  // namespace
}  // namespace hx::test
