/*
 * Turns the frames of a capture source into a paced stream of JPEG images on a channel. After the
 * format message, each pass of the loop polls for one frame, drops it if the pacer says it is
 * early, reads it back, checks its size, reduces it to the share size, encodes it and sends it. A
 * frame of the wrong size is skipped while the source's pool is adapted, and the stream goes on
 * with a later one. The stop flag ends the share with success and a summary line; errors end it at
 * once, without the summary.
 */
#include "capture_video/capture_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "capture_video/frame_pacer.h"
#include "core/log.h"
#include "imaging/downscale.h"
#include "imaging/image_encoder.h"

namespace hx {

namespace {

constexpr std::int64_t kGapUs = 250'000;
constexpr std::int64_t kEmptyPollSleepUs = 2'000;
// Caps the sleep after an early frame so the stop flag and a closed source are noticed soon: with
// 120 ms left, the loop sleeps 50 ms and looks again.
constexpr std::int64_t kMaxPacerSleepUs = 50'000;
// At kEmptyPollSleepUs per poll this is 200 × 2 ms = 400 ms of sleep, the figure the hand-back
// line logs.
constexpr std::uint32_t kHandBackPolls = 200;

void log_capture(std::string_view line) { log_line(fmt::format("[capture-video] {}", line)); }

std::string size_text(FrameSize s) { return fmt::format("{}×{}", s.width, s.height); }

double seconds(std::int64_t us) { return static_cast<double>(us) / 1e6; }
// Gives 0 for an empty or negative span instead of dividing by zero; 100 frames in 4,000,000 µs
// give 25.0.
double per_second(std::uint64_t count, std::int64_t us) {
  return us > 0 ? static_cast<double>(count) / seconds(us) : 0.0;
}

// The last size-mismatch line, so a run of identical skips logs once.
struct SkipLogged {
  FrameSize source;
  FrameSize buffer;
  std::optional<FrameSize> content;
  bool operator==(const SkipLogged&) const = default;
};

class CaptureLoop {
 public:
  // Settings and texts are copied, but the texts hold string views, so their characters must
  // outlive the loop, as must the source, channel, stop flag and clock.
  CaptureLoop(FrameSource& source, const ShareSettings& settings, Channel& channel, const std::atomic<bool>& stop,
              ShareClock& clock, const CaptureLoopTexts& texts)
      : source_(source), settings_(settings), channel_(channel), stop_(stop), clock_(clock), texts_(texts) {}

  Status run() {
    source_size_ = source_.initial_size();
    if (source_size_.width == 0 || source_size_.height == 0) return std::unexpected("у источника нулевой размер");
    auto output = share_output_size(source_size_, settings_.max_width);
    if (!output) return std::unexpected(output.error());
    output_ = *output;
    // The interval is set before the start, so the source knows it when capture begins.
    source_.set_update_interval(frame_interval_us(settings_.fps));
    if (auto started = source_.start(source_size_); !started) return started;

    log_capture(fmt::format("захват начат: {} (источник {}), JPEG качество {:.2f}", size_text(output_),
                            size_text(source_size_), settings_.quality));
    // Sent ahead of the first image, so the receiver knows the format before any bytes arrive.
    if (auto sent = channel_.send_json(video_format_message(settings_, output_)); !sent) {
      return std::unexpected(fmt::format("канал закрыт до начала захвата: {}", sent.error()));
    }

    // Taken after the start and the format message, so setup time counts neither in the averages
    // nor in the first gap.
    start_ = clock_.now_us();
    last_arrival_ = start_;
    window_start_ = start_;
    FramePacer pacer(frame_interval_us(settings_.fps), start_);

    const EncodeOptions options = share_options(settings_.quality);
    // Failing here does not end the share: encoder_ stays empty and send_frame() passes a null
    // encoder instead.
    if (auto made = create_reusable_encoder(options)) {
      encoder_.emplace(std::move(*made));
    } else {
      log_capture(fmt::format("переиспользуемый {}-кодировщик не создан ({}): кодировщик будет создаваться на "
                              "каждый кадр",
                              texts_.encoder_name, made.error()));
    }

    // The loop reads the stop flag only after a pass has done its work, so a stop that came during
    // setup is caught here, before a frame goes out.
    if (!stop_.load()) {
      if (auto looped = loop(pacer, options); !looped) return looped;
    }

    const std::int64_t elapsed = clock_.now_us() - start_;
    log_capture(fmt::format("кадров отправлено: {} за {:.1f} с ({:.1f} к/с в среднем), пропущено из-за размера: {}",
                            sent_total_, seconds(elapsed), per_second(sent_total_, elapsed), skipped_total_));
    return {};
  }

 private:
  // Success comes only from the stop flag, which is read after an empty poll, a dropped frame, a
  // skipped frame and a sent frame alike.
  Status loop(FramePacer& pacer, const EncodeOptions& options) {
    for (;;) {
      if (source_.closed()) return std::unexpected("источник захвата закрылся — демонстрация остановлена");
      bool minimized = false;
      if (source_.is_window()) {
        if (source_.window_gone()) return std::unexpected("окно-источник закрылось — демонстрация остановлена");
        minimized = source_.minimized();
        // Logged on the change into the minimized state, not on each poll; restoring and
        // minimizing again logs again.
        if (minimized && !was_minimized_) log_line(texts_.minimized_line);
        was_minimized_ = minimized;
      }

      auto arrival = source_.next_frame();
      if (!arrival) {
        on_empty_poll();
        clock_.sleep_us(kEmptyPollSleepUs);
        if (stop_.load()) return {};
        continue;
      }

      // Arms the hand-back again for the next quiet stretch.
      handed_back_ = false;
      ++window_received_;
      const std::int64_t arrived = clock_.now_us();
      const std::int64_t gap_ms = (arrived - last_arrival_) / 1000;
      last_arrival_ = arrived;
      // Uses whole milliseconds, so a gap of 250.9 ms becomes 250 and is not counted; 251 ms is.
      // Gaps are measured between arrivals, including frames later dropped or skipped.
      if (gap_ms * 1000 > kGapUs) ++window_gaps_;
      window_max_gap_ms_ = std::max(window_max_gap_ms_, gap_ms);

      const std::int64_t now = clock_.now_us();
      if (!pacer.take(now)) {
        // Early: dropped without a read-back.
        source_.release_frame();
        clock_.sleep_us(std::min(pacer.time_left(now), kMaxPacerSleepUs));
        empty_polls_ = 0;
        if (stop_.load()) return {};
        continue;
      }

      // Only due frames get this far, so the cost of reading back is not spent on early ones.
      auto frame = source_.read_frame();
      if (!frame) return std::unexpected(frame.error());

      if (skip_for_size(*frame, arrival->content, minimized)) {
        empty_polls_ = 0;
        if (stop_.load()) return {};
        continue;
      }
      if (!source_.has_reader()) return std::unexpected("буфер чтения кадра потерян после чтения");

      if (auto sent = send_frame(*frame, options); !sent) return sent;
      empty_polls_ = 1;
      if (stop_.load()) return {};
    }
  }

  void on_empty_poll() {
    ++empty_polls_;
    // Equality, not "at least", makes this line appear once per quiet stretch: at 30 fps, when the
    // count reaches 91.
    if (empty_polls_ == 3 * static_cast<std::uint64_t>(settings_.fps) + 1) {
      log_capture("источник давно не отдаёт кадры (статичная картинка — это норма; захват продолжается)");
    }
    // The count keeps growing while the source is quiet; the flag keeps the buffers from being
    // handed back on each further poll.
    if (empty_polls_ >= kHandBackPolls && !handed_back_) {
      handed_back_ = true;
      log_capture(fmt::format("кадров нет {} мс — возвращаем буферы кадровому пулу", 400));
      if (auto back = source_.hand_back_buffers(); !back) {
        log_capture(fmt::format("вернуть буферы пулу не удалось: {}", back.error()));
      }
    }
  }

  // The size check of a frame just read; true when the frame is skipped.
  bool skip_for_size(const FrameView& frame, const std::optional<FrameSize>& content, bool minimized) {
    const FrameSize buffer = frame.size;
    std::optional<FrameSize> new_size;
    bool icon_rect = false;
    // Unknown or zero content says nothing about the source and falls through to the buffer check.
    if (content && content->width != 0 && content->height != 0 && *content != source_size_) {
      // A minimized window can report its icon's rectangle. With a 1920×1080 source, minimized
      // content of 160×28 leaves the pool and source size alone; the same content from a window
      // that is not minimized counts as a real resize.
      if (minimized && (content->width < source_size_.width || content->height < source_size_.height)) {
        icon_rect = true;
      } else {
        new_size = *content;
      }
    } else if (buffer != source_size_) {
      // The content gives no new size but the buffer does not match, so only the pool has to be
      // made again, at the size already known.
      new_size = source_size_;
    }
    if (!icon_rect && !new_size) return false;

    if (new_size) {
      if (*new_size != source_size_) {
        // If no share size can be made from the new size, the old source size stays and the pool
        // below is recreated at that old size.
        if (auto output = share_output_size(*new_size, settings_.max_width)) {
          source_size_ = *new_size;
          output_ = *output;
          // The reader was made for the old size, so it goes along with it.
          source_.discard_reader();
          log_capture(fmt::format("размер источника изменился: {}, кадр трансляции {}", size_text(source_size_),
                                  size_text(output_)));
        }
      }
      // A failure is only logged: this frame is skipped either way, and the next mismatching frame
      // tries again.
      if (auto recreated = source_.recreate_pool(source_size_); !recreated) {
        log_capture(fmt::format("пересоздать пул под {} не удалось: {}", size_text(source_size_), recreated.error()));
      }
    }

    ++skipped_total_;
    // Built after the update above, so it holds the size now in force. A change in any of the
    // three sizes logs a new line.
    const SkipLogged now{source_size_, buffer, content};
    if (!last_skip_ || *last_skip_ != now) {
      last_skip_ = now;
      const char* reason = icon_rect ? "размер содержимого — прямоугольник значка, а не окно: пул оставлен прежним "
                                       "(он взят из нормального положения окна)"
                                     : "пул пересоздан, зрителю пойдёт следующий кадр";
      log_capture(fmt::format("кадр не того размера пропущен: буфер кадра {}, содержимое {}, размер источника {} — {}",
                              size_text(buffer), content ? size_text(*content) : std::string("неизвестно"),
                              size_text(source_size_), reason));
    }
    return true;
  }

  Status send_frame(const FrameView& frame, const EncodeOptions& options) {
    std::span<const std::uint8_t> pixels = frame.pixels;
    const bool whole = frame.size == output_;
    if (!whole) {
      // The buffer is moved in and the result moved back, so its memory can serve the next frame.
      // The span set below is valid until scratch_ is next changed.
      scratch_ = downscale_bgra(frame.pixels, frame.size.width, frame.size.height, output_.width, output_.height,
                                std::move(scratch_));
      pixels = scratch_;
    }
    // BGRA takes 4 bytes a pixel, so 1280×720 needs 3,686,400. The cast comes first so the product
    // is computed in size_t, not in 32 bits. A downscale that returned too little is caught here,
    // before encoding.
    if (pixels.size() != static_cast<std::size_t>(output_.width) * output_.height * 4) {
      return std::unexpected(fmt::format("не удалось привести кадр {} к размеру трансляции {}", size_text(frame.size),
                                         size_text(output_)));
    }
    if (!first_logged_) {
      first_logged_ = true;
      log_capture(fmt::format("кадр источника {} → кадр трансляции {} ({})", size_text(frame.size), size_text(output_),
                              whole ? "без уменьшения" : "уменьшение целого кадра"));
    }

    auto jpeg = encode_bgra(pixels, output_.width, output_.height, options, encoder_ ? &*encoder_ : nullptr);
    if (!jpeg) return std::unexpected(jpeg.error());
    if (auto sent = channel_.send_bytes(*jpeg); !sent) {
      return std::unexpected(fmt::format("канал захвата закрыт: {}", sent.error()));
    }

    ++sent_total_;
    ++window_sent_;
    const std::int64_t now = clock_.now_us();
    const std::int64_t window = now - window_start_;
    // Integer division makes this true from 5 full seconds: 4.9 s gives 4 and waits. It is checked
    // only after a send, so in a quiet stretch the window grows, and the rate uses its real
    // length.
    if (window / 1'000'000 > 4) {
      log_capture(fmt::format("кадры идут: {} за {:.1f} с ({:.1f} к/с), кадров получено {}, разрывов >{} мс: {}, "
                              "максимальный разрыв {} мс",
                              window_sent_, seconds(window), per_second(window_sent_, window), window_received_,
                              kGapUs / 1000, window_gaps_, window_max_gap_ms_));
      // Only the window's figures restart; the totals for the summary and last_arrival_ carry on,
      // so a gap across two windows is still measured whole.
      window_sent_ = 0;
      window_received_ = 0;
      window_gaps_ = 0;
      window_max_gap_ms_ = 0;
      window_start_ = now;
    }
    return {};
  }

  FrameSource& source_;
  const ShareSettings settings_;
  Channel& channel_;
  const std::atomic<bool>& stop_;
  ShareClock& clock_;
  const CaptureLoopTexts texts_;

  FrameSize source_size_;
  FrameSize output_;
  std::optional<ReusableEncoder> encoder_;
  std::vector<std::uint8_t> scratch_;

  std::int64_t start_ = 0;
  std::int64_t last_arrival_ = 0;
  std::uint64_t sent_total_ = 0;
  std::uint64_t skipped_total_ = 0;
  std::int64_t window_start_ = 0;
  std::uint64_t window_sent_ = 0;
  std::uint64_t window_received_ = 0;
  std::uint64_t window_gaps_ = 0;
  std::int64_t window_max_gap_ms_ = 0;
  std::uint64_t empty_polls_ = 0;
  bool handed_back_ = false;
  bool was_minimized_ = false;
  bool first_logged_ = false;
  std::optional<SkipLogged> last_skip_;
};

}  // namespace

Status run_capture_loop(FrameSource& source, const ShareSettings& settings, Channel& channel,
                        const std::atomic<bool>& stop, ShareClock& clock, const CaptureLoopTexts& texts) {
  // A new object for each call, so counters, encoder and sizes do not carry over from one share to
  // the next.
  return CaptureLoop(source, settings, channel, stop, clock, texts).run();
}

}  // namespace hx
