#pragma once

// The command line a Windows update's installer gets, by the build's install
// mode: the NSIS installer's own switches, or msiexec's.

#include <string>
#include <string_view>

#include "update/update_error.h"

namespace hx::update {

enum class InstallerType { kNsis, kMsi };

// "passive": progress only, no questions; "quiet": nothing shown;
// "basicUi": the installer's own pages. After an NSIS installation the new
// version starts itself (/R). An MSI gets "/i", the quoted package and the
// mode's switch. Any other mode is kUnsupported.
Result<std::wstring> installer_arguments(std::string_view mode, InstallerType type,
                                         std::wstring_view package_path);

}  // namespace hx::update
