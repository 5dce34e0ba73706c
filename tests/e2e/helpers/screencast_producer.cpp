// The test desktop's screen: a PipeWire video source of one solid colour in
// shared memory (BGRx), which the ScreenCast test backend hands to the
// shell. It prints "node <id>" once the node exists, then takes lines on
// stdin: "color RRGGBB" paints the next frames, "size W H" offers a new
// size (a resized source), "crop X Y W H" paints only that rectangle (the
// rest black) and names it in the buffers' crop metadata, as a desktop does
// for a window inside a larger buffer ("crop off" ends it), "quit" ends it. With HX_SCREENCAST_CHANGES set,
// the wall clock (CLOCK_REALTIME, microseconds) and the colour of the first
// frame queued in each new colour are appended to that file, for timing a
// change to the page.
//
//   hx_screencast_producer WIDTH HEIGHT RRGGBB [FPS]

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Shared by the main thread, which reads the commands, and the loop thread, which runs the
// callbacks and the timer. Once the loop has started, main changes it only under
// pw_thread_loop_lock.
struct Producer {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_source* timer = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 30;
  std::uint32_t bgrx = 0;  // the pixel as it lies in memory, little-endian
  // The negotiated size, set by on_param_changed. While it is 0 on_process paints nothing.
  std::uint32_t format_width = 0;
  std::uint32_t format_height = 0;
  bool announced = false;
  std::uint32_t painted = 0;  // the colour of the last frame queued
  std::FILE* changes = nullptr;
  bool cropped = false;
  spa_rectangle crop_size{};
  spa_point crop_at{};
};

// "FF8000" becomes 0xFFFF8000, which lies in little-endian memory as 00 80 FF FF. Text without hex
// digits parses as 0 and gives black.
std::uint32_t parse_colour(const std::string& hex) {
  const auto rgb = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
  // Bytes B, G, R, X in memory.
  return (rgb & 0xffffffu) | 0xff000000u;
}

// The pod lives in the builder's buffer, so the result is valid only until that buffer is reused
// or goes out of scope. Each property has a single value, which leaves the consumer no other size
// or rate to pick.
const spa_pod* format_param(spa_pod_builder& b, std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  spa_pod_frame object{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_rectangle(&b, width, height);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_fraction(&b, fps, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

const spa_pod* buffers_param(spa_pod_builder& b, std::uint32_t width, std::uint32_t height) {
  spa_pod_frame object{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
  spa_pod_builder_int(&b, 4);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
  spa_pod_builder_int(&b, 1);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
  // For 640 by 480 this is 1228800 bytes, in rows of 2560.
  spa_pod_builder_int(&b, static_cast<std::int32_t>(width * height * 4));
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
  spa_pod_builder_int(&b, static_cast<std::int32_t>(width * 4));
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
  // A mask with one bit per memory kind: a memfd or a plain pointer.
  spa_pod_builder_int(&b, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* p = static_cast<Producer*>(data);
  if (state == PW_STREAM_STATE_ERROR) std::fprintf(stderr, "producer: stream error: %s\n", error ? error : "?");
  // The states are ordered, so this covers PAUSED and STREAMING. The flag keeps the line to a
  // single one, because a stream can pass through these states repeatedly.
  if (!p->announced && state >= PW_STREAM_STATE_PAUSED) {
    p->announced = true;
    std::printf("node %u\n", pw_stream_get_node_id(p->stream));
    // A piped stdout is buffered in full, so without the flush a reader waiting for the id would
    // not get it.
    std::fflush(stdout);
  }
  if (state == PW_STREAM_STATE_STREAMING) {
    // At 30 frames a second the interval is 33333333 ns.
    timespec interval{0, 1'000'000'000L / p->fps};
    // One nanosecond means practically at once; a zero first expiry would disarm the timer.
    timespec first{0, 1};
    pw_loop_update_timer(pw_thread_loop_get_loop(p->loop), p->timer, &first, &interval, false);
  }
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  auto* p = static_cast<Producer*>(data);
  // A null format means it was cleared, so there is nothing to size buffers for.
  if (id != SPA_PARAM_Format || param == nullptr) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  p->format_width = info.size.width;
  p->format_height = info.size.height;
  std::uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  spa_pod_frame object{};
  const spa_pod* buffers = buffers_param(b, info.size.width, info.size.height);
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
  spa_pod_builder_prop(&b, SPA_PARAM_META_type, 0);
  // Asks for room for a crop rectangle in each buffer. It may still be absent, which is why
  // on_process checks the pointer.
  spa_pod_builder_id(&b, SPA_META_VideoCrop);
  spa_pod_builder_prop(&b, SPA_PARAM_META_size, 0);
  spa_pod_builder_int(&b, sizeof(spa_meta_region));
  const auto* crop = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
  const spa_pod* params[] = {buffers, crop};
  pw_stream_update_params(p->stream, params, 2);
}

void on_process(void* data) {
  auto* p = static_cast<Producer*>(data);
  pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
  if (b == nullptr) return;
  spa_data& plane = b->buffer->datas[0];
  if (plane.data != nullptr && p->format_width != 0) {
    const std::uint32_t stride = p->format_width * 4;
    const std::uint32_t size = stride * p->format_height;
    // A buffer too small for the negotiated size is left unpainted but still queued below, so that
    // it returns to the stream.
    if (size <= plane.maxsize) {
      auto* pixels = static_cast<std::uint32_t*>(plane.data);
      auto* region = static_cast<spa_meta_region*>(
          spa_buffer_find_meta_data(b->buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
      // Without the metadata the consumer could not learn the rectangle, so the whole frame is
      // painted instead.
      const bool cropped = p->cropped && region != nullptr;
      for (std::uint32_t y = 0; y < p->format_height; ++y) {
        for (std::uint32_t x = 0; x < p->format_width; ++x) {
          // The far edges are exclusive: "crop 10 20 100 50" paints columns 10 to 109 and rows 20
          // to 69.
          const bool inside = !cropped || (x >= std::uint32_t(p->crop_at.x) && y >= std::uint32_t(p->crop_at.y) &&
                                           x < p->crop_at.x + p->crop_size.width &&
                                           y < p->crop_at.y + p->crop_size.height);
          pixels[y * p->format_width + x] = inside ? p->bgrx : 0xff000000u;
        }
      }
      // Written for uncropped frames too, because buffers are reused and would otherwise keep an
      // earlier rectangle.
      if (region != nullptr) {
        region->region.position = cropped ? p->crop_at : spa_point{0, 0};
        region->region.size = cropped ? p->crop_size : spa_rectangle{p->format_width, p->format_height};
      }
      plane.chunk->offset = 0;
      plane.chunk->stride = static_cast<std::int32_t>(stride);
      plane.chunk->size = size;
    }
  }
  pw_stream_queue_buffer(p->stream, b);
  // painted starts at 0 while a parsed colour always has its top byte set, so the very first frame
  // is recorded as well, even a black one.
  if (p->changes != nullptr && p->bgrx != p->painted) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // 5 s and 250000 ns are written as 5000250.
    std::fprintf(p->changes, "%lld %06X\n",
                 static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000, p->bgrx & 0xffffffu);
    std::fflush(p->changes);
  }
  p->painted = p->bgrx;
}

void on_timer(void* data, uint64_t) {
  auto* p = static_cast<Producer*>(data);
  // The stream is connected as a driver, so it is this trigger that makes on_process run, once per
  // tick.
  pw_stream_trigger_process(p->stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT RRGGBB [FPS]\n", argv[0]);
    return 2;
  }
  pw_init(&argc, &argv);
  Producer p;
  p.width = static_cast<std::uint32_t>(std::atoi(argv[1]));
  p.height = static_cast<std::uint32_t>(std::atoi(argv[2]));
  p.bgrx = parse_colour(argv[3]);
  if (argc > 4) p.fps = static_cast<std::uint32_t>(std::atoi(argv[4]));
  if (const char* changes = std::getenv("HX_SCREENCAST_CHANGES")) p.changes = std::fopen(changes, "a");

  p.loop = pw_thread_loop_new("producer", nullptr);
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = on_state_changed;
  events.param_changed = on_param_changed;
  events.process = on_process;

  pw_thread_loop_lock(p.loop);
  p.stream = pw_stream_new_simple(pw_thread_loop_get_loop(p.loop), "hx-test-screen",
                                  pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                    PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen",
                                                    nullptr),
                                  &events, &p);
  // Has to exist before the loop starts, because on_state_changed arms it when streaming begins.
  p.timer = pw_loop_add_timer(pw_thread_loop_get_loop(p.loop), on_timer, &p);
  std::uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  const spa_pod* params[] = {format_param(b, p.width, p.height, p.fps)};
  // MAP_BUFFERS has PipeWire map the memory, which gives on_process a usable data pointer.
  pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(p.loop);
  pw_thread_loop_start(p.loop);

  std::string line;
  // The end of the input stops the producer just as "quit" does.
  while (std::getline(std::cin, line)) {
    if (line.rfind("color ", 0) == 0) {
      pw_thread_loop_lock(p.loop);
      p.bgrx = parse_colour(line.substr(6));
      pw_thread_loop_unlock(p.loop);
    } else if (line.rfind("size ", 0) == 0) {
      unsigned w = 0;
      unsigned h = 0;
      if (std::sscanf(line.c_str() + 5, "%u %u", &w, &h) == 2 && w > 0 && h > 0) {
        pw_thread_loop_lock(p.loop);
        // Rewinds the builder so the buffer can be reused. Frames keep the old size until
        // on_param_changed reports the new format.
        spa_pod_builder_init(&b, buffer, sizeof buffer);
        const spa_pod* next[] = {format_param(b, w, h, p.fps)};
        pw_stream_update_params(p.stream, next, 1);
        pw_thread_loop_unlock(p.loop);
      }
    } else if (line.rfind("crop ", 0) == 0) {
      int x = 0;
      int y = 0;
      unsigned w = 0;
      unsigned h = 0;
      pw_thread_loop_lock(p.loop);
      // Anything but four numbers ends the crop: for "crop off" sscanf converts nothing and the
      // comparison is false.
      p.cropped = std::sscanf(line.c_str() + 5, "%d %d %u %u", &x, &y, &w, &h) == 4;
      p.crop_at = {x, y};
      p.crop_size = {w, h};
      pw_thread_loop_unlock(p.loop);
    } else if (line == "quit") {
      break;
    }
  }
  // Joins the loop thread, so no callback can run while the stream is destroyed. It must be called
  // without the lock held.
  pw_thread_loop_stop(p.loop);
  pw_stream_destroy(p.stream);
  pw_thread_loop_destroy(p.loop);
  pw_deinit();
  return 0;
}
