#pragma once

// The filesystem half of the recording's target: what a name points at, and
// the replacement through a temporary file. Error texts are the system's.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "process_audio/wav_target.h"

namespace hx {

// Looks at the last component without following it, opening nothing that
// could block or wake a driver. A missing name (or folder) is kAbsent.
std::expected<TargetKind, std::string> inspect_wav_target(const std::string& path);

// Writes `bytes` to a new owner-only file in the target's folder, flushes it
// to the device, asks `may_replace` once more and only then renames it over
// `path`. The temporary file is deleted on every failure.
Status replace_wav_target(const std::string& path, std::string_view bytes, const std::function<Status()>& may_replace);

}  // namespace hx
