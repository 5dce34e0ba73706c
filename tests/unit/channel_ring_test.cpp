// The shared-memory ring of channel messages: records wrap at the end of
// the data area, a full ring admits nothing more, a header that does not
// add up stops the reader without a byte read outside the area, and
// messages written from another thread arrive whole and in order; a
// message the page has no room for is skipped whole, never copied short.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "host/channel_ring.h"

namespace hx::ring {
namespace {

// The extra byte keeps malloc from being asked for zero bytes, so an empty message still gets a
// real pointer. The span hides it, and whoever receives the message must free the pointer.
std::optional<std::span<std::uint8_t>> heap(std::size_t n, Kind) {
  return std::span(static_cast<std::uint8_t*>(std::malloc(n + 1)), n);
}
// For drains in which the allocator never refuses, or in which the ring must stop before a loss is
// reported.
void no_loss(const Message&) { ADD_FAILURE() << "a message was lost"; }

struct Got {
  std::uint32_t channel;
  std::uint32_t serial;
  Kind kind;
  std::vector<std::uint8_t> bytes;
};

// A ring over plain memory: one area that both sides map.
class RingTest : public ::testing::Test {
 protected:
  explicit RingTest(std::size_t capacity = 1024) : area_(kControlSize + capacity), writer_(area_), reader_(area_) {}

  DrainResult drain() {
    return drain_with(&heap);
  }

  template <class Alloc>
  DrainResult drain_with(Alloc&& alloc) {
    // The callbacks go in the order allocate, deliver, discard, lost. A delivered buffer belongs
    // to the callback, hence the free once its bytes are copied. A lost message has only its size,
    // so a zero-filled vector of that length stands for it.
    return reader_.drain(
        alloc,
        [this](const Message& m) {
          got_.push_back({m.channel, m.serial, m.kind, {m.bytes, m.bytes + m.size}});
          std::free(m.bytes);
        },
        [](std::uint8_t* p) { std::free(p); },
        [this](const Message& m) {
          EXPECT_EQ(m.bytes, nullptr);
          lost_.push_back({m.channel, m.serial, m.kind, std::vector<std::uint8_t>(m.size)});
        });
  }

  // A total of 0 means the payload is the whole message. Fragments pass the length of the full
  // message instead, the same in each of its records.
  void put(std::uint32_t channel, std::vector<std::uint8_t> payload, std::uint8_t flags = kFirst | kLast,
           std::uint32_t total = 0) {
    RecordHeader h;
    h.length = static_cast<std::uint32_t>(payload.size());
    h.total = total != 0 ? total : h.length;
    h.channel = channel;
    h.serial = 7;
    h.kind = static_cast<std::uint8_t>(Kind::kBytes);
    h.flags = flags;
    writer_.write(h, payload);
  }

  // Steps of 13 modulo 256 repeat only after 256 bytes, so bytes copied to a shifted place show up
  // as a mismatch. Seed 1 gives 1, 14, 27.
  static std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
    return out;
  }

  // Must stay declared before writer_ and reader_, which are constructed over it.
  std::vector<std::byte> area_;
  Writer writer_;
  Reader reader_;
  std::vector<Got> got_;
  std::vector<Got> lost_;  // sizes only
};

TEST_F(RingTest, RecordsWrapAroundTheEndOfTheArea) {
  // 5 records of 24 + 300 bytes go round a 1024-byte area more than once.
  for (std::uint8_t i = 0; i < 12; ++i) {
    // Draining after each write keeps room for the next record. Three records use at least 972 of
    // the 1024 bytes, so the fourth has to cross the end.
    ASSERT_GE(writer_.free_bytes(), static_cast<std::int64_t>(kHeaderSize + 300));
    put(i, bytes(300, i));
    ASSERT_EQ(drain(), DrainResult::kOk);
    ASSERT_EQ(got_.size(), i + 1u);
    EXPECT_EQ(got_.back().channel, i);
    EXPECT_EQ(got_.back().bytes, bytes(300, i));
  }
  EXPECT_TRUE(writer_.drained());
}

TEST_F(RingTest, AFullRingHasNoRoomUntilTheReaderDrains) {
  // Header and payload, 24 + 1000, fill the area exactly. Full and empty must not be confused
  // here: free_bytes() is 0 and drained() is false.
  put(1, bytes(1000, 1));
  EXPECT_EQ(writer_.free_bytes(), 0);
  EXPECT_FALSE(writer_.drained());
  ASSERT_EQ(drain(), DrainResult::kOk);
  EXPECT_EQ(writer_.free_bytes(), 1024);
  EXPECT_EQ(got_.at(0).bytes, bytes(1000, 1));
}

TEST_F(RingTest, FragmentsMakeOneMessage) {
  // The message is larger than the ring, so it goes as 900 + 900 + 700 bytes with a drain after
  // each. The reader has to keep the partial message from one drain to the next.
  const auto whole = bytes(2500, 3);
  put(4, {whole.begin(), whole.begin() + 900}, kFirst, 2500);
  ASSERT_EQ(drain(), DrainResult::kOk);
  EXPECT_TRUE(got_.empty());
  put(4, {whole.begin() + 900, whole.begin() + 1800}, 0, 2500);
  ASSERT_EQ(drain(), DrainResult::kOk);
  put(4, {whole.begin() + 1800, whole.end()}, kLast, 2500);
  ASSERT_EQ(drain(), DrainResult::kOk);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].bytes, whole);
}

TEST_F(RingTest, AnEmptyMessageArrives) {
  put(2, {});
  ASSERT_EQ(drain(), DrainResult::kOk);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_TRUE(got_[0].bytes.empty());
}

// The page's engine may have no room for a message (page script can use it
// all up): whatever the allocator hands back instead, nothing is written
// into it, the message is lost whole, and the ring goes on.
TEST_F(RingTest, AMessageWithoutRoomIsSkippedWholeAndTheRingGoesOn) {
  struct Refusal {
    const char* name;
    std::size_t give;  // bytes of room handed back; SIZE_MAX for none at all
  };
  const std::vector<Refusal> cases = {{"no room", SIZE_MAX}, {"one byte", 1}, {"one byte short", 899}};
  std::uint32_t channel = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    got_.clear();
    lost_.clear();
    // The short room sits inside guard bytes that must stay as they are.
    std::vector<std::uint8_t> guarded(1024, 0xA5);
    int asked = 0;
    auto refusing = [&](std::size_t n, Kind) -> std::optional<std::span<std::uint8_t>> {
      // Only the first request of a drain is refused; the message behind it gets proper heap
      // memory.
      if (asked++ > 0) return heap(n, Kind::kBytes);
      if (c.give == SIZE_MAX) return std::nullopt;
      // At most 899 bytes starting at offset 16, which leaves guard bytes on both sides within the
      // 1024.
      return std::span(guarded.data() + 16, c.give);
    };
    ++channel;
    const auto seed = static_cast<std::uint8_t>(channel);
    // Both records fit together, 924 + 74 = 998 bytes, so a single drain has to skip the first and
    // still find the start of the second.
    put(channel, bytes(900, seed));
    put(channel + 100, bytes(50, seed));
    ASSERT_EQ(drain_with(refusing), DrainResult::kOk);
    ASSERT_EQ(lost_.size(), 1u);
    EXPECT_EQ(lost_[0].channel, channel);
    EXPECT_EQ(lost_[0].bytes.size(), 900u);
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].channel, channel + 100);
    EXPECT_EQ(got_[0].bytes, bytes(50, seed));
    EXPECT_EQ(guarded, std::vector<std::uint8_t>(1024, 0xA5)) << "bytes were copied into room too small";
    EXPECT_TRUE(writer_.drained());
  }
}

// Once the first fragment is refused, later fragments are consumed without a new buffer. The loss
// is reported once, when the last fragment arrives, and with the full 2500 bytes rather than the
// size of a fragment.
TEST_F(RingTest, AFragmentedMessageWithoutRoomIsConsumedAcrossDrains) {
  const auto whole = bytes(2500, 3);
  bool refuse = true;
  auto alloc = [&](std::size_t n, Kind k) -> std::optional<std::span<std::uint8_t>> {
    if (refuse) return std::nullopt;
    return heap(n, k);
  };
  put(4, {whole.begin(), whole.begin() + 900}, kFirst, 2500);
  ASSERT_EQ(drain_with(alloc), DrainResult::kOk);
  refuse = false;  // room again, but the message already lost its start
  put(4, {whole.begin() + 900, whole.begin() + 1800}, 0, 2500);
  ASSERT_EQ(drain_with(alloc), DrainResult::kOk);
  EXPECT_TRUE(lost_.empty());
  put(4, {whole.begin() + 1800, whole.end()}, kLast, 2500);
  put(5, bytes(10, 5));
  ASSERT_EQ(drain_with(alloc), DrainResult::kOk);
  ASSERT_EQ(lost_.size(), 1u);
  EXPECT_EQ(lost_[0].bytes.size(), 2500u);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].channel, 5u);
  EXPECT_TRUE(writer_.drained());
}

TEST_F(RingTest, ACorruptRecordInsideASkippedMessageStillStopsTheRing) {
  // Only 100 of 300 bytes have arrived when channel 9 begins. Skipping must still track the
  // unfinished message, or this break in the sequence would go unnoticed.
  put(4, bytes(100, 1), kFirst, 300);
  put(9, bytes(10, 2));  // another message starts before the first ended
  std::vector<std::uint8_t*> discarded;
  const auto r = reader_.drain([](std::size_t, Kind) { return std::optional<std::span<std::uint8_t>>(); },
                               [](const Message&) { ADD_FAILURE() << "delivered"; },
                               [&](std::uint8_t* p) { discarded.push_back(p); }, &no_loss);
  EXPECT_EQ(r, DrainResult::kCorrupt);
  EXPECT_TRUE(discarded.empty()) << "a buffer that was never handed out was discarded";
}

// Each case spoils one thing after a good record has been written.
struct Corruption {
  const char* name;
  std::function<void(std::vector<std::byte>&)> spoil;
};

// Offsets count from the first record, just past the control block: length at 0, total at 4, kind
// at 16, flags at 17, reserved bits at 20.
void set_u32(std::vector<std::byte>& area, std::size_t at, std::uint32_t v) {
  std::memcpy(area.data() + kControlSize + at, &v, 4);
}
// Unlike set_u32, this counts from the start of the area, because the read and write positions
// live in the control block.
void set_u64(std::vector<std::byte>& area, std::size_t at, std::uint64_t v) { std::memcpy(area.data() + at, &v, 8); }

TEST_F(RingTest, ACorruptRingIsRejected) {
  // The good record is 124 bytes long with length and total 100. A length of 5000 therefore passes
  // the write position, a total of 10 is below the length, and kLast alone continues a message
  // that never began. A write position of 10 ends inside the 24-byte header.
  const std::vector<Corruption> cases = {
      {"length beyond what was written", [](auto& a) { set_u32(a, 0, 5000); }},
      {"length beyond the area", [](auto& a) { set_u32(a, 0, 0xffffffffu); }},
      {"total smaller than the record", [](auto& a) { set_u32(a, 4, 10); }},
      {"total beyond any message", [](auto& a) { set_u32(a, 4, kMaxMessage + 1); }},
      {"unknown kind", [](auto& a) { a[kControlSize + 16] = std::byte{9}; }},
      {"unknown flags", [](auto& a) { a[kControlSize + 17] = std::byte{0x83}; }},
      {"a middle fragment with no first", [](auto& a) { a[kControlSize + 17] = std::byte{kLast}; }},
      {"reserved bits", [](auto& a) { set_u32(a, 20, 1); }},
      {"writer position beyond the area", [](auto& a) { set_u64(a, kWriteOffset, 1u << 20); }},
      {"writer position cut into a header", [](auto& a) { set_u64(a, kWriteOffset, 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own area, writer and reader, so damage from one cannot carry over into
    // the next.
    std::vector<std::byte> area(kControlSize + 1024);
    Writer writer(area);
    Reader reader(area);
    RecordHeader h;
    h.length = h.total = 100;
    h.flags = kFirst | kLast;
    const auto payload = bytes(100, 1);
    writer.write(h, payload);
    c.spoil(area);
    int delivered = 0;
    const auto r = reader.drain(&heap,
                                [&](const Message& m) {
                                  ++delivered;
                                  std::free(m.bytes);
                                },
                                [](std::uint8_t* p) { std::free(p); }, &no_loss);
    EXPECT_EQ(r, DrainResult::kCorrupt);
    EXPECT_EQ(delivered, 0);
  }
}

TEST_F(RingTest, AnImpossibleReaderPositionLeavesNoRoom) {
  put(1, bytes(10, 1));
  // The reader now claims to be far ahead of everything written. The free count has to be signed
  // and turn negative; a wrapped unsigned value would look like plenty of room.
  set_u64(area_, kReadOffset, 1u << 30);
  EXPECT_LT(writer_.free_bytes(), 0);
}

TEST(RingThreads, ManyMessagesArriveInOrderFromAnotherThread) {
  // Sizes cycle through 0 to 199, so with headers at least 2,470,000 bytes pass through 4096, over
  // 600 times round. Records meet the end of the area at many different offsets.
  constexpr std::uint32_t kCount = 20000;
  std::vector<std::byte> area(kControlSize + 4096);
  Writer writer(area);
  Reader reader(area);
  // Declared after the area and the writer, so it is joined before they are destroyed.
  std::jthread producer([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const std::size_t n = i % 200;
      std::vector<std::uint8_t> payload(n, static_cast<std::uint8_t>(i));
      while (writer.free_bytes() < static_cast<std::int64_t>(kHeaderSize + n)) std::this_thread::yield();
      RecordHeader h;
      h.length = h.total = static_cast<std::uint32_t>(n);
      h.channel = i;
      h.flags = kFirst | kLast;
      writer.write(h, payload);
    }
  });
  std::uint32_t next = 0;
  bool ok = true;
  // A drain may find nothing new and still return kOk, so the loop polls until the last message
  // has come.
  while (next < kCount && ok) {
    const auto r = reader.drain(&heap,
                                [&](const Message& m) {
                                  // Channel, size and last byte all follow from the index: message
                                  // 300 has 100 bytes, each 44. The size test comes first because
                                  // an empty message has no last byte to read.
                                  ok = ok && m.channel == next && m.size == next % 200 &&
                                       (m.size == 0 || m.bytes[m.size - 1] == static_cast<std::uint8_t>(next));
                                  ++next;
                                  std::free(m.bytes);
                                },
                                [](std::uint8_t* p) { std::free(p); }, &no_loss);
    ASSERT_EQ(r, DrainResult::kOk);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(next, kCount);
}

}  // namespace
}  // namespace hx::ring
