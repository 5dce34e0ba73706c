/*
 * Fixes the pure parts of the process-loopback client: the activation parameter bytes, the order
 * of the Initialize attempts, the repair of a reported mix format and the texts for logs and
 * errors. No audio call is made; each test compares a function's return value or a constant with a
 * literal. The parameterised suites feed one row at a time from their tables, so a new case is a
 * new row. The literals repeat numbers that Windows reads, so changing a constant to suit a
 * failing test changes what the system is asked for.
 */
#include <gtest/gtest.h>

#include <vector>

#include "process_audio/loopback_params.h"

namespace hx {
namespace {

// One target and mode with the twelve bytes expected for it, both raw and as the hex text used in
// logs.
struct ParamsCase {
  const char* name;
  std::uint32_t pid;
  LoopbackMode mode;
  std::vector<std::uint8_t> bytes;
  const char* text;
};

class ActivationParamsTest : public ::testing::TestWithParam<ParamsCase> {};

// The pid 4242 is 0x1092, so its little-endian field reads 92 10 00 00 at offset 4. The type is
// the first four bytes and the mode the last four, where 0 includes the tree and 1 excludes it.
TEST_P(ActivationParamsTest, TypeThenPidThenModeLittleEndian) {
  const auto bytes = activation_param_bytes(GetParam().pid, GetParam().mode);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), GetParam().bytes);
  EXPECT_EQ(hex_byte_list(bytes), GetParam().text);
}

// 0xA1B2C3D4 has four different bytes, so a swapped or dropped byte shows, and 0xFFFFFFFF proves
// that the pid is not treated as signed or narrowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationParamsTest,
    ::testing::Values(
        ParamsCase{"IncludeSmallPid", 4242, LoopbackMode::kIncludeTree,
                   {1, 0, 0, 0, 0x92, 0x10, 0, 0, 0, 0, 0, 0}, "01 00 00 00 92 10 00 00 00 00 00 00"},
        ParamsCase{"ExcludeSmallPid", 4242, LoopbackMode::kExcludeTree,
                   {1, 0, 0, 0, 0x92, 0x10, 0, 0, 1, 0, 0, 0}, "01 00 00 00 92 10 00 00 01 00 00 00"},
        ParamsCase{"EveryByteOfThePid", 0xA1B2C3D4, LoopbackMode::kIncludeTree,
                   {1, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0}, "01 00 00 00 D4 C3 B2 A1 00 00 00 00"},
        ParamsCase{"HighestPid", 0xFFFFFFFF, LoopbackMode::kExcludeTree,
                   {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, "01 00 00 00 FF FF FF FF 01 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The numeric values go straight into the activation blob: three 32-bit fields make 12 bytes, and
// 65 is VT_BLOB. hex32 pads to eight digits and uses upper case, so 0xabc gives 00000ABC.
TEST(LoopbackNamesTest, ModesDeviceAndVariantAsTheServiceKnowsThem) {
  EXPECT_EQ(loopback_mode_name(LoopbackMode::kIncludeTree), "INCLUDE_TARGET_PROCESS_TREE");
  EXPECT_EQ(loopback_mode_name(LoopbackMode::kExcludeTree), "EXCLUDE_TARGET_PROCESS_TREE");
  EXPECT_EQ(static_cast<std::uint32_t>(LoopbackMode::kIncludeTree), 0U);
  EXPECT_EQ(static_cast<std::uint32_t>(LoopbackMode::kExcludeTree), 1U);
  EXPECT_EQ(kProcessLoopbackDevice, "VAD\\Process_Loopback");
  EXPECT_EQ(kActivationParamsSize, 12U);
  EXPECT_EQ(kVariantTypeBlob, 65);
  EXPECT_EQ(hex32(0x88890026), "88890026");
  EXPECT_EQ(hex32(0xabc), "00000ABC");
}

struct FlagsCase {
  std::uint32_t flags;
  const char* names;
};

// The names follow a fixed order and not the numeric one: 0x80020000 prints LOOPBACK before
// AUTOCONVERTPCM although the latter is the higher bit. An empty result still keeps its brackets.
TEST(StreamFlagNamesTest, SetFlagsInTheirFixedOrder) {
  const FlagsCase cases[] = {
      {0x80060000, " [LOOPBACK|EVENTCALLBACK|AUTOCONVERTPCM]"},
      {0x00060000, " [LOOPBACK|EVENTCALLBACK]"},
      {0x00040000, " [EVENTCALLBACK]"},
      {0x00020000, " [LOOPBACK]"},
      {0x80000000, " [AUTOCONVERTPCM]"},
      {0x80020000, " [LOOPBACK|AUTOCONVERTPCM]"},
      // Flags without a name of ours are not named.
      {0x08000000, " []"},
      {0, " []"},
  };
  // The flags are streamed in hex so that a failing row can be found in the table.
  for (const FlagsCase& c : cases) EXPECT_EQ(stream_flag_names(c.flags), c.names) << std::hex << c.flags;
}

// The order matters because a later attempt is a fallback for a refused earlier one. The first
// three differ only in their flags, each dropping one more; the last returns to the full flags
// with the device's mix format.
TEST(InitializeAttemptsTest, FixedFormatFirstTheDevicesOwnLast) {
  const auto attempts = initialize_attempts();
  ASSERT_EQ(attempts.size(), 4U);
  EXPECT_EQ(attempts[0].name, "48 кГц/f32, как в образце Microsoft (loopback+event+autoconvert)");
  EXPECT_EQ(attempts[0].flags, 0x80060000U);
  EXPECT_FALSE(attempts[0].mix_format);
  EXPECT_EQ(attempts[1].name, "48 кГц/f32, loopback+event");
  EXPECT_EQ(attempts[1].flags, 0x00060000U);
  EXPECT_FALSE(attempts[1].mix_format);
  EXPECT_EQ(attempts[2].name, "48 кГц/f32, только event");
  EXPECT_EQ(attempts[2].flags, 0x00040000U);
  EXPECT_FALSE(attempts[2].mix_format);
  EXPECT_EQ(attempts[3].name, "формат микса, loopback+event+autoconvert");
  EXPECT_EQ(attempts[3].flags, 0x80060000U);
  EXPECT_TRUE(attempts[3].mix_format);
  EXPECT_EQ(kMixSourceStreamFlags, 0x80060000U);
  // REFERENCE_TIME counts units of 100 ns, so 2000000 is a buffer of 200 ms.
  EXPECT_EQ(kLoopbackBufferDuration, 2000000);
}

// An attempt's text carries the format and flags, a refusal the code and flags, and the final
// error just the code.
TEST(InitializeAttemptsTest, LogTexts) {
  EXPECT_EQ(initialize_attempt_message("48 кГц/f32, только event", kCaptureFormat, 0x00040000),
            "Initialize: попытка «48 кГц/f32, только event»: формат=48000 Гц, 2 кан., 32-бит, float, "
            "флаги=0x00040000 [EVENTCALLBACK]");
  EXPECT_EQ(initialize_refused_message("источник a.exe (pid=7)", 0x88890021, 0x80060000),
            "Initialize «источник a.exe (pid=7)» отклонён: 0x88890021, флаги=0x80060000 "
            "[LOOPBACK|EVENTCALLBACK|AUTOCONVERTPCM]");
  EXPECT_EQ(initialize_error("x", 0x80070057), "Initialize «x»: 0x80070057");
}

// What a driver reports, in the argument order of sanitize_mix_format, and what must come out of
// it. The changed field is true when any value had to be replaced.
struct MixFormatCase {
  const char* name;
  std::uint32_t rate, channels, bits;
  std::uint16_t tag;
  AudioFormat expected;
  bool changed;
};

class MixFormatTest : public ::testing::TestWithParam<MixFormatCase> {};

// The fields are compared one by one so that a failure names the one that was repaired wrongly.
TEST_P(MixFormatTest, MadeSafe) {
  const MixFormatCase& c = GetParam();
  const SanitizedMixFormat safe = sanitize_mix_format(c.rate, c.channels, c.bits, c.tag);
  EXPECT_EQ(safe.format.sample_rate, c.expected.sample_rate);
  EXPECT_EQ(safe.format.channels, c.expected.channels);
  EXPECT_EQ(safe.format.bits_per_sample, c.expected.bits_per_sample);
  EXPECT_EQ(safe.format.is_float, c.expected.is_float);
  EXPECT_EQ(safe.changed, c.changed);
}

// Each bad field is replaced alone and the others stay: 768001 Hz with 24 bits becomes 48000 Hz
// and keeps its 24 bits. The limits themselves are accepted, 768000 Hz and 1024 channels. Twenty
// bits fall back to 16-bit integer even under the float tag, since float goes with 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixFormatTest,
    ::testing::Values(
        MixFormatCase{"FloatKept", 48000, 2, 32, 3, {48000, 2, 32, true}, false},
        // 32 bits count as float whatever the tag (the extensible one).
        MixFormatCase{"ThirtyTwoBitsExtensible", 44100, 6, 32, 0xFFFE, {44100, 6, 32, true}, false},
        MixFormatCase{"PcmSixteen", 44100, 2, 16, 1, {44100, 2, 16, false}, false},
        MixFormatCase{"FloatTagOddBits", 48000, 2, 20, 3, {48000, 2, 16, false}, true},
        MixFormatCase{"RateZero", 0, 2, 16, 1, {48000, 2, 16, false}, true},
        MixFormatCase{"RateTooHigh", 768001, 2, 24, 1, {48000, 2, 24, false}, true},
        MixFormatCase{"HighestRateKept", 768000, 1, 8, 1, {768000, 1, 8, false}, false},
        MixFormatCase{"NoChannels", 48000, 0, 16, 1, {48000, 2, 16, false}, true},
        MixFormatCase{"TooManyChannels", 48000, 1025, 16, 1, {48000, 2, 16, false}, true},
        MixFormatCase{"MostChannelsKept", 48000, 1024, 32, 3, {48000, 1024, 32, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The message takes the raw values, before the repair, so the log shows what the driver really
// said.
TEST(MixFormatTest, UnusualFormatIsLoggedAsReported) {
  EXPECT_EQ(unusual_mix_format_message(0, 1025, 20),
            "драйвер вернул необычный формат микса: 0 Гц, 1025 кан., 20-бит — приводим к безопасному виду");
}

// The advice depends on the code. E_INVALIDARG points at the device name, the variant type and the
// blob size, while the other two codes get the advice about the Windows version. A code with a
// known cause also has that cause placed before the HRESULT.
TEST(ActivationTextsTest, RefusalNamesTheCodeAndWhatToTry) {
  EXPECT_EQ(activation_refused_error(0x80070057),
            "не удалось начать захват звука выбранного приложения: Windows отклонила параметры активации process "
            "loopback (E_INVALIDARG) (HRESULT 0x80070057). Параметры активации отклонены (E_INVALIDARG): проверьте "
            "идентификатор устройства (нужен псевдо-идентификатор VAD\\Process_Loopback), тип PROPVARIANT (нужен "
            "VT_BLOB с AUDIOCLIENT_ACTIVATION_PARAMS) и размер blob-а");
  EXPECT_EQ(activation_refused_error(0x80070002),
            "не удалось начать захват звука выбранного приложения (HRESULT 0x80070002). Режим process loopback "
            "требует Windows 10 2004 (build 19041) или новее; если система новее, попробуйте выбрать другое "
            "приложение");
  EXPECT_EQ(activation_refused_error(0x88890026),
            "не удалось начать захват звука выбранного приложения: процесс-источник закрылся или перестал отдавать "
            "звук (AUDCLNT_E_RESOURCES_INVALIDATED) (HRESULT 0x88890026). Режим process loopback требует Windows 10 "
            "2004 (build 19041) или новее; если система новее, попробуйте выбрать другое приложение");
  EXPECT_EQ(activation_timeout_error(),
            "не удалось начать захват звука: служба Windows не ответила за 10 с (процесс мог закрыться). Выберите "
            "другое приложение или попробуйте снова");
  // The same bound that the timeout text above states as 10 seconds.
  EXPECT_EQ(kActivationBoundMs, 10000U);
}

}  // namespace
}  // namespace hx
