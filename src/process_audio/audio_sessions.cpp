/*
 * Turns the pids the sound system reports into named, sorted lists for the commands and the
 * reports. Facts come in through AudioPlatform: pids are first filtered and made distinct, then
 * named, marked or listed, and sorted by lower-cased name. The lists with sound start from the
 * output's sessions and can fail; the excluded list starts from the shell's process tree and
 * cannot. No list is kept between calls.
 */
#include "process_audio/audio_sessions.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "process_audio/session_pids.h"
#include "core/utf8_text.h"

namespace hx {

namespace {

class SystemAudioPlatform final : public AudioPlatform {
 public:
  std::expected<std::vector<std::uint32_t>, std::string> session_pids() override {
    return default_output_session_pids();
  }
  // The `hx::` prefix is needed in these forwarders: without it the member would find its own name
  // first and call itself.
  std::optional<std::string> image_file_name(std::uint32_t pid) override { return hx::image_file_name(pid); }
  std::uint32_t current_process_id() override { return hx::current_process_id(); }
  ProcessTree own_process_tree() override { return hx::own_process_tree(); }
  NamedProcesses named_processes() override { return hx::named_processes(); }
};

std::string process_name(AudioPlatform& platform, std::uint32_t pid) {
  auto name = platform.image_file_name(pid);
  return name ? std::move(*name) : pid_placeholder_name(pid);
}

// Stable sort by the lower-cased name; the keys are made once per entry.
template <typename T, typename Tie>
void sort_by_lower_name(std::vector<T>& items, Tie tie_less) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  // std::move is only a cast here; the item is emptied when the pair is built, after its key has
  // been computed from the name.
  for (T& item : items) keyed.emplace_back(unicode_lower(item.name), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return tie_less(a.second, b.second);
  });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

// For lists without a second sort key: nothing is less, so equal names keep their incoming order
// through the stable sort.
constexpr auto kNoTie = [](const auto&, const auto&) { return false; };

}  // namespace

AudioPlatform& system_audio_platform() {
  // Built on the first call and shared from then on; it has no fields, so callers share no data
  // through it.
  static SystemAudioPlatform platform;
  return platform;
}

std::string pid_placeholder_name(std::uint32_t pid) { return fmt::format("PID {}", pid); }

// With pids {0, 7, 5, 7, 9} and a skip of 9 the result is {7, 5}: the first occurrence sets the
// place.
std::vector<std::uint32_t> distinct_session_pids(const std::vector<std::uint32_t>& pids,
                                                 std::optional<std::uint32_t> skip_pid) {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t pid : pids) {
    if (pid == 0) continue;  // the system sounds
    if (skip_pid && pid == *skip_pid) continue;
    if (std::find(kept.begin(), kept.end(), pid) != kept.end()) continue;  // one entry per process
    kept.push_back(pid);
  }
  return kept;
}

std::expected<std::vector<AudioSession>, std::string> enumerate_sessions(AudioPlatform& platform) {
  // The tree is read before the sessions, so a child started between the two calls is marked as
  // outside it.
  const ProcessTree tree = platform.own_process_tree();
  auto pids = platform.session_pids();
  if (!pids) return std::unexpected(pids.error());
  std::vector<AudioSession> sessions;
  for (std::uint32_t pid : distinct_session_pids(*pids, std::nullopt)) {
    sessions.push_back({process_name(platform, pid), pid, tree.contains(pid)});
  }
  // Several processes often share one executable name; the pid makes their order the same from
  // call to call.
  sort_by_lower_name(sessions, [](const AudioSession& a, const AudioSession& b) { return a.pid < b.pid; });
  return sessions;
}

std::expected<std::vector<AudioProcess>, std::string> list_audio_processes(AudioPlatform& platform) {
  auto pids = platform.session_pids();
  if (!pids) {
    log_line(fmt::format("[process-audio] list_audio_processes: ошибка: {}", pids.error()));
    return std::unexpected(pids.error());
  }
  std::vector<AudioProcess> processes;
  // Leaves out only the shell's own process. Its children stay in the list if they play sound, as
  // the tree is not consulted here.
  for (std::uint32_t pid : distinct_session_pids(*pids, platform.current_process_id())) {
    processes.push_back({pid, process_name(platform, pid)});
  }
  sort_by_lower_name(processes, kNoTie);
  log_line(fmt::format("[process-audio] list_audio_processes: найдено {} процессов со звуком", processes.size()));
  return processes;
}

std::string snapshot_name(const NamedProcesses& named, std::uint32_t pid) {
  const auto it = std::find_if(named.begin(), named.end(), [pid](const auto& entry) { return entry.first == pid; });
  return it == named.end() ? pid_placeholder_name(pid) : it->second;
}

std::vector<AudioProcess> list_excluded_processes(AudioPlatform& platform) {
  const ProcessTree tree = platform.own_process_tree();
  // Logs before building the list, from a name snapshot of its own; the one below is newer, so a
  // name may differ between log and answer.
  report_tree_exclusion(platform, tree);
  const NamedProcesses named = platform.named_processes();
  std::vector<AudioProcess> processes;
  for (std::uint32_t pid : tree.pids) processes.push_back({pid, snapshot_name(named, pid)});
  sort_by_lower_name(processes, kNoTie);
  return processes;
}

Json audio_processes_json(const std::vector<AudioProcess>& processes) {
  // Made an array up front, so an empty list is sent as [] and not as null.
  Json list = Json::array();
  for (const AudioProcess& process : processes) {
    Json record = Json::object();
    record["pid"] = process.pid;
    record["name"] = process.name;
    list.push_back(std::move(record));
  }
  return list;
}

}  // namespace hx
