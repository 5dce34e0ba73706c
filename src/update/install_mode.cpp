/*
 * Looks the mode name up in a small table, by exact and case-sensitive match, and builds the
 * argument string from the row found.
 */
#include "update/install_mode.h"

#include <fmt/format.h>

#include <array>

namespace hx::update {

namespace {

struct Mode {
  std::string_view name;
  std::wstring_view nsis;
  std::wstring_view msi;
};

constexpr std::array kModes = {
    Mode{"passive", L"/P /R", L"/passive"},
    Mode{"quiet", L"/S /R", L"/quiet"},
    Mode{"basicUi", L"/R", L"/qb"},
};

}  // namespace

Result<std::wstring> installer_arguments(std::string_view mode, InstallerType type, std::wstring_view package_path) {
  for (const auto& m : kModes) {
    if (m.name != mode) continue;
    if (type == InstallerType::kNsis) return std::wstring(m.nsis);
    // The quotes keep a path with blanks one argument: C:\a b\x.msi in quiet mode gives /i "C:\a
    // b\x.msi" /quiet.
    std::wstring args = L"/i \"";
    args += package_path;
    args += L"\" ";
    args += m.msi;
    return args;
  }
  return fail(ErrorKind::kUnsupported, fmt::format("the install mode \"{}\" is not known", mode));
}

}  // namespace hx::update
