// Placeholder until the settings subsystem lands; delete when it does.
#include "settings/autostart.h"
#include "settings/settings_store.h"
namespace hx {
namespace {
// Every operation fails, is_enabled included, so a caller sees an error rather than a plain "off".
class NoAutostart : public AutostartFacility {
 public:
  Status enable() override { return std::unexpected("pending"); }
  Status disable() override { return std::unexpected("pending"); }
  std::expected<bool, std::string> is_enabled() override { return std::unexpected("pending"); }
};
}  // namespace
std::unique_ptr<AutostartFacility> make_autostart_facility(const std::string&, const std::string&,
                                                           std::vector<std::string>) {
  return std::make_unique<NoAutostart>();
}
void add_autostart_commands(CommandTable&) {}
// A real mutex even here, since callers lock it unconditionally; the local static is created once,
// on first use.
std::mutex& settings_lock() { static std::mutex m; return m; }
// With no location, callers that test the path take their error branch and do not reach load or
// save.
std::optional<std::filesystem::path> settings_path(const Host&) { return std::nullopt; }
DesktopSettings load_settings(const std::filesystem::path&) { return {}; }
// Fails rather than pretending that the settings were stored, while loading and parsing simply
// yield defaults.
Status save_settings(const std::filesystem::path&, const DesktopSettings&) { return std::unexpected("pending"); }
std::string serialize_settings(const DesktopSettings&) { return {}; }
std::expected<DesktopSettings, std::string> parse_settings(std::string_view) { return DesktopSettings{}; }
void migrate_legacy_settings(const Host&, const std::string&) {}
void add_settings_commands(CommandTable&) {}
}  // namespace hx
