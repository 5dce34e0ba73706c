/*
 * Copies the settings file from a legacy folder into the current one, provided nothing exists
 * under that name there. The checks come first and change nothing; then the bytes go to a
 * temporary name in the target folder and a rename puts them in place, so a half-copied file never
 * carries the settings name.
 */
#include <fmt/format.h>

#include "core/paths.h"
#include "core/log.h"
#include "settings/file_io.h"
#include "settings/settings_store.h"

namespace hx {

namespace fs = std::filesystem;

void migrate_legacy_settings(const Host& host, const std::string& legacy_identifier) {
  // Every failure ends the migration quietly: start-up must go on, and the
  // legacy file stays where it is for a later attempt.
  auto folder = host.app_data_dir();
  if (!folder) return;
  const auto legacy_folder = legacy_app_data_dir(legacy_identifier);
  if (!legacy_folder) return;

  const fs::path target = *folder / kSettingsFileName;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as present. A failed
  // query gives file_type::none, which stops the migration too.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return;

  const fs::path legacy = *legacy_folder / kSettingsFileName;
  if (fs::symlink_status(legacy, ec).type() != fs::file_type::regular) return;
  const auto size = fs::file_size(legacy, ec);
  if (ec || size == 0) return;

  fs::create_directories(*folder, ec);
  if (ec) return;

  const fs::path temp = *folder / path_from_utf8(fmt::format(".{}.migrate-{}", kSettingsFileName,
                                                             current_process_id()));
  fs::copy_file(legacy, temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(temp, ec);
    return;
  }
  if (!rename_replacing(temp, target)) {
    fs::remove(temp, ec);
    return;
  }
  if (fs::is_regular_file(target, ec) && fs::is_regular_file(legacy, ec)) {
    log_line(fmt::format("--- настройки перенесены: {} -> {} ---", display_path(*legacy_folder),
                         display_path(*folder)));
  }
}

}  // namespace hx
