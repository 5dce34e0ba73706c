// The Win32 window facts that need no desktop: the listed size of a
// minimized window, what the compositor's cloaking answer means, and the
// handle's form in the identifiers.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "capture_sources/source_id.h"
#include "capture_sources/win32_window_list_win.h"

namespace hx {
namespace {

struct SizeCase {
  const char* what;
  RECT window;
  bool minimized;
  std::optional<RECT> restored;
  WindowSize listed;
};

class Win32ListedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Win32ListedSize, Table) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(listed_window_size(c.window, c.minimized, c.restored), c.listed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32ListedSize,
    ::testing::Values(
        SizeCase{"shown", {10, 20, 410, 320}, false, std::nullopt, {400, 300}},
        SizeCase{"shown, a restored rectangle is not looked at", {10, 20, 410, 320}, false, RECT{0, 0, 50, 50},
                 {400, 300}},
        SizeCase{"minimized: the restored rectangle", {-32000, -32000, -31840, -31976}, true, RECT{50, 60, 383, 282},
                 {333, 222}},
        SizeCase{"minimized without a placement: the icon's box", {-32000, -32000, -31840, -31976}, true, std::nullopt,
                 {160, 24}},
        SizeCase{"minimized, restored width 0", {0, 0, 160, 24}, true, RECT{5, 5, 5, 300}, {160, 24}},
        SizeCase{"minimized, restored height negative", {0, 0, 160, 24}, true, RECT{5, 50, 300, 10}, {160, 24}},
        SizeCase{"a rectangle turned inside out is 0", {100, 100, 50, 40}, false, std::nullopt, {0, 0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Win32Cloaked, OnlyASuccessfulNonZeroAnswerCloaks) {
  EXPECT_TRUE(cloaked_from(S_OK, 1));         // DWM_CLOAKED_APP
  EXPECT_TRUE(cloaked_from(S_OK, 2));         // DWM_CLOAKED_SHELL
  EXPECT_FALSE(cloaked_from(S_OK, 0));
  EXPECT_FALSE(cloaked_from(E_NOTIMPL, 1));   // Wine 8 answers every window so
  EXPECT_FALSE(cloaked_from(E_INVALIDARG, 1));  // a system that lacks the attribute
}

TEST(Win32Handles, SignedDecimalBothWays) {
  // Handles are 32-bit values sign-extended to the pointer's width.
  for (std::int64_t n : {std::int64_t{65628}, std::int64_t{-123}, std::int64_t{0x7fffffff}, std::int64_t{-0x80000000LL}}) {
    EXPECT_EQ(handle_number(window_of(n)), n);
    const auto id = parse_source_id(window_source_id(handle_number(window_of(n))));
    ASSERT_TRUE(id);
    EXPECT_EQ(std::get<WindowSource>(*id).handle, n);
  }
  EXPECT_EQ(handle_number(nullptr), 0);
}

}  // namespace
}  // namespace hx
