// The ScreenCast client and the PipeWire frame source against the real
// portal frontend, the test backend and a private PipeWire (run_stack.sh):
// what the portal offers, a share's pictures and their changes, the
// restore token, a cancelled picker, a stop while the picker is open, the
// session's close, and the whole share through the capture loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "capture_sources/glib_handles_linux.h"
#include "capture_sources/portal_offer_linux.h"
#include "capture_sources/source_id.h"
#include "capture_video/active_capture.h"
#include "capture_video/pipewire_frame_source_linux.h"
#include "capture_video/portal_screencast_linux.h"
#include "capture_video/portal_tokens.h"
#include "capture_video/video_capture.h"
#include "core/json.h"
#include "imaging_decode.h"
#include "test_host.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// Generous: the stack runs on a shared, loaded machine.
constexpr auto kPatience = 30s;

// Tries the condition every 5 ms until it holds or kPatience runs out, and at least once. It runs
// anew on each try, so callers take a new frame or new counters inside it.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Sends one command to the test backend over D-Bus and returns its reply text. A failure marks the
// test as failed and gives an empty string.
std::string control(const std::string& command) {
  glib::Error error;
  glib::Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  EXPECT_TRUE(bus) << glib::message(error);
  glib::Variant reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.impl.portal.desktop.hxtest", "/org/hx/test/screencast", "org.hx.test.ScreenCast",
      "Control", g_variant_new("(s)", command.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      error.out()));
  EXPECT_TRUE(reply) << command << ": " << glib::message(error);
  if (!reply) return {};
  const char* text = nullptr;
  g_variant_get(reply.get(), "(&s)", &text);
  return text;
}

Json stats() { return Json::parse(control("stats")); }

ScreencastOffer offer() {
  auto found = query_screencast_offer();
  EXPECT_TRUE(found) << found.error();
  return found.value_or(ScreencastOffer{});
}

// Channels in the order of a frame's bytes, the reverse of the backend's command: "color 2060A0"
// is {0xA0, 0x60, 0x20} here.
struct Bgr {
  int b, g, r;
};
// Colours survive the trip within JPEG's and the sampling's error.
bool near(const std::uint8_t* pixel, Bgr want) {
  // Twelve steps either way per channel: a wanted 0x60, which is 96, accepts 84 to 108. The fourth
  // byte of the pixel is not looked at.
  return std::abs(pixel[0] - want.b) <= 12 && std::abs(pixel[1] - want.g) <= 12 && std::abs(pixel[2] - want.r) <= 12;
}

// Polls the source as the capture loop does, until a frame's centre has
// the colour, and answers that frame's size.
std::optional<FrameSize> frame_in(FrameSource& source, Bgr want) {
  std::optional<FrameSize> seen;
  // Frames still in an old colour are passed over, so a test can change the colour and wait for
  // it. A source that stays closed gives nothing once the patience is used up.
  const bool found = eventually([&] {
    if (source.closed()) return false;
    if (!source.next_frame()) return false;
    auto frame = source.read_frame();
    if (!frame) return false;
    const FrameSize s = frame->size;
    // Rows must be packed without padding, as the index below relies on the width alone. At
    // 1280×720 that is 3686400 bytes, and the centre, row 360 and column 640, starts at byte
    // 1845760.
    if (frame->pixels.size() != std::size_t(s.width) * s.height * 4) return false;
    const std::uint8_t* centre = frame->pixels.data() + (std::size_t(s.height / 2) * s.width + s.width / 2) * 4;
    if (!near(centre, want)) return false;
    seen = s;
    return true;
  });
  if (!found) return std::nullopt;
  return seen;
}

class PortalScreencastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell holds the session bus for its whole life (tray,
    // notifications); without a holder, the last reference's drop would
    // close the connection and the frontend would end our sessions itself.
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    control("color 2060A0");
    control("size 1280 720");
  }
  // Takes both steps of a share: the portal session first, then the PipeWire source that takes the
  // session over. A failure in either gives nullptr, which callers must check before use.
  std::unique_ptr<PipewireFrameSource> open_monitor(const std::optional<std::string>& token = std::nullopt,
                                                    std::string* new_token = nullptr) {
    auto cast = PortalScreencast::start(kPortalMonitors, offer(), token, nullptr);
    EXPECT_TRUE(cast) << cast.error();
    if (!cast) return nullptr;
    // Must be read here, before the cast is moved into the source.
    if (new_token != nullptr) *new_token = cast->restore_token();
    auto source = PipewireFrameSource::open(std::move(*cast), nullptr);
    EXPECT_TRUE(source) << source.error();
    return source ? std::move(*source) : nullptr;
  }

  // Outlives any source a test holds in a local variable, as members go after the test body has
  // ended.
  glib::Connection bus_;
};

TEST_F(PortalScreencastTest, OffersWhatTheBackendHas) {
  const ScreencastOffer found = offer();
  EXPECT_EQ(found.source_types, kPortalMonitors | kPortalWindows);
  EXPECT_EQ(found.cursor_modes & 2u, 2u);
  // Restore tokens need version 4 of the portal's interface.
  EXPECT_GE(found.version, 4u);

  const auto records = portal_source_records(found);
  ASSERT_EQ(records.size(), 2u);
  // Compares the whole record as text, so a new field or changed wording shows up here. Pid and
  // size are 0 because the source is not picked yet.
  EXPECT_EQ(to_json(records[0]).dump(),
            R"({"id":"portal:monitor","kind":"screen","title":"Экран — система спросит, какой показать","app_name":"",)"
            R"("pid":0,"width":0,"height":0,"preview":"","preview_placeholder":true,"preview_error":"в сеансе Wayland )"
            R"(превью экранов нет: экран выберете в окне системы, когда начнёте демонстрацию","minimized":false,"icon":""})");
  EXPECT_EQ(records[1].id, "portal:window");
  EXPECT_EQ(records[1].kind, "window");
  EXPECT_EQ(portal_source_records(ScreencastOffer{kPortalMonitors, 0, 4}).size(), 1u);
}

TEST_F(PortalScreencastTest, ShareDeliversTheStreamAndFollowsItsChanges) {
  const int closed_before = stats()["closed"].get<int>();
  {
    auto source = open_monitor();
    ASSERT_TRUE(source);
    const Json asked = stats();
    EXPECT_EQ(asked["last_types"], 1);
    EXPECT_EQ(asked["last_cursor_mode"], 2);
    EXPECT_EQ(asked["last_persist_mode"], 2);

    EXPECT_EQ(source->initial_size(), (FrameSize{1280, 720}));
    ASSERT_TRUE(source->start({1280, 720}));
    EXPECT_EQ(frame_in(*source, {0xA0, 0x60, 0x20}), (FrameSize{1280, 720}));

    control("color 10C040");
    EXPECT_EQ(frame_in(*source, {0x40, 0xC0, 0x10}), (FrameSize{1280, 720}));

    // A resized source: the arrival names the new size, and the frames
    // follow.
    control("size 640 360");
    // The colour has not changed, so frame_in alone could accept an old 1280×720 frame. Waiting
    // first for an arrival of the new size keeps the two apart.
    EXPECT_TRUE(eventually([&] {
      auto arrival = source->next_frame();
      return arrival && arrival->content == FrameSize{640, 360};
    }));
    EXPECT_EQ(frame_in(*source, {0x40, 0xC0, 0x10}), (FrameSize{640, 360}));
    EXPECT_FALSE(source->closed());
  }
  // The session is closed when the source goes.
  EXPECT_TRUE(eventually([&] { return stats()["closed"].get<int>() == closed_before + 1; }));
  EXPECT_EQ(stats()["open_sessions"], 0);
}

TEST_F(PortalScreencastTest, CropRectangleIsThePicture) {
  auto source = open_monitor();
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->start(source->initial_size()));
  ASSERT_TRUE(frame_in(*source, {0xA0, 0x60, 0x20}));
  control("crop 100 50 400 300");
  // Only the inside, which is all in the colour (the rest of the buffer is
  // black): a frame of the crop's size whose corners have the colour.
  std::optional<FrameView> cropped;
  // Both the arrival and the frame read after it must have the crop's size, so a full frame still
  // on its way is passed over.
  EXPECT_TRUE(eventually([&] {
    auto arrival = source->next_frame();
    if (!arrival || arrival->content != FrameSize{400, 300}) return false;
    auto frame = source->read_frame();
    if (!frame || frame->size != FrameSize{400, 300}) return false;
    cropped = *frame;
    return true;
  }));
  ASSERT_TRUE(cropped);
  // The four corner pixels of a 400×300 picture: 0, 399, 299 × 400 = 119600, and 119999. A crop
  // shifted by one row or column would bring black into two of them.
  for (std::size_t at : {std::size_t(0), std::size_t(399), std::size_t(299) * 400, std::size_t(299) * 400 + 399}) {
    EXPECT_TRUE(near(cropped->pixels.data() + at * 4, {0xA0, 0x60, 0x20})) << at;
  }
  // SetUp does not undo a crop, so the test does; the full size coming back is checked as well.
  control("crop off");
  EXPECT_EQ(frame_in(*source, {0xA0, 0x60, 0x20}), (FrameSize{1280, 720}));
}

TEST_F(PortalScreencastTest, RestoreTokenSkipsThePicker) {
  std::string token;
  {
    auto first = open_monitor(std::nullopt, &token);
    ASSERT_TRUE(first);
  }
  ASSERT_FALSE(token.empty());
  const Json before = stats();
  std::string next_token;
  {
    auto again = open_monitor(token, &next_token);
    ASSERT_TRUE(again);
    EXPECT_EQ(frame_in(*again, {0xA0, 0x60, 0x20}), (FrameSize{1280, 720}));
  }
  const Json after = stats();
  // The frames would look the same if the backend had answered a picker, so the counters have to
  // show that it was skipped.
  EXPECT_EQ(after["restored"].get<int>(), before["restored"].get<int>() + 1);
  EXPECT_EQ(after["picker_shown"], before["picker_shown"]);
  EXPECT_FALSE(next_token.empty());
}

TEST_F(PortalScreencastTest, DroppedCastClosesItsSession) {
  // Without a PipeWire remote the frontend keeps the session until told.
  const int closed_before = stats()["closed"].get<int>();
  {
    auto cast = PortalScreencast::start(kPortalMonitors, offer(), std::nullopt, nullptr);
    ASSERT_TRUE(cast) << cast.error();
    EXPECT_NE(cast->node_id(), 0u);
    EXPECT_EQ(cast->size(), (FrameSize{1280, 720}));
    EXPECT_FALSE(cast->closed());
    EXPECT_EQ(stats()["open_sessions"], 1);
  }
  EXPECT_TRUE(eventually([&] { return stats()["closed"].get<int>() == closed_before + 1; }));
  EXPECT_EQ(stats()["open_sessions"], 0);
}

TEST_F(PortalScreencastTest, TheDesktopEndingTheShareOrItsStreamClosesTheSource) {
  // Each way of ending needs a source of its own, since the first round leaves its source closed.
  for (const char* end : {"end-sessions", "end-stream"}) {
    SCOPED_TRACE(end);
    auto source = open_monitor();
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->start(source->initial_size()));
    ASSERT_TRUE(frame_in(*source, {0xA0, 0x60, 0x20}));
    EXPECT_FALSE(source->closed());
    control(end);
    EXPECT_TRUE(eventually([&] { return source->closed(); }));
  }
}

TEST_F(PortalScreencastTest, CancelledPickerAndRefusalAreClearErrors) {
  struct Case {
    const char* answer;
    std::string error;
  };
  const Case cases[] = {
      {"answer 1", kPortalCancelledText},
      {"answer 2", "портал демонстрации экрана отказал: запуск демонстрации (код ответа 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const int closed_before = stats()["closed"].get<int>();
    control(c.answer);
    auto cast = PortalScreencast::start(kPortalMonitors, offer(), std::nullopt, nullptr);
    ASSERT_FALSE(cast);
    EXPECT_EQ(cast.error(), c.error);
    // The half-made session is not left behind.
    EXPECT_TRUE(eventually([&] { return stats()["closed"].get<int>() == closed_before + 1; }));
  }
}

TEST_F(PortalScreencastTest, StopWhileThePickerIsOpenEndsTheWait) {
  control("answer hold");
  const int held = stats()["held"].get<int>();
  std::atomic<bool> stop{false};
  // start() blocks this thread, so another one sets the flag, and waits for the held count to rise
  // so that the stop falls while the picker is open. After a timeout it sets the flag too, so
  // start() is not left waiting.
  std::thread stopper([&] {
    eventually([&] { return stats()["held"].get<int>() > held; });
    stop = true;
  });
  auto cast = PortalScreencast::start(kPortalMonitors, offer(), std::nullopt, &stop);
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(cast);
  EXPECT_EQ(cast.error(), "демонстрация остановлена до выбора источника");
  control("release");
}

TEST_F(PortalScreencastTest, ShareStoppedWhileThePickerIsOpenSendsNothing) {
  control("answer hold");
  const int held = stats()["held"].get<int>();
  ShareControl share_control;
  test::RecordingChannel channel(8);
  std::thread share([&] {
    run_video_share(PortalShare{kPortalMonitors}, normalise_share_settings(640, 30, 0.8), channel, share_control);
  });
  // EXPECT rather than ASSERT, so that a failure still reaches the stop and the join below.
  EXPECT_TRUE(eventually([&] { return stats()["held"].get<int>() > held; }));
  share_control.stop = true;
  share.join();
  // Not even the video-format message, which a running share sends first, may have gone out.
  EXPECT_TRUE(channel.messages().empty());
  control("release");
}

TEST_F(PortalScreencastTest, WholeShareSendsJpegFramesOfTheStream) {
  const auto folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "share-test";
  set_share_settings_folder(folder);
  ShareControl share_control;
  test::RecordingChannel channel(7);
  std::thread share([&] {
    run_video_share(PortalShare{kPortalMonitors}, normalise_share_settings(640, 30, 0.8), channel, share_control);
  });
  // Decodes only the newest message on each try, so frames from before a change are passed over
  // without being checked.
  const auto jpeg_in = [&](Bgr want, FrameSize size) {
    return eventually([&] {
      const auto messages = channel.messages();
      if (messages.empty() || !messages.back().binary) return false;
      auto image = testing::decode_jpeg(messages.back().bytes);
      if (!image || image->width != size.width || image->height != size.height) return false;
      return near(image->bgra.data() + (std::size_t(image->height / 2) * image->width + image->width / 2) * 4, want);
    });
  };
  // The 1280×720 stream is scaled to the 640 asked for, with the height in proportion: 720 × 640 /
  // 1280 = 360.
  EXPECT_TRUE(jpeg_in({0xA0, 0x60, 0x20}, {640, 360}));
  control("color C02010");
  EXPECT_TRUE(jpeg_in({0x10, 0x20, 0xC0}, {640, 360}));
  control("size 320 240");
  // Narrower than 640 already, so the picture keeps its size and is not enlarged.
  EXPECT_TRUE(jpeg_in({0x10, 0x20, 0xC0}, {320, 240}));
  share_control.stop = true;
  share.join();

  const auto messages = channel.messages();
  ASSERT_FALSE(messages.empty());
  // The format message has the size at the start of the share, 640×360, though the last frames are
  // 320×240. The long quality is 0.8 held as a float and printed as a double.
  EXPECT_EQ(messages.front().json.dump(),
            R"({"codec":"jpeg","fps":30,"height":360,"quality":0.800000011920929,"type":"video-format","width":640})");
  EXPECT_TRUE(messages.back().binary) << "a stopped share sends nothing after its frames";
  // The token is kept for the next share of a screen.
  EXPECT_TRUE(load_portal_restore_token(kPortalMonitors).has_value());
  // Tokens are kept by source kind: a share of a screen must leave no token for windows.
  EXPECT_FALSE(load_portal_restore_token(kPortalWindows).has_value());
  set_share_settings_folder(std::nullopt);
}

}  // namespace
}  // namespace hx
