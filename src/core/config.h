#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx {

struct WindowEntry {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
};

// RGBA pixels, rows top-down, no padding.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct UpdaterSection {
  std::vector<std::string> endpoints;  // tried in order
  std::string pubkey;                  // Base64 of a minisign public-key file
  bool active = true;
  bool dialog = true;
};

struct AccessRules {
  std::string permission;                      // "allow-app-commands"
  std::vector<std::string> app_commands;       // the granted commands of the shell
  std::vector<std::string> remote_origins;     // "https://" + each service host
  std::string local_origin;                    // the shell's own content
  std::vector<std::string> windows;            // labels the grant applies to
};

// Everything that distinguishes this build; built once at start, then
// read-only.
struct Config {
  std::string identifier;
  std::string legacy_identifier;
  std::string product_name;
  std::string version;
  std::vector<std::string> service_hosts;  // host, www.host, second, www.second
  WindowEntry window;
  std::optional<IconImage> icon;
  UpdaterSection updater;
  AccessRules access;
  std::string trusted_cert_file;  // empty unless the demo preset pins one
};

// The values a build is made with (cmake/options.cmake): the record is a
// function of these alone.
struct BuildValues {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string legacy_identifier;
  std::string service_host;
  std::string second_service_host;
  std::string update_pubkey;
  std::string trusted_cert;
};

// This build's values.
BuildValues build_values();

// Builds the record from `values`. Start-up runs it on its own 8 MiB thread
// (see startup.cpp) with this build's values; any failure is a broken
// invariant.
Config make_config(const BuildValues& values);
Config make_config();

// The executable's application icon; nothing for a monochrome icon or a
// failed load. Platform-specific.
std::optional<IconImage> load_default_icon();

// The service host names in their fixed order.
std::vector<std::string> service_host_names(const std::string& host, const std::string& second);

}  // namespace hx
