// Start with the desktop session through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (else ~/.config/autostart).

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/paths.h"
#include "settings/autostart.h"
#include "settings/desktop_entry.h"
#include "settings/file_io.h"

namespace hx {

namespace {

namespace fs = std::filesystem;

// Keeps only the strings an entry is made from. Whether autostart is on is read from the file each
// time, so edits made by the desktop are seen.
class DesktopEntryAutostart : public AutostartFacility {
 public:
  DesktopEntryAutostart(std::string product_name, std::string identifier,
                        std::vector<std::string> launch_args)
      : product_name_(std::move(product_name)),
        identifier_(std::move(identifier)),
        launch_args_(std::move(launch_args)) {}

  // Writes the entry anew even when one exists, which also replaces an entry that is present but
  // switched off.
  Status enable() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    // The path is fixed in the entry at this moment; after the program is moved, enable must run
    // again to record the new place.
    const fs::path executable = current_executable();
    if (executable.empty()) return std::unexpected("не удалось определить путь к программе");
    std::error_code ec;
    // An existing folder is no error here; a fresh account may not have one yet.
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(fs_error_text(ec));
    // The temporary file lies beside the entry, so both are in one directory for the replacement.
    // For "app.desktop" and process 412 it is ".app.desktop.tmp-412": the pid keeps two running
    // processes apart, and the name does not end in ".desktop".
    const fs::path temp =
        path->parent_path() / fmt::format(".{}.tmp-{}", path->filename().string(), current_process_id());
    return replace_file_atomically(
        *path, temp, autostart_desktop_entry(product_name_, executable.string(), launch_args_));
  }

  Status disable() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    // Removes the file itself; when there is none, the caller gets the system's ENOENT text.
    if (::unlink(path->c_str()) != 0) return std::unexpected(std::generic_category().message(errno));
    return {};
  }

  std::expected<bool, std::string> is_enabled() override {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    auto content = read_file(*path);
    if (!content) {
      // No entry means autostart is off, which is an answer; other read failures are errors, since
      // the state is then unknown.
      if (content.error().not_found) return false;
      return std::unexpected(content.error().text);
    }
    // The file being there is not enough: its content decides, as an entry can be present and
    // disabled.
    return desktop_entry_enabled(*content);
  }

 private:
  // Resolved anew for every call: nothing is cached, the file is the state.
  std::expected<fs::path, std::string> entry_path() const {
    auto folder = roaming_app_data_dir("autostart");
    if (!folder) return std::unexpected(folder.error());
    return *folder / (identifier_ + ".desktop");
  }

  std::string product_name_;
  std::string identifier_;
  std::vector<std::string> launch_args_;
};

}  // namespace

std::unique_ptr<AutostartFacility> make_autostart_facility(const std::string& product_name,
                                                           const std::string& identifier,
                                                           std::vector<std::string> launch_args) {
  return std::make_unique<DesktopEntryAutostart>(product_name, identifier, std::move(launch_args));
}

}  // namespace hx
