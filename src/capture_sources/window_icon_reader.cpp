/*
 * Picks one image out of a window's icon property and returns it as BGRA. choose() hops from
 * header to header and remembers a candidate on either side of the size limit; fetch() reads the
 * chosen one's pixels in chunks, and reduced() shrinks an oversized one. The property can be
 * replaced between requests, so the length seen first travels from choose() to fetch(), and a
 * different length ends the read with an error.
 */
#include "capture_sources/window_icon_reader.h"

#include <algorithm>

#include "imaging/downscale.h"

namespace hx {

namespace {

constexpr const char* kNoIcon = "нет _NET_WM_ICON";
constexpr const char* kNoWholeImage = "в _NET_WM_ICON нет ни одного целого изображения";
constexpr const char* kChanged = "_NET_WM_ICON изменилась во время чтения";

struct Candidate {
  std::uint64_t offset = 0;  // of the first pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t area() const { return std::uint64_t{width} * height; }
};

struct Choice {
  std::optional<Candidate> within;  // the largest of at most kMaxIconSide
  std::optional<Candidate> larger;  // the smallest larger one that may be read
  // The property's length as the first read saw it; every later read must
  // see the same, or the program replaced its icon meanwhile.
  std::uint64_t total = 0;
};

std::expected<Choice, std::string> choose(const IconChunkReader& read) {
  Choice choice;
  std::optional<std::uint64_t> total;
  std::uint64_t at = 0;
  // The length is unknown before the first read, so that one is always tried. Later headers must
  // fit whole: a single leftover item at the end is ignored.
  for (std::size_t images = 0; images < kMaxIconImages && (!total || at + 2 <= *total); ++images) {
    auto header = read(at, 2);
    // A failed first read means there is no usable property; a later one was within the known
    // length, so the property must have changed.
    if (!header) {
      if (!total) return std::unexpected(kNoIcon);
      return std::unexpected(kChanged);
    }
    if (total && header->total_items != *total) return std::unexpected(kChanged);
    total = header->total_items;
    if (header->items.size() < 2) break;
    // Both values come from 32-bit items, so their product cannot overflow 64 bits.
    const std::uint64_t width = header->items[0];
    const std::uint64_t height = header->items[1];
    // A broken image ends the walk: where the next one starts is unknown.
    if (width == 0 || height == 0 || width * height > *total - at - 2) break;
    const Candidate image{at + 2, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    // One side over the limit is enough to count as larger: 300 × 20 does, 256 × 256 does not. Of
    // equal areas the first image stays.
    if (width <= kMaxIconSide && height <= kMaxIconSide) {
      if (!choice.within || image.area() > choice.within->area()) choice.within = image;
    } else if (image.area() <= kMaxIconReadItems && (!choice.larger || image.area() < choice.larger->area())) {
      choice.larger = image;
    }
    // A 16 × 16 image at 0 has its pixels at 2 and the next header at 258.
    at += 2 + width * height;
  }
  choice.total = total.value_or(0);
  return choice;
}

std::expected<BgraImage, std::string> fetch(const IconChunkReader& read, const Candidate& image, std::uint64_t total) {
  BgraImage out;
  out.width = image.width;
  out.height = image.height;
  // choose() has bounded the area to 1048576 pixels, so this reserves at most 4 MiB and the loop
  // makes at most 16 requests.
  out.pixels.reserve(image.area() * 4);
  for (std::uint64_t done = 0; done < image.area();) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kIconChunkItems, image.area() - done));
    auto chunk = read(image.offset + done, count);
    if (!chunk || chunk->total_items != total || chunk->items.size() != count) return std::unexpected(kChanged);
    for (const std::uint32_t argb : chunk->items) {
      // The shifts work on the value, whatever the machine's byte order: 0x80112233 becomes 33 22
      // 11 80.
      out.pixels.insert(out.pixels.end(), {static_cast<std::uint8_t>(argb & 0xff), static_cast<std::uint8_t>((argb >> 8) & 0xff),
                                           static_cast<std::uint8_t>((argb >> 16) & 0xff), static_cast<std::uint8_t>(argb >> 24)});
    }
    done += count;
  }
  return out;
}

// Fits kMaxIconSide on the longer side, keeping the proportions.
BgraImage reduced(BgraImage image) {
  const std::uint32_t longer = std::max(image.width, image.height);
  const auto scale = [&](std::uint32_t side) {
    // Rounds to nearest, but never to 0: 1000 × 301 becomes 256 × 77, while the short side of 1024
    // × 1 computes as 0 and is raised to 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((std::uint64_t{side} * kMaxIconSide + longer / 2) / longer));
  };
  const std::uint32_t width = scale(image.width);
  const std::uint32_t height = scale(image.height);
  image.pixels = downscale_bgra(image.pixels, image.width, image.height, width, height);
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace

std::expected<BgraImage, std::string> read_window_icon(const IconChunkReader& read) {
  auto choice = choose(read);
  if (!choice) return std::unexpected(choice.error());
  // An image within the limit wins however small it is: 16 × 16 is taken even beside 512 × 512.
  if (choice->within) return fetch(read, *choice->within, choice->total);
  if (choice->larger) {
    auto image = fetch(read, *choice->larger, choice->total);
    if (!image) return image;
    return reduced(std::move(*image));
  }
  return std::unexpected(kNoWholeImage);
}

}  // namespace hx
