#pragma once

// The update tests' fixture files: keys, signatures and the package they
// sign, made with the minisign tool (see fixtures/README.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace hx::update {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HX_TEST_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard Base64 with "=" fill: the form of a key as the build holds it.
inline std::string encode_base64(const std::string& text) {
  static constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, text.size() - i);
    unsigned group = 0;
    for (std::size_t j = 0; j < 3; ++j) group = group << 8 | (j < n ? static_cast<unsigned char>(text[i + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

// A fixture file in that form.
inline std::string fixture_base64(const std::string& name) { return encode_base64(fixture(name)); }

}  // namespace hx::update
