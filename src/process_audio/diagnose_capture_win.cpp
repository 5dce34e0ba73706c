// The self-test's recordings on Windows run the live capture's own steps
// on the job's thread: process loopback of one tree, the session mix, or
// process loopback that excludes a tree. The exclusion is tried first with
// the shell's own tree and then with the largest other trees, because a
// service that refuses the shell's pid may still accept another root.

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "core/log_text.h"
#include "process_audio/com_apartment_win.h"
#include "process_audio/diagnose_capture_platform.h"
#include "process_audio/diagnose_plan.h"
#include "process_audio/process_loopback_win.h"
#include "process_audio/process_tree.h"

namespace hx {

// The WASAPI capture falls back to the mix format when 48 kHz float is
// refused, and the collector then reads fewer frames than it was given.
const char* const kShortRecordingCause = "захват пошёл не в 48 кГц/f32 (сработал запасной формат микса)";

namespace {

constexpr std::size_t kExcludeAttempts = 3;

void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

// The shell's own pid, then every other parent by the size of its tree
// (largest first, ties by pid), each with its number of descendants.
std::vector<std::pair<std::uint32_t, std::size_t>> exclude_candidates(std::uint32_t own_pid) {
  auto links = process_links();
  const std::vector<ProcessLink> all = links ? *links : std::vector<ProcessLink>{};
  std::vector<std::uint32_t> parents;
  for (const ProcessLink& link : all) {
    if (link.pid != 0 && link.parent_pid != 0 && link.pid != link.parent_pid) parents.push_back(link.parent_pid);
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  std::vector<std::pair<std::uint32_t, std::size_t>> others;
  for (std::uint32_t parent : parents) {
    if (parent != own_pid) others.emplace_back(parent, descendants_of(parent, all).size());
  }
  std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  std::vector<std::pair<std::uint32_t, std::size_t>> candidates;
  if (own_pid != 0) candidates.emplace_back(own_pid, descendants_of(own_pid, all).size());
  candidates.insert(candidates.end(), others.begin(), others.end());
  return candidates;
}

}  // namespace

std::expected<Status, std::string> diagnose_include_capture(std::uint32_t pid, AudioSink& sink,
                                                            AudioCaptureControl& control) {
  auto apartment = ComApartment::enter();
  if (!apartment) return std::unexpected(std::move(apartment.error()));
  auto stop = CaptureStopEvent::create(control, "CreateEventW (diagnose stop)");
  if (!stop) return std::unexpected(std::move(stop.error()));
  auto client = activate_process_loopback(pid, LoopbackMode::kIncludeTree);
  if (!client) return std::unexpected(std::move(client.error()));
  return run_loopback_capture(pid, std::move(*client), sink, (*stop)->get(), control);
}

Status diagnose_mix_capture(AudioSink& sink, AudioCaptureControl& control) {
  auto apartment = ComApartment::enter();
  if (!apartment) return std::unexpected(std::move(apartment.error()));
  auto stop = CaptureStopEvent::create(control, "CreateEventW (diagnose stop)");
  if (!stop) return std::unexpected(std::move(stop.error()));
  return run_session_mix(sink, (*stop)->get(), control);
}

Status diagnose_exclude_capture(std::uint32_t own_pid, AudioSink& sink, AudioCaptureControl& control) {
  auto apartment = ComApartment::enter();
  if (!apartment) return std::unexpected(std::move(apartment.error()));
  auto stop = CaptureStopEvent::create(control, "CreateEventW (diagnose stop)");
  if (!stop) return std::unexpected(std::move(stop.error()));

  const auto candidates = exclude_candidates(own_pid);
  std::vector<std::uint32_t> tried;
  std::optional<std::string> first_error;
  for (std::size_t i = 0; i < candidates.size() && i < kExcludeAttempts; ++i) {
    const auto [candidate, size] = candidates[i];
    const int attempt = static_cast<int>(i) + 1;
    if (attempt > 1) {
      log_audio(fmt::format(
          "EXCLUDE-режим не активировался для предыдущего PID — пробуем исключить дерево pid={} (потомков: {})",
          candidate, size - 1));
    }
    tried.push_back(candidate);
    auto client = activate_process_loopback(candidate, LoopbackMode::kExcludeTree);
    if (client) {
      log_audio(diagnose_exclude_attempt_message(candidate, own_pid, attempt));
      return run_loopback_capture(candidate, std::move(*client), sink, (*stop)->get(), control);
    }
    log_audio(fmt::format("системный захват: EXCLUDE через pid={} не активировался: {}", candidate, client.error()));
    if (!first_error) first_error = client.error();
  }
  return std::unexpected(fmt::format(
      "не удалось захватить системный звук с исключением процесса Halvex: режим исключения дерева процессов "
      "недоступен или отклонён WASAPI ({}). Испробованы PID: [{}]. Системный звук в этой трансляции не передаётся, "
      "поэтому голосовой чат в неё не попадёт",
      first_error.value_or(std::string()), fmt::join(tried, ", ")));
}

}  // namespace hx
