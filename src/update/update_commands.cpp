/*
 * Answers the page's update commands and carries one update through its stages. A check stores the
 * offer in the host's shared UpdateState, an install takes it from there and downloads it on the
 * task pool, and the finished package goes back into the state. A restart then takes that package
 * and starts its installer, or starts the same program again when there is none. The install
 * command answers as soon as its job is queued, so progress, success and failure reach the page as
 * events.
 */
#include "update/update_commands.h"

#include <fmt/format.h>

#include <cstdio>
#include <limits>

#include "core/build_values.h"
#include "core/crash.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/url.h"
#include "update/release_key.h"
#include "update/update_state.h"

namespace hx::update {

namespace {

constexpr const char* kBusyText = "Установка уже идёт.";
constexpr const char* kNothingText = "Устанавливать нечего: сначала нажмите «Проверить обновление».";
constexpr const char* kNotDownloadingText = "Загрузка не идёт.";

// Shared ownership matters here: the pool job in install() captures the pointer and so keeps the
// state alive until it ends. Callers use the result without a null check.
std::shared_ptr<UpdateState> state_of(Host& host) {
  auto state = host.states().get<UpdateState>();
  HX_CHECK(state != nullptr);
  return state;
}

// The demo build's certificate is trusted for the service host names only.
HttpTrust trust_of(const Config& config) {
  HttpTrust trust;
  trust.certificate_file = config.trusted_cert_file;
  for (const auto& host_port : config.service_hosts) {
    // The entries carry no scheme, so one is put in front to give the parser a whole address. An
    // entry that does not parse adds no name.
    if (auto url = parse_url("https://" + host_port)) trust.host_names.push_back(url->hostname());
  }
  return trust;
}

// A release that trusts the development key takes no update at all; the
// main log and the standard error stream say why, since the page only shows
// the manifest sentence.
Result<Updater> make_updater(const Config& config) {
  // The demo preset passes at once. So does a key that does not parse, which is left for
  // Updater::build below.
  auto accepted = accept_update_key(build::kPreset, config.updater.pubkey, build::kDevelopmentUpdatePubkey);
  if (!accepted) {
    report_error(fmt::format("[updater] обновления отклонены: сборка {} доверяет ключу разработки, секретная "
                             "половина которого открыта; нужна сборка с ключом издателя (HX_UPDATE_PUBKEY)",
                             build::kPreset));
    return std::unexpected(accepted.error());
  }
  return Updater::build(config, std::shared_ptr<HttpTransport>(make_http_transport(trust_of(config))));
}

CommandResult check(Host& host, const Config& config) {
  auto state = state_of(host);
  auto updater = make_updater(config);
  if (!updater) return std::unexpected(user_message(updater.error()));
  auto found = updater->check();
  if (!found) return std::unexpected(user_message(found.error()));

  Json result = Json::object();
  if (!*found) {
    // With nothing newer on offer, an earlier offer and a downloaded package are both dropped, so
    // a later restart starts the program again instead of an old installer.
    state->clear_available();
    state->clear_package();
    result["current"] = config.version;
    result["latest"] = config.version;
    result["available"] = false;
    result["notes"] = nullptr;
    result["date"] = nullptr;
    result["pendingRestart"] = false;
    result["pendingVersion"] = nullptr;
    return result;
  }
  Update& update = **found;
  // A package from an earlier download is kept and reported beside the new offer; its version may
  // differ from "latest".
  const auto pending = state->package_version();
  const auto date = manifest_date(update.manifest);
  result["current"] = update.current_version;
  result["latest"] = update.version;
  result["available"] = true;
  result["notes"] = update.notes ? Json(*update.notes) : Json(nullptr);
  result["date"] = date ? Json(*date) : Json(nullptr);
  result["pendingRestart"] = pending.has_value();
  result["pendingVersion"] = pending ? Json(*pending) : Json(nullptr);
  // Comes last because it moves from the update whose fields are read above.
  state->set_available(std::move(update));
  return result;
}

void report_download_failure(Host& host, const Error& error) {
  const std::string message = user_message(error);
  std::fprintf(stderr, "[updater] %s\n", message.c_str());
  std::fflush(stderr);
  (void)host.emit("update-install-failed", Json{{"message", message}});
}

void run_download(Host& host, const Config& config, UpdateState& state, DownloadTask& task, const Update& update) {
  // A cancel may arrive while the job still waits in the pool; then no transport is made.
  if (task.cancel.cancelled()) return;
  auto updater = make_updater(config);
  if (!updater) return report_download_failure(host, updater.error());

  std::uint64_t downloaded = 0;
  const Updater::PieceCallback on_piece = [&](std::size_t piece, std::optional<std::uint64_t> total) {
    downloaded += piece;
    // Without a usable Content-Length the total is sent as 0, which also keeps the percentage at
    // 0.
    const std::uint64_t announced = total.value_or(0);
    (void)host.emit("update-progress", Json{{"phase", "downloading"},
                                            {"downloaded", downloaded},
                                            {"total", announced},
                                            {"percent", download_percent(downloaded, announced)}});
  };
  auto package = updater->download(update, on_piece, &task.cancel);
  // A cancelled download is dropped quietly: the cancel has told the page.
  if (task.cancel.cancelled()) return;
  if (!package) return report_download_failure(host, package.error());

  // Size and version are read before the package is moved into the state, since the "ready" event
  // needs them afterwards.
  const std::uint64_t size = package->bytes.size();
  const std::string version = package->update.version;
  state.set_package(std::move(*package));
  (void)host.emit("update-progress", Json{{"phase", "ready"},
                                          {"version", version},
                                          {"downloaded", size},
                                          {"total", size},
                                          {"percent", 100}});
}

CommandResult install(Host& host, const Config& config) {
  auto state = state_of(host);
  // Claimed before the offer is taken, so a second install during a download is refused and leaves
  // the offer alone.
  if (!state->try_mark_busy()) return std::unexpected(kBusyText);
  auto update = state->take_available();
  if (!update) {
    // No job was queued that would clear the mark, so it is cleared here; otherwise the next
    // install would be refused as busy.
    state->clear_busy();
    return std::unexpected(kNothingText);
  }
  auto task = std::make_shared<DownloadTask>();
  // Set before the job is submitted, so a cancel can reach the download even while it is queued.
  state->set_task(task);
  // The job holds the state and the task by shared pointer, but host and config only by address:
  // both must outlive it.
  Host* h = &host;
  const Config* c = &config;
  host.task_pool().submit(PoolJob{
      [h, c, state, task, update = std::move(*update)] {
        run_guarded("the update download", [&] {
          run_download(*h, *c, *state, *task, update);
          state->clear_busy();
        });
      },
      // The pool shut down before the task ran: it still ends.
      [state](const std::string&) { state->clear_busy(); }});
  return Json(nullptr);
}

CommandResult cancel_download(Host& host) {
  auto state = state_of(host);
  auto task = state->take_task();
  if (!task) return std::unexpected(kNotDownloadingText);
  // Works from this thread on the HttpCancel the download was given. The busy mark is left to the
  // job, which clears it once run_download returns.
  task->cancel.cancel();
  (void)host.emit("update-cancelled", Json(nullptr));
  return Json(nullptr);
}

// A successful restart never answers: the captures have stopped, the
// settings and logs are written as they change, and the page goes with the
// process. Ending at once also releases the single-instance guard at once
// for the instance that waits for it.
[[noreturn]] void end_now() {
  // _Exit runs no destructors or exit handlers and need not write out buffered output, so every
  // stream is flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

CommandResult restart(Host& host, const std::function<void(Host&)>& stop_captures) {
  if (stop_captures) stop_captures(host);
  auto state = state_of(host);
  auto package = state->take_package();
  if (!package) {
    if (auto r = start_new_instance(); !r) return std::unexpected(user_message(r.error()));
    end_now();
  }
  if (auto r = start_installer(*package); !r) {
    const std::string message = user_message(r.error());
    std::fprintf(stderr, "[updater] установщик не запустился: %s\n", message.c_str());
    std::fflush(stderr);
    // Put back so that another restart can try the installer again without a new download.
    state->set_package(std::move(*package));
    (void)host.emit("update-install-failed", Json{{"message", message}});
    return std::unexpected(message);
  }
  // The installer runs on its own now.
  end_now();
}

}  // namespace

// Whole percent, rounded down and capped at 100: 199 of 200 gives 19900 / 200 = 99, and 300 of 200
// gives 150, cut to 100. An unknown total of 0 gives 0 instead of a division by zero.
std::uint64_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Saturates where the multiplication by 100 would wrap around to a small number.
  const std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
  return std::min<std::uint64_t>(100, scaled / total);
}

void add_update_commands(CommandTable& table, std::function<void(Host&)> stop_captures) {
  // The check waits for the server's answer, so it runs as a task, away from the main thread;
  // install only queues its work and can run there.
  table.add({"check_for_updates", RunsOn::kTask, "", no_args(check)});
  table.add({"install_update", RunsOn::kMain, "", no_args(install)});
  table.add({"cancel_update_download", RunsOn::kMain, "",
             no_args([](Host& host, const Config&) { return cancel_download(host); })});
  table.add({"restart_app", RunsOn::kMain, "",
             no_args([stop = std::move(stop_captures)](Host& host, const Config&) { return restart(host, stop); })});
}

}  // namespace hx::update
