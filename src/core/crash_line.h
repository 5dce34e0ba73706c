#pragma once

// The crash line, and the pieces the crash paths share. The signal and
// exception-filter paths cannot allocate or take locks, so the line is
// assembled in a fixed buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hx::detail {

// The text of a failure that carries no readable message.
inline constexpr std::string_view kUnreadableFailure = "<нечитаемая паника>";

// The calling thread as the crash line names it: the name the shell gave
// it, else "main" for the process's first thread, else "<без имени>".
// Async-signal-safe.
const char* crash_thread_name() noexcept;

// "ПАНИКА (падение приложения): поток={} место={} текст={}".
inline constexpr std::string_view kCrashFormat =
    "ПАНИКА (падение приложения): поток={} место={} текст={}";

// A whole main-log line "[<ms>] <crash message>\n" in a fixed buffer; an
// over-long text is cut, the line feed always ends it.
class CrashLine {
 public:
  static constexpr std::size_t kCapacity = 2048;

  CrashLine(std::string_view place, std::string_view text) noexcept;

  std::string_view view() const noexcept { return {buf_.data(), len_}; }

  // For building a text before it goes into a line.
  class Text {
   public:
    Text& add(std::string_view s) noexcept;
    Text& add_decimal(std::uint64_t v) noexcept;
    Text& add_hex(std::uint64_t v, int digits) noexcept;  // "0x" + upper-case digits
    std::string_view view() const noexcept { return {buf_.data(), len_}; }

   private:
    std::array<char, 256> buf_{};
    std::size_t len_ = 0;
  };

 private:
  void add(std::string_view s) noexcept;
  void add_decimal(std::uint64_t v) noexcept;

  std::array<char, kCapacity> buf_{};
  std::size_t len_ = 0;
};

// Set once a crash line for this process has been written; the paths that
// follow (the abort after a fatal error or an uncaught exception) then add
// no second line.
bool crash_line_written() noexcept;
// Marks it; true when this call was the first.
bool mark_crash_line_written() noexcept;

// Platform parts of the hook, installed once by install_crash_hook().
void install_platform_crash_handlers();

// Ends the process at once, without unwinding or exit handlers.
[[noreturn]] void end_process_now() noexcept;

}  // namespace hx::detail
