/*
 * Checks how a package is recognised from its first bytes, which command line an installer gets,
 * and how ZIP archives are read. The archives are built in memory by make_zip from a list of
 * files, so a test knows every byte and offset and can damage a chosen spot. The ZIP tests then
 * list entries, read single ones under a size limit, or search for the first file that
 * is_installer accepts.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "update/install_mode.h"
#include "update/package_kind.h"
#include "update/zip_reader.h"

namespace hx::update {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Writes the low byte first, as ZIP requires; bits above the sixteenth are dropped. Through put32,
// 0x04034b50 becomes 50 4B 03 04, which is "PK" followed by 3 and 4.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

Bytes deflate_raw(const Bytes& in) {
  z_stream z{};
  // Negative window bits make zlib write a raw deflate stream without its own header and checksum,
  // which is what ZIP method 8 holds.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can reach
  // Z_STREAM_END. The surplus is cut off afterwards.
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct File {
  std::string name;
  Bytes content;
  bool deflated = false;
};

// A ZIP archive as a packer writes one: local headers with the data, then
// the central directory and its end record.
Bytes make_zip(const std::vector<File>& files) {
  Bytes zip, directory;
  for (const auto& f : files) {
    const Bytes data = f.deflated ? deflate_raw(f.content) : f.content;
    // The CRC is taken over the uncompressed content even when the stored data is deflated, since
    // a reader checks it after inflating.
    const auto crc = static_cast<std::uint32_t>(crc32(0, f.content.data(), static_cast<uInt>(f.content.size())));
    // Has to be read before the local header is written: the central directory entry points at the
    // start of that header.
    const auto offset = static_cast<std::uint32_t>(zip.size());
    const unsigned method = f.deflated ? 8 : 0;
    put32(zip, 0x04034b50);
    put16(zip, 20), put16(zip, 0), put16(zip, method), put16(zip, 0), put16(zip, 0);
    put32(zip, crc), put32(zip, data.size()), put32(zip, f.content.size());
    put16(zip, f.name.size()), put16(zip, 0);
    zip.insert(zip.end(), f.name.begin(), f.name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, method);
    put16(directory, 0), put16(directory, 0);
    put32(directory, crc), put32(directory, data.size()), put32(directory, f.content.size());
    put16(directory, f.name.size()), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
    directory.insert(directory.end(), f.name.begin(), f.name.end());
  }
  // Taken before the directory is appended, because the end record must give the place where the
  // directory begins.
  const auto directory_offset = static_cast<std::uint32_t>(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  put32(zip, 0x06054b50);
  put16(zip, 0), put16(zip, 0), put16(zip, files.size()), put16(zip, files.size());
  put32(zip, directory.size()), put32(zip, directory_offset), put16(zip, 0);
  return zip;
}

// The filter handed to zip_first_file. A Debian package or a nested ZIP does not count as an
// installer.
bool is_installer(std::span<const std::uint8_t> b) {
  const auto kind = package_kind(b);
  return kind == PackageKind::kExe || kind == PackageKind::kMsi;
}

TEST(UpdatePackageKind, RecognisesPackagesByTheirFirstBytes) {
  // Heads with a zero byte need an explicit length to keep it, since a plain literal ends there:
  // "MZ\x90\x00" arrives as three bytes, which is still enough for kExe. "M" and the empty head
  // are shorter than any mark and must give kOther.
  const struct {
    std::string head;
    PackageKind kind;
  } cases[] = {
      {"MZ\x90\x00", PackageKind::kExe},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9), PackageKind::kMsi},
      {std::string("PK\x03\x04", 4), PackageKind::kZip},
      {"!<arch>\ndebian-binary   ", PackageKind::kDeb},
      {"M", PackageKind::kOther},
      {"", PackageKind::kOther},
      {"#!/bin/sh\n", PackageKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(package_kind(bytes(c.head)), c.kind) << c.head;
}

TEST(UpdateInstallMode, ArgumentsFollowTheModeAndTheInstallerType) {
  // The path appears only in the MSI rows, where it is quoted because it contains a blank. The
  // NSIS rows carry switches alone.
  const struct {
    std::string mode;
    InstallerType type;
    std::wstring args;
  } cases[] = {
      {"passive", InstallerType::kNsis, L"/P /R"},
      {"quiet", InstallerType::kNsis, L"/S /R"},
      {"basicUi", InstallerType::kNsis, L"/R"},
      {"passive", InstallerType::kMsi, L"/i \"C:\\t\\a b.msi\" /passive"},
      {"quiet", InstallerType::kMsi, L"/i \"C:\\t\\a b.msi\" /quiet"},
      {"basicUi", InstallerType::kMsi, L"/i \"C:\\t\\a b.msi\" /qb"},
  };
  for (const auto& c : cases) {
    auto args = installer_arguments(c.mode, c.type, L"C:\\t\\a b.msi");
    ASSERT_TRUE(args) << c.mode;
    EXPECT_EQ(*args, c.args) << c.mode;
  }
  auto unknown = installer_arguments("silent", InstallerType::kNsis, L"x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::kUnsupported);
}

TEST(UpdateZip, ReadsStoredAndDeflatedEntries) {
  Bytes big(200000);
  // Values repeat every 251 bytes, so the data compresses well, yet a shifted or missing block
  // would still show up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 251);
  // The directory entry is listed like a file, which is why big.bin is found at index 2.
  const Bytes zip = make_zip({{"readme.txt", bytes("hello"), false}, {"dir/", {}, false}, {"big.bin", big, true}});
  auto entries = zip_entries(zip);
  ASSERT_TRUE(entries) << entries.error().text;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "readme.txt");
  EXPECT_EQ((*entries)[2].method, 8);
  auto small = zip_read(zip, (*entries)[0], 1 << 20);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, bytes("hello"));
  auto inflated = zip_read(zip, (*entries)[2], 1 << 20);
  ASSERT_TRUE(inflated) << inflated.error().text;
  EXPECT_EQ(*inflated, big);
  // The entry inflates to 200000 bytes, so a limit of 1000 must yield an error and not a shortened
  // result.
  auto limited = zip_read(zip, (*entries)[2], 1000);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, ErrorKind::kArchive);
}

TEST(UpdateZip, FindsTheFirstInstallerAmongOtherFiles) {
  const Bytes exe = bytes(std::string("MZ") + std::string(5000, 'x'));
  // Both .exe entries pass the filter, so the expected result shows that archive order decides.
  const Bytes zip = make_zip({{"notes.txt", bytes("release notes"), true}, {"halvex-setup.exe", exe, true},
                              {"other.exe", bytes("MZother"), false}});
  auto found = zip_first_file(zip, 1 << 20, is_installer);
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(*found, exe);
  // An intact archive without an installer is kNoInstaller, which differs from the kArchive of a
  // damaged one.
  auto none = zip_first_file(make_zip({{"notes.txt", bytes("text"), false}}), 1 << 20, is_installer);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::kNoInstaller);
}

TEST(UpdateZip, DamagedArchivesAreArchiveErrors) {
  Bytes zip = make_zip({{"setup.exe", bytes("MZ installer bytes"), false}});
  Bytes flipped = zip;
  // The local header has 30 fixed bytes and "setup.exe" adds 9, so index 43 is the fifth data
  // byte. The leading "MZ" survives, and the entry still looks like an installer.
  flipped[30 + 9 + 4] ^= 0x01;  // a byte of the stored data: the CRC no longer matches
  Bytes truncated(zip.begin(), zip.begin() + 20);
  // The end record is 22 bytes when its comment is empty, as make_zip writes it.
  Bytes no_end(zip.begin(), zip.end() - 22);
  for (const Bytes* broken : {&flipped, &truncated, &no_end}) {
    auto r = zip_first_file(*broken, 1 << 20, is_installer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::kArchive) << r.error().text;
  }
}

}  // namespace
}  // namespace hx::update
