#pragma once

// The update tests' fixture files: keys, signatures and the package they
// sign, made with the minisign tool (see fixtures/README.md).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace hx::update {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HX_TEST_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace hx::update
