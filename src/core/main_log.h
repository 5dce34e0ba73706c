#pragma once

// What the crash hook needs of the main log beyond log_line: a way to add
// its line without taking the log's mutex, which the failing thread may
// hold.

#include <filesystem>
#include <string_view>

namespace hx::detail {

inline constexpr const char* kMainLogName = "screen-capture.log";

// Where the main log is opened from, as resolved right now.
std::filesystem::path main_log_path();

// Writes `line` (complete with stamp and line feed) through the handle the
// main log already holds, without locking; one system write, so it cannot
// split another thread's line. False when no handle is held yet.
// Async-signal-safe.
bool write_main_log_unlocked(std::string_view line) noexcept;

}  // namespace hx::detail
