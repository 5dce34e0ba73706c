#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hx {

// Names the calling thread, both for the system (debuggers, /proc) and for
// the crash line. Thread names are ASCII ("hx-capture-video").
void set_current_thread_name(std::string_view name);

// The name the shell gave the calling thread, or nothing.
std::optional<std::string> current_thread_name();

// The same without allocating, for the fatal-signal path: "" when unnamed.
const char* current_thread_name_raw();

// Whether the caller is the process's first thread.
bool is_main_thread();

}  // namespace hx
