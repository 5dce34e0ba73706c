#pragma once

// What a downloaded package is, by its first bytes.

#include <cstdint>
#include <span>
#include <vector>

#include "update/update_error.h"

namespace hx::update {

// kExe: a Windows executable (the installer itself); kMsi: a Windows
// Installer package (an OLE compound file).
enum class PackageKind { kDeb, kZip, kExe, kMsi, kOther };

PackageKind package_kind(std::span<const std::uint8_t> bytes);

// The one Debian package inside a ZIP archive (the first entry that is one).
Result<std::vector<std::uint8_t>> deb_from_zip(std::span<const std::uint8_t> zip);

}  // namespace hx::update
