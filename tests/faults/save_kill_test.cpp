// Kills a process in the middle of settings saves, a few thousand times, at
// random moments. After every kill the file on disk must be exactly one
// complete version, never older than the one seen before; the start-up
// clean-up must then leave nothing but the settings file in the folder.
// Usage: hx_save_kill_test <helper> [kills]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "save_kill_version.h"
#include "settings/file_io.h"

namespace fs = std::filesystem;

namespace {

// The run stops early, after however many kills it reached, rather than hold
// the test machine much longer.
constexpr auto kBudget = std::chrono::seconds(50);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "save-kill: %s\n", why.c_str());
  std::exit(1);
}

std::size_t count_others(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != hx::kSettingsFileName) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: hx_save_kill_test <helper> [kills]");
  const char* helper = argv[1];
  const long kills = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;

  char pattern[] = "/tmp/hx-save-kill-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("cannot make a temporary folder");
  const fs::path folder = pattern;
  const fs::path file = folder / hx::kSettingsFileName;

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // From the moment the helper is ready: the short delays land in the
  // reading of the old file, the longer ones in the write, the flush, the
  // rename or the saves after it.
  std::uniform_int_distribution<int> delay_us(0, 8000);

  const auto started = std::chrono::steady_clock::now();
  long done = 0;
  long left_temporary = 0;
  std::uint64_t last = 0;
  bool seen = false;
  for (; done < kills && std::chrono::steady_clock::now() - started < kBudget; ++done) {
    int ready[2];
    if (::pipe(ready) != 0) fail("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
      ::close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      ::execl(helper, helper, folder.c_str(), fd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started_saving = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started_saving) fail("the helper did not start");
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      fail("the helper ended on its own with status " + std::to_string(status));
    }

    if (auto bytes = hx::read_file(file)) {
      auto version = hx::faults::version_of(*bytes);
      if (!version) {
        fail("after kill " + std::to_string(done) + " the file is no complete version");
      }
      if (seen && *version < last) fail("the file went back to an older version");
      last = *version;
      seen = true;
    } else if (seen || !bytes.error().not_found) {
      fail("the settings file vanished or cannot be read: " + bytes.error().text);
    }

    if (count_others(folder) > 0) ++left_temporary;
    hx::remove_leftover_temporaries(folder);
    if (const auto others = count_others(folder); others > 0) {
      fail("start-up left " + std::to_string(others) + " other file(s) beside the settings file");
    }
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("save-kill: %ld kills in %.1f s (seed %u): %ld left a temporary file, "
              "%llu saves completed, file always whole\n",
              done, seconds, seed, left_temporary, static_cast<unsigned long long>(seen ? last + 1 : 0));
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (done == 0) fail("no kill happened");
  return 0;
}
