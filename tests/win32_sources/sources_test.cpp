// The source list on a real Wine desktop, in this process: test windows of
// another process (test_windows.cpp) are listed with their facts, pictures
// and icons, in the list's order, and the cases the rules leave out are
// left out with their log lines.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "capture_sources/icon_cache.h"
#include "capture_sources/monitors.h"
#include "capture_sources/source_listing.h"
#include "capture_sources/thread_dpi_win.h"
#include "capture_sources/win32_source_platform_win.h"
#include "capture_sources/win32_window_list_win.h"
#include "core/win_text.h"
#include "core/win_handle.h"
#include "imaging_decode.h"
#include "test_window_maker.h"
#include "test_windows.h"

namespace hx::test {
namespace {

// The Win32 platform with a process tree of the test's choosing in place of
// the real one (this test and its children): the windows a test lists are
// its own or its child's. The shell's real tree is checked with halvex.exe.
class WithOwnTree final : public SourcePlatform {
 public:
  std::uint32_t own_pid = static_cast<std::uint32_t>(GetCurrentProcessId());

  ProcessTree own_process_tree() override { return ProcessTree{own_pid, {own_pid}}; }
  std::vector<MonitorInfo> monitors() override { return real_->monitors(); }
  WindowEnumeration windows() override { return real_->windows(); }
  std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& m) override {
    return real_->capture_screen(m);
  }
  std::expected<BgraImage, std::string> capture_window(std::int64_t h, std::uint32_t w, std::uint32_t ht) override {
    return real_->capture_window(h, w, ht);
  }
  std::optional<std::string> image_file_path(std::uint32_t pid) override { return real_->image_file_path(pid); }
  bool file_exists(const std::string& path) override { return real_->file_exists(path); }
  bool icons_from_windows() const override { return real_->icons_from_windows(); }
  std::expected<BgraImage, std::string> icon_pixels(std::int64_t h, const std::string& path) override {
    return real_->icon_pixels(h, path);
  }

 private:
  std::unique_ptr<SourcePlatform> real_ = make_win32_source_platform();
};

class Win32Sources : public ::testing::Test {
 protected:
  // In the apartment the command's job enters, with the command's DPI.
  testing::CodecThread com;
  ThreadDpiAwareness dpi;
  ScreenCaptureLog logs;
  IconCache icons;
  WithOwnTree platform;
};

const Json* find_id(const std::vector<Json>& records, const std::string& id) {
  for (const Json& r : records) {
    if (r["id"] == id) return &r;
  }
  return nullptr;
}

bool logged(const std::vector<std::string>& messages, const std::string& line) {
  return std::find(messages.begin(), messages.end(), line) != messages.end();
}

TEST_F(Win32Sources, TestWindowsListedWithTheirFactsInOrder) {
  TestWindows windows(standard_windows(), WindowsIn::kThisProcess);
  ASSERT_TRUE(windows.ready());
  // A process that counts as the shell's own for this listing.
  TestWindows own({{"shell", L"Окно оболочки hx|ffffff|200x150|1000,800|"}});
  ASSERT_TRUE(own.ready());
  platform.own_pid = own.pid();
  auto list = list_capture_sources(platform, icons);
  ASSERT_TRUE(list) << list.error();

  // The one Xvfb screen first.
  ASSERT_GE(list->size(), 1u);
  const Json& screen = (*list)[0];
  EXPECT_EQ(screen["id"], "screen:0");
  EXPECT_EQ(screen["title"], "Экран 1 (1280×1024, основной)");
  EXPECT_EQ(screen["kind"], "screen");
  EXPECT_EQ(screen["width"], 1280);
  EXPECT_EQ(screen["height"], 1024);
  EXPECT_EQ(screen["preview_placeholder"], false);
  EXPECT_TRUE(screen["preview_error"].is_null()) << screen["preview_error"];

  const std::vector<Json> listed = records_of(*list, windows.pid());
  std::vector<std::string> titles;
  for (const Json& r : listed) titles.push_back(r["title"].get<std::string>());
  // By title after lower-casing (one application): Б < Д(и) < Д(л) < З < К < С < Ч.
  EXPECT_EQ(titles, (std::vector<std::string>{"Битый \uFFFD заголовок hx", "Диалог-окно hx", long_title_listed(),
                                              "Зелёное окно hx ", "Красное окно hx", "Свёрнутое окно hx",
                                              "Чёрное окно hx"}));
  for (const Json& r : listed) {
    std::vector<std::string> keys;
    for (const auto& item : r.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "app_name", "pid", "width", "height", "preview",
                                              "preview_placeholder", "preview_error", "minimized", "icon"}));
    EXPECT_EQ(r["kind"], "window");
    EXPECT_EQ(r["app_name"], "hx_win32_sources_tests.exe");
  }

  const Json* red = find_id(listed, windows.id("red"));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ((*red)["width"], 400);
  EXPECT_EQ((*red)["height"], 300);
  EXPECT_EQ((*red)["minimized"], false);
  EXPECT_EQ((*red)["icon"], "");
  EXPECT_EQ((*red)["preview_placeholder"], false);
  EXPECT_TRUE((*red)["preview_error"].is_null()) << (*red)["preview_error"];
  const auto red_preview = decode_data_url((*red)["preview"].get<std::string>(), "image/jpeg");
  ASSERT_TRUE(red_preview);
  EXPECT_EQ(red_preview->width, 320u);
  EXPECT_EQ(red_preview->height, 240u);
  EXPECT_TRUE(close_to(red_preview->at(160, 140), {255, 0, 0}));

  const Json* green = find_id(listed, windows.id("green"));
  ASSERT_NE(green, nullptr);
  const auto green_preview = decode_data_url((*green)["preview"].get<std::string>(), "image/jpeg");
  ASSERT_TRUE(green_preview);
  EXPECT_EQ(green_preview->width, 300u);  // narrower than 320: kept
  EXPECT_EQ(green_preview->height, 200u);
  EXPECT_TRUE(close_to(green_preview->at(150, 120), {0, 255, 0}));

  // All black, as a window protected from capture gives it: the picture
  // with the note.
  const Json* black = find_id(listed, windows.id("black"));
  ASSERT_NE(black, nullptr);
  EXPECT_NE((*black)["preview"], "");
  EXPECT_EQ((*black)["preview_error"], kEmptyPreviewNote);

  // Minimized: the restored size, no picture, the executable's icon at the
  // shell's extra-large size. (Wine's shell answers every executable with
  // its generic program icon, so what the icon shows is not checked here.)
  const Json* minimized = find_id(listed, windows.id("minimized"));
  ASSERT_NE(minimized, nullptr);
  EXPECT_EQ((*minimized)["minimized"], true);
  EXPECT_EQ((*minimized)["width"], 333);
  EXPECT_EQ((*minimized)["height"], 222);
  EXPECT_EQ((*minimized)["preview"], "");
  EXPECT_EQ((*minimized)["preview_placeholder"], true);
  EXPECT_EQ((*minimized)["preview_error"], kMinimizedNote);
  const auto icon = decode_data_url((*minimized)["icon"].get<std::string>(), "image/png");
  ASSERT_TRUE(icon) << (*minimized)["icon"].get<std::string>().substr(0, 40);
  EXPECT_EQ(icon->width, 48u);
  EXPECT_EQ(icon->height, 48u);
  EXPECT_EQ(icon->at(24, 24)[3], 255);

  // The screen's picture shows the red window where it stands (40,40 to
  // 440,340 of 1280 × 1024, at a quarter).
  const auto screen_preview = decode_data_url(screen["preview"].get<std::string>(), "image/jpeg");
  ASSERT_TRUE(screen_preview);
  EXPECT_EQ(screen_preview->width, 320u);
  EXPECT_EQ(screen_preview->height, 256u);
  EXPECT_TRUE(close_to(screen_preview->at(60, 50), {255, 0, 0}));

  // Left out, and logged unless untitled or a tool window.
  for (const char* name : {"tool", "noactivate", "owned", "hidden", "untitled"}) {
    EXPECT_EQ(find_id(listed, windows.id(name)), nullptr) << name;
  }
  EXPECT_TRUE(records_of(*list, own.pid()).empty());
  const auto messages = logs.messages();
  const std::string pid = std::to_string(windows.pid());
  const auto described = [&](const std::string& name, const std::string& title) {
    return "hwnd=" + std::to_string(windows.handle(name)) + " pid=" + pid + " class=\"HxTestWindow\" title=\"" + title +
           "\"";
  };
  EXPECT_TRUE(logged(messages, "[capture-sources] окно пропущено (служебная панель, а не окно приложения): " +
                                   described("noactivate", "Без активации hx")));
  EXPECT_TRUE(logged(messages, "[capture-sources] внутреннее окно приложения пропущено (внутреннее окно приложения "
                               "(владелец — другое окно)): " + described("owned", "Диалог hx")));
  EXPECT_TRUE(logged(messages, "[capture-sources] окно пропущено (окно скрыто): " + described("hidden", "Скрытое окно hx")));
  EXPECT_TRUE(logged(messages, "[capture-sources] окно пропущено (наше собственное окно): hwnd=" +
                                   std::to_string(own.handle("shell")) + " pid=" + std::to_string(own.pid()) +
                                   " class=\"HxTestWindow\" title=\"Окно оболочки hx\""));
  EXPECT_TRUE(logged(messages, "[capture-sources] внутренних окон приложений (владелец — другое окно, WS_EX_APPWINDOW "
                               "нет) пропущено: 1"));
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("Панель hx"), std::string::npos) << m;
    EXPECT_EQ(m.find("hwnd=" + std::to_string(windows.handle("untitled"))), std::string::npos) << m;
  }
  const std::size_t screens = 1;
  const std::string summary = "[capture-sources] источников: " + std::to_string(list->size()) + " (экранов " +
                              std::to_string(screens) + ", окон " + std::to_string(list->size() - screens);
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(summary); }))
      << ::testing::PrintToString(messages);
}

TEST_F(Win32Sources, AnIconIsExtractedOncePerExecutable) {
  TestWindows windows({{"a", L"Первое свёрнутое hx|808080|200x150|40,40|minimized"},
                       {"b", L"Второе свёрнутое hx|808080|200x150|300,40|minimized"}});
  ASSERT_TRUE(windows.ready());
  auto first = list_capture_source_records(platform, icons);
  ASSERT_TRUE(first) << first.error();
  auto second = list_capture_source_records(platform, icons);
  ASSERT_TRUE(second) << second.error();
  std::size_t iconed = 0;
  for (const auto& r : *second) {
    if (r.pid == windows.pid()) {
      EXPECT_TRUE(r.icon.starts_with("data:image/png;base64,")) << r.title;
      ++iconed;
    }
  }
  EXPECT_EQ(iconed, 2u);
  // Two windows, two listings, one executable: one extraction.
  EXPECT_EQ(icons.counts().extractions, 1u);
  EXPECT_EQ(icons.counts().entries, 1u);
}

// The shell's own windows are read like any other, but a listing must never
// wait for the thread that owns them: at quit the main thread waits for the
// listing's job and does not dispatch messages.
TEST_F(Win32Sources, AWindowOfABusyThreadOfThisProcessDoesNotHoldTheListing) {
  UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::promise<HWND> made;
  std::thread busy([&] {
    made.set_value(make_test_windows({L"Окно занятого потока hx|ffffff|200x150|1000,40|"}).front());
    WaitForSingleObject(release.get(), INFINITE);  // busy: no messages from here on
  });
  const HWND window = made.get_future().get();
  ASSERT_NE(window, nullptr);
  auto listing = std::async(std::launch::async, [&] {
    testing::CodecThread thread_com;
    return list_capture_source_records(platform, icons);
  });
  const bool finished = listing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  SetEvent(release.get());
  busy.join();
  EXPECT_TRUE(finished) << "the listing waited for the busy thread";
  auto records = listing.get();
  ASSERT_TRUE(records) << records.error();
  // This process is the shell here: its window is left out, named in the log.
  const auto messages = logs.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.starts_with("[capture-sources] окно пропущено (наше собственное окно): hwnd=" +
                         std::to_string(handle_number(window)) + " ") &&
           m.ends_with("title=\"Окно занятого потока hx\"");
  })) << ::testing::PrintToString(messages);
}

TEST(Win32SourcesDpi, TheListingThreadIsPerMonitorAwareForTheListingOnly) {
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  const auto get = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  ASSERT_NE(awareness, nullptr);
  // A pool thread that counts in scaled pixels before the listing and after.
  std::thread([&] {
    ASSERT_NE(set(DPI_AWARENESS_CONTEXT_UNAWARE), nullptr);
    {
      ThreadDpiAwareness dpi;
      EXPECT_TRUE(dpi.set());
      EXPECT_EQ(awareness(get()), DPI_AWARENESS_PER_MONITOR_AWARE);
    }
    EXPECT_EQ(awareness(get()), DPI_AWARENESS_UNAWARE);
  }).join();
}

TEST(Win32SourcesMonitors, TheXvfbScreenIsThePrimaryMonitor) {
  const auto monitors = enumerate_monitors_logged();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].index, 0u);
  EXPECT_EQ(monitors[0].left, 0);
  EXPECT_EQ(monitors[0].top, 0);
  EXPECT_EQ(monitors[0].width, 1280u);
  EXPECT_EQ(monitors[0].height, 1024u);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(reinterpret_cast<HMONITOR>(monitors[0].handle), MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL));
}

}  // namespace
}  // namespace hx::test
