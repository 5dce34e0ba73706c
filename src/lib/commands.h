#pragma once

#include "lib/dispatcher.h"

namespace hx {

// The whole command table: the shell's commands of every subsystem built so
// far, and the host's own default set.
CommandTable make_command_table();

// show_main_window, hide_main_window.
void add_window_commands(CommandTable& table);

// The host's default set (events, app identity, window show/hide/focus and
// read-only state).
void add_host_commands(CommandTable& table);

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
