/*
 * Checks how failures of the two sound systems are worded. For Windows the caller's text is
 * followed by a hint, if the code has one, and then by the HRESULT. For PulseAudio the symbolic
 * name and the decimal code stand in that last place.
 */
#include <gtest/gtest.h>

#include "process_audio/audio_error.h"

namespace hx {
namespace {

struct AudioErrorCase {
  const char* name;
  std::uint32_t hresult;
  const char* expected;
};

class AudioErrorTest : public ::testing::TestWithParam<AudioErrorCase> {};

TEST_P(AudioErrorTest, HintThenHresult) {
  EXPECT_EQ(audio_error("шаг: текст", GetParam().hresult), GetParam().expected);
}

// The first three codes have hints; the others go straight from the text to the number. Zero shows
// the padding to eight digits, and 0x8889000A shows upper-case digits and that a code close to the
// hinted ones gets no hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioErrorTest,
    ::testing::Values(
        AudioErrorCase{"InvalidArg", 0x80070057,
                       "шаг: текст: Windows отклонила параметры активации process loopback (E_INVALIDARG) "
                       "(HRESULT 0x80070057)"},
        AudioErrorCase{"DeviceInvalidated", 0x88890004,
                       "шаг: текст: устройство вывода изменилось или отключилось (AUDCLNT_E_DEVICE_INVALIDATED) "
                       "(HRESULT 0x88890004)"},
        AudioErrorCase{"ResourcesInvalidated", 0x88890026,
                       "шаг: текст: процесс-источник закрылся или перестал отдавать звук "
                       "(AUDCLNT_E_RESOURCES_INVALIDATED) (HRESULT 0x88890026)"},
        AudioErrorCase{"OtherCodeNoHint", 0x80004005, "шаг: текст (HRESULT 0x80004005)"},
        AudioErrorCase{"SuccessCodePadded", 0, "шаг: текст (HRESULT 0x00000000)"},
        AudioErrorCase{"UpperCaseDigits", 0x8889000A, "шаг: текст (HRESULT 0x8889000A)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PulseAudioErrorTest, NameAndNumberTakeTheHresultsPlace) {
  // The server's own wording is already part of the text passed in; the function only adds the
  // bracket at the end.
  EXPECT_EQ(pulse_audio_error("нет устройства вывода по умолчанию: No such entity", 5),
            "нет устройства вывода по умолчанию: No such entity (PA_ERR_NOENTITY, код 5)");
  EXPECT_EQ(pulse_audio_error("не удалось подключиться к звуковому серверу PulseAudio: Connection refused", 6),
            "не удалось подключиться к звуковому серверу PulseAudio: Connection refused "
            "(PA_ERR_CONNECTIONREFUSED, код 6)");
}

// Code 26 is the last with a name of its own. Values outside the known range, 27 above and -3
// below, fall back to a name built from the number.
TEST(PulseAudioErrorTest, EveryKnownCodeHasItsName) {
  EXPECT_EQ(pulse_error_name(0), "PA_OK");
  EXPECT_EQ(pulse_error_name(8), "PA_ERR_TIMEOUT");
  EXPECT_EQ(pulse_error_name(26), "PA_ERR_BUSY");
  EXPECT_EQ(pulse_error_name(27), "PA_ERR_27");
  EXPECT_EQ(pulse_error_name(-3), "PA_ERR_-3");
}

}  // namespace
}  // namespace hx
