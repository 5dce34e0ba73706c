/*
 * Reads minisign public keys and signature files and checks a package against them. The parsers
 * take the file's text, while the forms ending in _base64 first remove an outer Base64 layer and
 * then call them. verify_signature checks the key ID, the package's signature and finally the
 * signature over the trusted comment. check_signed_version relies on that comment without
 * verifying it, so it means something only after verify_signature has succeeded. Problems of form
 * are reported as kSignature.
 */
#include "update/minisign.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/utf8_text.h"
#include "update/base64.h"
#include "update/ed25519.h"

namespace hx::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines split on LF; a CR before the LF (a file that passed through
// Windows) is dropped; one final LF ends the file rather than starting an
// empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into text, which must outlive them. "a\r\nb\n" gives "a" and "b", while
  // "a\n\n" gives "a" and an empty line, which counts in the callers' exact line checks.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

Error malformed(std::string_view what) { return Error{ErrorKind::kSignature, std::string(what)}; }

// Undoes the outer Base64 around a whole file; the key or signature line inside is Base64 again
// and is decoded by the parser. what starts the error text.
Result<std::string> decode_file(std::string_view base64, std::string_view what) {
  auto bytes = decode_base64_strict(base64);
  if (!bytes) return std::unexpected(malformed(fmt::format("{} is not valid Base64", what)));
  return std::string(bytes->begin(), bytes->end());
}

// Has no bounds check: in must hold at least from + N bytes. The exact length tests in the parsers
// ensure this and must stay ahead of the calls.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& in, std::size_t from) {
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
}

}  // namespace

// Prints the bytes from last to first, as minisign shows a key ID stored in little-endian order:
// 01 02 03 04 05 06 07 08 becomes 0807060504030201.
std::string key_id_text(const KeyId& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  if (!is_valid_utf8(file_text)) return std::unexpected(malformed("public key is not UTF-8"));
  const auto lines = split_lines(file_text);
  if (lines.size() != 2) return std::unexpected(malformed("public key must have exactly two lines"));
  if (!lines[0].starts_with(kUntrusted)) return std::unexpected(malformed("public key lacks its untrusted comment"));
  auto bytes = decode_base64_strict(lines[1]);
  if (!bytes) return std::unexpected(malformed("public key line is not valid Base64"));
  // 2 bytes of algorithm, 8 of key ID and 32 of Ed25519 key make 42, hence the offsets 2 and 10
  // below.
  if (bytes->size() != 42) return std::unexpected(malformed("public key has the wrong length"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(malformed("public key algorithm is not Ed25519"));
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view base64_of_file) {
  auto text = decode_file(base64_of_file, "public key");
  if (!text) return std::unexpected(text.error());
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  if (!is_valid_utf8(file_text)) return std::unexpected(malformed("signature is not UTF-8"));
  const auto lines = split_lines(file_text);
  if (lines.size() != 4) return std::unexpected(malformed("signature must have exactly four lines"));
  if (!lines[0].starts_with(kUntrusted)) return std::unexpected(malformed("signature lacks its untrusted comment"));
  if (!lines[2].starts_with(kTrusted)) return std::unexpected(malformed("signature lacks its trusted comment"));

  auto sig = decode_base64_strict(lines[1]);
  if (!sig) return std::unexpected(malformed("signature line is not valid Base64"));
  // 2 bytes of algorithm, 8 of key ID and 64 of signature make 74.
  if (sig->size() != 74) return std::unexpected(malformed("signature has the wrong length"));
  Signature out;
  // The case of the second letter decides what was signed: "Ed" means the data itself, "ED" its
  // BLAKE2b-512 hash.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return std::unexpected(malformed("signature algorithm is neither Ed nor ED"));
  }
  copy_into(out.key_id, *sig, 2);
  copy_into(out.signature, *sig, 10);
  // The prefix is cut off because the global signature covers just the text after it; keeping it
  // would make verify_signature fail.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));

  auto global = decode_base64_strict(lines[3]);
  if (!global) return std::unexpected(malformed("global signature is not valid Base64"));
  if (global->size() != 64) return std::unexpected(malformed("global signature has the wrong length"));
  copy_into(out.global_signature, *global, 0);
  return out;
}

Result<Signature> parse_signature_base64(std::string_view base64_of_file) {
  auto text = decode_file(base64_of_file, "signature");
  if (!text) return std::unexpected(text.error());
  return parse_signature(*text);
}

Result<void> verify_signature(const PublicKey& key, const Signature& signature,
                              std::span<const std::uint8_t> data) {
  // The ID is a plain label and proves nothing. Comparing it first gives a clearer message for a
  // wrong key than a failed signature would.
  if (signature.key_id != key.key_id) {
    return fail(ErrorKind::kSignature, fmt::format("signed with key {}, expected key {}",
                                                   key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  // Declared outside the if because message becomes a view of it and is read by ed25519_verify
  // after that block.
  std::optional<Digest512> digest;
  std::span<const std::uint8_t> message = data;
  if (signature.prehashed) {
    digest = blake2b_512(data);
    message = *digest;
  }
  if (!ed25519_verify(key.key, signature.signature, message)) {
    return fail(ErrorKind::kSignature, "the signature does not match the package");
  }
  // The global signature is made over the 64 signature bytes followed by the comment. This ties
  // the comment to this one signature, so a comment taken from another signature file fails here.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key.key, signature.global_signature, global)) {
    return fail(ErrorKind::kSignature, "the trusted comment's signature does not match");
  }
  return {};
}

// Splits the comment into words at blanks and tabs, and the first that starts with "version:"
// decides. "timestamp:1 version:1.2.0" yields "1.2.0" after the 8 characters of the prefix. The
// comparison is by text, so an announced "v1.2.0" would not match.
Result<void> check_signed_version(const Signature& signature, std::string_view announced) {
  std::string_view rest = signature.trusted_comment;
  constexpr std::string_view kBlanks = " \t";
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(kBlanks);
    // Nothing but blanks is left, so the search ends without a version.
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(kBlanks);
    const std::string_view word = rest.substr(0, end);
    if (word.starts_with("version:")) {
      const std::string_view signed_version = word.substr(8);
      if (signed_version == announced) return {};
      return fail(ErrorKind::kSignedVersion,
                  fmt::format("the package is signed for version {}, the manifest announces {}", signed_version,
                              announced));
    }
    // The last word has no blank after it; end is then npos and must not reach remove_prefix.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return fail(ErrorKind::kSignedVersion, "the signature's trusted comment names no version");
}

}  // namespace hx::update
