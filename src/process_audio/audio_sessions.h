#pragma once

// Which programs play sound on the default output, and which of them belong
// to the shell's own process tree. Every call asks the system afresh; the
// platform's facts come through one small interface so the rules can be
// checked on tables.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "process_audio/process_tree.h"

namespace hx {

// The record of both list commands.
struct AudioProcess {
  std::uint32_t pid = 0;
  std::string name;
  friend bool operator==(const AudioProcess&, const AudioProcess&) = default;
};

struct AudioSession {
  std::string name;
  std::uint32_t pid = 0;
  bool in_own_tree = false;
  friend bool operator==(const AudioSession&, const AudioSession&) = default;
};

using NamedProcesses = std::vector<std::pair<std::uint32_t, std::string>>;

// What the rules need from the system.
class AudioPlatform {
 public:
  virtual ~AudioPlatform() = default;
  // The process ids of the default output's sessions in the order the
  // sound system lists them (0 for a system session); sessions whose
  // process cannot be told are left out. Fails as a whole with the step's
  // error text.
  virtual std::expected<std::vector<std::uint32_t>, std::string> session_pids() = 0;
  virtual std::optional<std::string> image_file_name(std::uint32_t pid) = 0;
  virtual std::uint32_t current_process_id() = 0;
  virtual ProcessTree own_process_tree() = 0;
  virtual NamedProcesses named_processes() = 0;
};

// The running system.
AudioPlatform& system_audio_platform();

// The embedded browser as the reports name it, the executable names its
// processes run as (Windows: WebView2's one; Linux: WebKit's web process,
// which plays the page's sound, and its network process), and the test for
// them (ASCII letter case ignored).
extern const std::string_view kBrowserEngineName;
std::span<const std::string_view> browser_process_names();
// The names as the reports print them: "a" or "a/b".
std::string browser_process_names_text();
bool is_browser_process_name(std::string_view name);

// "PID <pid>", for processes whose name cannot be read.
std::string pid_placeholder_name(std::uint32_t pid);

// The session pids without system sessions, repeats and `skip_pid`, in
// enumeration order.
std::vector<std::uint32_t> distinct_session_pids(const std::vector<std::uint32_t>& pids,
                                                 std::optional<std::uint32_t> skip_pid);

std::expected<std::vector<AudioSession>, std::string> enumerate_sessions(AudioPlatform& platform);
std::expected<std::vector<AudioProcess>, std::string> list_audio_processes(AudioPlatform& platform);
std::vector<AudioProcess> list_excluded_processes(AudioPlatform& platform);

// The first name the snapshot holds for `pid` (empty stays empty), else the
// placeholder.
std::string snapshot_name(const NamedProcesses& named, std::uint32_t pid);

void report_tree_exclusion(AudioPlatform& platform, const ProcessTree& tree);
std::vector<AudioSession> report_system_sessions(AudioPlatform& platform, std::uint32_t own_pid,
                                                 std::size_t tree_size);
std::vector<AudioSession> leaked_webview2_sessions(const std::vector<AudioSession>& sessions);

// The same against the running system.
inline std::expected<std::vector<AudioSession>, std::string> enumerate_sessions() {
  return enumerate_sessions(system_audio_platform());
}
inline void report_tree_exclusion(const ProcessTree& tree) { report_tree_exclusion(system_audio_platform(), tree); }
inline std::vector<AudioSession> report_system_sessions(std::uint32_t own_pid, std::size_t tree_size) {
  return report_system_sessions(system_audio_platform(), own_pid, tree_size);
}

Json audio_processes_json(const std::vector<AudioProcess>& processes);

}  // namespace hx
