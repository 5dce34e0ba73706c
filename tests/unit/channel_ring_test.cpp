// The shared-memory ring of channel messages: records wrap at the end of
// the data area, a full ring admits nothing more, a header that does not
// add up stops the reader without a byte read outside the area, and
// messages written from another thread arrive whole and in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "host/channel_ring.h"

namespace hx::ring {
namespace {

// A copy of a delivered message, kept because the delivery callback frees the original buffer.
struct Got {
  std::uint32_t channel;
  std::uint32_t serial;
  Kind kind;
  std::vector<std::uint8_t> bytes;
};

// A ring over plain memory: one area that both sides map.
class RingTest : public ::testing::Test {
 protected:
  // The area is the control block followed by capacity bytes of records. It starts zero-filled,
  // and both sides get the same memory, so what one writes the other sees at once.
  explicit RingTest(std::size_t capacity = 1024) : area_(kControlSize + capacity), writer_(area_), reader_(area_) {}

  // Runs the reader once and collects what it delivers in got_. The first callback supplies each
  // message's buffer; n + 1 keeps the request above zero, as malloc(0) may answer null. A
  // delivered buffer belongs to the second callback, which copies and frees it; the third takes a
  // buffer back without a delivery.
  DrainResult drain() {
    return reader_.drain(
        [](std::size_t n, Kind) { return static_cast<std::uint8_t*>(std::malloc(n + 1)); },
        [this](const Message& m) {
          got_.push_back({m.channel, m.serial, m.kind, {m.bytes, m.bytes + m.size}});
          std::free(m.bytes);
        },
        [](std::uint8_t* p) { std::free(p); });
  }

  // Writes one record. A total of 0 means the payload is the whole message; fragments pass the
  // full message size instead. Room is not checked here, so the caller must know that the header
  // and payload fit.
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

  // A pattern in which a shifted or swapped byte shows: steps of 13 modulo 256 repeat only after
  // 256 bytes. Seed 3 gives 3, 16, 29 and so on.
  static std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
    return out;
  }

  // Must stay declared before writer_ and reader_: members are built in this order, and both are
  // constructed over this memory.
  std::vector<std::byte> area_;
  Writer writer_;
  Reader reader_;
  std::vector<Got> got_;
};

TEST_F(RingTest, RecordsWrapAroundTheEndOfTheArea) {
  // 5 records of 24 + 300 bytes go round a 1024-byte area more than once.
  for (std::uint8_t i = 0; i < 12; ++i) {
    // Three records take at least 972 of the 1024 bytes, so the fourth cannot fit before the end
    // and has to wrap. Draining after each write keeps enough room for the next one.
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
  // The 24-byte header and 1000 bytes of payload fill the 1024-byte area exactly. A full ring must
  // answer 0 and an empty one 1024, though in both the two positions fall on the same place in the
  // area.
  put(1, bytes(1000, 1));
  EXPECT_EQ(writer_.free_bytes(), 0);
  EXPECT_FALSE(writer_.drained());
  ASSERT_EQ(drain(), DrainResult::kOk);
  EXPECT_EQ(writer_.free_bytes(), 1024);
  EXPECT_EQ(got_.at(0).bytes, bytes(1000, 1));
}

TEST_F(RingTest, FragmentsMakeOneMessage) {
  const auto whole = bytes(2500, 3);
  // The pieces are 900, 900 and 700 bytes, each carrying the same total of 2500. The message is
  // larger than the ring, so each piece is drained before the next is written, and the reader has
  // to keep the partial message between drains.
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
  // Length and total are both 0, so the record is a header alone, yet it still counts as a
  // message.
  put(2, {});
  ASSERT_EQ(drain(), DrainResult::kOk);
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_TRUE(got_[0].bytes.empty());
}

// Each case spoils one thing after a good record has been written.
struct Corruption {
  const char* name;
  std::function<void(std::vector<std::byte>&)> spoil;
};

// The offset counts from the start of the data area, where the first record's header lies: 0 is
// its length and 4 its total.
void set_u32(std::vector<std::byte>& area, std::size_t at, std::uint32_t v) {
  std::memcpy(area.data() + kControlSize + at, &v, 4);
}
// Here the offset counts from the start of the whole area, to reach the positions in the control
// block.
void set_u64(std::vector<std::byte>& area, std::size_t at, std::uint64_t v) { std::memcpy(area.data() + at, &v, 8); }

TEST_F(RingTest, ACorruptRingIsRejected) {
  // The good record has a 100-byte payload and takes 124 bytes with its header. A length of 5000
  // thus passes what was written, a total of 10 is less than the record's own 100 bytes, and a
  // writer position of 10 ends inside the 24-byte header.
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
    // A fresh ring for each case, so that one case's damage cannot cause the next one's result.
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
    const auto r = reader.drain([](std::size_t n, Kind) { return static_cast<std::uint8_t*>(std::malloc(n + 1)); },
                                [&](const Message& m) {
                                  ++delivered;
                                  std::free(m.bytes);
                                },
                                [](std::uint8_t* p) { std::free(p); });
    EXPECT_EQ(r, DrainResult::kCorrupt);
    // The damage must be found before delivery, not after a message has been handed out.
    EXPECT_EQ(delivered, 0);
  }
}

TEST_F(RingTest, AnImpossibleReaderPositionLeavesNoRoom) {
  put(1, bytes(10, 1));
  // Far past the few bytes written so far. The negative answer fails a comparison with any record
  // size, which works only while both sides are signed.
  set_u64(area_, kReadOffset, 1u << 30);
  EXPECT_LT(writer_.free_bytes(), 0);
}

TEST(RingThreads, ManyMessagesArriveInOrderFromAnotherThread) {
  constexpr std::uint32_t kCount = 20000;
  // Records average about 124 bytes, so 20000 of them go round this area roughly 600 times.
  std::vector<std::byte> area(kControlSize + 4096);
  Writer writer(area);
  Reader reader(area);
  // Only this thread uses the writer and only the test thread the reader. Declared last of the
  // three, the jthread joins before the ring it writes to is destroyed.
  std::jthread producer([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      // Sizes cycle from 0 to 199, so empty messages are mixed in with the rest.
      const std::size_t n = i % 200;
      std::vector<std::uint8_t> payload(n, static_cast<std::uint8_t>(i));
      while (writer.free_bytes() < static_cast<std::int64_t>(kHeaderSize + n)) std::this_thread::yield();
      RecordHeader h;
      h.length = h.total = static_cast<std::uint32_t>(n);
      // The channel carries the message's number, by which the reader checks the order.
      h.channel = i;
      h.flags = kFirst | kLast;
      writer.write(h, payload);
    }
  });
  std::uint32_t next = 0;
  bool ok = true;
  while (next < kCount && ok) {
    const auto r = reader.drain([](std::size_t n, Kind) { return static_cast<std::uint8_t*>(std::malloc(n + 1)); },
                                [&](const Message& m) {
                                  // The last byte stands for the whole payload, which is filled
                                  // with the number modulo 256: message 300 has 100 bytes of 44.
                                  // An empty message has no last byte to look at.
                                  ok = ok && m.channel == next && m.size == next % 200 &&
                                       (m.size == 0 || m.bytes[m.size - 1] == static_cast<std::uint8_t>(next));
                                  ++next;
                                  std::free(m.bytes);
                                },
                                [](std::uint8_t* p) { std::free(p); });
    ASSERT_EQ(r, DrainResult::kOk);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(next, kCount);
}

}  // namespace
}  // namespace hx::ring
