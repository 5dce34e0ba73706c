// One listing over a fake desktop: previews and their budget, icons and
// their cache, the shell's own windows, the empty list.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_sources/icon_cache.h"
#include "capture_sources/preview.h"
#include "capture_sources/source_listing.h"
#include "capture_sources/window_rules.h"
#include "capture_sources_fake.h"
#include "imaging_decode.h"
#include "logs_test_support.h"

namespace hx {
namespace {

using test::app_window;
using test::base64_decode;
using test::FakeDesktop;
using test::kChildPid;
using test::kOwnPid;
using test::solid;

// Each call breaks one precondition: no pixels at all, a zero width, and a 2×2 buffer of 16 bytes
// passed off as 4×4, which would need 64.
TEST(CaptureSourcePreview, Errors) {
  testing::CodecThread codec;
  EXPECT_EQ(make_preview({}, 4, 4).error(), "кадр не получен");
  const BgraImage image = solid(2, 2, 0, 0, 0);
  EXPECT_EQ(make_preview(image.pixels, 0, 2).error(), "нулевой размер превью");
  EXPECT_EQ(make_preview(image.pixels, 4, 4).error(), "не удалось уменьшить кадр превью");
}

// A nearly black picture is still a valid preview: the caller gets the image and a note beside it,
// not an error.
TEST(CaptureSourcePreview, DarkPictureStillMadeWithNote) {
  testing::CodecThread codec;
  // 640 is twice the preview width of 320, so the height of 10 is halved to 5.
  const BgraImage dark = solid(640, 10, 8, 8, 8);
  auto preview = make_preview(dark.pixels, dark.width, dark.height);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->note, kEmptyPreviewNote);
  EXPECT_EQ(preview->width, 320u);
  EXPECT_EQ(preview->height, 5u);
  EXPECT_TRUE(preview->data_url.starts_with("data:image/jpeg;base64,"));

  // One channel at 9 instead of 8 is enough to drop the note, which pins the darkness limit from
  // both sides.
  const BgraImage lit = solid(4, 4, 8, 9, 8);
  auto bright = make_preview(lit.pixels, 4, 4);
  ASSERT_TRUE(bright);
  EXPECT_EQ(bright->note, std::nullopt);
}

// --- the listing ----------------------------------------------------------------

class CaptureSourceListing : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the codec thread is there before
  // the other members and outlives them.
  testing::CodecThread codec;
  test::LogFolder logs;
  FakeDesktop desktop;
  IconCache icons;
};

// The sole window belongs to our own process and there are no monitors, so nothing is left after
// filtering. That is reported as an error, not as an empty list.
TEST_F(CaptureSourceListing, EmptyDesktopIsAnError) {
  desktop.window_list = {app_window(1, "мой", kOwnPid)};
  auto result = list_capture_sources(desktop, icons);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "не найдено ни одного источника демонстрации");
}

// Screens come before windows. Their titles count from one while their ids keep the monitor's
// zero-based index, so the monitor with index 1 has the id "screen:1".
TEST_F(CaptureSourceListing, ScreensFirstWithPreviews) {
  desktop.monitor_list = {{0, "a", 0, 0, 640, 360, true}, {1, "b", 640, 0, 100, 50, false}};
  desktop.window_list = {app_window(11, "Окно", 500)};
  // The record's app_name is the last component of this path.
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
  // The previews counted are two screens and one window. The window is not minimized, so no icon
  // is looked up and both cache figures stay at zero.
  EXPECT_EQ(messages.back(),
            "[capture-sources] источников: 3 (экранов 2, окон 1, с превью 3, свёрнутых 0 — из них с иконкой 0; "
            "иконок в кэше 0, извлечений 0)");
}

// Of 50 windows, 10 are minimized and 40 are plain, which is exactly the preview limit. If
// minimized windows used up the limit, the first 40 would include 8 of them and only 32 captures
// would happen.
TEST_F(CaptureSourceListing, FortyPreviewsMinimizedWindowsGetIconsOutsideTheBudget) {
  desktop.paths[500] = "/opt/app/bin/app";
  desktop.existing_files = {"/opt/app/bin/app"};
  for (int i = 0; i < 50; ++i) {
    // Titles sort in creation order; every fifth window is minimized.
    WindowInfo w = app_window(1000 + i, fmt::format("окно {:02}", i));
    // Picks 4, 9, 14 and so on up to 49, so minimized windows are spread through the sorted list
    // and not gathered at its end.
    w.minimized = i % 5 == 4;
    desktop.window_list.push_back(w);
  }
  auto result = list_capture_sources(desktop, icons);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 50u);
  EXPECT_EQ(desktop.window_captures, 40);
  int plain_seen = 0;
  for (const Json& record : *result) {
    // A minimized window has no picture to take, so its record carries the icon, an empty preview
    // and a note saying why.
    if (record["minimized"].get<bool>()) {
      EXPECT_TRUE(record["icon"].get<std::string>().starts_with("data:image/png;base64,"));
      EXPECT_EQ(record["preview"], "");
      EXPECT_TRUE(record["preview_placeholder"].get<bool>());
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
  EXPECT_EQ(plain_seen, 40);
  // Ten minimized windows of one executable: one extraction.
  EXPECT_EQ(desktop.icon_reads, 1);
  // The cache's own count must agree with the fake's: the path is the same for all ten windows, so
  // they share one entry.
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

// The path is known but is not among existing_files, so the icon fails. The failure is stored like
// a success, and its text is appended to the minimized note.
TEST_F(CaptureSourceListing, MissingExecutableIsCachedWithoutANewExtraction) {
  desktop.paths[600] = "/gone/app";
  WindowInfo w = app_window(21, "Свёрнутое", 600);
  w.minimized = true;
  desktop.window_list = {w};
  const std::string expected =
      "источник свёрнут — изображение появится после разворота окна. Иконку приложения получить не удалось: "
      "файл приложения не найден: /gone/app";
  // The second round must be answered from the cache; if failures were not kept, extractions would
  // reach 2.
  for (int round = 0; round < 2; ++round) {
    auto result = list_capture_sources(desktop, icons);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)[0]["preview_error"], expected);
    EXPECT_EQ((*result)[0]["icon"], "");
  }
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

// Where the icon is the executable file's, every window of the path shares
// one extraction, whatever its class, and a failure stands for all of them.
TEST_F(CaptureSourceListing, ExecutableIconsAreOnePerPath) {
  desktop.window_icons_differ = false;
  desktop.paths[600] = "C:\\Apps\\app.exe";
  desktop.existing_files = {desktop.paths[600]};
  desktop.paths[601] = "C:\\Gone\\gone.exe";
  std::vector<WindowInfo> windows;
  for (std::int64_t handle : {21, 22, 23, 24}) {
    WindowInfo w = app_window(handle, "Свёрнутое " + std::to_string(handle), handle < 23 ? 600 : 601);
    w.class_name = handle % 2 == 0 ? "Main" : "Tool";
    w.minimized = true;
    windows.push_back(w);
  }
  desktop.window_list = windows;
  auto result = list_capture_source_records(desktop, icons);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 4u);
  EXPECT_TRUE((*result)[0].icon.starts_with("data:image/png;base64,"));
  EXPECT_EQ((*result)[1].icon, (*result)[0].icon);
  const std::string gone = std::string(kMinimizedNote) +
                           ". Иконку приложения получить не удалось: файл приложения не найден: C:\\Gone\\gone.exe";
  EXPECT_EQ((*result)[2].preview_error, gone);
  EXPECT_EQ((*result)[3].preview_error, gone);
  EXPECT_EQ(desktop.icon_reads, 1);
  EXPECT_EQ(icons.counts().extractions, 2u);
  EXPECT_EQ(icons.counts().entries, 2u);
}

TEST_F(CaptureSourceListing, IconErrorsBeforeTheCache) {
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 0, "App").error(),
            "у источника не известен процесс (PID 0) — иконку взять неоткуда");
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 77, "App").error(), "не удалось получить путь к файлу приложения (PID 77)");
  desktop.paths[78] = " \t";
  EXPECT_EQ(fetch_app_icon(desktop, icons, 1, 78, "App").error(), "пустой путь к исполняемому файлу — иконку взять неоткуда");
  EXPECT_EQ(icons.counts().extractions, 0u);
}

// The log holds one line per reported rejection in window order, then the owned-window summary,
// then the totals. The tool window and the untitled one get no line of their own.
TEST_F(CaptureSourceListing, RejectionsLoggedExceptUntitledAndToolWindows) {
  WindowInfo owned = app_window(31, "Диалог", 9);
  owned.owner = 30;
  WindowInfo tool = app_window(32, "Панель", 9);
  tool.tool_window = true;
  WindowInfo hidden = app_window(33, "Скрытое", 9);
  hidden.visible = false;
  WindowInfo untitled = app_window(34, " ", 9);
  // The title rule comes before the owner rule, so this window is rejected as untitled although it
  // also has an owner.
  untitled.owner = 30;
  // The last window passes the rules; without it the listing would end in the empty-list error.
  desktop.window_list = {owned, tool, hidden, untitled, app_window(35, "Видимое", 9)};
  ASSERT_TRUE(list_capture_sources(desktop, icons));
  const auto messages = logs.messages("screen-capture.log");
  // Two rejections, one summary and one totals line; a fifth message would mean that a quiet
  // rejection was logged.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0],
            "[capture-sources] внутреннее окно приложения пропущено (внутреннее окно приложения (владелец — другое "
            "окно)): hwnd=31 pid=9 class=\"App\" title=\"Диалог\"");
  EXPECT_EQ(messages[1], "[capture-sources] окно пропущено (окно скрыто): hwnd=33 pid=9 class=\"App\" title=\"Скрытое\"");
  EXPECT_EQ(messages[2], owned_windows_summary(2));  // the untitled owned window counts too
  EXPECT_TRUE(messages[3].starts_with("[capture-sources] источников: 1 (")) << messages[3];
}

TEST_F(CaptureSourceListing, OutsideTextIsBoundedAndCannotForgeLogLines) {
  const std::string forged = "\n[1700000000000] [capture-sources] поддельная строка\r\x1b[2J";
  WindowInfo hidden = app_window(41, "Скрытое" + forged + std::string(256 * 1024, 'x'), 9);
  hidden.class_name = "Класс\nещё";
  hidden.visible = false;
  WindowInfo shown = app_window(42, "Показанное\x1b\xE2\x80\xA8" + std::string(256 * 1024, 'y'), 9);
  WindowInfo folded = app_window(43, "Свёрнутое" + forged, 10);
  folded.minimized = true;
  desktop.paths[10] = "/opt/evil\n[1] [capture-sources] путь";  // never exists
  desktop.window_list = {hidden, shown, folded};
  auto result = list_capture_source_records(desktop, icons);
  ASSERT_TRUE(result) << result.error();

  // One line per event, each a well-formed log line (the parser fails the
  // test on anything else), none larger than the bounds allow.
  const auto messages = logs.messages("screen-capture.log");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].starts_with("[capture-sources] окно пропущено (окно скрыто): hwnd=41 pid=9 class=\"Класс\\nещё\" "
                                      "title=\"Скрытое\\n[1700000000000] [capture-sources] поддельная строка\\r\\x1b[2Jxxx"))
      << messages[0];
  EXPECT_TRUE(messages[0].ends_with("xxx…\"")) << messages[0].substr(messages[0].size() - 20);
  EXPECT_LT(messages[0].size(), 2u * kMaxReadTitleChars);
  EXPECT_EQ(messages[1], "[capture-sources] иконка приложения для свёрнутого окна «Свёрнутое [1700000000000] "
                         "[capture-sources] поддельная строка \\x1b[2J» не получена: файл приложения не найден: "
                         "/opt/evil\\n[1] [capture-sources] путь");
  EXPECT_TRUE(messages[2].starts_with("[capture-sources] источников: 2 (")) << messages[2];

  // The list shows its own 160 characters of the bounded title.
  ASSERT_EQ(result->size(), 2u);
  const CaptureSource& listed = (*result)[0].id == "window:42" ? (*result)[0] : (*result)[1];
  EXPECT_EQ(listed.title, "Показанное\x1b\xE2\x80\xA8" + std::string(kMaxTitleChars - 12, 'y') + "…");
}

// The process tree decides this, not the single process id, so the child's window is dropped along
// with the parent's.
TEST_F(CaptureSourceListing, OwnWindowsNeverListed) {
  desktop.window_list = {app_window(1, "shell", kOwnPid), app_window(2, "web", kChildPid), app_window(3, "other", 9)};
  auto result = list_capture_sources(desktop, icons);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0]["id"], "window:3");
}

// Alpha counts as unused only when it is zero in every pixel. One non-zero value, here 7, leaves
// the whole image alone, including the pixel whose alpha is 0.
TEST(CaptureSourceIcons, AlphaZeroBecomesOpaque) {
  std::vector<std::uint8_t> clear = solid(2, 1, 1, 2, 3, 0).pixels;
  make_opaque_if_alpha_unused(clear);
  EXPECT_EQ(clear, (std::vector<std::uint8_t>{1, 2, 3, 255, 1, 2, 3, 255}));
  std::vector<std::uint8_t> partly = {1, 2, 3, 0, 1, 2, 3, 7};
  make_opaque_if_alpha_unused(partly);
  EXPECT_EQ(partly, (std::vector<std::uint8_t>{1, 2, 3, 0, 1, 2, 3, 7}));
}

TEST(CaptureSourceIcons, AlphaZeroIconEncodedOpaque) {
  testing::CodecThread codec;
  FakeDesktop desktop;
  IconCache icons;
  desktop.paths[5] = "/bin/tool";
  desktop.existing_files = {"/bin/tool"};
  desktop.icon = solid(16, 16, 0, 200, 0, 0);
  auto url = fetch_app_icon(desktop, icons, 1, 5, "Tool");
  ASSERT_TRUE(url) << url.error();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  auto bytes = base64_decode(url->substr(prefix.size()));
  auto png = testing::decode_png(bytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 16u);
  for (std::size_t i = 0; i < png->bgra.size(); i += 4) {
    ASSERT_EQ(png->bgra[i + 1], 200);
    ASSERT_EQ(png->bgra[i + 3], 255);
  }
}

TEST(CaptureSourceIcons, TwoListingsNeverExtractOnePathTwice) {
  IconCache icons;
  std::atomic<int> running{0};
  std::atomic<int> overlapped{0};
  auto extract = [&]() -> IconResult {
    if (running.fetch_add(1) > 0) overlapped.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    running.fetch_sub(1);
    return std::string("data:image/png;base64,AA==");
  };
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { EXPECT_EQ(icons.get_or_extract({"/usr/bin/app", "App"}, 1, extract).value(), "data:image/png;base64,AA=="); });
  }
  threads.clear();
  EXPECT_EQ(overlapped.load(), 0);
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

}  // namespace
}  // namespace hx
