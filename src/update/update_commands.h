#pragma once

#include <functional>

#include "host/dispatcher.h"

namespace hx::update {

// check_for_updates, install_update, cancel_update_download and restart_app.
// `stop_captures` stops the running audio capture, then the screen share,
// before the process goes away.
void add_update_commands(CommandTable& table, std::function<void(Host&)> stop_captures);

// Percent of a download: the integer part of downloaded × 100 ÷ total, at
// most 100, 0 while the total is unknown; the product saturates.
std::uint64_t download_percent(std::uint64_t downloaded, std::uint64_t total);

}  // namespace hx::update
