#include "core/log.h"

#include <fmt/format.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <system_error>

#include "core/build_values.h"
#include "core/clock.h"
#include "core/file_handle.h"
#include "core/log_folder.h"
#include "core/log_testing.h"
#include "core/main_log.h"

namespace hx {

namespace {

using detail::FileHandle;
using detail::OpenMode;

enum class StampUnit { kMilliseconds, kSeconds };

// The main log's handle: empty until the first successful open, then kept
// for the rest of the process (never closed, so the crash hook can always
// reach it). Constant-initialised, so lines logged from static constructors
// find it ready; the mutex is made on first use for the same reason.
constinit std::atomic<FileHandle*> g_main_log{nullptr};

std::mutex& main_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A failure to create the folder is not reported: the open that follows
// fails and the line is dropped.
std::expected<FileHandle, std::string> open_log(const char* name) {
  const std::filesystem::path folder = log_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return FileHandle::open(folder / name, OpenMode::kAppend);
}

std::int64_t read_stamp(StampUnit unit) {
  return unit == StampUnit::kSeconds ? detail::unix_time_s() : detail::unix_time_ms();
}

// "[<stamp>] <message>\n", built whole so it reaches the system in one write.
void write_line(const FileHandle& file, StampUnit unit, std::string_view message) {
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "[{}] ", read_stamp(unit));
  line.append(message.data(), message.data() + message.size());
  line.push_back('\n');
  file.write_once(std::string_view(line.data(), line.size()));
}

// Fills the slot once. Two threads may both open the file for their first
// line; the one that stores its handle second closes its own and uses the
// stored one, so exactly one handle stays in use.
FileHandle* main_log_handle() {
  if (FileHandle* held = g_main_log.load(std::memory_order_acquire)) return held;
  auto opened = open_log(detail::kMainLogName);
  if (!opened) return nullptr;
  auto* fresh = new FileHandle(std::move(*opened));
  FileHandle* expected = nullptr;
  if (g_main_log.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return expected;
}

// Opened, written and closed for every line; the system's append mode puts
// each line at the end of the file whoever else writes to it.
void append_per_line(const char* name, StampUnit unit, std::string_view message) noexcept {
  try {
    if (auto file = open_log(name)) write_line(*file, unit, message);
  } catch (...) {
    // Out of memory while building the line: the line is lost, the caller
    // goes on.
  }
}

}  // namespace

std::filesystem::path log_folder() { return detail::log_base_folder() / build::kIdentifier; }

void log_line(std::string_view message) noexcept {
  try {
    FileHandle* file = main_log_handle();
    if (file == nullptr) return;
    // std::mutex is never left poisoned: a thread that fails while holding
    // it either unwinds (releasing it) or ends the process.
    std::lock_guard lock(main_log_mutex());
    // The clock is read under the lock so stamps never go backwards within
    // the file.
    write_line(*file, StampUnit::kMilliseconds, message);
  } catch (...) {
  }
}

void report_error(std::string_view message) noexcept {
  log_line(message);
  try {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // No memory for the copy; the main log has the line already.
  }
}

void log_permission_line(std::string_view message) noexcept {
  append_per_line("permissions.log", StampUnit::kSeconds, message);
  try {
    log_line(fmt::format("[permission] {}", message));
  } catch (...) {
  }
}

void log_notification_line(std::string_view message) noexcept {
  append_per_line("notifications.log", StampUnit::kMilliseconds, message);
}

void log_link_line(std::string_view message) noexcept {
  append_per_line("link-open.log", StampUnit::kMilliseconds, message);
}

namespace detail {

std::filesystem::path main_log_path() { return log_folder() / kMainLogName; }

bool write_main_log_unlocked(std::string_view line) noexcept {
  FileHandle* file = g_main_log.load(std::memory_order_acquire);
  if (file == nullptr) return false;
  file->write_once(line);
  return true;
}

void reset_main_log_for_tests() {
  std::lock_guard lock(main_log_mutex());
  delete g_main_log.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace detail

}  // namespace hx
