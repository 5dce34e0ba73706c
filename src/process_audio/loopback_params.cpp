/*
 * Supplies the values and texts of a process-loopback capture: the activation bytes, the ordered
 * table of Initialize attempts, a usable form of a reported mix format, and the messages for the
 * log and the user. The attempt and refusal texts go through the same hex32 and stream_flag_names,
 * so a code or flag set reads alike in both. Nothing here keeps mutable state; results come from
 * the arguments and constant tables.
 */
#include "process_audio/loopback_params.h"

#include <fmt/format.h>

#include "process_audio/audio_error.h"

namespace hx {

namespace {

// Shifts the value out lowest byte first, so the layout is little-endian whatever the host's
// order: 0x1234 at offset 4 puts 34 12 00 00 in bytes 4 to 7. The caller keeps at + 4 within the
// array.
void put_u32(std::array<std::uint8_t, kActivationParamsSize>& out, std::size_t at, std::uint32_t value) {
  for (std::size_t b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// The first three keep 48 kHz float, which the process-loopback client
// converts to by itself; the last is the device's own format, for a service
// that refuses all three.
constexpr std::array<InitializeAttempt, 4> kAttempts{{
    {"48 кГц/f32, как в образце Microsoft (loopback+event+autoconvert)",
     kStreamFlagLoopback | kStreamFlagEventCallback | kStreamFlagAutoConvertPcm, false},
    {"48 кГц/f32, loopback+event", kStreamFlagLoopback | kStreamFlagEventCallback, false},
    {"48 кГц/f32, только event", kStreamFlagEventCallback, false},
    {"формат микса, loopback+event+autoconvert",
     kStreamFlagLoopback | kStreamFlagEventCallback | kStreamFlagAutoConvertPcm, true},
}};

}  // namespace

std::string_view loopback_mode_name(LoopbackMode mode) {
  return mode == LoopbackMode::kExcludeTree ? "EXCLUDE_TARGET_PROCESS_TREE" : "INCLUDE_TARGET_PROCESS_TREE";
}

// The enumerator's number is written as it is, so the values of LoopbackMode are part of the
// layout. Pid 4660 (0x1234) with kExcludeTree gives 01 00 00 00 34 12 00 00 01 00 00 00.
std::array<std::uint8_t, kActivationParamsSize> activation_param_bytes(std::uint32_t pid, LoopbackMode mode) {
  std::array<std::uint8_t, kActivationParamsSize> bytes{};
  put_u32(bytes, 0, kActivationTypeProcessLoopback);
  put_u32(bytes, 4, pid);
  put_u32(bytes, 8, static_cast<std::uint32_t>(mode));
  return bytes;
}

std::string hex_byte_list(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{:02X}", byte);
  }
  return text;
}

std::string hex32(std::uint32_t value) { return fmt::format("{:08X}", value); }

// Bits without a name here are left out, which is why the messages print the number as well.
// 0x00060000 gives " [LOOPBACK|EVENTCALLBACK]" and 0 gives " []"; the leading space lets callers
// append the result directly.
std::string stream_flag_names(std::uint32_t flags) {
  std::string names;
  auto add = [&](std::uint32_t flag, std::string_view name) {
    if ((flags & flag) == 0) return;
    if (!names.empty()) names += '|';
    names += name;
  };
  add(kStreamFlagLoopback, "LOOPBACK");
  add(kStreamFlagEventCallback, "EVENTCALLBACK");
  add(kStreamFlagAutoConvertPcm, "AUTOCONVERTPCM");
  return fmt::format(" [{}]", names);
}

std::span<const InitializeAttempt> initialize_attempts() { return kAttempts; }

std::string initialize_attempt_message(std::string_view name, const AudioFormat& format, std::uint32_t flags) {
  return fmt::format("Initialize: попытка «{}»: формат={}, флаги=0x{}{}", name, audio_format_description(format),
                     hex32(flags), stream_flag_names(flags));
}

std::string initialize_refused_message(std::string_view name, std::uint32_t hresult, std::uint32_t flags) {
  return fmt::format("Initialize «{}» отклонён: 0x{}, флаги=0x{}{}", name, hex32(hresult), hex32(flags),
                     stream_flag_names(flags));
}

std::string initialize_error(std::string_view name, std::uint32_t hresult) {
  return fmt::format("Initialize «{}»: 0x{}", name, hex32(hresult));
}

// Each field is checked by itself and replaced only when out of range: rate 0, 2 channels and 12
// bits become 48000 Hz, 2 channels and 16-bit integer, with changed set.
SanitizedMixFormat sanitize_mix_format(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits,
                                       std::uint16_t tag) {
  // 32 bits counts as float whatever the tag, since an extensible format carries a tag of its own
  // instead of the float one.
  const bool reported_float = bits == 32 || tag == kFormatTagIeeeFloat;
  const std::uint32_t safe_bits = (bits == 8 || bits == 16 || bits == 24 || bits == 32) ? bits : 16;
  const std::uint32_t safe_rate = (rate >= 1 && rate <= 768000) ? rate : 48000;
  const std::uint32_t safe_channels = (channels >= 1 && channels <= 1024) ? channels : 2;
  SanitizedMixFormat result;
  result.format.sample_rate = safe_rate;
  result.format.channels = static_cast<std::uint16_t>(safe_channels);
  result.format.bits_per_sample = static_cast<std::uint16_t>(safe_bits);
  // A float tag with 64 bits falls back to 16 bits above, so it must end up as integer here.
  result.format.is_float = reported_float && safe_bits == 32;
  result.changed = safe_bits != bits || safe_rate != rate || safe_channels != channels;
  return result;
}

std::string unusual_mix_format_message(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits) {
  return fmt::format("драйвер вернул необычный формат микса: {} Гц, {} кан., {}-бит — приводим к безопасному виду",
                     rate, channels, bits);
}

// Only E_INVALIDARG points at the parameters themselves; any other code gets the hint about the
// Windows version.
std::string activation_refused_error(std::uint32_t hresult) {
  const std::string text = audio_error("не удалось начать захват звука выбранного приложения", hresult);
  const char* hint =
      hresult == kHresultInvalidArg
          ? "Параметры активации отклонены (E_INVALIDARG): проверьте идентификатор устройства (нужен "
            "псевдо-идентификатор VAD\\Process_Loopback), тип PROPVARIANT (нужен VT_BLOB с "
            "AUDIOCLIENT_ACTIVATION_PARAMS) и размер blob-а"
          : "Режим process loopback требует Windows 10 2004 (build 19041) или новее; если система новее, попробуйте "
            "выбрать другое приложение";
  return fmt::format("{}. {}", text, hint);
}

// The seconds come from the constant (10000 / 1000 = 10), not from a bound set with
// replace_activation_bound.
std::string activation_timeout_error() {
  return fmt::format(
      "не удалось начать захват звука: служба Windows не ответила за {} с (процесс мог закрыться). Выберите другое "
      "приложение или попробуйте снова",
      kActivationBoundMs / 1000);
}

}  // namespace hx
