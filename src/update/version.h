#pragma once

// Release versions as the update server announces them: MAJOR.MINOR.PATCH,
// an optional pre-release ("-beta.2") and optional build data ("+abc", which
// ordering ignores), compared by Semantic Versioning 2.0.0's precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

// Nothing for anything that is not a version (no "v" prefix, no missing
// parts, no leading zeros in numbers).
std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers first; a pre-release ranks below its release; its
// identifiers compare one by one, numeric ones by value and below
// alphanumeric ones, and a longer list ranks above its prefix.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace hx::update
