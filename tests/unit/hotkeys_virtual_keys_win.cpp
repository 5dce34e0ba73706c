// The Windows key codes behind the shortcut parser's names.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/virtual_keys.h"

namespace hx::win32 {
namespace {

// Runs the shared name lookup over the Windows table, so these tests cover the table and the
// parser's rules together.
std::optional<std::uint32_t> vk(std::string_view name) { return key_code_for_name(name, virtual_key_codes()); }

// Windows virtual-key codes for A to Z and 0 to 9 equal their ASCII values, so the character
// itself is the expected code. The other runs count from their first key: Numpad7 is VK_NUMPAD0 +
// 7 and F24 is VK_F1 + 23.
TEST(VirtualKeys, LettersDigitsNumpadAndFunctionKeysAreTheirRuns) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(vk(std::string(1, c)), static_cast<std::uint32_t>(c)) << c;
    EXPECT_EQ(vk(std::string("Key") + c), static_cast<std::uint32_t>(c)) << c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_EQ(vk(std::string(1, c)), static_cast<std::uint32_t>(c)) << c;
    EXPECT_EQ(vk(std::string("Numpad") + c), static_cast<std::uint32_t>(VK_NUMPAD0 + (c - '0'))) << c;
  }
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(vk("F" + std::to_string(n)), static_cast<std::uint32_t>(VK_F1 + n - 1)) << n;
}

// An empty code means that the name must not be found.
struct NamedCase {
  const char* name;
  std::optional<std::uint32_t> code;
};

class VirtualKeyNames : public ::testing::TestWithParam<NamedCase> {};

TEST_P(VirtualKeyNames, MapToTheirCodes) { EXPECT_EQ(vk(GetParam().name), GetParam().code) << GetParam().name; }

// NumpadEnter shares VK_RETURN with Enter because Windows gives it no code of its own. The VK_OEM
// codes name keys by their place on a US layout: = is the VK_OEM_PLUS key, and / is VK_OEM_2.
// NumpadEqual has no code in this table, so it is refused like an unknown name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualKeyNames,
    ::testing::Values(NamedCase{"Space", VK_SPACE}, NamedCase{"Enter", VK_RETURN}, NamedCase{"Esc", VK_ESCAPE},
                      NamedCase{"PageUp", VK_PRIOR}, NamedCase{"ArrowLeft", VK_LEFT}, NamedCase{"Minus", VK_OEM_MINUS},
                      NamedCase{"=", VK_OEM_PLUS}, NamedCase{"BracketLeft", VK_OEM_4}, NamedCase{"`", VK_OEM_3},
                      NamedCase{"/", VK_OEM_2}, NamedCase{"PrintScreen", VK_SNAPSHOT},
                      NamedCase{"ContextMenu", VK_APPS}, NamedCase{"NumpadEnter", VK_RETURN},
                      NamedCase{"MediaPlayPause", VK_MEDIA_PLAY_PAUSE}, NamedCase{"AudioVolumeUp", VK_VOLUME_UP},
                      NamedCase{"NumpadEqual", std::nullopt}, NamedCase{"Nope", std::nullopt}));

}  // namespace
}  // namespace hx::win32
