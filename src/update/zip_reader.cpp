/*
 * Unpacks files from a ZIP archive in a byte span, checking offsets and lengths found inside
 * against that span. zip_entries finds the end record from the back and walks the central
 * directory it points to; zip_read follows one entry to its local header, unpacks the data and
 * verifies it; zip_first_file combines both until a predicate accepts some content. No state is
 * kept between calls, so zip_read must get the same bytes its entry came from.
 */
#include "update/zip_reader.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace hx::update {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kEncrypted = 0x0001;

std::unexpected<Error> broken(std::string_view what) {
  return fail(ErrorKind::kArchive, fmt::format("the ZIP archive is damaged: {}", what));
}

// Assembles the little-endian value byte by byte, so alignment and host byte order do not matter.
// The index is not checked here: callers first make sure the bytes exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The end record sits last, followed only by the archive comment (< 64 KiB).
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> zip) {
  if (zip.size() < kEndSize) return std::nullopt;
  // An archive longer than 65557 bytes (22 + 65535) is searched only from 65557 bytes before its
  // end.
  const std::size_t lowest = zip.size() > kEndSize + 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
  // Starts one too high because the condition decrements before the body runs: a 22-byte archive
  // begins with at = 1 and tests offset 0.
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    // The comment length must also reach exactly to the end, so signature bytes that merely occur
    // inside a comment are passed over unless that sum fits too.
    if (u32(zip, at) == kEndSignature && at + kEndSize + u16(zip, at + 20) == zip.size()) return at;
  }
  return std::nullopt;
}

std::uint32_t crc_of(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // zlib takes the length as uInt, so a large buffer goes through in pieces of at most 1 GiB,
    // each continuing the running CRC.
    const uInt n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    crc = crc32(crc, bytes.data() + done, n);
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Releases zlib's state on whichever path inflate_raw returns, but only once `ready` says that
// initialisation succeeded. The zeroed z_stream makes zlib use its default allocators.
struct InflateStream {
  z_stream z{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&z);
  }
};

Result<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> in, std::uint64_t size) {
  // The declared size is allocated up front, so the caller must have bounded it; zip_read does so
  // with its limit.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  InflateStream s;
  // Negative window bits: raw deflate data, as ZIP stores it.
  if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK) return fail(ErrorKind::kArchive, "cannot start inflating");
  s.ready = true;
  s.z.next_in = const_cast<Bytef*>(in.data());
  s.z.avail_in = static_cast<uInt>(in.size());
  s.z.next_out = out.data();
  s.z.avail_out = static_cast<uInt>(out.size());
  // One call must finish the stream, as all input and output room is given at once. Data longer
  // than declared runs out of room before Z_STREAM_END; shorter data ends with total_out below
  // size.
  const int r = inflate(&s.z, Z_FINISH);
  if (r != Z_STREAM_END || s.z.total_out != size) return broken("a deflated entry does not inflate to its size");
  return out;
}

}  // namespace

Result<std::vector<ZipEntry>> zip_entries(std::span<const std::uint8_t> zip) {
  const auto end = find_end_record(zip);
  if (!end) return broken("no end of central directory");
  const std::uint16_t count = u16(zip, *end + 10);
  const std::uint32_t directory_size = u32(zip, *end + 12);
  const std::uint32_t directory = u32(zip, *end + 16);
  // In these fields, all ones means that the real value is kept in a ZIP64 record.
  if (count == 0xFFFF || directory == 0xFFFFFFFF || directory_size == 0xFFFFFFFF) {
    return fail(ErrorKind::kArchive, "ZIP64 archives are not supported");
  }
  // Added in 64 bits, so that two large 32-bit fields cannot wrap around and pass.
  if (static_cast<std::uint64_t>(directory) + directory_size > *end) return broken("the directory is out of range");
  std::vector<ZipEntry> entries;
  std::size_t at = directory;
  for (std::uint16_t i = 0; i < count; ++i) {
    // The fixed part must lie before the end record before its fields are read; the variable parts
    // are covered by the check on `next`.
    if (at + kCentralSize > *end || u32(zip, at) != kCentralSignature) return broken("a directory record");
    ZipEntry e;
    e.flags = u16(zip, at + 8);
    e.method = u16(zip, at + 10);
    e.crc = u32(zip, at + 16);
    e.compressed_size = u32(zip, at + 20);
    e.size = u32(zip, at + 24);
    const std::size_t name_len = u16(zip, at + 28);
    const std::size_t extra_len = u16(zip, at + 30);
    const std::size_t comment_len = u16(zip, at + 32);
    e.local_header = u32(zip, at + 42);
    const std::size_t next = at + kCentralSize + name_len + extra_len + comment_len;
    if (next > *end) return broken("a directory record runs past the directory");
    e.name.assign(reinterpret_cast<const char*>(zip.data() + at + kCentralSize), name_len);
    entries.push_back(std::move(e));
    at = next;
  }
  return entries;
}

Result<std::vector<std::uint8_t>> zip_read(std::span<const std::uint8_t> zip, const ZipEntry& entry,
                                           std::uint64_t limit) {
  if ((entry.flags & kEncrypted) != 0) return fail(ErrorKind::kArchive, entry.name + " is encrypted");
  if (entry.size > limit) return fail(ErrorKind::kArchive, entry.name + " is too large");
  const std::uint64_t header = entry.local_header;
  if (header + kLocalSize > zip.size() || u32(zip, header) != kLocalSignature) return broken("a local header");
  // The local header has its own name and extra lengths, which may differ from the directory's, so
  // the data offset comes from these. With the header at 0, an 8-byte name and no extra field,
  // data starts at 38.
  const std::uint64_t data = header + kLocalSize + u16(zip, header + 26) + u16(zip, header + 28);
  if (data + entry.compressed_size > zip.size()) return broken(entry.name + " runs past the archive");
  const auto in = zip.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(entry.compressed_size));
  std::vector<std::uint8_t> out;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.size) return broken(entry.name + " has two sizes");
    out.assign(in.begin(), in.end());
  } else if (entry.method == 8) {
    auto inflated = inflate_raw(in, entry.size);
    if (!inflated) return std::unexpected(inflated.error());
    out = std::move(*inflated);
  } else {
    return fail(ErrorKind::kArchive, fmt::format("{} uses compression method {}", entry.name, entry.method));
  }
  if (crc_of(out) != entry.crc) return broken(entry.name + " fails its CRC-32");
  return out;
}

Result<std::vector<std::uint8_t>> zip_first_file(std::span<const std::uint8_t> zip, std::uint64_t limit,
                                                 const std::function<bool(std::span<const std::uint8_t>)>& wanted) {
  auto entries = zip_entries(zip);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.name.empty() || entry.name.back() == '/') continue;
    auto bytes = zip_read(zip, entry, limit);
    // An entry that cannot be read ends the search with its error, even if a later one would be
    // accepted.
    if (!bytes) return bytes;
    if (wanted(*bytes)) return bytes;
  }
  return fail(ErrorKind::kNoInstaller, "the package holds no installer for this system");
}

}  // namespace hx::update
