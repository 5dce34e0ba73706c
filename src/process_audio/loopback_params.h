#pragma once

// What one process-loopback capture asks of the Windows audio service, as
// plain values: the 12 bytes of the activation parameters, the stream flags
// and the formats the client is initialised with, and the texts that log
// them. Portable, so the tables are checked natively as well as under Wine.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "process_audio/audio_stream.h"

namespace hx {

enum class LoopbackMode : std::uint32_t {
  kIncludeTree = 0,  // the target process and its children
  kExcludeTree = 1,  // everything but them
};

// "INCLUDE_TARGET_PROCESS_TREE" / "EXCLUDE_TARGET_PROCESS_TREE".
std::string_view loopback_mode_name(LoopbackMode mode);

// The virtual device that process loopback is activated on.
inline constexpr std::string_view kProcessLoopbackDevice = "VAD\\Process_Loopback";
inline constexpr std::size_t kActivationParamsSize = 12;
inline constexpr std::uint32_t kActivationTypeProcessLoopback = 1;
inline constexpr std::uint16_t kVariantTypeBlob = 65;  // VT_BLOB

// ActivationType, TargetProcessId, ProcessLoopbackMode: 32 bits each,
// little-endian.
std::array<std::uint8_t, kActivationParamsSize> activation_param_bytes(std::uint32_t pid, LoopbackMode mode);
// "01 00 00 00 ...": two upper-case digits a byte.
std::string hex_byte_list(std::span<const std::uint8_t> bytes);
// Eight upper-case hexadecimal digits.
std::string hex32(std::uint32_t value);

inline constexpr std::uint32_t kStreamFlagLoopback = 0x00020000;
inline constexpr std::uint32_t kStreamFlagEventCallback = 0x00040000;
inline constexpr std::uint32_t kStreamFlagAutoConvertPcm = 0x80000000;
// " [LOOPBACK|EVENTCALLBACK|AUTOCONVERTPCM]" of the flags that are set.
std::string stream_flag_names(std::uint32_t flags);

// The client's buffer: 200 ms in 100-ns units.
inline constexpr std::int64_t kLoopbackBufferDuration = 2000000;
inline constexpr std::uint16_t kFormatTagPcm = 1;
inline constexpr std::uint16_t kFormatTagIeeeFloat = 3;

struct InitializeAttempt {
  std::string_view name;
  std::uint32_t flags;
  bool mix_format;  // the device's own format instead of 48 kHz float
};
// Tried in order until one is accepted.
std::span<const InitializeAttempt> initialize_attempts();
inline constexpr std::uint32_t kMixSourceStreamFlags =
    kStreamFlagLoopback | kStreamFlagEventCallback | kStreamFlagAutoConvertPcm;

std::string initialize_attempt_message(std::string_view name, const AudioFormat& format, std::uint32_t flags);
std::string initialize_refused_message(std::string_view name, std::uint32_t hresult, std::uint32_t flags);
std::string initialize_error(std::string_view name, std::uint32_t hresult);

// A mix format as a driver reports it, made safe to initialise with.
struct SanitizedMixFormat {
  AudioFormat format;
  bool changed = false;  // rate, channels or bits were replaced
};
SanitizedMixFormat sanitize_mix_format(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits,
                                       std::uint16_t tag);
std::string unusual_mix_format_message(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits);

// The failure of a completed activation: the audio_error text of the
// HRESULT, ". " and what to try.
std::string activation_refused_error(std::uint32_t hresult);
inline constexpr std::uint32_t kActivationBoundMs = 10000;
std::string activation_timeout_error();

}  // namespace hx
