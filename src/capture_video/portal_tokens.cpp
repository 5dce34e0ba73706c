#include "capture_video/portal_tokens.h"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "capture_sources/source_id.h"
#include "core/json.h"
#include "core/log.h"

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

Json read_tokens(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::object();
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, false);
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
  const Json tokens = read_tokens(*path);
  auto found = tokens.find(kind_key(type));
  if (found == tokens.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void save_portal_restore_token(std::uint32_t type, const std::string& token) {
  auto path = tokens_path();
  if (!path) return;
  Json tokens = read_tokens(*path);
  if (token.empty()) {
    tokens.erase(kind_key(type));
  } else {
    tokens[kind_key(type)] = token;
  }
  // Written beside and renamed over, so a crash leaves the old file or the
  // new one, never half of either.
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  const std::filesystem::path temporary = path->string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << tokens.dump();
    if (!out.flush()) {
      log_line(fmt::format("[capture-video] токен повторного показа не сохранён: не удалось записать {}",
                           temporary.string()));
      return;
    }
  }
  std::filesystem::rename(temporary, *path, error);
  if (error) {
    log_line(fmt::format("[capture-video] токен повторного показа не сохранён: {}", error.message()));
  }
}

}  // namespace hx
