// One application's sound or the system's sound on Linux: monitor streams of
// PulseAudio sink inputs (one per sink input, each recording only that
// input), summed by the mixer. One application = every sink input of its
// process tree; the system = every sink input whose process is outside the
// shell's tree (PulseAudio has no exclusion of its own).

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"
#include "core/utf8_text.h"
#include "process_audio/audio_capture_linux.h"
#include "process_audio/audio_capture_platform.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/process_tree.h"
#include "process_audio/pulse_taps_linux.h"

namespace hx {

namespace {

// One application rarely plays more streams than this at once.
constexpr std::size_t kMaxProcessStreams = 64;

// The message carries names other programs chose (stream names, paths).
void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

// Running totals for the closing log line. A failed send returns before the counters change, so
// they hold delivered messages only.
struct Tally {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  MixClock::time_point start = MixClock::now();

  Status send(AudioSink& sink, std::span<const float> samples) {
    const std::vector<std::uint8_t> bytes_out = float_sample_bytes(samples);
    auto sent = sink.send_audio(bytes_out);
    if (!sent) return sent;
    ++messages;
    bytes += bytes_out.size();
    return {};
  }
  double seconds() const {
    // The floor of one millisecond keeps the rate's divisor above zero: a capture that ends at
    // once after 2 messages reports 2 / 0.001 = 2000 per second rather than infinity.
    return std::max(0.001, std::chrono::duration<double>(MixClock::now() - start).count());
  }
};

// A player that says it is the browser engine's process but whose pid could
// not be mapped to that process: it may be the shell's own voice in a
// sandbox, so it never joins the system mix.
bool unresolved_browser_stream(const pulse::SinkInput& input) {
  // The stream's own claim is checked first, ignoring ASCII case; other programs' streams skip the
  // process lookup. The comparison after it is exact, so a file name that differs in case alone
  // also counts as unresolved.
  if (!is_browser_process_name(input.binary)) return false;
  return image_file_name(input.pid) != input.binary;
}

}  // namespace

// Filters its own copy in place and keeps the order of what remains. Pid 0 marks a stream without
// a known process and is dropped before the tree is searched. With the tree {100, 101} and inputs
// of pids 0, 101 and 200, only the one of 101 stays.
std::vector<pulse::SinkInput> choose_tree_streams(std::vector<pulse::SinkInput> all,
                                                  const std::vector<std::uint32_t>& tree) {
  std::erase_if(all, [&](const pulse::SinkInput& input) {
    return input.pid == 0 || std::find(tree.begin(), tree.end(), input.pid) == tree.end();
  });
  return all;
}

std::vector<pulse::SinkInput> choose_mix_sources(std::vector<pulse::SinkInput> all, const ProcessTree& own,
                                                 const std::function<bool(const pulse::SinkInput&)>& unresolved) {
  std::erase_if(all, [&](const pulse::SinkInput& input) {
    // The cheap tests come first, so `unresolved`, which may look up a process, is asked only
    // about streams with a pid outside the shell's tree.
    return input.pid == 0 || own.contains(input.pid) || unresolved(input);
  });
  std::vector<std::pair<std::string, pulse::SinkInput>> keyed;
  // Each name is lower-cased once here instead of at every comparison of the sort. std::move is
  // just a cast, so the key is complete before the pair's constructor moves the input.
  for (pulse::SinkInput& input : all) keyed.emplace_back(unicode_lower(input.name), std::move(input));
  // A fixed order makes the cut below repeatable for the same set of streams. For example, "b" of
  // pid 20, "A" of pid 30 and "a" of pid 10 come out as "a" 10, "A" 30, "b" 20; streams equal in
  // both name and pid keep the order they arrived in.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.pid < b.second.pid;
  });
  std::vector<pulse::SinkInput> chosen;
  for (auto& [key, input] : keyed) {
    // Streams past the limit are left out without an error. run_session_mix builds its mixer with
    // the same limit, so the choice cannot exceed what the mixer was sized for.
    if (chosen.size() == kMaxMixSources) break;
    chosen.push_back(std::move(input));
  }
  return chosen;
}

// `taps` stays null here. run_loopback_capture dereferences it, so a loopback must come from
// activate_process_loopback before it is run.
ProcessLoopback::ProcessLoopback(std::uint32_t target_pid) : target(target_pid), mixer(kMaxProcessStreams, false) {}

std::expected<std::unique_ptr<ProcessLoopback>, std::string> activate_process_loopback(std::uint32_t target,
                                                                                      AudioCaptureControl& control) {
  log_audio(fmt::format("активация process loopback для pid={}, режим=INCLUDE_TARGET_PROCESS_TREE", target));
  // On the heap before the connection is made, because the tap set is handed this object's mixer:
  // returning the pointer leaves the mixer at the same address.
  auto loopback = std::make_unique<ProcessLoopback>(target);
  auto chooser = [target](std::vector<pulse::SinkInput> all) {
    // The tree is read afresh: the application may start children that play.
    auto links = process_links();
    // When the process links cannot be read, an empty list stands in for them and the choice goes
    // on without an error.
    return choose_tree_streams(std::move(all), descendants_of(target, links ? *links : std::vector<ProcessLink>{}));
  };
  // The callbacks capture the pid by value because they are used after this function has returned.
  // The two null entries are the vanished source and the failed listing, which the session mix
  // logs and this capture does not.
  pulse::TapSet::Observer observer{
      [target](const pulse::SinkInput& input, std::size_t lanes) {
        log_audio(fmt::format("pid={}: записываем поток {} ({}, pid={}), потоков всего {}", target, input.index,
                              input.name, input.pid, lanes));
      },
      [target](const pulse::SinkInput& input, const std::string& error) {
        log_audio(fmt::format("pid={}: поток {} ({}, pid={}) не открылся: {}", target, input.index, input.name,
                              input.pid, error));
      },
      nullptr,
      [target](const MixSource& source) {
        log_audio(fmt::format("pid={}: поток {} ({}, pid={}) закрыт сервером, плеер жив — открываем заново", target,
                              source.key, source.name, source.pid));
      },
      nullptr};
  auto taps = pulse::TapSet::connect(control, loopback->mixer, chooser, observer);
  if (!taps) return std::unexpected(taps.error());
  loopback->taps = std::move(*taps);
  return loopback;
}

Status run_loopback_capture(ProcessLoopback& loopback, AudioSink& sink, AudioCaptureControl& control) {
  const std::uint32_t target = loopback.target;
  // The format goes first, so the receiver knows how to read the samples that follow. If it cannot
  // be delivered, the capture ends before its loop.
  if (auto sent = sink.send_format(kCaptureFormat); !sent) return sent;
  log_audio(fmt::format("старт захвата звука (целевой pid={}): {}", target, audio_format_description(kCaptureFormat)));

  Tally tally;
  std::vector<float> gathered;
  // Room for 65536 / 4 = 16384 samples. clear() keeps the capacity, so ordinary wake-ups need no
  // new allocation.
  gathered.reserve(65536 / sizeof(float));
  while (control.running()) {
    // The result has three cases: an error ends the capture with its text, a held value means the
    // wait was interrupted and leads to the normal summary, and an empty optional means there may
    // be sound to mix.
    auto waited = loopback.taps->wait_and_dispatch();
    if (!waited) return std::unexpected(waited.error());
    if (*waited) {
      log_audio(fmt::format("ожидание аудиособытия прервано: wait={}", **waited));
      break;
    }
    // Everything the wake-up brought leaves as one message.
    gathered.clear();
    // One time for the whole drain. Reading the clock anew for every block would let the end point
    // move while the loop is running.
    const auto now = MixClock::now();
    while (loopback.mixer.mix(now) == MixOutcome::kBlock) {
      gathered.insert(gathered.end(), loopback.mixer.block().begin(), loopback.mixer.block().end());
    }
    // A wake-up may bring no complete block, and then no empty message is sent.
    if (!gathered.empty()) {
      if (auto sent = tally.send(sink, gathered); !sent) return sent;
    }
  }
  const double seconds = tally.seconds();
  log_audio(fmt::format("захват pid={} остановлен: отправлено {} чанков, {} КБ за {:.1f} с (≈{:.1f} чанков/с)", target,
                        tally.messages, tally.bytes / 1024, seconds, static_cast<double>(tally.messages) / seconds));
  return {};
}

Status run_session_mix(AudioSink& sink, AudioCaptureControl& control) {
  // This reading is for the log lines alone; the chooser below takes its own.
  const ProcessTree tree = own_process_tree();
  log_audio(fmt::format(
      "системный захват: режим MIX_SESSIONS (наш голосовой чат исключается выбором источников), наше дерево — {} PID",
      tree.pids.size()));
  if (auto sent = sink.send_format(kCaptureFormat); !sent) return sent;
  log_audio(fmt::format(
      "старт захвата звука (режим MIX_SESSIONS): источники — аудиосессии кроме нашего дерева ({} PID), целевой "
      "формат 48000 Гц, 2 кан., f32",
      tree.pids.size()));

  // Declared before the tap set that feeds it, so on every return the taps are destroyed first and
  // the mixer outlives them.
  SessionMixer mixer(kMaxMixSources, true);
  auto chooser = [](std::vector<pulse::SinkInput> all) {
    // The shell's tree is read afresh at every look: a web process started
    // after the share began must stay out as well.
    return choose_mix_sources(std::move(all), own_process_tree(), unresolved_browser_stream);
  };
  // These callbacks capture nothing; what they print comes from their arguments. Unlike the
  // single-application capture, this one fills all five entries.
  pulse::TapSet::Observer observer{
      [](const pulse::SinkInput& input, std::size_t lanes) {
        log_audio(fmt::format("MIX_SESSIONS: источник добавлен {} (pid={}), источников всего {}", input.name, input.pid,
                              lanes));
      },
      [](const pulse::SinkInput& input, const std::string& error) {
        log_audio(fmt::format("MIX_SESSIONS: источник {} (pid={}) не открылся: {}", input.name, input.pid, error));
      },
      [](const MixSource& source) {
        log_audio(fmt::format("MIX_SESSIONS: источник {} (pid={}) убран — сессия исчезла (кадров отдал {})",
                              source.name, source.pid, source.frames_given));
      },
      [](const MixSource& source) {
        log_audio(fmt::format("MIX_SESSIONS: источник {} (pid={}) — сервер закрыл его поток записи, сессия жива "
                              "(кадров отдал {}); открываем заново",
                              source.name, source.pid, source.frames_given));
      },
      [](const std::string& error) {
        log_audio(fmt::format("MIX_SESSIONS: аудиосессии перечислить не удалось ({}) — звук в эту трансляцию не пойдёт",
                              error));
      }};
  auto taps = pulse::TapSet::connect(control, mixer, chooser, observer, pulse::kMixStepWords);
  if (!taps) return std::unexpected(taps.error());

  Tally tally;
  while (control.running()) {
    auto waited = (*taps)->wait_and_dispatch();
    if (!waited) return std::unexpected(waited.error());
    if (*waited) {
      log_audio(fmt::format("ожидание аудиособытия прервано: wait={}", **waited));
      break;
    }
    const auto now = MixClock::now();
    // Here each block leaves as a message of its own, and the running flag is read between blocks,
    // so a stop does not have to wait for the rest of the drain.
    while (control.running() && mixer.mix(now) == MixOutcome::kBlock) {
      // A failed send returns its error straight away, without the summary below.
      if (auto sent = tally.send(sink, mixer.block()); !sent) return sent;
    }
  }
  const double seconds = tally.seconds();
  log_audio(fmt::format(
      "MIX_SESSIONS остановлен: отправлено {} чанков, {} КБ за {:.1f} с (≈{:.1f} чанков/с), сведено {} кадров звука, "
      "источников было {}",
      tally.messages, tally.bytes / 1024, seconds, static_cast<double>(tally.messages) / seconds, mixer.frames_mixed(),
      mixer.size()));
  return {};
}

// The loopback lives in this frame for the whole run, so its connection closes when the capture
// returns. An activation error and a later capture error leave by the same Status.
Status run_audio_capture(const AudioCaptureRequest& request, AudioCaptureControl& control) {
  if (request.mode == AudioCaptureMode::kSystem) return run_session_mix(*request.sink, control);
  auto loopback = activate_process_loopback(request.pid, control);
  if (!loopback) return std::unexpected(loopback.error());
  return run_loopback_capture(**loopback, *request.sink, control);
}

}  // namespace hx
