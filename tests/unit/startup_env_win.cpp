// The browser-argument step on Windows, where a variable's value may be
// UTF-16 that has no UTF-8 form.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/paths.h"
#include "app/startup.h"
#include "test_host.h"

namespace hx::test {
namespace {

TEST(StartupBrowserArgsWin, ValueThatIsNotUnicodeIsStillLeftAlone) {
  ScopedEnv restore(kBrowserArgsVariable, std::nullopt);
  const std::string_view narrow(kBrowserArgsVariable);
  const std::wstring name(narrow.begin(), narrow.end());
  const wchar_t lone_surrogate[] = {L'-', 0xD800, L'x', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), lone_surrogate));
  prepare_browser_arguments();
  wchar_t buf[16] = {};
  ASSERT_EQ(GetEnvironmentVariableW(name.c_str(), buf, 16), 3u);
  EXPECT_EQ(std::wstring(buf), std::wstring(lone_surrogate));
}

}  // namespace
}  // namespace hx::test
