#pragma once

// The files of a ZIP archive held in memory, found through its central
// directory: stored and deflated entries, as update servers pack one
// installer. Encrypted entries and ZIP64 archives are refused.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "update/update_error.h"

namespace hx::update {

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header = 0;  // offset of the entry's local header
};

// Every entry of the central directory, folders included.
Result<std::vector<ZipEntry>> zip_entries(std::span<const std::uint8_t> zip);

// One entry's content, checked against its size and CRC-32; at most `limit` bytes.
Result<std::vector<std::uint8_t>> zip_read(std::span<const std::uint8_t> zip, const ZipEntry& entry,
                                           std::uint64_t limit);

// The content of the first file entry whose content `wanted` accepts;
// kNoInstaller when none does.
Result<std::vector<std::uint8_t>> zip_first_file(
    std::span<const std::uint8_t> zip, std::uint64_t limit,
    const std::function<bool(std::span<const std::uint8_t>)>& wanted);

}  // namespace hx::update
