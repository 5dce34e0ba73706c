#pragma once

// Helpers shared by the log tests: a log folder of the test's own, and the
// file contents split into stamped lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_host.h"

namespace hx::test {

// The variable that names the log folder's base on this platform.
#if defined(_WIN32)
inline constexpr const char* kLogBaseVariable = "LOCALAPPDATA";
#else
inline constexpr const char* kLogBaseVariable = "XDG_STATE_HOME";
#endif

std::filesystem::path path_from_utf8(const std::string& utf8);
std::string path_to_utf8(const std::filesystem::path& path);

std::optional<std::string> read_file(const std::filesystem::path& path);

struct StampedLine {
  std::int64_t stamp = -1;
  std::string message;
  friend bool operator==(const StampedLine&, const StampedLine&) = default;
};

// Splits a log file into its lines. A line that breaks the format
// ("[<digits>] <message>", line feed, no carriage return) fails the test.
std::vector<StampedLine> parse_log(const std::string& text);

// Points the logs at a fresh folder for one test and makes the main log
// open its file again there; the handle is dropped again at the end so no
// later test writes into a removed folder.
//
// Death tests re-run the test in a child process that must write where the
// parent will read: the parent hands its folder over through the
// environment, and the child takes it instead of making its own.
class LogFolder {
 public:
  LogFolder();
  ~LogFolder();
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  // The base folder (the value of the platform's variable).
  const std::filesystem::path& base() const { return base_; }
  // The folder the four logs are written to.
  std::filesystem::path logs() const;
  std::filesystem::path file(const char* name) const { return logs() / name; }

  std::vector<StampedLine> lines(const char* name) const;
  std::vector<std::string> messages(const char* name) const;

 private:
  std::optional<TempDir> own_;
  std::filesystem::path base_;
  std::optional<ScopedEnv> hand_over_;
  std::optional<ScopedEnv> base_env_;
};

}  // namespace hx::test
