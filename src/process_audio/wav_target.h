#pragma once

// Where the self-test may put its recording. The page names the file, so the
// name alone must not let it write anything but a WAV, anywhere but an
// ordinary file: no links followed, no pipes or devices opened, nothing
// half-written left in place of an older recording.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx {

// How a path string is read: POSIX separators only, or the Windows rules
// (both separators, drives, device and network prefixes, reserved names).
enum class PathFlavor { kPosix, kWindows };

extern const PathFlavor kNativePathFlavor;

// Why `path` is not a WAV file name the self-test writes to, judged from the
// text alone; nothing when it is one.
std::optional<std::string> wav_path_problem(std::string_view path, PathFlavor flavor);

// What a name points at, looked at without following a link at its end.
enum class TargetKind { kAbsent, kRegular, kLink, kReparsePoint, kDirectory, kSpecial };

// Why a target of this kind is refused; nothing for an absent or regular one.
std::optional<std::string> wav_target_kind_problem(TargetKind kind);

// The command's write error: "не удалось записать WAV «{path}»: {reason}",
// the path with control characters shown as \xNN so the text stays one line.
std::string wav_write_error(std::string_view path, std::string_view reason);

// The checks that come before the recording: the name's rules, then what the
// name points at now. The error is the command's.
Status check_wav_target(const std::string& path);

// The temporary file's name beside `path`: the same folder, a hidden name of
// its own (so a long target name cannot make it too long).
std::string wav_temp_path(std::string_view path, PathFlavor flavor, std::string_view token);

// Checks again, writes the whole file beside the target and renames it over
// the target, which is left as it was on every failure.
Status write_wav_target(const std::string& path, std::string_view bytes);

}  // namespace hx
