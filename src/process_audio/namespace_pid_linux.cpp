/*
 * Reads the pids and short names of processes from /proc and works out which process a player's
 * reported pid stands for. namespaced_processes walks the directory and has namespaced_process
 * parse each entry; system_pid_of only searches the list it is given, so its answer is as fresh as
 * that snapshot.
 */
#include "process_audio/namespace_pid_linux.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/scoped.h"
#include "process_audio/process_tree.h"

namespace hx {

namespace {

constexpr std::size_t kShortNameBytes = 15;

// More than one NSpid value means the process sits in a namespace below ours, and the last value
// is the pid it sees itself. With "NSpid: 4711 2" a reported 2 matches, and the system pid is
// 4711.
bool in_inner_namespace_as(const NamespacedProcess& process, std::uint32_t reported) {
  return process.ns_pids.size() > 1 && process.ns_pids.back() == reported;
}

}  // namespace

bool names_match(std::string_view short_name, std::string_view binary) {
  if (short_name == binary) return true;
  // A prefix counts only when the short name fills all 15 bytes and may therefore be cut:
  // "WebKitWebProces" matches "WebKitWebProcess", while "WebKit" does not.
  return short_name.size() == kShortNameBytes && binary.size() > kShortNameBytes && binary.starts_with(short_name);
}

std::uint32_t system_pid_of(std::uint32_t reported, std::string_view binary,
                            const std::vector<NamespacedProcess>& processes, const std::vector<std::uint32_t>& preferred) {
  const auto named = [&](const NamespacedProcess& p) { return binary.empty() || names_match(p.name, binary); };
  for (const NamespacedProcess& p : processes) {
    // The whole list is searched for a direct match before nested namespaces are considered. `<=
    // 1` also admits a process whose status showed no NSpid line.
    if (p.pid == reported && p.ns_pids.size() <= 1 && named(p)) return reported;
  }
  std::vector<std::uint32_t> candidates;
  for (const NamespacedProcess& p : processes) {
    if (in_inner_namespace_as(p, reported) && named(p)) candidates.push_back(p.pid);
  }
  // A lone candidate wins even outside `preferred`, which serves only to break ties. Several
  // candidates with none preferred fall through to the reported number.
  if (candidates.size() == 1) return candidates.front();
  std::vector<std::uint32_t> ours;
  for (std::uint32_t pid : candidates) {
    if (std::find(preferred.begin(), preferred.end(), pid) != preferred.end()) ours.push_back(pid);
  }
  // Several of the shell's own web processes (a page kept for going back
  // beside the current one) cannot be told apart by what the sound server
  // reports; any of them is right for what the pid decides — the name, and
  // that the sound stays out of a system share.
  return ours.empty() ? reported : ours.front();
}

std::optional<NamespacedProcess> namespaced_process(std::uint32_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  if (!in) return std::nullopt;
  NamespacedProcess process{pid, {}, {}};
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Name:")) {
      const auto start = line.find_first_not_of(" \t", 5);
      if (start != std::string::npos) process.name = line.substr(start);
    } else if (line.starts_with("NSpid:")) {
      std::istringstream fields(line.substr(6));
      std::uint32_t value = 0;
      while (fields >> value) process.ns_pids.push_back(value);
    }
  }
  return process;
}

std::vector<NamespacedProcess> namespaced_processes() {
  std::vector<NamespacedProcess> processes;
  ScopedPtr<DIR, closedir> proc(opendir("/proc"));
  if (!proc) return processes;
  while (dirent* entry = readdir(proc.get())) {
    if (processes.size() >= kMaxProcessLinks) break;
    std::uint32_t pid = 0;
    const std::string_view name(entry->d_name);
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The entry must be a number to its last character: "1234" is a process, while "self" and
    // "12ab" are skipped.
    if (ec != std::errc() || ptr != name.data() + name.size() || pid == 0) continue;
    if (auto process = namespaced_process(pid)) processes.push_back(std::move(*process));
  }
  return processes;
}

}  // namespace hx
