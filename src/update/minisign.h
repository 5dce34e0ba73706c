#pragma once

// minisign's two text files, read by our own parser, and the check of a
// package against them. Only verification lives here: the shell never signs.
//
// Public key file:  "untrusted comment: ..." LF  Base64("Ed" || key id[8] || Ed25519 key[32])
// Signature file:   "untrusted comment: ..." LF  Base64(alg[2] || key id[8] || signature[64]) LF
//                   "trusted comment: <text>" LF  Base64(global signature[64])
// alg "Ed" signs the file itself; "ED" signs its BLAKE2b-512 digest. The
// global signature covers signature[64] || <text>, so the trusted comment
// cannot be changed without the key.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/update_error.h"

namespace hx::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key file's text, or the build value: Base64 of that whole text.
Result<PublicKey> parse_public_key(std::string_view file_text);
Result<PublicKey> parse_public_key_base64(std::string_view base64_of_file);

// The signature file's text, or Base64 of that whole text (the manifest's form).
Result<Signature> parse_signature(std::string_view file_text);
Result<Signature> parse_signature_base64(std::string_view base64_of_file);

// The key id, the signature over the data (or its digest) and the global
// signature over the trusted comment. Any mismatch is kSignature.
Result<void> verify_signature(const PublicKey& key, const Signature& signature,
                              std::span<const std::uint8_t> data);

// The trusted comment must carry "version:<announced>" among its
// blank-separated words: a package signed for another release cannot be
// passed off under this one's manifest. Missing or different is kSignedVersion.
Result<void> check_signed_version(const Signature& signature, std::string_view announced);

// The minisign key id as minisign prints it (upper-case hexadecimal of the
// little-endian number), for messages.
std::string key_id_text(const KeyId& id);

}  // namespace hx::update
