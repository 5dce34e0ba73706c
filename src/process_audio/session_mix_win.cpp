// The system's sound on Windows without the voice chat: one process-loopback
// client per audio session of the default output whose process is outside
// the shell's tree, summed by the portable mixer. Excluding the shell's tree
// in one client would let through the browser's audio processes that run
// outside that tree; choosing the sessions leaves every process of
// the tree out, wherever its parent runs.

#include <windows.h>
#include <audioclient.h>

#include <algorithm>
#include <map>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"
#include "process_audio/audio_error.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/process_loopback_win.h"
#include "process_audio/process_tree.h"
#include "process_audio/session_mixer.h"

namespace hx {

namespace {

constexpr std::chrono::seconds kEnumerationPeriod{2};
constexpr DWORD kIdlePauseMs = 5;

// The message carries names other programs chose (process names).
void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

std::uint32_t as_code(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

// The WASAPI half of one mixed session; its queue lives in the mixer under
// the same pid. Released in reverse order: capture client, event, client.
struct SourceClient {
  ComPtr<IAudioClient> client;
  UniqueHandle event;  // the client wants one; the mix polls instead
  ComPtr<IAudioCaptureClient> capture;
};

std::expected<SourceClient, std::string> open_source(const AudioSession& session, HANDLE stop) {
  auto client = activate_process_loopback(session.pid, LoopbackMode::kIncludeTree, stop);
  if (!client) return std::unexpected(client.error());
  SourceClient source;
  source.client = std::move(*client);
  auto initialized = initialize_loopback_client(*source.client.get(),
                                                fmt::format("источник {} (pid={})", session.name, session.pid),
                                                kMixSourceStreamFlags, kCaptureFormat);
  if (!initialized) return std::unexpected(initialized.error());
  source.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!source.event) return std::unexpected(last_error_audio_text("CreateEventW (источник микса)"));
  HRESULT hr = source.client->SetEventHandle(source.event.get());
  if (FAILED(hr)) return std::unexpected(hresult_audio_text("SetEventHandle (источник микса)", hr));
  hr = source.client->GetService(__uuidof(IAudioCaptureClient), source.capture.out_void());
  if (FAILED(hr) || !source.capture) {
    return std::unexpected(hresult_audio_text("IAudioCaptureClient (источник микса)", hr));
  }
  hr = source.client->Start();
  if (FAILED(hr)) return std::unexpected(audio_error("не удалось запустить источник микса", as_code(hr)));
  return source;
}

class WindowsMix {
 public:
  WindowsMix(AudioPlatform& platform, const ProcessTree& tree) : platform_(platform), tree_(tree) {}

  // Sessions that left or fell out of the first twelve lose their source;
  // new ones get one while there is room. An activation can take the
  // service's whole bound, so a stop ends the opening at once.
  void refresh(MixClock::time_point now, HANDLE stop) {
    auto sessions = enumerate_sessions(platform_);
    if (!sessions) {
      log_audio(fmt::format("MIX_SESSIONS: аудиосессии перечислить не удалось ({}) — звук в эту трансляцию не пойдёт",
                            sessions.error()));
      sessions = std::vector<AudioSession>{};
    }
    std::vector<AudioSession> candidates;
    for (const AudioSession& session : *sessions) {
      if (candidates.size() == kMaxMixSources) break;
      if (!tree_.contains(session.pid)) candidates.push_back(session);
    }
    std::vector<std::uint32_t> gone;
    for (const MixSource& source : mixer_.sources()) {
      const bool kept = std::any_of(candidates.begin(), candidates.end(),
                                    [&](const AudioSession& s) { return s.pid == source.pid; });
      if (!kept) gone.push_back(source.pid);
    }
    for (std::uint32_t pid : gone) {
      if (auto removed = mixer_.remove(pid)) {
        log_audio(fmt::format("MIX_SESSIONS: источник {} (pid={}) убран — сессия исчезла (кадров отдал {})",
                              removed->name, removed->pid, removed->frames_given));
      }
      clients_.erase(pid);
    }
    for (const AudioSession& session : candidates) {
      if (mixer_.full()) break;
      if (mixer_.contains(session.pid)) continue;
      if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
      auto opened = open_source(session, stop);
      if (!opened) {
        log_audio(fmt::format("MIX_SESSIONS: источник {} (pid={}) не открылся: {}", session.name, session.pid,
                              opened.error()));
        continue;
      }
      clients_.emplace(session.pid, std::move(*opened));
      (void)mixer_.add(session.pid, session.name, session.pid, now);
      log_audio(fmt::format("MIX_SESSIONS: источник добавлен {} (pid={}), источников всего {}", session.name,
                            session.pid, mixer_.size()));
    }
  }

  // Everything every source has ready goes into its queue.
  Status drain(MixClock::time_point now) {
    // In the order the sources were added, as the mixer holds them.
    for (const MixSource& mixed : mixer_.sources()) {
      const std::uint32_t pid = mixed.pid;
      SourceClient& source = clients_.at(pid);
      for (;;) {
        UINT32 packet = 0;
        HRESULT hr = source.capture->GetNextPacketSize(&packet);
        if (FAILED(hr)) return std::unexpected(hresult_audio_text("GetNextPacketSize (микс)", hr));
        if (packet == 0) break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        hr = source.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr)) return std::unexpected(hresult_audio_text("GetBuffer (микс)", hr));
        if (frames > 0) {
          if (data == nullptr || (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
            mixer_.push_silence(pid, frames, now);
          } else {
            mixer_.push(pid, std::span(reinterpret_cast<const float*>(data), std::size_t{frames} * kMixChannels),
                        now);
          }
        }
        hr = source.capture->ReleaseBuffer(frames);
        if (FAILED(hr)) return std::unexpected(hresult_audio_text("ReleaseBuffer (микс)", hr));
      }
    }
    return {};
  }

  SessionMixer& mixer() { return mixer_; }

  void stop_all() {
    for (auto& [pid, source] : clients_) (void)source.client->Stop();
  }

 private:
  AudioPlatform& platform_;
  const ProcessTree& tree_;
  SessionMixer mixer_{kMaxMixSources, true};
  std::map<std::uint32_t, SourceClient> clients_;
};

}  // namespace

Status run_session_mix(AudioSink& sink, HANDLE stop_event, const AudioCaptureControl& control,
                       AudioPlatform& platform) {
  const ProcessTree tree = platform.own_process_tree();
  if (auto sent = sink.send_format(kCaptureFormat); !sent) return sent;
  log_audio(fmt::format(
      "старт захвата звука (режим MIX_SESSIONS): источники — аудиосессии кроме нашего дерева ({} PID), целевой "
      "формат 48000 Гц, 2 кан., f32",
      tree.pids.size()));

  const auto started = MixClock::now();
  auto due = started;
  std::uint64_t messages = 0;
  std::uint64_t bytes_sent = 0;
  WindowsMix mix(platform, tree);
  while (control.running()) {
    if (WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) break;
    if (const auto now = MixClock::now(); now >= due) {
      mix.refresh(now, stop_event);
      due = now + kEnumerationPeriod;
    }
    const auto now = MixClock::now();
    if (auto drained = mix.drain(now); !drained) return drained;
    const MixOutcome outcome = mix.mixer().mix(now);
    if (outcome != MixOutcome::kBlock) {
      // Waiting on the stop event rather than sleeping ends a stop at once.
      (void)WaitForSingleObject(stop_event, kIdlePauseMs);
      continue;
    }
    const std::vector<std::uint8_t> bytes = float_sample_bytes(mix.mixer().block());
    if (auto sent = sink.send_audio(bytes); !sent) return sent;
    ++messages;
    bytes_sent += bytes.size();
  }
  mix.stop_all();
  const double seconds = std::max(0.001, std::chrono::duration<double>(MixClock::now() - started).count());
  log_audio(fmt::format(
      "MIX_SESSIONS остановлен: отправлено {} чанков, {} КБ за {:.1f} с (≈{:.1f} чанков/с), сведено {} кадров звука, "
      "источников было {}",
      messages, bytes_sent / 1024, seconds, static_cast<double>(messages) / seconds, mix.mixer().frames_mixed(),
      mix.mixer().size()));
  return {};
}

}  // namespace hx
