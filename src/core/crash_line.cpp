/*
 * Builds the crash line in fixed stack buffers, without allocation or locks, so that signal
 * handlers can use it. The constructor passes each piece through one bounded append, and numbers
 * are first turned into digits in a scratch array. A process-wide atomic flag, separate from the
 * line objects, records whether a crash line has been claimed.
 */
#include "core/crash_line.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/thread_name.h"
#include "core/clock.h"

namespace hx::detail {

namespace {

constinit std::atomic<bool> g_crash_line_written{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

// Appends what fits, keeping `reserve` bytes free at the end.
template <std::size_t N>
void append(std::array<char, N>& buf, std::size_t& len, std::string_view s, std::size_t reserve) {
  // Testing before subtracting keeps the unsigned result from wrapping; a full buffer gives room 0
  // and the text is dropped.
  const std::size_t room = N - reserve > len ? N - reserve - len : 0;
  std::size_t n = std::min(room, s.size());
  // A cut text ends on a whole UTF-8 character.
  if (n < s.size()) {
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buf.data() + len, s.data(), n);
  len += n;
}

// Digits without allocation; `base` 10 or 16.
std::string_view digits(std::array<char, 24>& out, std::uint64_t v, unsigned base, int min_digits) {
  // Digits are filled in from the back, so the view points into `out` and must not outlive it.
  // With base 16 and min_digits 8, 0xC5 becomes 000000C5.
  std::size_t i = out.size();
  int count = 0;
  do {
    out[--i] = "0123456789ABCDEF"[v % base];
    v /= base;
    ++count;
  } while ((v != 0 || count < min_digits) && i > 0);
  return {out.data() + i, out.size() - i};
}

}  // namespace

const char* crash_thread_name() noexcept {
  const char* name = current_thread_name_raw();
  if (name != nullptr && name[0] != '\0') return name;
  return is_main_thread() ? "main" : "<без имени>";
}

CrashLine::CrashLine(std::string_view place, std::string_view text) noexcept {
  add("[");
  add_decimal(static_cast<std::uint64_t>(unix_time_ms()));
  add("] ПАНИКА (падение приложения): поток=");
  add(crash_thread_name());
  add(" место=");
  add(place);
  add(" текст=");
  add(text);
  // add() keeps one byte free, so len_ is at most 2047 here and this unchecked store stays inside
  // the buffer.
  buf_[len_++] = '\n';
}

void CrashLine::add(std::string_view s) noexcept { append(buf_, len_, s, 1); }

void CrashLine::add_decimal(std::uint64_t v) noexcept {
  std::array<char, 24> tmp;
  add(digits(tmp, v, 10, 1));
}

CrashLine::Text& CrashLine::Text::add(std::string_view s) noexcept {
  append(buf_, len_, s, 0);
  return *this;
}

CrashLine::Text& CrashLine::Text::add_decimal(std::uint64_t v) noexcept {
  std::array<char, 24> tmp;
  return add(digits(tmp, v, 10, 1));
}

CrashLine::Text& CrashLine::Text::add_hex(std::uint64_t v, int min_digits) noexcept {
  std::array<char, 24> tmp;
  add("0x");
  return add(digits(tmp, v, 16, min_digits));
}

bool crash_line_written() noexcept { return g_crash_line_written.load(); }

// Exchange tests and sets in one step, so of two threads failing together just one gets true.
bool mark_crash_line_written() noexcept { return !g_crash_line_written.exchange(true); }

}  // namespace hx::detail
