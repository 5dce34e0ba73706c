#pragma once

// The one OS file kind the logs and saved journals use: a write-only file
// that is either appended to (logs) or replaced (journals). The native value
// is an int descriptor on Linux and a HANDLE on Windows; both use -1 as
// "none", so the wrapper needs no platform switch.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx::detail {

enum class OpenMode {
  // Created when missing, never truncated, every write lands at the end;
  // others may read, write, rename or delete the file while it is open.
  kAppend,
  // Created, or emptied when it exists.
  kReplace,
};

class FileHandle {
 public:
  static constexpr std::intptr_t kNone = -1;

  // The error is the system's text.
  static std::expected<FileHandle, std::string> open(const std::filesystem::path& path, OpenMode mode);

  FileHandle() = default;
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  // Exactly one system write call, its result ignored: a log line is handed
  // to the system whole or not at all, so concurrent appenders never split
  // each other's lines. Async-signal-safe on Linux.
  void write_once(std::string_view bytes) const noexcept;

  // Writes everything, retrying short writes; the error is the system's text.
  Status write_all(std::string_view bytes) const;

  std::intptr_t native() const noexcept { return native_; }
  bool valid() const noexcept { return native_ != kNone; }

 private:
  explicit FileHandle(std::intptr_t native) : native_(native) {}
  std::intptr_t release() noexcept {
    const std::intptr_t n = native_;
    native_ = kNone;
    return n;
  }
  void close() noexcept;

  std::intptr_t native_ = kNone;
};

inline FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.release();
  }
  return *this;
}

}  // namespace hx::detail
