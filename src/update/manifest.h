#pragma once

// The update server's answer to a check, and the addresses asked.
//
// Manifest: {"version", "notes", "pub_date", "platforms": {"<target>-<arch>-<installer>" or
// "<target>-<arch>": {"url", "signature"}}}, with "url" and "signature" also
// allowed at the top level for a server that offers one package to all.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "update/update_error.h"

namespace hx::update {

// What names this system to the server.
struct Platform {
  std::string target;     // "linux", "windows"
  std::string arch;       // "x86_64"
  std::string installer;  // "deb", "nsis"
};

// The running system's names (platform file).
Platform this_platform();

// An update the server offers: everything needed to download and check it.
struct Update {
  std::string current_version;  // the running version
  std::string version;          // the offered version, as the manifest writes it
  std::string url;              // the package's address
  std::string signature;        // Base64 of the package's minisign signature file
  std::optional<std::string> notes;
  Json manifest;                // the raw manifest
};

// The offered update when the manifest's version is newer than `current`;
// nothing when it is not.
Result<std::optional<Update>> read_manifest(std::string_view body, const Platform& platform,
                                            std::string_view current);

// The manifest's top-level `pub_date` as written, when it is a string.
std::optional<std::string> manifest_date(const Json& manifest);

// RFC 3339 date-time ("2026-12-14T19:56:36Z", fractions and offsets allowed).
bool is_rfc3339(std::string_view text);

// An endpoint template with {{target}}, {{arch}} and {{current_version}}
// (plain or URL-encoded, "%7B%7Btarget%7D%7D") filled in; an address that
// does not parse, or is not https, is an error.
Result<std::string> endpoint_address(std::string_view templ, const Platform& platform,
                                     std::string_view current_version);

// Whether `address` parses as an https URL (package addresses, redirects).
Result<void> require_https(std::string_view address);

}  // namespace hx::update
