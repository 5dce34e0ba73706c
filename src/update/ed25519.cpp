#include "update/ed25519.h"

#include <gcrypt.h>

#include <climits>
#include <mutex>

#include "core/crash.h"
#include "core/scoped.h"

namespace hx::update {

namespace {

using Sexp = ScopedPtr<gcry_sexp, gcry_sexp_release>;

// libgcrypt must be initialised once before use; the shell uses no secure
// memory (nothing secret is held: verification only).
void init_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    HX_CHECK(gcry_check_version(GCRYPT_VERSION) != nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

Digest512 blake2b_512(std::span<const std::uint8_t> data) {
  init_gcrypt();
  Digest512 out{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, out.data(), data.data(), data.size());
  return out;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message) {
  init_gcrypt();
  // libgcrypt takes the length as an int; larger messages are only signed prehashed.
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  Sexp pk, sig, msg;
  if (gcry_sexp_build(pk.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                      key.data()) != 0) {
    return false;
  }
  if (gcry_sexp_build(sig.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  if (gcry_sexp_build(msg.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.get(), msg.get(), pk.get()) == 0;
}

}  // namespace hx::update
