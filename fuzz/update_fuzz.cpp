// The update server's answers and the files it hands over: the manifest,
// minisign signature and key files, and version strings. None may fail
// badly, and what parses must hold together.

#include "fuzz.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

void hx::fuzz::run_one(std::string_view input) {
  using namespace hx::update;
  if (input.empty()) return;
  const char kind = input[0];
  const std::string_view rest = input.substr(1);
  switch (kind) {
    case 'm': {
      auto r = read_manifest(rest, Platform{"linux", "x86_64", "deb"}, "0.3.8");
      if (r && r->has_value()) {
        auto offered = parse_version((*r)->version);
        if (!offered) fail("an offered update has no version", rest);
        if (compare_versions(*offered, *parse_version("0.3.8")) != std::strong_ordering::greater) {
          fail("an offered update is not newer", rest);
        }
      }
      break;
    }
    case 's': {
      auto sig = parse_signature(rest);
      if (sig) (void)check_signed_version(*sig, "0.3.9");
      (void)parse_signature_base64(rest);
      break;
    }
    case 'k':
      (void)parse_public_key(rest);
      (void)parse_public_key_base64(rest);
      break;
    default: {
      auto v = parse_version(rest);
      if (v && compare_versions(*v, *v) != std::strong_ordering::equal) fail("a version differs from itself", rest);
      break;
    }
  }
}
