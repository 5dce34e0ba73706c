// Whose icon a minimized window shows: the cache's key is the executable and
// the window's class, and a failure stands only for a while and only for the
// window that failed.

#include <gtest/gtest.h>

#include <string>

#include "capture_sources/icon_cache.h"
#include "capture_sources/source_listing.h"
#include "capture_sources_fake.h"
#include "imaging_decode.h"
#include "logs_test_support.h"

namespace hx {
namespace {

using test::app_window;
using test::base64_decode;
using test::FakeDesktop;
using test::solid;

IconCache::Clock::time_point g_now{};
IconCache::Clock::time_point fake_now() { return g_now; }

// The red channel of the icon's first pixel, or -1 without an icon.
int icon_red(const Json& record) {
  const std::string url = record["icon"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  if (!url.starts_with(prefix)) return -1;
  auto png = testing::decode_png(base64_decode(url.substr(prefix.size())));
  if (!png || png->bgra.size() < 4) return -1;
  return png->bgra[2];
}

WindowInfo minimized(std::int64_t handle, std::string title, std::string klass, std::uint32_t pid = 700) {
  WindowInfo w = app_window(handle, std::move(title), pid);
  w.class_name = std::move(klass);
  w.minimized = true;
  return w;
}

class CaptureSourceIconCache : public ::testing::Test {
 protected:
  CaptureSourceIconCache() {
    g_now = IconCache::Clock::time_point{} + std::chrono::hours(1);
    desktop.paths[700] = "/usr/bin/python3";
    desktop.existing_files = {"/usr/bin/python3"};
  }
  Json listed(std::int64_t handle) {
    auto result = list_capture_sources(desktop, icons);
    EXPECT_TRUE(result) << result.error();
    for (const Json& record : *result) {
      if (record["id"] == "window:" + std::to_string(handle)) return record;
    }
    ADD_FAILURE() << "window " << handle << " not listed";
    return Json::object();
  }

  testing::CodecThread codec;
  test::LogFolder logs;
  FakeDesktop desktop;
  IconCache icons{&fake_now};
};

TEST_F(CaptureSourceIconCache, ProgramsOfOneExecutableKeepTheirOwnIcons) {
  desktop.window_list = {minimized(1, "Редактор", "Editor"), minimized(2, "Игра", "Game")};
  desktop.window_icons[1] = solid(16, 16, 0, 0, 200);
  desktop.window_icons[2] = solid(16, 16, 0, 0, 90);
  EXPECT_EQ(icon_red(listed(1)), 200);
  EXPECT_EQ(icon_red(listed(2)), 90);
  EXPECT_EQ(icons.counts().entries, 2u);
}

TEST_F(CaptureSourceIconCache, OneClassStillSharesOneExtraction) {
  desktop.window_list = {minimized(1, "Документ 1", "Editor"), minimized(2, "Документ 2", "Editor")};
  EXPECT_NE(icon_red(listed(1)), -1);
  EXPECT_EQ(desktop.icon_reads, 1);
  EXPECT_EQ(icons.counts().extractions, 1u);
}

TEST_F(CaptureSourceIconCache, AWindowWithoutAnIconDoesNotLeaveItsProgramIconless) {
  // The sorted order puts the iconless window first.
  desktop.window_list = {minimized(1, "А без иконки", "Editor"), minimized(2, "Б с иконкой", "Editor")};
  desktop.window_icons[1] = std::unexpected(std::string("окно не отдало иконку"));
  desktop.window_icons[2] = solid(16, 16, 0, 0, 120);
  EXPECT_EQ(icon_red(listed(1)), -1);
  EXPECT_EQ(icon_red(listed(2)), 120);
}

TEST_F(CaptureSourceIconCache, AFailureStandsForAWhileThenIsTriedAgain) {
  desktop.window_list = {minimized(1, "Окно", "Editor")};
  desktop.window_icons[1] = std::unexpected(std::string("окно не отдало иконку"));
  EXPECT_EQ(icon_red(listed(1)), -1);
  desktop.window_icons[1] = solid(16, 16, 0, 0, 150);  // the program sets its icon late

  g_now += kIconFailureRetry - std::chrono::seconds(1);
  EXPECT_EQ(icon_red(listed(1)), -1);
  EXPECT_EQ(icons.counts().extractions, 1u);

  g_now += std::chrono::seconds(1);
  EXPECT_EQ(icon_red(listed(1)), 150);
  EXPECT_EQ(icons.counts().extractions, 2u);
  EXPECT_EQ(icons.counts().entries, 1u);

  // Found once, kept.
  g_now += std::chrono::hours(24);
  EXPECT_EQ(icon_red(listed(1)), 150);
  EXPECT_EQ(icons.counts().extractions, 2u);
}

TEST(CaptureSourceIconCacheBound, TheLongestRememberedMakesRoom) {
  IconCache icons;
  int extractions = 0;
  auto extract = [&]() -> IconResult {
    ++extractions;
    return std::string("data:image/png;base64,AA==");
  };
  for (std::size_t i = 0; i < kMaxIconEntries + 10; ++i) icons.get_or_extract({"/usr/bin/wine", std::to_string(i)}, 1, extract);
  EXPECT_EQ(icons.counts().entries, kMaxIconEntries);
  icons.get_or_extract({"/usr/bin/wine", std::to_string(kMaxIconEntries + 9)}, 1, extract);  // still there
  EXPECT_EQ(extractions, static_cast<int>(kMaxIconEntries + 10));
  icons.get_or_extract({"/usr/bin/wine", "0"}, 1, extract);  // made room for the later ones
  EXPECT_EQ(extractions, static_cast<int>(kMaxIconEntries + 11));
  EXPECT_EQ(icons.counts().entries, kMaxIconEntries);
}

}  // namespace
}  // namespace hx
