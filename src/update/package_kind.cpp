/*
 * Classifies a downloaded package by comparing its leading bytes with fixed signatures; input that
 * matches none, even an empty one, is kOther.
 */
#include "update/package_kind.h"

#include <algorithm>
#include <string_view>

namespace hx::update {

namespace {

// The size test comes first so that a short input is never read past its end. The cast matters
// where char is signed: 0xD0 would be -48 there and never equal the byte 208.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

PackageKind package_kind(std::span<const std::uint8_t> bytes) {
  // An ar archive whose first member is debian-binary.
  if (starts_with(bytes, "!<arch>\ndebian-binary")) return PackageKind::kDeb;
  if (starts_with(bytes, std::string_view("PK\x03\x04", 4))) return PackageKind::kZip;
  if (starts_with(bytes, "MZ")) return PackageKind::kExe;
  if (starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return PackageKind::kMsi;
  return PackageKind::kOther;
}

}  // namespace hx::update
