/*
 * Returns a path as text with forward slashes between its parts.
 */
#include "core/log.h"

namespace hx {

std::string display_path(const std::filesystem::path& path) { return path.generic_string(); }

}  // namespace hx
