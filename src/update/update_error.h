#pragma once

// What can go wrong while checking, downloading, verifying or installing an
// update, as kinds the page-facing translation maps onto six sentences. The
// text is the updater's own English description; only the "other" sentence
// shows it to the user.

#include <expected>
#include <string>

namespace hx::update {

enum class ErrorKind {
  // Preparing the package for the installer.
  kPackageFile,        // a file-system error while writing the package
  kNoInstaller,        // the package holds no installer for this system
  kPackageFormat,      // the package's format is not recognised
  // The server's answer to the check.
  kManifestJson,       // the manifest is not valid JSON
  kNoRelease,          // no usable release in the response
  kNoPlatform,         // no entry for this system in `platforms`
  kManifestDate,       // `pub_date` is not an RFC 3339 time
  // The configured endpoints.
  kEndpointUrl,        // an endpoint cannot be parsed
  kInsecureEndpoint,   // an endpoint (or the package address) is not https
  // The transport.
  kNetwork,            // connection, name resolution, TLS, time-out, broken transfer
  kHttpStatus,         // an answer outside 200-299
  // The signature.
  kSignature,          // malformed, or does not verify against the key
  kSignedVersion,      // the signed version differs from the announced one, or is missing
  // Everything else: shown with its own text.
  kNoEndpoints,
  kVersionSyntax,
  kUnsupported,
  kArchive,
  kTempFolder,
  kInstallerStart,
  kHost,
  // Not a failure the user is told about: the download was cancelled.
  kCancelled,
  // A build that is not a demo trusts the development key: no release counts,
  // and the page hears the manifest sentence. Last, so the numbers the test
  // drivers print for the kinds above stay as they were.
  kDevelopmentKey,
};

struct Error {
  ErrorKind kind;
  std::string text;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error{kind, std::move(text)});
}

// The one sentence the page shows for `error`.
std::string user_message(const Error& error);

}  // namespace hx::update
