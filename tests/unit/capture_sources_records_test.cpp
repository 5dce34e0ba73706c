// The source list's records: window rules and their reasons, titles,
// screen titles, the JSON shape, the order, and preview sizes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "capture_sources/capture_source.h"
#include "capture_sources/preview.h"
#include "capture_sources/window_rules.h"
#include "capture_sources_fake.h"

namespace hx {
namespace {

using test::app_window;
using test::kChildPid;
using test::kOwnPid;
using test::own_tree;

// --- window rules ---------------------------------------------------------

struct RuleCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  WindowInfo window;
  // Empty when the window is kept.
  std::optional<std::string_view> reason;
};

// Takes the window by value, so the shared kPlain stays unchanged and each case starts from the
// same state.
WindowInfo with(WindowInfo w, auto change) {
  change(w);
  return w;
}

class CaptureSourceRules : public ::testing::TestWithParam<RuleCase> {};

// Both sides are optional, so one comparison covers a kept window and a rejected one.
TEST_P(CaptureSourceRules, FirstMatchingRuleGivesTheReason) {
  EXPECT_EQ(rejection_reason(GetParam().window, own_tree()), GetParam().reason);
}

// Passes the rules as it stands, which the "kept" case confirms; a reason in another case
// therefore comes from that case's own change.
const WindowInfo kPlain = app_window(7, "Документ");

// Several cases break two rules at once to fix which reason wins: own before hidden, hidden before
// cloaked, blank title before tool window, tool before owned, owned before shell class, and shell
// class before zero size. Two cases show exemptions: a cloaked window is kept when minimized, and
// an owned one when it has the app_window flag. A title of a space, a tab and U+3000 counts as
// blank.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureSourceRules,
    ::testing::Values(
        RuleCase{"kept", kPlain, std::nullopt},
        RuleCase{"own_before_hidden", with(kPlain, [](auto& w) { w.pid = kOwnPid; w.visible = false; }),
                 "наше собственное окно"},
        RuleCase{"child_process", with(kPlain, [](auto& w) { w.pid = kChildPid; }), "наше собственное окно"},
        RuleCase{"hidden_before_cloaked", with(kPlain, [](auto& w) { w.visible = false; w.cloaked = true; }),
                 "окно скрыто"},
        RuleCase{"cloaked", with(kPlain, [](auto& w) { w.cloaked = true; }),
                 "окно скрыто системой (UWP или другое приложение)"},
        RuleCase{"cloaked_but_minimized", with(kPlain, [](auto& w) { w.cloaked = true; w.minimized = true; }),
                 std::nullopt},
        RuleCase{"blank_title_before_tool", with(kPlain, [](auto& w) { w.title = " \t\u3000"; w.tool_window = true; }),
                 "у окна нет заголовка"},
        RuleCase{"tool", with(kPlain, [](auto& w) { w.tool_window = true; w.owner = 9; }),
                 "служебная панель, а не окно приложения"},
        RuleCase{"no_activate", with(kPlain, [](auto& w) { w.no_activate = true; }),
                 "служебная панель, а не окно приложения"},
        RuleCase{"owned", with(kPlain, [](auto& w) { w.owner = 9; w.class_name = "Progman"; }),
                 "внутреннее окно приложения (владелец — другое окно)"},
        RuleCase{"owned_app_window", with(kPlain, [](auto& w) { w.owner = 9; w.app_window = true; }), std::nullopt},
        RuleCase{"shell_class_any_case", with(kPlain, [](auto& w) { w.class_name = "shell_traywnd"; w.width = 0; }),
                 "служебное окно оболочки Windows"},
        RuleCase{"zero_width", with(kPlain, [](auto& w) { w.width = 0; }), "нулевой размер окна"},
        RuleCase{"zero_height", with(kPlain, [](auto& w) { w.height = 0; }), "нулевой размер окна"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first match wins, so the table's order is part of its behaviour. Moving a rule changes the
// reason given for a window that breaks two of them.
TEST(CaptureSourceRules, TableOrder) {
  std::vector<std::string_view> reasons;
  for (const WindowRule& rule : window_rules()) reasons.push_back(rule.reason);
  EXPECT_EQ(reasons, (std::vector<std::string_view>{
                         "наше собственное окно", "окно скрыто", "окно скрыто системой (UWP или другое приложение)",
                         "у окна нет заголовка", "служебная панель, а не окно приложения",
                         "внутреннее окно приложения (владелец — другое окно)", "служебное окно оболочки Windows",
                         "нулевой размер окна"}));
}

// The handle is printed as a signed number, and quotes inside the title are written as they are,
// without escaping.
TEST(CaptureSourceRules, DescriptionForTheLog) {
  WindowInfo w = app_window(-5, "a \"b\"", 42);
  w.class_name = "Cls";
  EXPECT_EQ(window_description(w), "hwnd=-5 pid=42 class=\"Cls\" title=\"a \"b\"\"");
}

// --- titles, records, order --------------------------------------------------

std::string repeat(std::string_view unit, std::size_t times) {
  // The length is counted in units, not bytes: 160 times "я" gives 320 bytes.
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The raw title and the form in which it is listed.
struct TitleCase {
  std::string raw;
  std::string listed;
};

class CaptureSourceTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(CaptureSourceTitles, Listed) { EXPECT_EQ(listed_window_title(GetParam().raw), GetParam().listed); }

// The limit is 160 code points, and the ellipsis is added on top of them. 160 emoji pass whole
// although they take 640 bytes or 320 UTF-16 units, so neither of those can be the measure. Line
// breaks and tabs each become one space, and outer spaces are not trimmed: 170 newlines end as 160
// spaces and an ellipsis.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSourceTitles,
                         ::testing::Values(TitleCase{"a\nb\tc\rd", "a b c d"}, TitleCase{"  kept  ", "  kept  "},
                                           TitleCase{repeat("x", 160), repeat("x", 160)},
                                           TitleCase{repeat("x", 161), repeat("x", 160) + "…"},
                                           TitleCase{repeat("я", 200), repeat("я", 160) + "…"},
                                           TitleCase{repeat("😀", 160), repeat("😀", 160)},
                                           TitleCase{repeat("😀", 161), repeat("😀", 160) + "…"},
                                           TitleCase{repeat("\n", 170), repeat(" ", 160) + "…"}));

// The number shown is the index plus one. The device name and position do not appear in the title,
// and the primary mark follows the size inside the brackets.
TEST(CaptureSourceRecords, ScreenTitles) {
  EXPECT_EQ(screen_title({1, "HDMI-2", 1920, 0, 2560, 1440, false}), "Экран 2 (2560×1440)");
  EXPECT_EQ(screen_title({0, "DP-1", 0, 0, 1920, 1080, true}), "Экран 1 (1920×1080, основной)");
}

// A fresh screen record has no preview yet, so it starts as a placeholder with a null error.
TEST(CaptureSourceRecords, JsonKeysInOrder) {
  CaptureSource s = screen_record({3, "x", 0, 0, 800, 600, false});
  const Json json = to_json(s);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The comparison depends on order, so the object must keep insertion order; sorted keys would
  // begin with "app_name".
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "app_name", "pid", "width", "height", "preview",
                                            "preview_placeholder", "preview_error", "minimized", "icon"}));
  EXPECT_EQ(json["id"], "screen:3");
  EXPECT_EQ(json["kind"], "screen");
  EXPECT_TRUE(json["preview_error"].is_null());
  EXPECT_TRUE(json["preview_placeholder"].get<bool>());
}

// Case is ignored for the Cyrillic names as well as the Latin ones.
TEST(CaptureSourceRecords, SortedByAppThenTitleThenIdIgnoringCase) {
  auto record = [](std::string app, std::string title, std::string id) {
    CaptureSource s;
    s.app_name = std::move(app);
    s.title = std::move(title);
    s.id = std::move(id);
    return s;
  };
  // The five "app" records with Latin and Cyrillic titles are mixed on purpose, and one id appears
  // twice under different applications, so each sort key has to do its part.
  std::vector<CaptureSource> records = {record("zeta", "x", "window:1"),  record("App", "b", "window:2"),
                                        record("app", "A", "window:3"),   record("APP", "б", "window:4"),
                                        record("app", "Б", "window:5"),   record("Ёж", "a", "window:6"),
                                        record("app", "a", "window:10"),  record("app", "a", "window:1")};
  sort_window_records(records);
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  // Titles equal but for case fall back to the id, compared as text: "window:10" comes before
  // "window:3". The first "window:1" belongs to "app" and the later one to "zeta", with "Ёж" after
  // the Latin names.
  EXPECT_EQ(ids, (std::vector<std::string>{"window:1", "window:10", "window:3", "window:2", "window:4", "window:5",
                                           "window:1", "window:6"}));
}

// --- previews -----------------------------------------------------------------

struct SizeCase {
  // The size of the captured frame, before scaling.
  std::uint32_t width, height;
  PreviewSize expected;
};

class CaptureSourcePreviewSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CaptureSourcePreviewSize, Rounded) {
  EXPECT_EQ(preview_target_size(GetParam().width, GetParam().height), GetParam().expected);
}

// A width up to 320 is left alone, whatever the height, so 320×900 stays as it is. Beyond that the
// height is scaled by 320 over the width: 1080 × 320 / 1920 is 180. Halves round up, and the
// result is at least 1. The last case uses a width that does not fit a signed 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSourcePreviewSize,
                         ::testing::Values(SizeCase{320, 900, {320, 900}}, SizeCase{17, 5, {17, 5}},
                                           SizeCase{1920, 1080, {320, 180}},
                                           SizeCase{640, 401, {320, 201}},   // 200.5 rounds up
                                           SizeCase{640, 399, {320, 200}},   // 199.5 rounds up
                                           SizeCase{960, 1, {320, 1}},       // 0.33 rounds to 0, then 1
                                           SizeCase{3000, 7, {320, 1}},      // 0.75 rounds to 1
                                           SizeCase{4000000000u, 10, {320, 1}}));

}  // namespace
}  // namespace hx
