#pragma once

#include <string_view>

namespace hx::gtk {

// Start-up milestones for the start-up benchmark. When HX_STARTUP_TRACE
// names a file, the first occurrence of each milestone is appended to it as
// "<CLOCK_BOOTTIME ms> <ms since process start> <milestone>"; the first line
// is the process start itself (from /proc/self/stat). Without the variable
// nothing is read, written or kept. Any thread.
void trace_startup(std::string_view milestone) noexcept;

// CLOCK_BOOTTIME now, and the process's start on the same clock (from
// /proc/self/stat, at clock-tick resolution), in milliseconds.
double boot_ms();
double process_start_ms();

}  // namespace hx::gtk
