#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <vector>
#include <optional>
#include <thread>

#include "core/child_environment.h"
#include "platform/win32/facilities_win.h"

namespace hx::win32 {
namespace {

// What the stand-in for ShellExecuteW saw and answers.
std::atomic<int> g_seen_apartment{-1};
std::atomic<INT_PTR> g_answer{42};

HINSTANCE WINAPI watching_shell_execute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  g_seen_apartment = SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? static_cast<int>(type) : -2;
  return reinterpret_cast<HINSTANCE>(g_answer.load());
}

// The caller's apartment after the call, or nothing when it has none.
std::optional<APTTYPE> own_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return std::nullopt;
  return type;
}

// The opener is called from task-pool threads (no COM), from threads that
// joined the multithreaded apartment for their own work, and from the main
// thread (single-threaded): the shell sees an STA every time, and the
// caller's apartment is what it was.
TEST(OpenerApartment, ShellIsCalledInASingleThreadedApartmentFromEveryCaller) {
  const struct {
    const char* name;
    std::optional<DWORD> caller_init;
  } cases[] = {
      {"no COM", std::nullopt},
      {"multithreaded", COINIT_MULTITHREADED},
      {"single-threaded", COINIT_APARTMENTTHREADED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread caller([&] {
      if (c.caller_init) {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, *c.caller_init)));
      }
      const auto before = own_apartment();
      g_seen_apartment = -1;
      g_answer = 42;
      const auto opened = make_opener(watching_shell_execute)->open_url("https://example.test/");
      EXPECT_TRUE(opened.has_value()) << opened.error();
      // The process's first single-threaded apartment is its main one.
      EXPECT_TRUE(g_seen_apartment == APTTYPE_STA || g_seen_apartment == APTTYPE_MAINSTA) << g_seen_apartment;
      EXPECT_EQ(own_apartment(), before);
      if (c.caller_init) CoUninitialize();
    });
    caller.join();
  }
}

TEST(OpenerApartment, FailureValuesGetTheShellsOwnTexts) {
  const struct {
    INT_PTR answer;
    const char* error;
  } cases[] = {
      {31, "ShellExecuteW: нет программы, сопоставленной с этим типом адреса (код 31)"},
      {28, "ShellExecuteW: время ожидания DDE истекло (код 28)"},
      {0, "ShellExecuteW: системе не хватило памяти или ресурсов (код 0)"},
  };
  for (const auto& c : cases) {
    g_answer = c.answer;
    const auto opened = make_opener(watching_shell_execute)->open_path(L"C:\\nowhere\\file.txt");
    ASSERT_FALSE(opened.has_value()) << c.answer;
    EXPECT_EQ(opened.error(), c.error);
  }
  g_answer = 33;
  EXPECT_TRUE(make_opener(watching_shell_execute)->open_url("https://example.test/").has_value());
}

// The browser a link starts is a child of the shell: the browser arguments
// the shell settled for its own WebView2 must not reach it (nor any WebView2
// program the browser starts in turn), and the shell's own value is back
// once the browser has been asked.
std::atomic<bool> g_saw_arguments{false};

HINSTANCE WINAPI environment_shell_execute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  g_saw_arguments = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr, 0) != 0;
  return reinterpret_cast<HINSTANCE>(INT_PTR{42});
}

TEST(OpenerApartment, TheStartedBrowserDoesNotInheritTheShellsBrowserArguments) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--use-fake-ui-for-media-stream"));
  g_saw_arguments = true;
  EXPECT_TRUE(make_opener(environment_shell_execute)->open_url("https://example.test/").has_value());
  EXPECT_FALSE(g_saw_arguments.load());
  wchar_t value[64] = {};
  EXPECT_GT(GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", value, 64), 0u);
  EXPECT_STREQ(value, L"--use-fake-ui-for-media-stream");
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
}

// The block CreateProcessW gets (the restarted shell): everything but the
// shell's browser arguments, whatever their letters' case.
TEST(OpenerApartment, TheChildEnvironmentBlockLeavesOnlyTheBrowserArgumentsOut) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Webview2_Additional_Browser_Arguments", L"--x"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"HX_CHILD_ENV_PROBE", L"kept"));
  const std::wstring block = child_environment_block();
  std::vector<std::wstring> entries;
  for (std::size_t at = 0; at < block.size() && block[at] != L'\0';) {
    entries.emplace_back(block.c_str() + at);
    at += entries.back().size() + 1;
  }
  EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
  EXPECT_NE(std::find(entries.begin(), entries.end(), L"HX_CHILD_ENV_PROBE=kept"), entries.end());
  for (const auto& e : entries) EXPECT_NE(_wcsnicmp(e.c_str(), L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=", 38), 0);
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
  SetEnvironmentVariableW(L"HX_CHILD_ENV_PROBE", nullptr);
}

}  // namespace
}  // namespace hx::win32
