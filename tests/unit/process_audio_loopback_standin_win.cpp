// The Windows capture client against the Core Audio stand-in's process
// loopback (tests/coreaudio_double), a second implementation written from
// the platform's documentation alone: the tone of this test process's own
// session is in an INCLUDE capture of its tree and not in an EXCLUDE one.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "process_audio/com_apartment_win.h"
#include "process_audio/process_loopback_win.h"
#include "process_audio/signal_level.h"
#include "test_host.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// Collects the captured sound as floats. The capture thread writes while the test thread polls
// count(), so each access takes the lock, and the getters return copies that stay valid after it
// is released.
class FloatSink final : public AudioSink {
 public:
  Status send_format(const AudioFormat& format) override {
    std::lock_guard lock(mutex_);
    formats_.push_back(format);
    return {};
  }
  Status send_audio(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    const std::size_t at = samples_.size();
    // A trailing part of a float is dropped: 10 bytes give two samples, and the copy below is cut
    // to the same 8 bytes. memcpy also spares the byte span from having to be aligned for floats.
    samples_.resize(at + bytes.size() / 4);
    std::memcpy(samples_.data() + at, bytes.data(), bytes.size() / 4 * 4);
    return {};
  }
  void send_error(std::string_view) override {}
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<AudioFormat> formats() {
    std::lock_guard lock(mutex_);
    return formats_;
  }

 private:
  std::mutex mutex_;
  std::vector<float> samples_;
  std::vector<AudioFormat> formats_;
};

wasapi::ActivateAudioInterfaceAsyncFn stand_in_activate() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const auto dll = std::filesystem::path(std::wstring(path, n)).parent_path() / HX_COREAUDIO_DOUBLE_DLL;
  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) return nullptr;
  return reinterpret_cast<wasapi::ActivateAudioInterfaceAsyncFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "ActivateAudioInterfaceAsync")));
}

// Half a second of what one activation of this process's tree captures.
std::vector<float> capture_own_tree(LoopbackMode mode, FloatSink& sink) {
  auto client = activate_process_loopback(GetCurrentProcessId(), mode);
  // EXPECT is used with a plain return because a gtest ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(client.has_value()) << client.error();
  if (!client) return {};
  AudioCaptureControl control;
  auto stop = CaptureStopEvent::create(control, "test");
  EXPECT_TRUE(stop.has_value());
  Status outcome;
  // COM apartments belong to a thread, so the capture thread enters its own. It borrows the locals
  // of this function by reference and must be joined before they go.
  std::thread capture([&] {
    auto apartment = ComApartment::enter();
    outcome = run_loopback_capture(GetCurrentProcessId(), std::move(*client), sink, (*stop)->get(), control);
  });
  // 48000 interleaved stereo samples are 24000 frames, half a second at 48 kHz. The deadline keeps
  // a capture that delivers nothing from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (sink.count() < 48000 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  control.stop();
  capture.join();
  EXPECT_TRUE(outcome.has_value()) << outcome.error();
  return sink.samples();
}

TEST(LoopbackStandInTest, TheOwnTreesToneIsInItsIncludeCaptureAndNotInItsExclude) {
  auto apartment = ComApartment::enter();
  ASSERT_TRUE(apartment.has_value());
  const wasapi::ActivateAudioInterfaceAsyncFn activate = stand_in_activate();
  ASSERT_NE(activate, nullptr);
  // Set before either activation and kept in scope through both captures, so they run against the
  // same session.
  const test::ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "self@1000");
  const auto previous = replace_activate_function(activate);

  FloatSink included;
  const std::vector<float> in = capture_own_tree(LoopbackMode::kIncludeTree, included);
  ASSERT_GE(in.size(), 48000U);
  ASSERT_EQ(included.formats().size(), 1U);
  EXPECT_EQ(audio_format_message(included.formats()[0]), audio_format_message(kCaptureFormat));
  const std::vector<double> mono_in = mono_of(in);
  // The stand-in plays at 0.2 of full scale: about -14 dBFS.
  EXPECT_NEAR(tone_dbfs(mono_in, 1000), -14.0, 1.5);
  // A second frequency must stay quiet; otherwise loud noise could pass for the tone at 1000.
  EXPECT_LT(tone_dbfs(mono_in, 1750), -40.0);

  FloatSink excluded;
  const std::vector<float> out = capture_own_tree(LoopbackMode::kExcludeTree, excluded);
  // The same tone is now looked for in the capture that excludes this process's tree, and has to
  // be at least 45 dB weaker than the included one.
  EXPECT_LT(tone_dbfs(mono_of(out), 1000), -60.0);
  replace_activate_function(previous);
}

}  // namespace
}  // namespace hx
