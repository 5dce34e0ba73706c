#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/args.h"
#include "core/config.h"

namespace hx {

// kMainLater: on the main thread like kMain, but the body answers through
// the responder it is handed, once what it asked for without waiting (a
// platform call that answers in the main loop) has come back.
enum class RunsOn { kMain, kTask, kJob, kMainLater };

// Everything a command needs once its arguments are decoded.
struct CommandContext {
  Host& host;
  const Config& config;
  const Args& args;
};

// The body with its decoded arguments bound; runs where the table says.
using CommandBody = std::move_only_function<CommandResult()>;

// Decodes the arguments (on the main thread, in table order) and returns the
// body, or the bridge's invalid-args failure.
using CommandPrepare = std::function<std::expected<CommandBody, std::string>(CommandContext&)>;

// Called exactly once, from whichever thread finishes the call.
using CommandResponder = std::move_only_function<void(CommandResult)>;
// A kMainLater body: it must call the responder exactly once, on the main
// thread, now or from a later turn of the main loop.
using LaterBody = std::move_only_function<void(CommandResponder)>;
using CommandPrepareLater = std::function<std::expected<LaterBody, std::string>(CommandContext&)>;

struct CommandDef {
  std::string name;
  RunsOn runs_on = RunsOn::kMain;
  // Jobs only: the answer when the pool cancels the job is this text filled
  // with the pool's description; empty means the job answers false instead.
  std::string job_failure_format;
  CommandPrepare prepare;
  // kMainLater only, in place of `prepare`.
  CommandPrepareLater prepare_later = {};
};

class CommandTable {
 public:
  void add(CommandDef def);
  const CommandDef* find(std::string_view name) const;
  // Every name in the table, in byte order.
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandDef, std::less<>> commands_;
};

// One call as the bridge hands it over.
struct Invocation {
  std::string name;
  Json args;
  std::string window;
  std::string page_url;
  CommandResponder respond;
};

class Dispatcher {
 public:
  Dispatcher(Host& host, const Config& config, CommandTable table);

  // Access check, lookup, decoding and running. Main thread only.
  void dispatch(Invocation call);

  const Config& config() const { return config_; }

 private:
  Host& host_;
  const Config& config_;
  CommandTable table_;
};

// Helpers for the common body shapes.
template <typename F>
CommandBody body(F&& f) {
  return CommandBody(std::forward<F>(f));
}

// A body that needs no arguments.
template <typename F>
CommandPrepare no_args(F f) {
  return [f](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
    Host* host = &ctx.host;
    const Config* config = &ctx.config;
    return CommandBody([f, host, config]() -> CommandResult { return f(*host, *config); });
  };
}

}  // namespace hx
