// Saves the settings file over and over through the real save path, each
// time the version after the one on disk, until it is killed.
// Usage: hx_save_kill_helper <folder> [ready fd]
// With a ready fd it writes one byte there once it is loaded and about to
// save, so the driver's random moments fall among the saves rather than in
// the program's start.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "save_kill_version.h"
#include "settings/file_io.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: hx_save_kill_helper <folder> [ready fd]\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::path(argv[1]) / hx::kSettingsFileName;
  if (argc == 3) {
    const int ready = std::atoi(argv[2]);
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) return 5;
    ::close(ready);
  }
  for (;;) {
    std::uint64_t next = 0;
    if (auto bytes = hx::read_file(path)) {
      auto version = hx::faults::version_of(*bytes);
      if (!version) {
        std::fprintf(stderr, "save-kill helper: the file on disk is no complete version\n");
        return 3;
      }
      next = *version + 1;
    }
    if (auto r = hx::save_settings(path, hx::faults::settings_version(next)); !r) {
      std::fprintf(stderr, "save-kill helper: save failed: %s\n", r.error().c_str());
      return 4;
    }
  }
}
