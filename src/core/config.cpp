#include "core/config.h"

#include "core/build_values.h"
#include "core/command_names.h"

namespace hx {

std::vector<std::string> service_host_names(const std::string& host, const std::string& second) {
  return {host, "www." + host, second, "www." + second};
}

Config make_config() {
  Config c;
  c.identifier = build::kIdentifier;
  c.legacy_identifier = build::kLegacyIdentifier;
  c.product_name = build::kProductName;
  c.version = build::kVersion;
  c.service_hosts = service_host_names(build::kServiceHost, build::kSecondServiceHost);

  c.window.label = "main";
  c.window.title = c.product_name;
  c.window.url = "https://" + std::string(build::kServiceHost) + "/app/?shell=" + c.version;
  c.window.width = 1280;
  c.window.height = 800;
  c.window.min_width = 900;
  c.window.min_height = 600;
  c.window.visible = true;

  c.icon = load_default_icon();

  const std::string path = "/updates/{{target}}/{{arch}}/{{current_version}}/";
  c.updater.endpoints = {"https://" + std::string(build::kServiceHost) + path,
                         "https://" + std::string(build::kSecondServiceHost) + path};
  c.updater.pubkey = build::kUpdatePubkey;

  c.access.permission = "allow-app-commands";
  c.access.app_commands.assign(kAllowedAppCommands.begin(), kAllowedAppCommands.end());
  for (const auto& host : c.service_hosts) c.access.remote_origins.push_back("https://" + host);
  c.access.local_origin = kLocalOrigin;
  c.access.windows = {"main"};

  c.trusted_cert_file = build::kTrustedCert;
  return c;
}

}  // namespace hx
