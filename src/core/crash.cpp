#include "core/crash.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "core/crash_line.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/log_text.h"

namespace hx {

namespace {

constinit std::terminate_handler g_previous_terminate = nullptr;

// Where an uncaught exception was thrown is gone by the time terminate runs,
// so the line names the mechanism that caught it instead of a source line.
constexpr std::string_view kTerminatePlace = "std::terminate";

// The message of the exception being handled, when it carries one.
std::string current_exception_text() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return std::string(detail::kUnreadableFailure);
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    if (s != nullptr) return s;
  } catch (...) {
  }
  return std::string(detail::kUnreadableFailure);
}

void write_crash_line(std::string_view place, std::string_view text) noexcept {
  try {
    // An exception's text may quote what it failed on (a page's JSON, a
    // file name): the line stays one line whatever it holds.
    log_line(fmt::format(detail::kCrashFormat, detail::crash_thread_name(), place, log_text(text, kWholeLogText)));
  } catch (...) {
  }
  detail::mark_crash_line_written();
}

// Writes the line, then lets the handler installed before (the runtime's
// own, which prints the standard report and aborts) finish the process.
[[noreturn]] void on_terminate() noexcept {
  std::optional<std::string> text;
  try {
    text = current_exception_text();
  } catch (...) {
    // No memory left for a copy of the message.
  }
  write_crash_line(kTerminatePlace, text ? std::string_view(*text) : detail::kUnreadableFailure);
  if (g_previous_terminate != nullptr) g_previous_terminate();
  detail::end_process_now();
}

}  // namespace

void install_crash_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_terminate = std::set_terminate(&on_terminate);
    detail::install_platform_crash_handlers();
  });
}

void fatal(std::string_view text, std::source_location where) {
  try {
    const std::string place = fmt::format("{}:{}", where.file_name(), where.line());
    write_crash_line(place, text);
    const std::string report = fmt::format("fatal error in thread '{}' at {}:\n{}\n",
                                           detail::crash_thread_name(), place, text);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    if (!detail::crash_line_written()) write_crash_line(where.file_name(), text);
  }
  detail::end_process_now();
}

namespace detail {

void fatal_escaped(std::string_view where, std::source_location location) noexcept {
  std::string text;
  try {
    text = fmt::format("exception escaped {}: {}", where, current_exception_text());
  } catch (...) {
    // No memory for the message: the boundary's name alone still says where.
  }
  fatal(text.empty() ? where : std::string_view(text), location);
}

}  // namespace detail

}  // namespace hx
