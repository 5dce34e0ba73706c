/*
 * Turns a captured BGRA frame into a small JPEG data URL: the target size is worked out first,
 * then the frame is reduced, checked for darkness and encoded. Each step that fails ends the work
 * with a text the source list can show.
 */
#include "capture_sources/preview.h"

#include <algorithm>

#include "imaging/data_url.h"
#include "imaging/downscale.h"
#include "imaging/image_encoder.h"

namespace hx {

PreviewSize preview_target_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kMaxPreviewWidthPx) return {width, height};
  // height × 320 / width to the nearest integer, halves up (all positive).
  const std::uint64_t scaled = (std::uint64_t{height} * kMaxPreviewWidthPx * 2 + width) / (std::uint64_t{width} * 2);
  // For 1366×768 the formula gives 492886 / 2732 = 180. A 10000×10 strip gives 0, which is raised
  // to 1 so that a row remains to encode.
  return {kMaxPreviewWidthPx, static_cast<std::uint32_t>(std::max<std::uint64_t>(scaled, 1))};
}

std::expected<Preview, std::string> make_preview(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height) {
  if (pixels.empty()) return std::unexpected("кадр не получен");
  if (width == 0 || height == 0) return std::unexpected("нулевой размер превью");
  const PreviewSize size = preview_target_size(width, height);
  if (size.width == 0 || size.height == 0) return std::unexpected("нулевой размер превью");
  std::vector<std::uint8_t> reduced = downscale_bgra(pixels, width, height, size.width, size.height);
  if (reduced.empty()) return std::unexpected("не удалось уменьшить кадр превью");

  Preview preview;
  preview.width = size.width;
  preview.height = size.height;
  bool all_dark = true;
  // Looks at blue, green and red but not alpha, and stops at the first pixel with a channel above
  // 8.
  for (std::size_t i = 0; i + 3 < reduced.size() && all_dark; i += 4) {
    all_dark = reduced[i] <= 8 && reduced[i + 1] <= 8 && reduced[i + 2] <= 8;
  }
  // A dark picture is still encoded and returned; the note merely goes with it.
  if (all_dark) preview.note = kEmptyPreviewNote;

  auto jpeg = encode_bgra(reduced, size.width, size.height, preview_options());
  if (!jpeg) return std::unexpected(jpeg.error());
  preview.data_url = data_url("image/jpeg", *jpeg);
  return preview;
}

}  // namespace hx
