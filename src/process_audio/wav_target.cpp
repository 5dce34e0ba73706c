#include "process_audio/wav_target.h"

#include <fmt/format.h>

#include "process_audio/wav_target_platform.h"

namespace hx {

namespace {

bool is_separator(char c, PathFlavor flavor) { return c == '/' || (flavor == PathFlavor::kWindows && c == '\\'); }

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// ASCII only, whatever the locale: the rules are about ASCII names.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr const char* kNamespacePath = "сетевые пути и пути устройств не поддерживаются";

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The names Windows gives to devices in every folder, whatever extension
// follows ("NUL.wav" is the null device); COM and LPT also take the
// superscript digits.
bool is_windows_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ascii_nocase(stem, fixed)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!equals_ascii_nocase(head, "COM") && !equals_ascii_nocase(head, "LPT")) return false;
  const std::string_view digit = stem.substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";  // ¹ ² ³
}

std::optional<std::string> windows_path_problem(std::string_view path) {
  // Two leading separators of either kind open the network and device
  // namespaces (\\server\share, //server/share, \\?\, \\.\); \??\ is the
  // object manager's own prefix.
  if (path.size() >= 2 && is_separator(path[0], PathFlavor::kWindows) && is_separator(path[1], PathFlavor::kWindows)) {
    return kNamespacePath;
  }
  constexpr std::string_view kObjectPrefix = "\\?\?\\";  // \??\ without a trigraph
  if (path.starts_with(kObjectPrefix) || path.starts_with("/?\?/")) return kNamespacePath;
  // A colon anywhere but after a drive letter names a stream of another
  // file ("notes.txt:x.wav").
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != ':') continue;
    const bool drive = i == 1 && is_ascii_letter(path[0]);
    if (!drive) return "двоеточие допустимо только после буквы диска";
  }
  return std::nullopt;
}

// Where the last component starts: after the last separator, or after a
// drive ("C:name.wav").
std::size_t name_start(std::string_view path, PathFlavor flavor) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i], flavor) || (flavor == PathFlavor::kWindows && path[i] == ':')) start = i + 1;
  }
  return start;
}

}  // namespace

std::optional<std::string> wav_path_problem(std::string_view path, PathFlavor flavor) {
  for (char c : path) {
    if (c == '\0') return "путь содержит нулевой символ";
  }
  for (char c : path) {
    if (is_control(c)) return "путь содержит управляющий символ";
  }
  if (flavor == PathFlavor::kWindows) {
    if (auto problem = windows_path_problem(path)) return problem;
  }
  const std::string_view name = path.substr(name_start(path, flavor));
  constexpr std::string_view kExtension = ".wav";
  if (name.size() < kExtension.size() ||
      !equals_ascii_nocase(name.substr(name.size() - kExtension.size()), kExtension)) {
    return "имя файла должно оканчиваться на .wav";
  }
  if (flavor == PathFlavor::kWindows && is_windows_device_name(name)) {
    return fmt::format("имя «{}» занято устройством Windows", name);
  }
  return std::nullopt;
}

std::string wav_temp_path(std::string_view path, PathFlavor flavor, std::string_view token) {
  return fmt::format("{}.hx-wav-{}.tmp", path.substr(0, name_start(path, flavor)), token);
}

std::optional<std::string> wav_target_kind_problem(TargetKind kind) {
  switch (kind) {
    case TargetKind::kAbsent:
    case TargetKind::kRegular: return std::nullopt;
    case TargetKind::kLink: return "это символическая ссылка, по ссылкам запись не ведётся";
    case TargetKind::kReparsePoint:
      return "это точка повторной обработки (ссылка или соединение), по ним запись не ведётся";
    case TargetKind::kDirectory: return "это папка, а не файл";
    case TargetKind::kSpecial: return "это не обычный файл (канал, устройство или сокет)";
  }
  return "это не обычный файл";
}

std::string wav_write_error(std::string_view path, std::string_view reason) {
  std::string shown;
  shown.reserve(path.size());
  for (char c : path) {
    if (is_control(c)) {
      shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    } else {
      shown.push_back(c);
    }
  }
  return fmt::format("не удалось записать WAV «{}»: {}", shown, reason);
}

namespace {

// Unformatted: the reason alone, for both the first check and the one just
// before the rename.
Status target_allows_writing(const std::string& path) {
  auto kind = inspect_wav_target(path);
  if (!kind) return std::unexpected(kind.error());
  if (auto problem = wav_target_kind_problem(*kind)) return std::unexpected(*problem);
  return {};
}

}  // namespace

Status check_wav_target(const std::string& path) {
  if (auto problem = wav_path_problem(path, kNativePathFlavor)) return std::unexpected(wav_write_error(path, *problem));
  if (auto allowed = target_allows_writing(path); !allowed) {
    return std::unexpected(wav_write_error(path, allowed.error()));
  }
  return {};
}

Status write_wav_target(const std::string& path, std::string_view bytes) {
  if (auto checked = check_wav_target(path); !checked) return checked;
  auto replaced = replace_wav_target(path, bytes, [&] { return target_allows_writing(path); });
  if (!replaced) return std::unexpected(wav_write_error(path, replaced.error()));
  return {};
}

}  // namespace hx
