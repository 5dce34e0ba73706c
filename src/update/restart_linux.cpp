#include <glib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/scoped.h"
#include "host/instance_message.h"
#include "host/restart_handoff.h"
#include "update/updater.h"

namespace hx::update {

namespace {

struct GErrorTraits {
  using Handle = GError*;
  static constexpr GError* invalid() noexcept { return nullptr; }
  static void close(GError* e) noexcept { g_error_free(e); }
};

using Environ = ScopedPtr<gchar*, g_strfreev>;

}  // namespace

// The same executable with the same arguments. GLib starts it detached (not
// our child, so it outlives us without a zombie) with every descriptor but
// the standard three closed; the variable makes it wait for our guard.
Result<void> start_new_instance() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ErrorKind::kHost, fmt::format("readlink /proc/self/exe: {}", ec.message()));
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args = gtk::split_nul_list(std::string(std::istreambuf_iterator<char>(cmdline), {}));
  std::string file = exe.string();
  if (args.empty()) args.push_back(file);

  std::vector<char*> argv;
  argv.push_back(file.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Environ env(g_environ_setenv(g_get_environ(), kRestartVariable, std::to_string(::getpid()).c_str(), TRUE));
  Scoped<GErrorTraits> error;
  if (!g_spawn_async(nullptr, argv.data(), env.get(), G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr,
                     error.out())) {
    return fail(ErrorKind::kHost,
                fmt::format("cannot start {}: {}", file, error ? error.get()->message : "unknown error"));
  }
  return {};
}

}  // namespace hx::update
