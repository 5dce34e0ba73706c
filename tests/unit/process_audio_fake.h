#pragma once

// The system as the audio session rules see it, written out as tables.

#include <map>

#include "process_audio/audio_sessions.h"

namespace hx::test {

class FakeAudioPlatform final : public AudioPlatform {
 public:
  std::expected<std::vector<std::uint32_t>, std::string> pids = std::vector<std::uint32_t>{};
  std::map<std::uint32_t, std::string> image_names;  // a missing pid cannot be read
  std::uint32_t own_pid = 100;
  ProcessTree tree{100, {100}};
  NamedProcesses named;
  int session_queries = 0;

  std::expected<std::vector<std::uint32_t>, std::string> session_pids() override {
    ++session_queries;
    return pids;
  }
  std::optional<std::string> image_file_name(std::uint32_t pid) override {
    const auto it = image_names.find(pid);
    if (it == image_names.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t current_process_id() override { return own_pid; }
  ProcessTree own_process_tree() override { return tree; }
  NamedProcesses named_processes() override { return named; }
};

}  // namespace hx::test
