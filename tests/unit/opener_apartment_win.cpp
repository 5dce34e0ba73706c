#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <optional>
#include <thread>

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

}  // namespace
}  // namespace hx::win32
