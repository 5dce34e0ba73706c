// The writing side of the channel ring against its reader, the page's web
// process, which may lie: an honest reader gets every message whole and in
// order; one that answers "drained" without reading is woken ever more
// slowly and then cut off; room trickled in slivers, a silent reader and a
// dropped channel cannot hold a sending thread beyond its bound; the main
// thread's queue has a cap.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ring_sender.h"

namespace hx::ring {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The thread that delivers wake-ups and their answers, as the main loop does.
class Loop {
 public:
  Loop() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~Loop() { stop(); }

  void post(std::chrono::milliseconds delay, std::move_only_function<void()> fn) {
    std::lock_guard lock(mutex_);
    due_.emplace(Clock::now() + delay, std::move(fn));
    wake_.notify_all();
  }
  bool here() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs `fn` on the loop and waits for it.
  template <class F>
  auto call(F fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    post(0ms, [&task] { task(); });
    return result.get();
  }

  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    {
      std::lock_guard lock(mutex_);
      wake_.notify_all();
    }
    thread_.join();
    std::multimap<Clock::time_point, std::move_only_function<void()>> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(due_);
    }
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (first->first > Clock::now()) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      auto fn = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::move_only_function<void()>> due_;
  std::jthread thread_;
};

using Answer = std::move_only_function<void(WakeAnswer)>;

struct Shared {
  Loop loop;
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<std::jthread> jobs;
  std::atomic<int> wakes{0};
  // The reader: what it does with each wake-up (on the loop).
  std::function<void(Answer&)> reader;
};

class TestPort final : public SenderPort {
 public:
  explicit TestPort(Shared& s) : s_(s) {}
  bool on_wake_thread() const override { return s_.loop.here(); }
  void post(std::chrono::milliseconds delay, std::move_only_function<void()> fn) override {
    s_.loop.post(delay, std::move(fn));
  }
  void send_wake(Answer answered) override {
    ++s_.wakes;
    // Answers come later, as user-message replies do.
    auto held = std::make_shared<Answer>(std::move(answered));
    s_.loop.post(0ms, [this, held] { s_.reader(*held); });
  }
  void submit(PoolJob job) override {
    std::lock_guard lock(s_.mutex);
    s_.jobs.emplace_back([run = std::move(job.run)]() mutable { run(); });
  }
  void log(std::string_view line) override {
    std::lock_guard lock(s_.mutex);
    s_.logs.emplace_back(line);
  }

 private:
  Shared& s_;
};

class SenderTest : public ::testing::Test {
 protected:
  void start(SenderLimits limits, std::size_t capacity = 4096) {
    area_.assign(kControlSize + capacity, std::byte{0});
    reader_.emplace(std::span(area_));
    sender_ = Sender::create(std::span(area_), nullptr, std::make_unique<TestPort>(*s_), limits);
  }

  // A fresh sender and surroundings, for the next case of a table.
  void restart(SenderLimits limits) {
    TearDown();
    s_ = std::make_unique<Shared>();
    start(limits);
  }

  void TearDown() override {
    if (sender_) sender_->close();
    std::vector<std::jthread> jobs;
    {
      std::lock_guard lock(s_->mutex);
      jobs.swap(s_->jobs);
    }
    jobs.clear();
    s_->loop.stop();
    sender_.reset();
  }

  // The honest reader: drains everything, then says so.
  void read_honestly() {
    s_->reader = [this](Answer& answer) {
      reader_->drain(
          [](std::size_t n, Kind) -> std::optional<std::span<std::uint8_t>> {
            return std::span(new std::uint8_t[n + 1], n);
          },
          [this](const Message& m) {
            got_.emplace_back(m.channel, std::vector<std::uint8_t>(m.bytes, m.bytes + m.size));
            delete[] m.bytes;
          },
          [](std::uint8_t* p) { delete[] p; }, [](const Message&) {});
      answer(WakeAnswer::kDrained);
    };
  }

  // Moves the reader's position as a web process may, whatever it read.
  void move_read_position(std::uint64_t to) { position(area_.data(), kReadOffset).store(to); }
  std::uint64_t read_position() { return position(area_.data(), kReadOffset).load(); }
  std::uint64_t write_position() { return position(area_.data(), kWriteOffset).load(); }

  // Waits for a condition that the code under test must bring about; a
  // hang is reported instead of blocking the run.
  template <class F>
  bool eventually(F done) {
    for (auto until = Clock::now() + 60s; Clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }

  template <class F>
  auto off_thread(F fn) {
    return std::async(std::launch::async, std::move(fn));
  }

  static std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
  }

  std::unique_ptr<Shared> s_ = std::make_unique<Shared>();
  std::vector<std::byte> area_;
  std::optional<Reader> reader_;
  std::shared_ptr<Sender> sender_;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got_;  // loop thread while running
};

SenderLimits small_limits() {
  SenderLimits l;
  l.max_fragment = 1024;
  l.min_fragment = 256;
  l.first_backoff = 1ms;
  l.max_backoff = 8ms;
  l.max_idle_wakes = 5;
  return l;
}

TEST_F(SenderTest, AnHonestReaderGetsEveryMessageWholeAndInOrder) {
  start(small_limits());
  read_honestly();
  // Two sending threads and the main thread, messages from one byte to
  // several times the ring.
  auto send_from = [&](std::uint32_t channel, int count) {
    for (int i = 0; i < count; ++i) {
      const auto payload = bytes(1 + (static_cast<std::size_t>(i) * 997) % 9000, static_cast<std::uint8_t>(i));
      auto r = sender_->write(channel, 1, Kind::kBytes, payload);
      if (!r) return r;
    }
    return std::expected<void, std::string>{};
  };
  auto a = off_thread([&] { return send_from(1, 60); });
  auto b = off_thread([&] { return send_from(2, 60); });
  const auto m = s_->loop.call([&] { return send_from(3, 20); });
  const auto ra = a.get();
  const auto rb = b.get();
  ASSERT_TRUE(ra.has_value()) << ra.error();
  ASSERT_TRUE(rb.has_value()) << rb.error();
  ASSERT_TRUE(m.has_value()) << m.error();
  ASSERT_TRUE(eventually([&] { return s_->loop.call([&] { return got_.size(); }) == 140u; }));
  s_->loop.call([&] {
    int next[4] = {0, 0, 0, 0};
    for (const auto& [channel, payload] : got_) {
      const int i = next[channel]++;
      EXPECT_EQ(payload, bytes(1 + (static_cast<std::size_t>(i) * 997) % 9000, static_cast<std::uint8_t>(i)))
          << "channel " << channel << " message " << i;
    }
    return 0;
  });
  EXPECT_FALSE(sender_->closed_now());
  EXPECT_TRUE(s_->logs.empty());
}

TEST_F(SenderTest, DrainedAnswersWithoutReadingBackOffAndCloseTheRing) {
  const SenderLimits limits = small_limits();
  // The liar says "drained" and reads nothing; or reads one byte less than
  // it was woken for.
  struct Liar {
    const char* name;
    std::uint64_t short_by;
  };
  for (const Liar liar : {Liar{"reads nothing", 0}, Liar{"reads all but one byte", 1}}) {
    SCOPED_TRACE(liar.name);
    restart(limits);
    s_->reader = [&, liar](Answer& answer) {
      if (liar.short_by > 0) move_read_position(write_position() - liar.short_by);
      answer(WakeAnswer::kDrained);
    };
    ASSERT_TRUE(off_thread([&] { return sender_->write(1, 1, Kind::kJson, bytes(100, 1)); }).get().has_value());
    ASSERT_TRUE(eventually([&] { return sender_->closed_now(); })) << "wake-ups went on: " << s_->wakes.load();
    EXPECT_EQ(s_->wakes.load(), limits.max_idle_wakes + 1);
    {
      std::lock_guard lock(s_->mutex);
      ASSERT_EQ(s_->logs.size(), 1u);
      EXPECT_TRUE(s_->logs[0].starts_with("[channels] "));
    }
    // Closed: no send goes in, no wake-up goes out.
    EXPECT_FALSE(off_thread([&] { return sender_->write(1, 1, Kind::kJson, bytes(10, 2)); }).get().has_value());
    EXPECT_FALSE(s_->loop.call([&] { return sender_->write(1, 1, Kind::kJson, bytes(10, 3)); }).has_value());
    s_->loop.call([] { return 0; });
    EXPECT_EQ(s_->wakes.load(), limits.max_idle_wakes + 1);
  }
}

TEST_F(SenderTest, AnHonestAnswerStartsTheCountAgain) {
  SenderLimits limits = small_limits();
  start(limits);
  // Every other answer lies: never enough in a row to close.
  int answers = 0;
  s_->reader = [&](Answer& answer) {
    if (++answers % 2 == 0) move_read_position(write_position());
    answer(WakeAnswer::kDrained);
  };
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(off_thread([&] { return sender_->write(1, 1, Kind::kJson, bytes(100, 1)); }).get().has_value());
    ASSERT_TRUE(eventually([&] { return read_position() == write_position(); }));
  }
  EXPECT_FALSE(sender_->closed_now());
}

TEST_F(SenderTest, SlowRoomCannotHoldASendingThreadBeyondItsBound) {
  SenderLimits limits = small_limits();
  limits.max_wait = 300ms;
  start(limits);
  // Each answer reads all there is, 50 ms late: every wait for room is
  // short, but the 128 KiB message through the 4 KiB ring would take more
  // than a second and a half.
  s_->reader = [&](Answer& answer) {
    auto held = std::make_shared<Answer>(std::move(answer));
    s_->loop.post(50ms, [&, held] {
      move_read_position(write_position());
      (*held)(WakeAnswer::kDrained);
    });
  };
  const auto started = Clock::now();
  const auto r = off_thread([&] { return sender_->write(1, 1, Kind::kBytes, bytes(128u << 10, 1)); }).get();
  ASSERT_FALSE(r.has_value()) << "the write went through after " << (Clock::now() - started) / 1ms << " ms";
  EXPECT_EQ(r.error(), "the page does not read its channel messages");
  // Cut off after its first fragment, the message would spoil the ring.
  EXPECT_TRUE(sender_->closed_now());
  std::lock_guard lock(s_->mutex);
  EXPECT_TRUE(s_->logs.empty()) << "an honest reader was taken for a liar";
}

TEST_F(SenderTest, TheMainThreadsQueueHasACap) {
  SenderLimits limits = small_limits();
  limits.max_queued = 10000;
  limits.max_wait = std::chrono::hours(1);
  start(limits);
  s_->reader = [](Answer&) {};  // never answers
  // 1000-byte messages: four fill the 4 KiB ring, ten more queue.
  const auto sent = s_->loop.call([&] {
    int n = 0;
    while (n < 1000 && sender_->write(1, 1, Kind::kBytes, bytes(1000, 1))) ++n;
    return n;
  });
  EXPECT_EQ(sent, 14);
  const auto refused = s_->loop.call([&] { return sender_->write(1, 1, Kind::kBytes, bytes(1000, 1)); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "too many channel messages are waiting for the page");
  EXPECT_TRUE(s_->loop.call([&] { return sender_->write(1, 1, Kind::kBytes, {}).has_value(); }))
      << "a message that still fits under the cap is refused";
}

TEST_F(SenderTest, ADroppedChannelsWaitingSendReturnsAtOnce) {
  struct Case {
    const char* name;
    std::size_t before;  // bytes already in the ring
    bool closes;         // a message cut after its first fragment spoils the ring
  };
  const std::vector<Case> cases = {{"waiting before its first fragment", 4000, false},
                                   {"waiting between fragments", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SenderLimits limits = small_limits();
    limits.max_wait = std::chrono::hours(1);
    restart(limits);
    s_->reader = [](Answer&) {};  // never answers
    if (c.before > 0) {
      ASSERT_TRUE(off_thread([&] { return sender_->write(2, 1, Kind::kBytes, bytes(c.before, 2)); }).get());
    }
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    auto pending = off_thread([&] { return sender_->write(1, 1, Kind::kBytes, bytes(8000, 1), dropped); });
    // Should the send not return, closing lets it go before its future is
    // destroyed (which waits for it).
    struct Release {
      Sender& sender;
      ~Release() { sender.close(); }
    } release{*sender_};
    // Once it waits (its wake-up is out), the channel goes.
    ASSERT_TRUE(eventually([&] { return s_->wakes.load() > 0; }));
    ASSERT_EQ(pending.wait_for(0s), std::future_status::timeout);
    dropped->store(true);
    sender_->wake_writers();
    ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the send still waits";
    EXPECT_FALSE(pending.get().has_value());
    EXPECT_EQ(sender_->closed_now(), c.closes);
  }
}

}  // namespace
}  // namespace hx::ring
