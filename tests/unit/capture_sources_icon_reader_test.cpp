// A window's icon property as another program may write it: which image is
// taken, and how much of the property that costs to read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_sources/window_icon_reader.h"

namespace hx {
namespace {

struct Image {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t argb;
};

// The property as a list of images, produced item by item, so a
// 4096 × 4096 image costs the test nothing; it counts what a reader fetched.
class FakeIconProperty {
 public:
  explicit FakeIconProperty(std::vector<Image> images, std::uint64_t cut_to = UINT64_MAX) : images_(std::move(images)) {
    for (const Image& i : images_) total_ += 2 + std::uint64_t{i.width} * i.height;
    total_ = std::min(total_, cut_to);
  }
  std::optional<IconChunk> read(std::uint64_t offset, std::uint32_t count) {
    ++requests;
    if (missing || offset > total_) return std::nullopt;
    IconChunk chunk;
    chunk.total_items = total_ + (grow_after_first_read && requests > 1 ? 5 : 0);
    for (std::uint64_t at = offset; at < total_ && at < offset + count; ++at) chunk.items.push_back(item(at));
    items_read += chunk.items.size();
    return chunk;
  }
  IconChunkReader reader() {
    return [this](std::uint64_t offset, std::uint32_t count) { return read(offset, count); };
  }

  bool missing = false;
  bool grow_after_first_read = false;
  std::uint64_t items_read = 0;
  int requests = 0;

 private:
  std::uint32_t item(std::uint64_t at) const {
    for (const Image& i : images_) {
      if (at == 0) return i.width;
      if (at == 1) return i.height;
      const std::uint64_t size = 2 + std::uint64_t{i.width} * i.height;
      if (at < size) return i.argb;
      at -= size;
    }
    return 0;
  }
  std::vector<Image> images_;
  std::uint64_t total_ = 0;
};

struct ReadCase {
  const char* name;
  std::vector<Image> images;
  std::uint64_t cut_to;
  std::uint32_t width;  // 0: no icon expected
  std::uint32_t height;
  std::uint8_t red;
  std::string error;
  std::uint64_t max_items_read;
};

constexpr std::uint32_t kRed = 0xff'c8'00'00;
constexpr std::uint32_t kBlue = 0xff'00'00'c8;

class WindowIconRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WindowIconRead, ChoosesWithinBounds) {
  const ReadCase& c = GetParam();
  FakeIconProperty property(c.images, c.cut_to);
  auto icon = read_window_icon(property.reader());
  if (c.width == 0) {
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), c.error);
  } else {
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, c.width);
    EXPECT_EQ(icon->height, c.height);
    ASSERT_EQ(icon->pixels.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(icon->pixels[2], c.red);
    EXPECT_EQ(icon->pixels[3], 0xff);
  }
  EXPECT_LE(property.items_read, c.max_items_read);
}

constexpr std::uint64_t kWhole = UINT64_MAX;
const std::string kNoWhole = "в _NET_WM_ICON нет ни одного целого изображения";

INSTANTIATE_TEST_SUITE_P(
    Table, WindowIconRead,
    ::testing::Values(
        ReadCase{"LargestOfTwo", {{32, 32, kBlue}, {64, 64, kRed}}, kWhole, 64, 64, 0xc8, "", 4 + 64 * 64},
        ReadCase{"HugeImageIsSkippedUnread", {{4096, 4096, kBlue}, {16, 16, kRed}}, kWhole, 16, 16, 0xc8, "", 4 + 256},
        ReadCase{"LargestWithinTheSideWins", {{16, 16, kBlue}, {256, 256, kRed}, {512, 512, kBlue}}, kWhole, 256, 256,
                 0xc8, "", 6 + 256 * 256},
        ReadCase{"OnlyLargerIsReduced", {{512, 512, kRed}}, kWhole, 256, 256, 0xc8, "", 2 + 512 * 512},
        ReadCase{"OnlyLargerKeepsItsProportions", {{1024, 256, kRed}}, kWhole, 256, 64, 0xc8, "", 2 + 1024 * 256},
        ReadCase{"OnlyTooLargeToReadIsRefused", {{2048, 2048, kRed}}, kWhole, 0, 0, 0, kNoWhole, 2},
        ReadCase{"CutImageIsNotWhole", {{64, 64, kRed}}, 2 + 100, 0, 0, 0, kNoWhole, 2},
        ReadCase{"CutSecondImageLeavesTheFirst", {{16, 16, kRed}, {64, 64, kBlue}}, 2 + 256 + 2 + 100, 16, 16, 0xc8, "",
                 4 + 256},
        ReadCase{"ZeroSizeEndsTheWalk", {{0, 0, kRed}, {16, 16, kRed}}, kWhole, 0, 0, 0, kNoWhole, 2},
        ReadCase{"EmptyProperty", {}, kWhole, 0, 0, 0, kNoWhole, 0}),
    [](const auto& info) { return info.param.name; });

TEST(WindowIconReadLimits, OnlySoManyImagesAreLookedAt) {
  std::vector<Image> images(kMaxIconImages, Image{1, 1, kBlue});
  images.push_back({48, 48, kRed});  // past the images looked at
  FakeIconProperty property(images);
  auto icon = read_window_icon(property.reader());
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 1u);
  EXPECT_LE(property.requests, static_cast<int>(kMaxIconImages) + 1);
}

TEST(WindowIconReadLimits, PixelsComeInBoundedChunks) {
  FakeIconProperty property({{1024, 1024, kRed}});
  ASSERT_TRUE(read_window_icon(property.reader()));
  // One header, then 1024 × 1024 pixels in chunks of kIconChunkItems.
  EXPECT_EQ(property.requests, 1 + static_cast<int>(1024 * 1024 / kIconChunkItems));
}

TEST(WindowIconReadLimits, MissingPropertyAndAChangeWhileReading) {
  FakeIconProperty missing({{16, 16, kRed}});
  missing.missing = true;
  EXPECT_EQ(read_window_icon(missing.reader()).error(), "нет _NET_WM_ICON");

  FakeIconProperty changing({{16, 16, kRed}});
  changing.grow_after_first_read = true;
  EXPECT_EQ(read_window_icon(changing.reader()).error(), "_NET_WM_ICON изменилась во время чтения");
}

}  // namespace
}  // namespace hx
