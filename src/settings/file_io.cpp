/*
 * Platform-neutral helpers that convert file names to and from UTF-8 and write diagnostic lines.
 */
#include "settings/file_io.h"

#include <cstdio>

#include "core/paths.h"
#include "core/utf8_text.h"

namespace hx {

std::string file_name_utf8(const std::filesystem::path& path, std::string_view fallback) {
  // Linux names are bytes; only well-formed UTF-8 counts as representable.
  if (auto name = path_utf8(path.filename()); name && is_valid_utf8(*name)) return *name;
  return std::string(fallback);
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // The char8_t string makes the path constructor read UTF-8; on Windows a plain char string would
  // go through the active code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace hx
