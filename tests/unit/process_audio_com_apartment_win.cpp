/*
 * Pins how com_apartment_outcome turns a CoInitializeEx result into either a flag or an error
 * text. RPC_E_CHANGED_MODE is a failure code, yet it must come back as a value holding false: that
 * call did not initialise COM, so there is nothing for it to balance. The other failures tried
 * here must become errors that carry the code.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/win_text.h"
#include "process_audio/com_apartment_win.h"

namespace hx {
namespace {

struct OutcomeCase {
  const char* name;
  HRESULT hr;
  bool paired;
};

class ComApartmentOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ComApartmentOutcomeTest, PairsOnlyWhatItInitialised) {
  auto outcome = com_apartment_outcome(GetParam().hr);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, GetParam().paired);
}

INSTANTIATE_TEST_SUITE_P(Results, ComApartmentOutcomeTest,
                         ::testing::Values(OutcomeCase{"Joined", S_OK, true},
                                           OutcomeCase{"AlreadyInTheApartment", S_FALSE, false},
                                           OutcomeCase{"SingleThreadedAlready", RPC_E_CHANGED_MODE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComApartmentOutcomeTest, AnyOtherResultIsTheGuardsError) {
  for (HRESULT hr : {E_OUTOFMEMORY, E_INVALIDARG, E_UNEXPECTED}) {
    auto outcome = com_apartment_outcome(hr);
    ASSERT_FALSE(outcome.has_value());
    // HRESULT is signed, so the cast is needed to print E_OUTOFMEMORY as 0x8007000E and not as a
    // negative number.
    const std::string code = fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
    const std::string hint =
        hr == E_INVALIDARG ? ": Windows отклонила параметры активации process loopback (E_INVALIDARG)" : "";
    EXPECT_EQ(outcome.error(), "CoInitializeEx: " + hresult_text(hr) + hint + " (HRESULT " + code + ")");
  }
}

}  // namespace
}  // namespace hx
