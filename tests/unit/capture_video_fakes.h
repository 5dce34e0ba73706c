#pragma once

// The platform boundary of a share, faked: a frame source that plays a
// script of polls, and a clock that moves only when told or slept on.

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_video/frame_source.h"
#include "capture_video/share_clock.h"

namespace hx::test {

class FakeClock : public ShareClock {
 public:
  std::int64_t now_us() override { return now_; }
  void sleep_us(std::int64_t duration) override {
    sleeps.push_back(duration);
    if (duration > 0) now_ += duration;
  }
  void advance(std::int64_t us) { now_ += us; }

  std::vector<std::int64_t> sleeps;

 private:
  std::int64_t now_ = 5'000'000;
};

// One poll of the script.
struct Poll {
  // A frame of this buffer size arrives; none is an empty poll.
  std::optional<FrameSize> frame;
  std::optional<FrameSize> content;
  std::int64_t advance_us = 0;  // the clock moves before the poll
  bool window_gone = false;
  bool minimized = false;
  bool set_stop = false;  // the stop flag is set during this poll

  static Poll arrive(FrameSize buffer, std::int64_t advance_us = 0) { return {buffer, std::nullopt, advance_us}; }
  static Poll empty(std::int64_t advance_us = 0) { return {std::nullopt, std::nullopt, advance_us}; }
};

class FakeFrameSource : public FrameSource {
 public:
  FakeFrameSource(bool window, FrameSize size, FakeClock& clock, std::atomic<bool>& stop)
      : window_(window), size_(size), clock_(clock), stop_(stop) {}

  std::deque<Poll> script;
  // What the loop did to the source.
  int reads = 0;
  int readers_made = 0;
  int readers_discarded = 0;
  int hand_backs = 0;
  std::vector<FrameSize> recreated;
  std::optional<std::string> start_error;
  std::optional<std::string> read_error;
  std::uint8_t blue = 0x30, green = 0x60, red = 0x90;

  bool is_window() const override { return window_; }
  FrameSize initial_size() override { return size_; }
  Status start(FrameSize) override {
    if (start_error) return std::unexpected(*start_error);
    return {};
  }
  bool closed() override { return false; }
  bool window_gone() override {
    begin_poll();
    return current_.window_gone;
  }
  bool minimized() override { return current_.minimized; }
  std::optional<FrameArrival> next_frame() override {
    if (!window_) begin_poll();
    polled_ = false;
    if (!current_.frame) return std::nullopt;
    buffer_ = *current_.frame;
    return FrameArrival{current_.content};
  }
  std::expected<FrameView, std::string> read_frame() override {
    ++reads;
    if (read_error) return std::unexpected(*read_error);
    if (!reader_ || reader_size_ != buffer_) {
      ++readers_made;
      reader_.emplace(static_cast<std::size_t>(buffer_.width) * buffer_.height * 4);
      for (std::size_t i = 0; i < reader_->size(); i += 4) {
        (*reader_)[i] = blue;
        (*reader_)[i + 1] = green;
        (*reader_)[i + 2] = red;
        (*reader_)[i + 3] = 0;
      }
      reader_size_ = buffer_;
    }
    return FrameView{*reader_, buffer_};
  }
  bool has_reader() const override { return reader_.has_value(); }
  void discard_reader() override {
    ++readers_discarded;
    reader_.reset();
  }
  Status recreate_pool(FrameSize size) override {
    recreated.push_back(size);
    return {};
  }
  Status hand_back_buffers() override {
    ++hand_backs;
    return {};
  }

 private:
  // A pass starts with the window check (windows) or the poll (screens).
  void begin_poll() {
    if (polled_) return;
    polled_ = true;
    if (script.empty()) {
      current_ = Poll{};
      stop_.store(true);
      return;
    }
    current_ = script.front();
    script.pop_front();
    clock_.advance(current_.advance_us);
    if (current_.set_stop) stop_.store(true);
  }

  bool window_;
  FrameSize size_;
  FakeClock& clock_;
  std::atomic<bool>& stop_;
  Poll current_;
  bool polled_ = false;
  FrameSize buffer_;
  std::optional<std::vector<std::uint8_t>> reader_;
  FrameSize reader_size_;
};

// The width and height a JPEG's frame header states.
inline std::optional<FrameSize> jpeg_size(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 9 < b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[i + 1];
    const std::size_t length = (static_cast<std::size_t>(b[i + 2]) << 8) | b[i + 3];
    if (marker >= 0xC0 && marker <= 0xC3) {
      return FrameSize{(static_cast<std::uint32_t>(b[i + 7]) << 8) | b[i + 8],
                       (static_cast<std::uint32_t>(b[i + 5]) << 8) | b[i + 6]};
    }
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace hx::test
