#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/paths.h"
#include "core/unicode_space.h"
#include "core/log.h"
#include "settings/file_io.h"
#include "settings/settings_store.h"
#include "core/utf8_text.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "содержимое не в кодировке UTF-8";
constexpr std::string_view kCopyFailed = "[settings] копию повреждённого файла сделать не удалось";
constexpr int kMaxCorruptCounter = 99;

bool name_taken(const fs::path& candidate) {
  // Any entry counts, a dangling link included: the copy must never write
  // through someone else's name.
  std::error_code ec;
  // An entry whose status cannot be read has a type other than not_found, so it counts as taken as
  // well.
  return fs::symlink_status(candidate, ec).type() != fs::file_type::not_found;
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// ".<file name><kind><decimal pid>", exactly as a save or a migration names
// its temporary file.
bool is_leftover_name(std::string_view name) {
  const std::string prefix = fmt::format(".{}.", kSettingsFileName);
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  for (std::string_view kind : {"tmp-", "migrate-"}) {
    if (!name.starts_with(kind)) continue;
    const std::string_view digits = name.substr(kind.size());
    // After the prefix, "tmp-123" matches, while "tmp-" and "tmp-12a" do not.
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

}  // namespace

// Any process id matches, so this must not run while a save is between creating its temporary file
// and renaming it.
void remove_leftover_temporaries(const fs::path& folder) {
  std::error_code ec;
  // The error_code forms keep this from throwing: a missing folder skips the loop, and a failed
  // step ends it.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = path_utf8(it->path().filename());
    if (!name || !is_leftover_name(*name)) continue;
    // Only files (or links) with these names are ours; a folder is left alone.
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() == fs::file_type::directory) continue;
    std::error_code remove_ec;
    // A failed removal is ignored, and the file stays for a later pass.
    fs::remove(it->path(), remove_ec);
  }
}

std::mutex& settings_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<fs::path> settings_path(const Host& host) {
  auto folder = host.app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / kSettingsFileName;
}

DesktopSettings load_settings(const fs::path& path) {
  auto content = read_file(path);
  if (!content) {
    // A missing file is the normal state before the first save, so it passes without a message.
    if (!content.error().not_found) {
      write_stderr_line(fmt::format("[settings] не удалось прочитать {}: {}", display_path(path),
                                    content.error().text));
    }
    return {};
  }
  if (!is_valid_utf8(*content)) {
    write_stderr_line(fmt::format("[settings] не удалось прочитать {}: {}", display_path(path), kNotUtf8));
    return {};
  }
  // Blank content holds nothing worth keeping, so it is reported but not set aside.
  if (trim_unicode_white_space(*content).empty()) {
    write_stderr_line("[settings] файл настроек пуст — беру умолчания");
    return {};
  }
  auto parsed = parse_settings(*content);
  if (parsed) return std::move(*parsed);
  write_stderr_line(fmt::format("[settings] файл настроек повреждён ({}) — беру умолчания", parsed.error()));
  // Copied now because the next save replaces the original, and the damaged text would be gone.
  set_aside_damaged(path);
  return {};
}

void set_aside_damaged(const fs::path& path) { set_aside_damaged_at(path, unix_seconds_now()); }

void set_aside_damaged_at(const fs::path& path, std::uint64_t stamp) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) {
    write_stderr_line(kCopyFailed);
    return;
  }
  const std::string base = file_name_utf8(path.stem(), "desktop-settings");
  // Tries up to 100 names. With base "a" and stamp 500 they are a.corrupt-500.json, then
  // a.corrupt-500-1.json up to a.corrupt-500-99.json.
  for (int counter = 0; counter <= kMaxCorruptCounter; ++counter) {
    const std::string name = counter == 0
                                 ? fmt::format("{}.corrupt-{}.json", base, stamp)
                                 : fmt::format("{}.corrupt-{}.json", base, fmt::format("{}-{}", stamp, counter));
    const fs::path candidate = folder / path_from_utf8(name);
    if (name_taken(candidate)) continue;
    std::error_code ec;
    // With copy_options::none the copy fails if the name has appeared since the check, so an
    // existing file is not overwritten.
    fs::copy_file(path, candidate, fs::copy_options::none, ec);
    if (ec) {
      write_stderr_line(kCopyFailed);
    } else {
      write_stderr_line(fmt::format("[settings] копия повреждённого файла: {}", display_path(candidate)));
    }
    // One copy attempt is made; a failure such as a full disk is not retried under another name.
    return;
  }
  write_stderr_line(kCopyFailed);
}

namespace {

// Levels of arrays and objects in `value`, a scalar being 0. The bridge
// bounds what a page can hand over, so the recursion stays shallow.
int nesting_of(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& item : value) deepest = std::max(deepest, nesting_of(item));
  return deepest + 1;
}

}  // namespace

Status save_settings(const fs::path& path, const DesktopSettings& settings) {
  // A record the reader would refuse is not written: the next start would
  // take it for a damaged file and begin from the defaults. The top-level
  // object counts as one level, as it does for the reader.
  if (1 + std::max(nesting_of(settings.settings), nesting_of(settings.volumes)) > kMaxSettingsDepth) {
    return std::unexpected(
        fmt::format("настройки вложены глубже {} уровней — файл настроек не изменён", kMaxSettingsDepth));
  }
  const fs::path folder = path.parent_path();
  if (folder.empty()) return std::unexpected("у файла нет каталога");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fs_error_text(ec));
  const std::string bytes = serialize_settings(settings);
  const fs::path temp = folder / path_from_utf8(fmt::format(
                                     ".{}.tmp-{}", file_name_utf8(path, kSettingsFileName),
                                     current_process_id()));
  return replace_file_atomically(path, temp, bytes);
}

}  // namespace hx
