#pragma once

namespace hx::gtk {

// WebKitGTK ends the whole process with a fatal GLib error (a trap, no
// message of ours) when its web process cannot be started: when the
// sandbox's socket paths under XDG_RUNTIME_DIR pass the system's limit, or
// when the web process dies before it has reported in.
// From this call on such a failure is written to the main log with its
// reason and the shell exits with status 1 and a Russian message on the
// standard error stream. Main thread, before the first web view loads.
void exit_cleanly_when_web_process_cannot_start();

}  // namespace hx::gtk
