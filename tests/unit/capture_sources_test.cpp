// The source list's portable rules over a fake desktop: window rules and
// their reasons, titles, ordering, preview sizes and budget, icons and their
// cache.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "capture_sources/capture_source.h"
#include "capture_sources/icon_cache.h"
#include "capture_sources/preview.h"
#include "capture_sources/source_listing.h"
#include "capture_sources/window_rules.h"
#include "imaging/data_url.h"
#include "imaging_decode.h"
#include "logs_test_support.h"

namespace hx {
namespace {

// The two process ids the rules treat as ours; other windows in the tests use different ones.
constexpr std::uint32_t kOwnPid = 100;
constexpr std::uint32_t kChildPid = 101;

// Holds the parent's id both as the root and in the set of members, next to the child's.
ProcessTree own_tree() { return ProcessTree{kOwnPid, {kOwnPid, kChildPid}}; }

// Builds a single-colour image in BGRA order. Passing 0 for the last argument gives the kind of
// icon whose alpha channel was never filled in.
BgraImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                std::uint8_t a = 255) {
  BgraImage image{{}, width, height, {}};
  // Widening width to size_t first keeps the multiplication out of 32-bit arithmetic.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), {b, g, r, a});
  return image;
}

// Visible, titled and 640×480 with a foreign process id, so the window is kept until a test
// changes something.
WindowInfo app_window(std::int64_t handle, std::string title, std::uint32_t pid = 500) {
  WindowInfo w;
  w.handle = handle;
  w.title = std::move(title);
  w.class_name = "App";
  w.pid = pid;
  w.width = 640;
  w.height = 480;
  w.visible = true;
  return w;
}

// Turns the payload of a data URL back into bytes for the PNG decoder. The text must hold nothing
// but alphabet characters up to the padding.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Each character's position in the alphabet is its 6-bit value. Older bits shifted off the top
    // have already been written out.
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    // No more than 6 bits are left over from the last round, so one byte at most is ready. With 12
    // bits pending, the shift by 4 drops the bits that belong to the next byte.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The desktop a listing sees: monitors, windows, and executables by pid.
class FakeDesktop final : public SourcePlatform {
 public:
  std::vector<MonitorInfo> monitor_list;
  std::vector<WindowInfo> window_list;
  std::map<std::uint32_t, std::string> paths;
  std::vector<std::string> existing_files;
  // Opaque red by default; a test replaces it to try another alpha value.
  BgraImage icon = solid(64, 64, 0, 0, 255);
  // Counts calls, so a test can prove that the preview limit also limits the capture work, not
  // just the output.
  int window_captures = 0;
  // Stays behind the number of icons shown when the cache answers for repeated paths.
  int icon_reads = 0;

  ProcessTree own_process_tree() override { return own_tree(); }
  std::vector<MonitorInfo> monitors() override { return monitor_list; }
  WindowEnumeration windows() override { return {window_list, std::nullopt}; }
  std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& m) override {
    // Takes the monitor's own size, and its colour is bright enough not to be noted as an empty
    // picture.
    return solid(m.width, m.height, 10, 20, 30);
  }
  std::expected<BgraImage, std::string> capture_window(std::int64_t, std::uint32_t width,
                                                       std::uint32_t height) override {
    ++window_captures;
    return solid(width, height, 200, 100, 50);
  }
  std::optional<std::string> image_file_path(std::uint32_t pid) override {
    // An id without an entry gives nullopt, which is how a test plays a process whose path cannot
    // be read. find is used because operator[] would insert an empty path.
    auto it = paths.find(pid);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
  bool file_exists(const std::string& path) override {
    // Independent of paths: a process may have a path whose file is not listed here, which plays a
    // deleted executable.
    return std::ranges::find(existing_files, path) != existing_files.end();
  }
  std::expected<BgraImage, std::string> icon_pixels(std::int64_t, const std::string&) override {
    ++icon_reads;
    return icon;
  }
};

// --- window rules ---------------------------------------------------------

struct RuleCase {
  // Used as the test's name suffix, so duplicates or punctuation would be refused by GoogleTest.
  const char* name;
  WindowInfo window;
  // nullopt stands for a window that stays in the list.
  std::optional<std::string_view> reason;
};

// Works on its own copy and returns it, which lets a case be written as one expression inside the
// table.
WindowInfo with(WindowInfo w, auto change) {
  change(w);
  return w;
}

class CaptureSourceRules : public ::testing::TestWithParam<RuleCase> {};

// Asks for the reason under the fixed process tree, so the ids 100 and 101 count as ours in every
// case.
TEST_P(CaptureSourceRules, FirstMatchingRuleGivesTheReason) {
  EXPECT_EQ(rejection_reason(GetParam().window, own_tree()), GetParam().reason);
}

// The common starting point of the table below, with the default process id 500.
const WindowInfo kPlain = app_window(7, "Документ");

// The cases named with "before" set two properties and expect the earlier rule's reason; "tool",
// "owned" and "shell_class_any_case" do the same without saying so. The class name is matched
// without regard to case, as "shell_traywnd" shows. Minimizing lifts the cloaked rule, and the
// app_window flag lifts the owner rule. Either dimension at zero is enough for the size rule.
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

// Compares the whole list, so a rule that is added, removed or moved has to be reflected here, and
// the two-property cases above checked with it.
TEST(CaptureSourceRules, TableOrder) {
  std::vector<std::string_view> reasons;
  for (const WindowRule& rule : window_rules()) reasons.push_back(rule.reason);
  EXPECT_EQ(reasons, (std::vector<std::string_view>{
                         "наше собственное окно", "окно скрыто", "окно скрыто системой (UWP или другое приложение)",
                         "у окна нет заголовка", "служебная панель, а не окно приложения",
                         "внутреннее окно приложения (владелец — другое окно)", "служебное окно оболочки Windows",
                         "нулевой размер окна"}));
}

// A negative handle keeps its sign, and inner quotes are not escaped, so the line is meant for
// reading and not for parsing.
TEST(CaptureSourceRules, DescriptionForTheLog) {
  WindowInfo w = app_window(-5, "a \"b\"", 42);
  w.class_name = "Cls";
  EXPECT_EQ(window_description(w), "hwnd=-5 pid=42 class=\"Cls\" title=\"a \"b\"\"");
}

// --- titles, records, order --------------------------------------------------

std::string repeat(std::string_view unit, std::size_t times) {
  // Repeats whole characters, so no case can start with a broken UTF-8 sequence.
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Input and expected output of one title; the cases carry no names, so GoogleTest numbers them.
struct TitleCase {
  std::string raw;
  std::string listed;
};

class CaptureSourceTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(CaptureSourceTitles, Listed) { EXPECT_EQ(listed_window_title(GetParam().raw), GetParam().listed); }

// Pairs at 160 and 161 characters test both sides of the limit, first in one-byte letters, then in
// four-byte emoji. The cut keeps 160 characters and then adds the ellipsis, so a shortened title
// is 161 characters long. Control characters are replaced one for one, which is why 170 newlines
// are still over the limit.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSourceTitles,
                         ::testing::Values(TitleCase{"a\nb\tc\rd", "a b c d"}, TitleCase{"  kept  ", "  kept  "},
                                           TitleCase{repeat("x", 160), repeat("x", 160)},
                                           TitleCase{repeat("x", 161), repeat("x", 160) + "…"},
                                           TitleCase{repeat("я", 200), repeat("я", 160) + "…"},
                                           TitleCase{repeat("😀", 160), repeat("😀", 160)},
                                           TitleCase{repeat("😀", 161), repeat("😀", 160) + "…"},
                                           TitleCase{repeat("\n", 170), repeat(" ", 160) + "…"}));

// The first argument is the zero-based index: 1 is shown as screen 2. Only the primary monitor
// gets the extra word.
TEST(CaptureSourceRecords, ScreenTitles) {
  EXPECT_EQ(screen_title({1, "HDMI-2", 1920, 0, 2560, 1440, false}), "Экран 2 (2560×1440)");
  EXPECT_EQ(screen_title({0, "DP-1", 0, 0, 1920, 1080, true}), "Экран 1 (1920×1080, основной)");
}

TEST(CaptureSourceRecords, JsonKeysInOrder) {
  // Built from the monitor alone, before any capture, so the preview fields show their starting
  // values.
  CaptureSource s = screen_record({3, "x", 0, 0, 800, 600, false});
  const Json json = to_json(s);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The listed order is what the object yields when walked, so storage that sorts its keys would
  // fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "app_name", "pid", "width", "height", "preview",
                                            "preview_placeholder", "preview_error", "minimized", "icon"}));
  EXPECT_EQ(json["id"], "screen:3");
  EXPECT_EQ(json["kind"], "screen");
  EXPECT_TRUE(json["preview_error"].is_null());
  EXPECT_TRUE(json["preview_placeholder"].get<bool>());
}

// The keys apply in turn: application, title, then id, with the first two compared without case.
TEST(CaptureSourceRecords, SortedByAppThenTitleThenIdIgnoringCase) {
  auto record = [](std::string app, std::string title, std::string id) {
    CaptureSource s;
    s.app_name = std::move(app);
    s.title = std::move(title);
    s.id = std::move(id);
    return s;
  };
  // "A" and "a" must tie, as must "б" and "Б", so that the order within those groups is left to
  // the id.
  std::vector<CaptureSource> records = {record("zeta", "x", "window:1"),  record("App", "b", "window:2"),
                                        record("app", "A", "window:3"),   record("APP", "б", "window:4"),
                                        record("app", "Б", "window:5"),   record("Ёж", "a", "window:6"),
                                        record("app", "a", "window:10"),  record("app", "a", "window:1")};
  sort_window_records(records);
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  // In the "app" group, title "a" gives 1, 10 and 3, "b" gives 2, and "б" gives 4 and 5. The ids
  // are ordered as text, since by number 3 would come before 10. "zeta" and "Ёж" follow.
  EXPECT_EQ(ids, (std::vector<std::string>{"window:1", "window:10", "window:3", "window:2", "window:4", "window:5",
                                           "window:1", "window:6"}));
}

// --- previews -----------------------------------------------------------------

struct SizeCase {
  // Unsigned 32-bit, which leaves room for the four-billion case in the table.
  std::uint32_t width, height;
  PreviewSize expected;
};

class CaptureSourcePreviewSize : public ::testing::TestWithParam<SizeCase> {};

// Compares width and height together through PreviewSize's equality.
TEST_P(CaptureSourcePreviewSize, Rounded) {
  EXPECT_EQ(preview_target_size(GetParam().width, GetParam().height), GetParam().expected);
}

// Small frames are never enlarged: 17×5 stays 17×5. Wider ones get a width of 320 and a height in
// proportion, so 401 rows at half scale are 200.5 and become 201. Very flat frames would round to
// no rows at all, so the height is held at 1.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSourcePreviewSize,
                         ::testing::Values(SizeCase{320, 900, {320, 900}}, SizeCase{17, 5, {17, 5}},
                                           SizeCase{1920, 1080, {320, 180}},
                                           SizeCase{640, 401, {320, 201}},   // 200.5 rounds up
                                           SizeCase{640, 399, {320, 200}},   // 199.5 rounds up
                                           SizeCase{960, 1, {320, 1}},       // 0.33 rounds to 0, then 1
                                           SizeCase{3000, 7, {320, 1}},      // 0.75 rounds to 1
                                           SizeCase{4000000000u, 10, {320, 1}}));

// Checks that each bad input has its own message. The last call claims 4×4 pixels but supplies the
// 16 bytes of a 2×2 image, so the mismatch shows up as a scaling error.
TEST(CaptureSourcePreview, Errors) {
  testing::CodecThread codec;
  EXPECT_EQ(make_preview({}, 4, 4).error(), "кадр не получен");
  const BgraImage image = solid(2, 2, 0, 0, 0);
  EXPECT_EQ(make_preview(image.pixels, 0, 2).error(), "нулевой размер превью");
  EXPECT_EQ(make_preview(image.pixels, 4, 4).error(), "не удалось уменьшить кадр превью");
}

// Darkness does not fail the preview; the note travels with the finished JPEG, so the caller can
// show both.
TEST(CaptureSourcePreview, DarkPictureStillMadeWithNote) {
  testing::CodecThread codec;
  const BgraImage dark = solid(640, 10, 8, 8, 8);
  auto preview = make_preview(dark.pixels, dark.width, dark.height);
  ASSERT_TRUE(preview) << preview.error();
  // All channels at 8 are dark enough for the note.
  EXPECT_EQ(preview->note, kEmptyPreviewNote);
  EXPECT_EQ(preview->width, 320u);
  EXPECT_EQ(preview->height, 5u);
  EXPECT_TRUE(preview->data_url.starts_with("data:image/jpeg;base64,"));

  // Raising green to 9 clears the note. The image is below 320 wide, so no scaling takes part in
  // the result.
  const BgraImage lit = solid(4, 4, 8, 9, 8);
  auto bright = make_preview(lit.pixels, 4, 4);
  ASSERT_TRUE(bright);
  EXPECT_EQ(bright->note, std::nullopt);
}

// --- the listing ----------------------------------------------------------------

class CaptureSourceListing : public ::testing::Test {
 protected:
  // Declared first, so it is built before the other members and destroyed after them.
  testing::CodecThread codec;
  test::LogFolder logs;
  FakeDesktop desktop;
  // Fresh for each test, which is why the exact extraction and entry counts can be checked.
  IconCache icons;
};

// A window exists, but it is ours, and there is no monitor. The caller therefore gets an error
// message, not a successful empty list.
TEST_F(CaptureSourceListing, EmptyDesktopIsAnError) {
  desktop.window_list = {app_window(1, "мой", kOwnPid)};
  auto result = list_capture_sources(desktop, icons);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "не найдено ни одного источника демонстрации");
}

// Monitors lead the result in their given order and the window follows. Titles number screens from
// one, ids from zero.
TEST_F(CaptureSourceListing, ScreensFirstWithPreviews) {
  desktop.monitor_list = {{0, "a", 0, 0, 640, 360, true}, {1, "b", 640, 0, 100, 50, false}};
  desktop.window_list = {app_window(11, "Окно", 500)};
  // Gives the window its app_name, "editor". The file is not marked as existing, which does not
  // matter while no icon is needed.
  desktop.paths[500] = "/usr/bin/editor";
  auto result = list_capture_sources(desktop, icons);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0]["title"], "Экран 1 (640×360, основной)");
  EXPECT_EQ((*result)[1]["id"], "screen:1");
  EXPECT_FALSE((*result)[0]["preview_placeholder"].get<bool>());
  EXPECT_EQ((*result)[2]["id"], "window:11");
  EXPECT_EQ((*result)[2]["app_name"], "editor");
  EXPECT_EQ((*result)[2]["pid"], 500);
  EXPECT_TRUE((*result)[2]["preview"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  const auto messages = logs.messages("screen-capture.log");
  ASSERT_FALSE(messages.empty());
  // The totals are the last message of a listing. Three previews cover both screens and the
  // window, and the icon figures are zero because nothing is minimized.
  EXPECT_EQ(messages.back(),
            "[capture-sources] источников: 3 (экранов 2, окон 1, с превью 3, свёрнутых 0 — из них с иконкой 0; "
            "иконок в кэше 0, извлечений 0)");
}

// Forty plain windows fill the preview limit exactly, while the ten minimized ones get an icon and
// are not counted. Counting them would leave only 32 captures, since the first 40 titles include 8
// minimized windows.
TEST_F(CaptureSourceListing, FortyPreviewsMinimizedWindowsGetIconsOutsideTheBudget) {
  desktop.paths[500] = "/opt/app/bin/app";
  // The file must exist here, or the icon would end in an error and no pixels would be read.
  desktop.existing_files = {"/opt/app/bin/app"};
  for (int i = 0; i < 50; ++i) {
    // Titles sort in creation order; every fifth window is minimized.
    WindowInfo w = app_window(1000 + i, fmt::format("окно {:02}", i));
    // True for 4, 9 and every fifth index after that, ten windows in all.
    w.minimized = i % 5 == 4;
    desktop.window_list.push_back(w);
  }
  auto result = list_capture_sources(desktop, icons);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 50u);
  EXPECT_EQ(desktop.window_captures, 40);
  int plain_seen = 0;
  for (const Json& record : *result) {
    if (record["minimized"].get<bool>()) {
      EXPECT_TRUE(record["icon"].get<std::string>().starts_with("data:image/png;base64,"));
      EXPECT_EQ(record["preview"], "");
      EXPECT_TRUE(record["preview_placeholder"].get<bool>());
      // The plain note without an icon error after it, because the icon was found.
      EXPECT_EQ(record["preview_error"], kMinimizedNote);
      continue;
    }
    ++plain_seen;
    if (plain_seen <= 40) {
      EXPECT_FALSE(record["preview_placeholder"].get<bool>()) << record["title"];
    } else {
      EXPECT_EQ(record["preview"], "");
      EXPECT_TRUE(record["preview_placeholder"].get<bool>());
      EXPECT_EQ(record["preview_error"], "превью не снято: в списке больше 40 окон, картинки показываются для первых");
    }
  }
  // Guards the loop itself: it proves that the plain windows were really seen and their checks
  // run.
  EXPECT_EQ(plain_seen, 40);
  // Ten minimized windows of one executable: one extraction.
  EXPECT_EQ(desktop.icon_reads, 1);
  // All ten minimized windows have process id 500 and so one path, which is looked up once and
  // then served from the cache.
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

// Shows that a failed icon is remembered. The path is known, but its file is not in
// existing_files.
TEST_F(CaptureSourceListing, MissingExecutableIsCachedWithoutANewExtraction) {
  desktop.paths[600] = "/gone/app";
  WindowInfo w = app_window(21, "Свёрнутое", 600);
  w.minimized = true;
  desktop.window_list = {w};
  // The minimized note comes first and the reason for the missing icon is joined to it, so one
  // field explains both.
  const std::string expected =
      "источник свёрнут — изображение появится после разворота окна. Иконку приложения получить не удалось: "
      "файл приложения не найден: /gone/app";
  // Both rounds share one cache and must give the same text, the second without another
  // extraction.
  for (int round = 0; round < 2; ++round) {
    auto result = list_capture_sources(desktop, icons);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)[0]["preview_error"], expected);
    EXPECT_EQ((*result)[0]["icon"], "");
  }
  // The failed attempt counts as one extraction and occupies one entry.
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

// These three stop before the lookup because there is no path to use as a key: process id 0, an
// unknown process, and a blank path. The zero count at the end proves that none of them reached
// the extraction.
TEST_F(CaptureSourceListing, IconErrorsBeforeTheCache) {
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 0).error(),
            "у источника не известен процесс (PID 0) — иконку взять неоткуда");
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 77).error(), "не удалось получить путь к файлу приложения (PID 77)");
  // Whitespace is treated like an empty path, though the desktop did return a value.
  desktop.paths[78] = " \t";
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 78).error(), "пустой путь к исполняемому файлу — иконку взять неоткуда");
  EXPECT_EQ(icons.counts().extractions, 0u);
}

// Both our process and its child are filtered out, and the one foreign window remains.
TEST_F(CaptureSourceListing, OwnWindowsNeverListed) {
  desktop.window_list = {app_window(1, "shell", kOwnPid), app_window(2, "web", kChildPid), app_window(3, "other", 9)};
  auto result = list_capture_sources(desktop, icons);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0]["id"], "window:3");
}

// The decision is made for the image as a whole: all alpha values at zero become 255, but a single
// 7 marks the channel as used, and then even the pixel with zero alpha is kept.
TEST(CaptureSourceIcons, AlphaZeroBecomesOpaque) {
  std::vector<std::uint8_t> clear = solid(2, 1, 1, 2, 3, 0).pixels;
  make_opaque_if_alpha_unused(clear);
  EXPECT_EQ(clear, (std::vector<std::uint8_t>{1, 2, 3, 255, 1, 2, 3, 255}));
  std::vector<std::uint8_t> partly = {1, 2, 3, 0, 1, 2, 3, 7};
  make_opaque_if_alpha_unused(partly);
  EXPECT_EQ(partly, (std::vector<std::uint8_t>{1, 2, 3, 0, 1, 2, 3, 7}));
}

// Follows the same correction through the full path, from icon pixels to a PNG data URL, by
// decoding the result again.
TEST(CaptureSourceIcons, AlphaZeroIconEncodedOpaque) {
  testing::CodecThread codec;
  FakeDesktop desktop;
  IconCache icons;
  desktop.paths[5] = "/bin/tool";
  desktop.existing_files = {"/bin/tool"};
  // Green with alpha 0 in all pixels, so without the correction the icon would be fully
  // transparent.
  desktop.icon = solid(16, 16, 0, 200, 0, 0);
  auto url = fetch_app_icon(desktop, icons, 1, 5);
  ASSERT_TRUE(url) << url.error();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  // The prefix is cut off first because its characters are not part of the base64 payload.
  auto bytes = base64_decode(url->substr(prefix.size()));
  auto png = testing::decode_png(bytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 16u);
  // Steps by four bytes, one pixel at a time, and checks green and alpha exactly, which PNG's
  // lossless coding allows.
  for (std::size_t i = 0; i < png->bgra.size(); i += 4) {
    ASSERT_EQ(png->bgra[i + 1], 200);
    ASSERT_EQ(png->bgra[i + 3], 255);
  }
}

}  // namespace
}  // namespace hx
