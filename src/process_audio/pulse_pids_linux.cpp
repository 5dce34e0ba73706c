/*
 * Reads a process id and executable name from a PulseAudio property list, then maps that id to the
 * system's, scanning processes only when id and name disagree.
 */
#include "process_audio/pulse_pids_linux.h"

#include <charconv>
#include <cstring>

#include "process_audio/process_tree.h"

namespace hx::pulse {

std::optional<ReportedProcess> reported_process(const pa_proplist* properties) {
  if (properties == nullptr) return std::nullopt;
  const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
  if (text == nullptr) return std::nullopt;
  std::uint32_t pid = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, pid);
  // The whole text must be a number that fits 32 bits: "1234" passes, while "12a", "-1" and
  // "4294967296" give nullopt.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  const char* binary = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
  return ReportedProcess{pid, binary != nullptr ? binary : ""};
}

std::uint32_t PidResolver::resolve(const ReportedProcess& reported) {
  if (reported.pid == 0 || reported.binary.empty()) return reported.pid;
  if (image_file_name(reported.pid) == reported.binary) return reported.pid;
  // The scan is kept for the resolver's lifetime; a fresh view of the processes needs a new
  // resolver.
  if (!scanned_) {
    processes_ = namespaced_processes();
    tree_ = own_process_tree().pids;
    scanned_ = true;
  }
  return system_pid_of(reported.pid, reported.binary, processes_, tree_);
}

}  // namespace hx::pulse
