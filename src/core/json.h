#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace hx {

// Records the shell builds keep the key order their callers expect, so every
// answer and event payload is an ordered document. Sorted output (stored page
// settings, channel messages) is produced explicitly where it is wanted.
using Json = nlohmann::ordered_json;

// A command's answer: a JSON value, or the one message the page shows as is.
using CommandResult = std::expected<Json, std::string>;

// Operations that fail with a user-facing message and yield nothing.
using Status = std::expected<void, std::string>;

}  // namespace hx
