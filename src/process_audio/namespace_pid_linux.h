#pragma once

// A sandboxed player (WebKit's web process under bubblewrap) tells the sound
// server its pid as its own pid namespace sees it: "2" rather than the pid
// the rest of the system knows it by. PulseAudio passes the number on
// unchanged, so it is mapped back here from the NSpid lines of /proc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

struct NamespacedProcess {
  std::uint32_t pid = 0;               // as /proc names it
  std::vector<std::uint32_t> ns_pids;  // NSpid: this namespace's first, the innermost last
  std::string name;                    // the kernel's short name (15 bytes at most)
};

// Whether a kernel short name is `binary`, which it may cut at 15 bytes.
bool names_match(std::string_view short_name, std::string_view binary);

// The process a player means by `reported` and `binary` (its
// application.process.binary, possibly empty):
// - a process of our own pid namespace with that pid and name is itself;
// - otherwise the one process of an inner namespace whose innermost pid is
//   `reported` and whose name is `binary`; among several, the one inside
//   `preferred` (the shell's tree), the first of them when several are;
// - otherwise the reported number as it is.
std::uint32_t system_pid_of(std::uint32_t reported, std::string_view binary,
                            const std::vector<NamespacedProcess>& processes, const std::vector<std::uint32_t>& preferred);

// One process from /proc/<pid>/status, or nothing when it has ended.
std::optional<NamespacedProcess> namespaced_process(std::uint32_t pid);
// Every live process (at most 4096).
std::vector<NamespacedProcess> namespaced_processes();

}  // namespace hx
