#pragma once

// Choosing and reading one image of a window's icon property (_NET_WM_ICON:
// images one after another, each its width, its height, then width × height
// ARGB cardinals). Another program writes the property, so what one read may
// cost is bounded: only image headers are read until one image is chosen,
// and only that image's pixels are fetched, in chunks.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture_sources/preview.h"

namespace hx {

// The largest side an icon is kept at; a list shows icons far smaller.
inline constexpr std::uint32_t kMaxIconSide = 256;
// At most this many cardinals (4 MiB on the wire) of pixels are fetched, and
// only for an icon that has no image of kMaxIconSide or less.
inline constexpr std::uint64_t kMaxIconReadItems = 1u << 20;
// Items asked for in one request.
inline constexpr std::uint32_t kIconChunkItems = 1u << 16;
// Image headers looked at before the choice is made.
inline constexpr std::size_t kMaxIconImages = 64;

struct IconChunk {
  std::vector<std::uint32_t> items;  // at most the count asked for
  std::uint64_t total_items = 0;     // the whole property's length
};

// `count` cardinals from `offset` (both counted in cardinals); none when the
// property is missing, of another type, or the offset lies past its end.
using IconChunkReader = std::function<std::optional<IconChunk>(std::uint64_t offset, std::uint32_t count)>;

// The largest image of at most kMaxIconSide × kMaxIconSide; without one, the
// smallest larger image that fits kMaxIconReadItems, reduced to fit
// kMaxIconSide. BGRA, top-down.
std::expected<BgraImage, std::string> read_window_icon(const IconChunkReader& read);

}  // namespace hx
