#include "logs_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "core/build_values.h"
#include "core/log_testing.h"

namespace hx::test {

namespace {
constexpr const char* kHandOverVariable = "HX_TEST_LOG_FOLDER";
}  // namespace

std::filesystem::path path_from_utf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<StampedLine> parse_log(const std::string& text) {
  std::vector<StampedLine> out;
  if (text.empty()) return out;
  EXPECT_EQ(text.back(), '\n') << "the last line is not complete";
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    StampedLine parsed;
    const std::size_t close = line.find("] ");
    const bool shaped = line.size() > 3 && line[0] == '[' && close != std::string::npos && close > 1 &&
                        line.find_first_not_of("0123456789", 1) == close && (close == 2 || line[1] != '0');
    EXPECT_TRUE(shaped) << "malformed line: " << line;
    if (!shaped) continue;
    parsed.stamp = std::stoll(line.substr(1, close - 1));
    parsed.message = line.substr(close + 2);
    out.push_back(std::move(parsed));
  }
  return out;
}

LogFolder::LogFolder() {
  if (auto inherited = env_utf8(kHandOverVariable)) {
    base_ = path_from_utf8(*inherited);
  } else {
    own_.emplace();
    base_ = own_->path();
  }
  hand_over_.emplace(kHandOverVariable, path_to_utf8(base_));
  base_env_.emplace(kLogBaseVariable, path_to_utf8(base_));
  detail::reset_main_log_for_tests();
}

LogFolder::~LogFolder() {
  detail::reset_main_log_for_tests();
  base_env_.reset();
  hand_over_.reset();
}

std::filesystem::path LogFolder::logs() const { return base_ / build::kIdentifier; }

std::vector<StampedLine> LogFolder::lines(const char* name) const {
  return parse_log(read_file(file(name)).value_or(""));
}

std::vector<std::string> LogFolder::messages(const char* name) const {
  std::vector<std::string> out;
  for (auto& l : lines(name)) out.push_back(l.message);
  return out;
}

}  // namespace hx::test
