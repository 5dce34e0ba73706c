#include "capture_video/pipewire_frame_source_linux.h"

#include <fmt/format.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log.h"

namespace hx {

namespace {

constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint32_t kMaxFps = 60;
// How long the first format may take once the stream is connected; a
// producer that sends nothing by then is not going to.
constexpr auto kFormatWait = std::chrono::seconds(10);
// Once the format is known, how long the first frame may take to say the
// picture's own size (a crop inside the buffer).
constexpr auto kFirstFrameWait = std::chrono::seconds(1);
constexpr auto kWaitSlice = std::chrono::milliseconds(5);

void init_pipewire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

void fail(PipewireFrameSource::Shared& shared, std::string text) {
  if (shared.failed) return;
  shared.failed = true;
  shared.failure = std::move(text);
}

// The formats we read: shared memory in the two byte orders the loop takes
// as they are, any size, up to 60 frames a second.
const spa_pod* enum_format(spa_pod_builder& b) {
  spa_pod_frame object{};
  spa_pod_frame choice{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
  spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
  spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
  spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRA);
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_rectangle(&b, 1920, 1080);
  spa_pod_builder_rectangle(&b, 1, 1);
  spa_pod_builder_rectangle(&b, kMaxSide, kMaxSide);
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_fraction(&b, 30, 1);
  spa_pod_builder_fraction(&b, 0, 1);
  spa_pod_builder_fraction(&b, kMaxFps, 1);
  spa_pod_builder_pop(&b, &choice);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Buffers in memory the library maps for us; no DMA-BUF.
const spa_pod* buffers_param(spa_pod_builder& b) {
  spa_pod_frame object{};
  spa_pod_frame choice{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
  spa_pod_builder_int(&b, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
  spa_pod_builder_pop(&b, &choice);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Metadata we read when the producer sends it: the header's corrupted flag,
// and the crop rectangle (a window inside a larger buffer).
const spa_pod* meta_param(spa_pod_builder& b, std::uint32_t type, std::size_t size) {
  spa_pod_frame object{};
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
  spa_pod_builder_prop(&b, SPA_PARAM_META_type, 0);
  spa_pod_builder_id(&b, type);
  spa_pod_builder_prop(&b, SPA_PARAM_META_size, 0);
  spa_pod_builder_int(&b, static_cast<std::int32_t>(size));
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// The part of a `format`-sized buffer that holds the picture: the crop
// rectangle when it is valid and inside the buffer, else all of it.
struct Area {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  FrameSize size;
};
Area picture_area(const spa_buffer* buffer, FrameSize format) {
  const auto* crop = static_cast<const spa_meta_region*>(
      spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
  if (crop != nullptr && spa_meta_region_is_valid(crop) && crop->region.position.x >= 0 &&
      crop->region.position.y >= 0) {
    const auto x = static_cast<std::uint32_t>(crop->region.position.x);
    const auto y = static_cast<std::uint32_t>(crop->region.position.y);
    const std::uint32_t w = crop->region.size.width;
    const std::uint32_t h = crop->region.size.height;
    if (x < format.width && y < format.height && w <= format.width - x && h <= format.height - y) {
      return {x, y, {w, h}};
    }
  }
  return {0, 0, format};
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
  auto& shared = *static_cast<PipewireFrameSource::Shared*>(data);
  if (id != SPA_PARAM_Format || param == nullptr) return;
  std::uint32_t media_type = 0;
  std::uint32_t media_subtype = 0;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
      media_subtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  if ((info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA) || info.size.width == 0 ||
      info.size.height == 0) {
    fail(shared, fmt::format("PipeWire предложил формат кадра, который мы не читаем (формат {}, {}×{})",
                                           static_cast<unsigned>(info.format), info.size.width, info.size.height));
    return;
  }
  const FrameSize size{info.size.width, info.size.height};
  if (shared.format_known && shared.format != size) {
    log_line(fmt::format("[capture-video] PipeWire сменил размер потока: {}×{}", size.width, size.height));
  }
  shared.format = size;
  shared.format_known = true;
  std::uint8_t buffer[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  const spa_pod* params[] = {buffers_param(b), meta_param(b, SPA_META_Header, sizeof(spa_meta_header)),
                             meta_param(b, SPA_META_VideoCrop, sizeof(spa_meta_region))};
  pw_stream_update_params(shared.stream, params, 3);
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto& shared = *static_cast<PipewireFrameSource::Shared*>(data);
  if (state == PW_STREAM_STATE_ERROR) {
    fail(shared, fmt::format("поток PipeWire прервался: {}", error != nullptr ? error : "ошибка"));
  } else if (state == PW_STREAM_STATE_UNCONNECTED) {
    fail(shared, "поток PipeWire закрыт");
  }
}

// The newest buffer only: older ones go straight back, so a slow reader
// drops frames instead of queueing them.
void on_process(void* data) {
  auto& shared = *static_cast<PipewireFrameSource::Shared*>(data);
  pw_buffer* newest = nullptr;
  while (pw_buffer* next = pw_stream_dequeue_buffer(shared.stream)) {
    if (newest != nullptr) pw_stream_queue_buffer(shared.stream, newest);
    newest = next;
  }
  if (newest == nullptr) return;
  const spa_buffer* buffer = newest->buffer;
  if (shared.format_known && buffer->n_datas > 0 && buffer->datas[0].data != nullptr &&
      buffer->datas[0].chunk != nullptr) {
    const spa_data& plane = buffer->datas[0];
    const spa_chunk& chunk = *plane.chunk;
    const FrameSize format = shared.format;
    const std::size_t full_row = static_cast<std::size_t>(format.width) * 4;
    const std::size_t stride = chunk.stride > 0 ? static_cast<std::size_t>(chunk.stride) : full_row;
    const std::size_t needed = stride * (format.height - 1) + full_row;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    const bool corrupted = (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 ||
                           (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0);
    const Area area = picture_area(buffer, format);
    if (!corrupted && area.size.width > 0 && area.size.height > 0 && stride >= full_row && chunk.size >= needed &&
        chunk.offset <= plane.maxsize && plane.maxsize - chunk.offset >= needed) {
      const auto* source = static_cast<const std::uint8_t*>(plane.data) + chunk.offset + stride * area.y +
                           std::size_t(area.x) * 4;
      const std::size_t row = static_cast<std::size_t>(area.size.width) * 4;
      shared.latest.resize(row * area.size.height);
      for (std::uint32_t y = 0; y < area.size.height; ++y) {
        std::memcpy(shared.latest.data() + row * y, source + stride * y, row);
      }
      shared.latest_size = area.size;
      shared.fresh = true;
    }
  }
  pw_stream_queue_buffer(shared.stream, newest);
}

void on_core_error(void* data, uint32_t id, int, int res, const char* message) {
  if (id != PW_ID_CORE) return;
  fail(*static_cast<PipewireFrameSource::Shared*>(data),
       fmt::format("соединение с PipeWire прервалось: {} ({})", message != nullptr ? message : "ошибка",
                   spa_strerror(res)));
}

// A stream whose node goes away (the shared window closed, the output
// unplugged) is only paused: the node's removal from the registry is what
// says the source is gone.
void on_global_remove(void* data, uint32_t id) {
  auto& shared = *static_cast<PipewireFrameSource::Shared*>(data);
  if (id == shared.node_id) fail(shared, "узел PipeWire источника удалён");
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global_remove = on_global_remove;
  return events;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = on_state_changed;
  events.param_changed = on_param_changed;
  events.process = on_process;
  return events;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = on_core_error;
  return events;
}();

}  // namespace

PipewireFrameSource::PipewireFrameSource(PortalScreencast cast, const std::atomic<bool>* stop)
    : cast_(std::move(cast)), stop_(stop) {}

std::expected<std::unique_ptr<PipewireFrameSource>, std::string> PipewireFrameSource::open(
    PortalScreencast cast, const std::atomic<bool>* stop) {
  auto fd = cast.open_pipewire_remote();
  if (!fd) return std::unexpected(fd.error());
  std::unique_ptr<PipewireFrameSource> source(new PipewireFrameSource(std::move(cast), stop));
  if (auto connected = source->connect(*fd); !connected) return std::unexpected(connected.error());
  return source;
}

Status PipewireFrameSource::connect(int fd) {
  init_pipewire();
  loop_ = pw_thread_loop_new("hx-pipewire", nullptr);
  if (loop_ == nullptr) {
    close(fd);
    return std::unexpected(std::string("не удалось создать цикл PipeWire"));
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr) {
    close(fd);
    return std::unexpected(std::string("не удалось создать контекст PipeWire"));
  }
  if (pw_thread_loop_start(loop_) < 0) {
    close(fd);
    return std::unexpected(std::string("не удалось запустить поток PipeWire"));
  }
  LoopLock lock(loop_);
  // The descriptor is the context's from here on, whatever the outcome.
  core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
  if (core_ == nullptr) {
    return std::unexpected(fmt::format("не удалось подключиться к PipeWire портала: {}", spa_strerror(-errno)));
  }
  pw_core_add_listener(core_, &core_listener_, &kCoreEvents, &shared_);
  shared_.node_id = cast_.node_id();
  registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
  if (registry_ != nullptr) pw_registry_add_listener(registry_, &registry_listener_, &kRegistryEvents, &shared_);
  stream_ = pw_stream_new(core_, "hx-screencast",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                            PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (stream_ == nullptr) return std::unexpected(std::string("не удалось создать поток PipeWire"));
  shared_.stream = stream_;
  pw_stream_add_listener(stream_, &stream_listener_, &kStreamEvents, &shared_);
  std::uint8_t buffer[1024];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, buffer, sizeof buffer);
  const spa_pod* params[] = {enum_format(b)};
  const int connected = pw_stream_connect(
      stream_, PW_DIRECTION_INPUT, cast_.node_id(),
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (connected < 0) {
    return std::unexpected(
        fmt::format("не удалось подключиться к потоку PipeWire {}: {}", cast_.node_id(), spa_strerror(connected)));
  }
  return {};
}

PipewireFrameSource::~PipewireFrameSource() {
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);
  if (stream_ != nullptr) pw_stream_destroy(stream_);
  if (registry_ != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  if (core_ != nullptr) pw_core_disconnect(core_);
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

FrameSize PipewireFrameSource::initial_size() {
  // The negotiated format is the truth; the portal's announced size only
  // stands in when the producer is slow to say.
  auto deadline = std::chrono::steady_clock::now() + kFormatWait;
  bool format_seen = false;
  for (;;) {
    {
      LoopLock lock(loop_);
      if (shared_.fresh) return shared_.latest_size;
      if (shared_.failed) break;
      if (shared_.format_known && !format_seen) {
        format_seen = true;
        deadline = std::min(deadline, std::chrono::steady_clock::now() + kFirstFrameWait);
      }
    }
    if (std::chrono::steady_clock::now() >= deadline || (stop_ != nullptr && stop_->load())) break;
    std::this_thread::sleep_for(kWaitSlice);
  }
  LoopLock lock(loop_);
  return shared_.format_known ? shared_.format : cast_.size();
}

Status PipewireFrameSource::start(FrameSize) {
  LoopLock lock(loop_);
  if (shared_.failed) return std::unexpected(shared_.failure);
  if (!shared_.format_known) return std::unexpected(std::string("PipeWire не согласовал формат кадра с источником"));
  return {};
}

bool PipewireFrameSource::closed() {
  {
    LoopLock lock(loop_);
    if (shared_.failed) {
      log_line(fmt::format("[capture-video] {}", shared_.failure));
      return true;
    }
  }
  return cast_.closed();
}

std::optional<FrameArrival> PipewireFrameSource::next_frame() {
  LoopLock lock(loop_);
  if (!shared_.fresh) return std::nullopt;
  // The picture's own size: the buffer's, or its crop rectangle's.
  return FrameArrival{shared_.latest_size};
}

std::expected<FrameView, std::string> PipewireFrameSource::read_frame() {
  {
    LoopLock lock(loop_);
    if (!shared_.fresh) return std::unexpected(std::string("кадр PipeWire пропал до чтения"));
    // Swapped, not copied: the loop thread fills the old reader next time.
    std::swap(reader_, shared_.latest);
    reader_size_ = shared_.latest_size;
    shared_.fresh = false;
  }
  has_reader_ = true;
  return FrameView{reader_, reader_size_};
}

void PipewireFrameSource::discard_reader() {
  reader_.clear();
  has_reader_ = false;
}

Status PipewireFrameSource::hand_back_buffers() {
  std::vector<std::uint8_t>().swap(reader_);
  has_reader_ = false;
  LoopLock lock(loop_);
  if (!shared_.fresh) std::vector<std::uint8_t>().swap(shared_.latest);
  return {};
}

}  // namespace hx
