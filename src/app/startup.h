#pragma once

#include <memory>
#include <vector>
#include <string>

#include "host/app_builder.h"
#include "core/config.h"

namespace hx {

inline constexpr const char* kBrowserArgsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kBrowserArgsValue = "--use-fake-ui-for-media-stream";

// Sets the embedded browser's argument unless the variable exists (with any
// value, empty included) and logs that through the permission log. A failure
// to set it is fatal.
void prepare_browser_arguments();

// Builds the configuration record on a short-lived thread with an 8 MiB
// stack; the error is "unable to create thread with 8MiB stack".
std::expected<Config, std::string> materialize_config();

// Runs `fn` on a new thread with a stack of `stack_bytes` and joins it.
Status run_with_stack(std::size_t stack_bytes, std::move_only_function<void()> fn);

// Registers the facilities, shared states and hooks in their fixed order.
// The hooks read the configuration through `record` once it is filled.
AppBuilder make_app_builder(std::shared_ptr<const Config> record);

// The set-up step: leftover temporaries, migration, mute shortcut, tray, notification listener,
// start minimized.
Status setup_step(Host& host, const Config& config);

// A second launch: show, unminimize, focus.
void on_second_instance(Host& host);

// The whole start-up sequence; answers the process's exit status.
int run_shell(Runtime& runtime);

}  // namespace hx
