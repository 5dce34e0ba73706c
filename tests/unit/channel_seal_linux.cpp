// The page's channel memory is sealed before either side maps it: a page
// that could shrink the memfd would fault the shell on its next write. A
// descriptor that does not take the seals is refused, not used unsealed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/unique_fd.h"
#include "host/ring_seal.h"

namespace hx::ring {
namespace {

TEST(ChannelSeal, ASealedRingCanNeitherShrinkNorGrow) {
  UniqueFd fd(::memfd_create("hx-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::ftruncate(fd.get(), 8192), 0);
  const auto sealed = seal_ring_size(fd.get());
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_NE(::ftruncate(fd.get(), 4096), 0);
  EXPECT_NE(::ftruncate(fd.get(), 16384), 0);
  EXPECT_NE(::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE), 0) << "the seals can still be changed";
}

TEST(ChannelSeal, ADescriptorThatTakesNoSealsIsRefused) {
  struct Case {
    const char* name;
    unsigned flags;
  };
  for (const Case c : {Case{"a memfd without sealing", MFD_CLOEXEC}, Case{"a memfd sealed against sealing",
                                                                           MFD_CLOEXEC | MFD_ALLOW_SEALING}}) {
    SCOPED_TRACE(c.name);
    UniqueFd fd(::memfd_create("hx-test", c.flags));
    ASSERT_TRUE(fd);
    if (c.flags & MFD_ALLOW_SEALING) {
      ASSERT_EQ(::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SEAL), 0);
    }
    const auto sealed = seal_ring_size(fd.get());
    ASSERT_FALSE(sealed.has_value());
    EXPECT_TRUE(sealed.error().starts_with("fcntl(F_ADD_SEALS): ")) << sealed.error();
  }
}

}  // namespace
}  // namespace hx::ring
