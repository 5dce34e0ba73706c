// Placeholder until the icon loaders land; delete when they do.
#include "lib/config.h"
namespace hx {
std::optional<IconImage> load_default_icon() { return std::nullopt; }
}  // namespace hx
