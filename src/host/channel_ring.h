#pragma once

// A byte ring in memory shared between the shell (the only writer) and the
// page's web process (the only reader), carrying channel messages.
//
// Layout: a control page, then `capacity` bytes of data. The control page
// holds the writer's position (bytes ever written) and, on its own cache
// line, the reader's position (bytes ever consumed). A message is one or
// more records; each record is a fixed header followed by its payload, both
// written at position % capacity and wrapping at the end. A message larger
// than a record may hold is split into fragments that follow one another
// with nothing in between.
//
// Each side treats the other's position as untrusted: the writer never
// writes outside the data area whatever the reader stored, and the reader
// checks every header against what was published before it copies a byte.
// Header only, with no dependencies: the web extension compiles it too.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace hx::ring {

inline constexpr std::size_t kControlSize = 4096;
inline constexpr std::size_t kWriteOffset = 0;
inline constexpr std::size_t kReadOffset = 64;
inline constexpr std::size_t kHeaderSize = 24;
// No message is larger than this, however the header reads.
inline constexpr std::uint32_t kMaxMessage = 256u << 20;

// The user messages between the shell and its web extension. Each new
// top-frame document says hello and gets its own ring in the reply
// (parameters "(tt)": capacity, generation); a wake-up names the generation
// it is for ("(t)") and is answered drained, broken, or no-ring when the
// page holds another ring or none.
inline constexpr const char* kHelloMessage = "hx-hello";
inline constexpr const char* kRingMessage = "hx-ring";
inline constexpr const char* kWakeMessage = "hx-wake";
inline constexpr const char* kDrainedReply = "hx-drained";
inline constexpr const char* kBrokenReply = "hx-broken";
inline constexpr const char* kNoRingReply = "hx-no-ring";
// From the extension, once per run of its process: a message of the ring
// of this generation ("(t)") found no memory in the page and was skipped.
inline constexpr const char* kLostMessage = "hx-lost";
// Asks the page's engine for a full garbage collection (the memory
// benchmark's leak check), answered once done.
inline constexpr const char* kCollectGarbageMessage = "hx-collect-garbage";
inline constexpr const char* kCollectedReply = "hx-collected";

enum class Kind : std::uint8_t { kJson = 0, kBytes = 1 };
enum Flags : std::uint8_t { kFirst = 1, kLast = 2 };

struct RecordHeader {
  std::uint32_t length = 0;  // payload bytes in this record
  std::uint32_t total = 0;   // payload bytes of the whole message
  std::uint32_t channel = 0;
  std::uint32_t serial = 0;  // which registration of that channel id
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  std::uint16_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
};
static_assert(sizeof(RecordHeader) == kHeaderSize);

inline std::atomic_ref<std::uint64_t> position(std::byte* control, std::size_t offset) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(control + offset));
}

// Copies into / out of the data area at a position, wrapping at its end.
inline void copy_in(std::span<std::byte> data, std::uint64_t at, const void* from, std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(at % data.size());
  const std::size_t first = n < data.size() - offset ? n : data.size() - offset;
  std::memcpy(data.data() + offset, from, first);
  std::memcpy(data.data(), static_cast<const std::byte*>(from) + first, n - first);
}

inline void copy_out(std::span<const std::byte> data, std::uint64_t at, void* to, std::size_t n) {
  const std::size_t offset = static_cast<std::size_t>(at % data.size());
  const std::size_t first = n < data.size() - offset ? n : data.size() - offset;
  std::memcpy(to, data.data() + offset, first);
  std::memcpy(static_cast<std::byte*>(to) + first, data.data(), n - first);
}

// The writing side. Not thread-safe: its owner serialises writers.
class Writer {
 public:
  // `mapping` is the whole shared area (control page + data), zeroed.
  explicit Writer(std::span<std::byte> mapping)
      : control_(mapping.data()), data_(mapping.subspan(kControlSize)) {}

  std::size_t capacity() const { return data_.size(); }

  // Bytes free for records now; nullopt-like -1 when the reader's position
  // is impossible (the ring is then unusable).
  std::int64_t free_bytes() const {
    const std::uint64_t read = position(control_, kReadOffset).load(std::memory_order_acquire);
    if (read > written_ || written_ - read > data_.size()) return -1;
    return static_cast<std::int64_t>(data_.size() - (written_ - read));
  }

  // Writes one record; the caller made sure it fits (free_bytes()).
  void write(const RecordHeader& header, std::span<const std::uint8_t> payload) {
    copy_in(data_, written_, &header, kHeaderSize);
    copy_in(data_, written_ + kHeaderSize, payload.data(), payload.size());
    written_ += kHeaderSize + payload.size();
    position(control_, kWriteOffset).store(written_, std::memory_order_release);
  }

  // Bytes ever written, and the reader's position as it stands (untrusted).
  std::uint64_t written() const { return written_; }
  std::uint64_t read_position() const { return position(control_, kReadOffset).load(std::memory_order_acquire); }

  // Whether the reader has consumed everything written.
  bool drained() const { return position(control_, kReadOffset).load(std::memory_order_acquire) == written_; }

 private:
  std::byte* control_;
  std::span<std::byte> data_;
  std::uint64_t written_ = 0;
};

// One whole message as the reader hands it over.
struct Message {
  std::uint32_t channel;
  std::uint32_t serial;
  Kind kind;
  std::uint8_t* bytes;  // from the caller's allocator, owned by the callee; null for a lost message
  std::uint32_t size;
};

enum class DrainResult { kOk, kCorrupt };

// The reading side. `alloc(n, kind)` returns room for the n payload bytes of
// a message (n may be 0), or nullopt when it has none; `deliver` takes
// ownership of a finished message, `discard(p)` frees the buffer of a
// message that turned out corrupt. A message whose room is refused, or
// comes back shorter than n, is still consumed record by record, without a
// byte copied, and handed to `lost` (bytes null, size its length) once its
// last record is in: the page loses that message, not the ring.
class Reader {
 public:
  explicit Reader(std::span<std::byte> mapping) : control_(mapping.data()), data_(mapping.subspan(kControlSize)) {}

  template <class Alloc, class Deliver, class Discard, class Lost>
  DrainResult drain(Alloc&& alloc, Deliver&& deliver, Discard&& discard, Lost&& lost) {
    if (broken_) return DrainResult::kCorrupt;
    for (;;) {
      const std::uint64_t written = position(control_, kWriteOffset).load(std::memory_order_acquire);
      if (written < read_ || written - read_ > data_.size()) return fail(discard);
      if (written == read_) return DrainResult::kOk;
      while (read_ < written) {
        const std::uint64_t available = written - read_;
        if (available < kHeaderSize) return fail(discard);
        RecordHeader h;
        copy_out(data_, read_, &h, kHeaderSize);
        if (!valid(h, available - kHeaderSize)) return fail(discard);
        if (h.flags & kFirst) {
          partial_ = h;
          received_ = 0;
          in_message_ = true;
          const std::optional<std::span<std::uint8_t>> room =
              alloc(static_cast<std::size_t>(h.total), static_cast<Kind>(h.kind));
          skipping_ = !room || room->size() < h.total || (h.total > 0 && room->data() == nullptr);
          buffer_ = skipping_ ? nullptr : room->data();
        }
        if (h.length > 0 && !skipping_) copy_out(data_, read_ + kHeaderSize, buffer_ + received_, h.length);
        received_ += h.length;
        read_ += kHeaderSize + h.length;
        position(control_, kReadOffset).store(read_, std::memory_order_release);
        if (h.flags & kLast) {
          std::uint8_t* done = buffer_;
          const bool skipped = skipping_;
          buffer_ = nullptr;
          in_message_ = false;
          skipping_ = false;
          const Message m{h.channel, h.serial, static_cast<Kind>(h.kind), skipped ? nullptr : done, received_};
          if (skipped) {
            lost(m);
          } else {
            deliver(m);
          }
        }
      }
    }
  }

 private:
  bool valid(const RecordHeader& h, std::uint64_t payload_available) const {
    if (h.reserved0 != 0 || h.reserved1 != 0 || h.kind > 1 || (h.flags & ~(kFirst | kLast)) != 0) return false;
    if (h.length > payload_available || h.length > data_.size() || h.total > kMaxMessage) return false;
    if (h.flags & kFirst) {
      if (in_message_ || h.length > h.total) return false;
      if ((h.flags & kLast) && h.length != h.total) return false;
      return true;
    }
    if (!in_message_ || h.channel != partial_.channel || h.serial != partial_.serial ||
        h.kind != partial_.kind || h.total != partial_.total) {
      return false;
    }
    if (h.length > h.total - received_) return false;
    if ((h.flags & kLast) && received_ + h.length != h.total) return false;
    return true;
  }

  template <class Discard>
  DrainResult fail(Discard&& discard) {
    broken_ = true;
    if (in_message_ && !skipping_) discard(buffer_);
    buffer_ = nullptr;
    in_message_ = false;
    skipping_ = false;
    return DrainResult::kCorrupt;
  }

  std::byte* control_;
  std::span<std::byte> data_;
  std::uint64_t read_ = 0;
  bool broken_ = false;
  bool in_message_ = false;
  bool skipping_ = false;  // the current message found no room: its records are consumed unread
  RecordHeader partial_;
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t received_ = 0;
};

}  // namespace hx::ring
