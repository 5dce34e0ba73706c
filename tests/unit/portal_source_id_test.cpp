// The identifiers of the desktop portal's sources: the kind only, since the
// portal's own picker chooses the screen or window.

#include <gtest/gtest.h>

#include "capture_sources/source_id.h"

namespace hx {
namespace {

TEST(PortalSourceId, KindsParseAndRoundTrip) {
  struct Case {
    const char* text;
    std::optional<SourceId> expected;
  };
  const Case cases[] = {
      {"portal:monitor", SourceId{PortalSource{kPortalMonitors}}},
      {" portal:window\t", SourceId{PortalSource{kPortalWindows}}},
      {"portal:", std::nullopt},
      {"portal:screen", std::nullopt},
      {"portal:monitor1", std::nullopt},
      {"Portal:monitor", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_source_id(c.text), c.expected);
  }
  for (std::uint32_t type : {kPortalMonitors, kPortalWindows}) {
    EXPECT_EQ(parse_source_id(portal_source_id(type)), SourceId{PortalSource{type}});
  }
}

}  // namespace
}  // namespace hx
