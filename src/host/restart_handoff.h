#pragma once

namespace hx {

// Set in the environment of a restarted shell: the process id of the
// instance it replaces. The new instance waits for that one's
// single-instance guard instead of handing over to a process that is going
// away, and does not pass the variable on.
inline constexpr const char* kRestartVariable = "HX_RESTART_AFTER_PID";

}  // namespace hx
