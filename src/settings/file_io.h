#pragma once

// The few file operations the settings store and the Linux autostart entry
// need beyond std::filesystem: whole-file reads that tell "missing" from
// other failures, and the atomic replacement with a flush to the device.
// Error texts are the system's own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.h"
#include "core/process_id.h"

namespace hx {

struct ReadFailure {
  bool not_found = false;
  std::string text;
};

std::expected<std::string, ReadFailure> read_file(const std::filesystem::path& path);

// Creates (or truncates) `temp`, writes `bytes`, flushes them to the storage
// device, closes the file and renames it over `target`, replacing it. On
// every failure the temporary name is deleted (ignoring the outcome) and the
// system's text is returned; `target` then still holds its old content.
Status replace_file_atomically(const std::filesystem::path& target,
                               const std::filesystem::path& temp, std::string_view bytes);

// Renames `from` to `to`, replacing an existing file.
Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's description of a std::filesystem failure.
std::string fs_error_text(const std::error_code& ec);

// `path`'s file name as UTF-8, or `fallback` when it cannot be.
std::string file_name_utf8(const std::filesystem::path& path, std::string_view fallback);

// A path component from UTF-8 text, whatever the platform's narrow encoding.
std::filesystem::path path_from_utf8(std::string_view utf8);

// Writes `line` and a line feed to the standard error stream in one piece.
void write_stderr_line(std::string_view line);

}  // namespace hx
