/*
 * Turns the build's constants into the one Config record. build_values() gathers the constants,
 * and make_config() copies them and derives the window URL, update endpoints and access rules from
 * them. Later fields build on earlier ones, so the order of assignments matters.
 */
#include "core/config.h"

#include "core/build_values.h"
#include "core/command_names.h"

namespace hx {

std::vector<std::string> service_host_names(const std::string& host, const std::string& second) {
  return {host, "www." + host, second, "www." + second};
}

BuildValues build_values() {
  // Filled by position: the order must follow the fields of BuildValues, which are all strings, so
  // a swap would still compile.
  return BuildValues{build::kProductName,  build::kVersion,           build::kIdentifier,
                     build::kLegacyIdentifier, build::kServiceHost, build::kSecondServiceHost,
                     build::kUpdatePubkey, build::kTrustedCert};
}

Config make_config() { return make_config(build_values()); }

Config make_config(const BuildValues& values) {
  Config c;
  c.identifier = values.identifier;
  c.legacy_identifier = values.legacy_identifier;
  c.product_name = values.product_name;
  c.version = values.version;
  c.service_hosts = service_host_names(values.service_host, values.second_service_host);

  c.window.label = "main";
  c.window.title = c.product_name;
  c.window.url = "https://" + values.service_host + "/app/?shell=" + c.version;
  c.window.width = 1280;
  c.window.height = 800;
  c.window.min_width = 900;
  c.window.min_height = 600;
  c.window.visible = true;

  c.icon = load_default_icon();

  // Joined with +, not run through a formatter, so the double braces stay in the endpoints as
  // written.
  const std::string path = "/updates/{{target}}/{{arch}}/{{current_version}}/";
  c.updater.endpoints = {"https://" + values.service_host + path,
                         "https://" + values.second_service_host + path};
  c.updater.pubkey = values.update_pubkey;

  c.access.permission = "allow-app-commands";
  c.access.app_commands.assign(kAllowedAppCommands.begin(), kAllowedAppCommands.end());
  // Needs service_hosts filled above; each of its four names becomes one https origin.
  for (const auto& host : c.service_hosts) c.access.remote_origins.push_back("https://" + host);
  c.access.local_origin = kLocalOrigin;
  // Must match window.label: is_page_trusted refuses a window whose label is not listed here.
  c.access.windows = {"main"};

  c.trusted_cert_file = values.trusted_cert;
  return c;
}

}  // namespace hx
