#pragma once

// The portal's restore tokens, one per source kind, kept in the settings
// folder: a repeated share of the same screen or window is not asked again.
// Each share is given a new token, which replaces the old one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hx {

// The folder the shell's settings live in; set by the share command before
// a share starts. Until then tokens are neither read nor kept.
void set_share_settings_folder(std::optional<std::filesystem::path> folder);

std::optional<std::string> load_portal_restore_token(std::uint32_t type);
// An empty token forgets the kind's.
void save_portal_restore_token(std::uint32_t type, const std::string& token);

// The file's name in the folder.
inline constexpr const char* kPortalTokensFile = "screencast-restore-tokens.json";

}  // namespace hx
