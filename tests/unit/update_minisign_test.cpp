/*
 * Checks that minisign public keys and signatures parse, verify against a signed fixture package
 * and fail with the expected error kind, and that the Base64 decoder is strict. Malformed inputs
 * are mostly made from a good fixture: its text is split into lines, one line is replaced, and the
 * result is joined again. Some tests call the parsers and verify_signature directly, while others
 * go through verify_package, which takes the signature in Base64 as an Update holds it. Tests
 * share no state, as each one loads its own fixtures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/base64.h"
#include "update/minisign.h"
#include "update/updater.h"
#include "update_fixture.h"

namespace hx::update {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Packs three bytes into 24 bits and emits them as four 6-bit table indices. For "f" (0x66), n is
// 0x660000, so the indices are 25 and 32 and the result is "Zg==".
std::string base64(const std::string& text) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound is written as i + 2 < size because size - 2 would wrap around for texts shorter than
  // two bytes. The unsigned char casts keep bytes above 0x7F from being sign-extended, which would
  // index outside the table.
  for (; i + 2 < text.size(); i += 3) {
    const unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  // The loop leaves zero, one or two bytes. With none left, as for an empty text, neither branch
  // runs and no fill is added.
  if (i + 1 == text.size()) {
    const unsigned n = (unsigned char)text[i] << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned n = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

// The same key or signature line with its two algorithm bytes replaced.
std::string with_algorithm(const std::string& line_b64, const char* algorithm) {
  // The line must be valid Base64 of at least two bytes, since the result is used unchecked.
  // Everything after the first two bytes stays as it was, so the length remains right and only the
  // algorithm differs.
  auto b = *decode_base64_strict(line_b64);
  b[0] = static_cast<std::uint8_t>(algorithm[0]);
  b[1] = static_cast<std::uint8_t>(algorithm[1]);
  return base64(std::string(b.begin(), b.end()));
}

// A final line feed does not produce an empty last element: "a\nb\n" and "a\nb" both give {"a",
// "b"}, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    out.push_back(text.substr(start, lf - start));
    // This has to come before start moves on: npos + 1 wraps to 0, and the loop would begin again
    // at the first line.
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

// Each line gets a line feed, the last one included, so a text split by lines_of and joined here
// ends in one even if it did not before.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

PublicKey dev_key() {
  auto key = parse_public_key(fixture("update-dev.pub"));
  // EXPECT is used because a fatal ASSERT does not compile in a function that returns a value.
  EXPECT_TRUE(key.has_value());
  return *key;
}

TEST(UpdateMinisign, BuildValueIsTheDevelopmentKeyFile) {
  // The build's default key is Base64 of the fixture's public key file.
  auto from_file = parse_public_key(fixture("update-dev.pub"));
  // The whole file is encoded here, comment line included, so the key inside it is Base64 within
  // Base64.
  auto from_value = parse_public_key_base64(base64(fixture("update-dev.pub")));
  ASSERT_TRUE(from_file && from_value);
  EXPECT_EQ(from_file->key, from_value->key);
  EXPECT_EQ(key_id_text(from_file->key_id), "0DF9A46857E96869");
  // 152 characters are 38 groups of four, which means a file of 112 to 114 bytes.
  EXPECT_EQ(base64(fixture("update-dev.pub")).size(), 152u);
}

TEST(UpdateMinisign, BothAlgorithmsVerifyTheToolsSignatures) {
  const auto package = bytes(fixture("update/package.bin"));
  struct Case {
    const char* file;
    bool prehashed;
  } cases[] = {{"update/prehashed.minisig", true}, {"update/legacy.minisig", false}};
  for (const auto& c : cases) {
    auto sig = parse_signature(fixture(c.file));
    ASSERT_TRUE(sig) << c.file << ": " << sig.error().text;
    EXPECT_EQ(sig->prehashed, c.prehashed) << c.file;
    EXPECT_EQ(sig->trusted_comment, "timestamp:1765000000 file:package.bin version:0.3.9");
    EXPECT_TRUE(verify_signature(dev_key(), *sig, package)) << c.file;
    EXPECT_TRUE(check_signed_version(*sig, "0.3.9")) << c.file;
  }
}

// Encodes the complete .minisig text, not just its signature line, since that is the form
// verify_package expects in update.signature.
TEST(UpdateMinisign, ThePackageAsTheManifestCarriesIt) {
  Update update;
  update.version = "0.3.9";
  update.signature = base64(fixture("update/prehashed.minisig"));
  EXPECT_TRUE(verify_package(dev_key(), update, bytes(fixture("update/package.bin"))));
}

// Separates two kinds of refusal. Altered data or a foreign key gives kSignature. When the signed
// version is absent or differs from the announced one, the error is kSignedVersion, as in the last
// row, where package and signature are both genuine but 0.3.10 is announced.
TEST(UpdateMinisign, MismatchesAreSignatureFailures) {
  const auto package = bytes(fixture("update/package.bin"));
  auto tampered = package;
  tampered[10] ^= 1;
  auto truncated = package;
  truncated.pop_back();
  struct Case {
    const char* name;
    std::string sig_file;
    std::vector<std::uint8_t> data;
    std::string version;
    ErrorKind kind;
  } cases[] = {
      {"tampered prehashed", "update/prehashed.minisig", tampered, "0.3.9", ErrorKind::kSignature},
      {"tampered legacy", "update/legacy.minisig", tampered, "0.3.9", ErrorKind::kSignature},
      {"truncated", "update/prehashed.minisig", truncated, "0.3.9", ErrorKind::kSignature},
      {"another key", "update/other-key.minisig", package, "0.3.9", ErrorKind::kSignature},
      {"no version signed", "update/no-version.minisig", package, "0.3.9", ErrorKind::kSignedVersion},
      {"another version signed", "update/other-version.minisig", package, "0.3.9", ErrorKind::kSignedVersion},
      {"announced differently", "update/prehashed.minisig", package, "0.3.10", ErrorKind::kSignedVersion},
  };
  for (const auto& c : cases) {
    Update update;
    update.version = c.version;
    update.signature = base64(fixture(c.sig_file));
    auto r = verify_package(dev_key(), update, c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
  }
}

// Shows that the other-key fixture is sound in itself, so its refusal in the mismatch table comes
// from the key used and not from a damaged file.
TEST(UpdateMinisign, AnotherKeyVerifiesItsOwnSignature) {
  auto key = parse_public_key(fixture("update/other-key.pub"));
  auto sig = parse_signature(fixture("update/other-key.minisig"));
  ASSERT_TRUE(key && sig);
  EXPECT_TRUE(verify_signature(*key, *sig, bytes(fixture("update/package.bin"))));
}

TEST(UpdateMinisign, TheTrustedCommentCannotBeChanged) {
  auto lines = lines_of(fixture("update/prehashed.minisig"));
  // The edited file still parses; only verification can notice the change, because minisign's
  // global signature also covers the trusted comment. The package and its own signature are left
  // untouched.
  lines[2] = "trusted comment: timestamp:1765000000 file:package.bin version:0.4.0";
  auto sig = parse_signature(join(lines));
  ASSERT_TRUE(sig);
  auto r = verify_signature(dev_key(), *sig, bytes(fixture("update/package.bin")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::kSignature);
}

TEST(UpdateMinisign, MalformedSignatureFilesAreRefused) {
  const auto good = lines_of(fixture("update/prehashed.minisig"));
  const std::string sig_b64 = good[1];
  // Works on a copy of the good lines, so every row differs from the valid file in one line only.
  auto with = [&](int index, std::string line) {
    auto l = good;
    l[static_cast<std::size_t>(index)] = std::move(line);
    return join(l);
  };
  auto alg = [&](const char* a) { return with_algorithm(sig_b64, a); };
  // A decoded signature line has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature, so 73 and 75 lie just either side. The global signature is 64 bytes, which encode
  // to 88 characters ending in "=="; cutting two characters removes exactly that fill.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"three lines", join({good[0], good[1], good[2]})},
      {"five lines", join({good[0], good[1], good[2], good[3], "extra"})},
      {"no untrusted comment", with(0, "comment: x")},
      {"no trusted comment", with(2, "comment: x")},
      {"signature not base64", with(1, sig_b64.substr(0, sig_b64.size() - 4) + "!!!!")},
      {"signature with blanks", with(1, " " + sig_b64)},
      {"signature short", with(1, base64(std::string(73, 'E')))},
      {"signature long", with(1, base64(std::string(75, 'E')))},
      {"unknown algorithm", with(1, alg("EE"))},
      {"lower-case algorithm", with(1, alg("ed"))},
      {"global signature not base64", with(3, "%%%%")},
      {"global signature short", with(3, base64(std::string(63, 'x')))},
      {"global signature missing fill", with(3, good[3].substr(0, good[3].size() - 2))},
      {"not UTF-8", with(2, "trusted comment: \xff\xfe")},
  };
  for (const auto& c : cases) {
    auto r = parse_signature(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ErrorKind::kSignature) << c.name;
  }
  EXPECT_FALSE(parse_signature_base64("not base64 at all"));
}

TEST(UpdateMinisign, MalformedPublicKeysAreRefused) {
  const auto good = lines_of(fixture("update-dev.pub"));
  // "ED" marks a prehashed signature and is valid there, but a public key has to say "Ed", so the
  // same two bytes are refused here.
  auto with_alg = [&](const char* a) { return with_algorithm(good[1], a); };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line", join({good[0]})},
      {"three lines", join({good[0], good[1], "x"})},
      {"no untrusted comment", join({"comment", good[1]})},
      {"key not base64", join({good[0], "RWRp*"})},
      {"key short", join({good[0], base64(std::string(41, 'E'))})},
      {"prehashed algorithm", join({good[0], with_alg("ED")})},
      {"unknown algorithm", join({good[0], with_alg("XY")})},
  };
  for (const auto& c : cases) {
    auto r = parse_public_key(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ErrorKind::kSignature) << c.name;
  }
  // The encoder's output length is a multiple of four, so one more "=" makes it invalid.
  EXPECT_FALSE(parse_public_key_base64(base64(fixture("update-dev.pub")) + "="));
}

TEST(UpdateMinisign, CarriageReturnsAndAMissingLastLineFeedAreAccepted) {
  auto lines = lines_of(fixture("update/prehashed.minisig"));
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(parse_signature(crlf));
  auto text = join(lines);
  // join ended the text with a line feed, so this removes that and nothing of the last line.
  text.pop_back();
  EXPECT_TRUE(parse_signature(text));
}

TEST(UpdateBase64, StrictDecoding) {
  // Unused bits before the fill must be zero. In "Zg==" the g is 32 (100000), whose low four bits
  // are clear, while the h of "Zh==" is 33 and leaves a 1 there. Likewise "Zm8=" passes and "Zm9="
  // does not. Line feeds, the URL-safe characters and data after the fill are refused too.
  struct Case {
    const char* text;
    bool ok;
    const char* decoded;
  } cases[] = {
      {"", true, ""},          {"Zg==", true, "f"},  {"Zm8=", true, "fo"}, {"Zm9v", true, "foo"},
      {"Zh==", false, ""},     {"Zm9=", false, ""},  {"Zg=", false, ""},   {"Z===", false, ""},
      {"Zg==Zg==", false, ""}, {"Zm9v\n", false, ""}, {"Zm-v", false, ""}, {"Zm_v", false, ""},
  };
  for (const auto& c : cases) {
    auto r = decode_base64_strict(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r && c.ok) {
      EXPECT_EQ(std::string(r->begin(), r->end()), c.decoded) << c.text;
    }
  }
}

}  // namespace
}  // namespace hx::update
