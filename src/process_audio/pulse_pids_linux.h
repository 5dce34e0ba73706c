#pragma once

// The process a PulseAudio stream belongs to: the player's own word for it
// (application.process.id and .binary of the stream, else of its client),
// mapped to the system's pid when the player runs in a pid namespace of its
// own (see namespace_pid_linux.h).

#include <pulse/proplist.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process_audio/namespace_pid_linux.h"

namespace hx::pulse {

struct ReportedProcess {
  std::uint32_t pid = 0;
  std::string binary;
};

std::optional<ReportedProcess> reported_process(const pa_proplist* properties);

// Maps reported pids to the system's, reading /proc only when the number
// does not already name the reported executable (and then once).
class PidResolver {
 public:
  std::uint32_t resolve(const ReportedProcess& reported);

 private:
  bool scanned_ = false;
  std::vector<NamespacedProcess> processes_;
  std::vector<std::uint32_t> tree_;
};

}  // namespace hx::pulse
