#include "capture_video/portal_tokens.h"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include "capture_sources/source_id.h"
#include "core/json.h"
#include "core/log.h"
#include "core/process_id.h"
#include "settings/file_io.h"

namespace hx {

namespace {

std::mutex& folder_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::filesystem::path>& folder_slot() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

std::optional<std::filesystem::path> tokens_path() {
  std::lock_guard lock(folder_mutex());
  if (!folder_slot()) return std::nullopt;
  return *folder_slot() / kPortalTokensFile;
}

const char* kind_key(std::uint32_t type) { return type == kPortalWindows ? "window" : "monitor"; }

// The kept tokens; nothing when the file is there but cannot be read, so
// a save does not write the other kind's token away.
std::optional<Json> read_tokens(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) {
    if (text.error().not_found) return Json::object();
    log_line(fmt::format("[capture-video] токены повторного показа не прочитаны: {}", text.error().text));
    return std::nullopt;
  }
  Json parsed = Json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

void set_share_settings_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(folder_mutex());
  folder_slot() = std::move(folder);
}

std::optional<std::string> load_portal_restore_token(std::uint32_t type) {
  auto path = tokens_path();
  if (!path) return std::nullopt;
  const auto tokens = read_tokens(*path);
  if (!tokens) return std::nullopt;
  auto found = tokens->find(kind_key(type));
  if (found == tokens->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void save_portal_restore_token(std::uint32_t type, const std::string& token) {
  auto path = tokens_path();
  if (!path) return;
  auto kept = read_tokens(*path);
  if (!kept) return;
  Json& tokens = *kept;
  if (token.empty()) {
    tokens.erase(kind_key(type));
  } else {
    tokens[kind_key(type)] = token;
  }
  // The settings store's own replacement: written beside, flushed and
  // renamed over, so a crash leaves the old file or the new one.
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (auto written = replace_file_atomically(*path, path->string() + fmt::format(".tmp-{}", current_process_id()), tokens.dump()); !written) {
    log_line(fmt::format("[capture-video] токен повторного показа не сохранён: {}", written.error()));
  }
}

}  // namespace hx
