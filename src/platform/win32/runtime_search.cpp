/*
 * Turns version text, folder paths and a channel preference into the values a runtime search works
 * with, without reading the registry or the disk. runtime_keys() builds its paths from
 * channel_client_id() in the order channel_order() picked, and folder_version() passes a path's
 * last part to parse_browser_version(). The functions share no state, and text that is not a
 * version yields nullopt.
 */
#include "platform/win32/runtime_search.h"

#include <algorithm>
#include <charconv>

namespace hx::win32 {

// Takes exactly four parts: "120.0.2210.91" gives {120, 0, 2210, 91}, while "120.0.2210" fails at
// the missing third dot.
std::optional<BrowserVersion> parse_browser_version(std::string_view text) {
  BrowserVersion version;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // Digits only: from_chars would also take a sign or leave a gap unread.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version.parts[i]);
    // A part above 4294967295 does not fit its 32 bits and rejects the whole text.
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  // Anything after the fourth number, such as a fifth part or a suffix, is refused.
  if (!text.empty()) return std::nullopt;
  return version;
}

std::string version_text(const BrowserVersion& v) {
  return std::to_string(v.parts[0]) + "." + std::to_string(v.parts[1]) + "." + std::to_string(v.parts[2]) +
         "." + std::to_string(v.parts[3]);
}

std::string_view channel_client_id(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::kStable: return "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case ReleaseChannel::kBeta: return "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case ReleaseChannel::kDev: return "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case ReleaseChannel::kCanary: return "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  return {};
}

std::string_view channel_name(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::kStable: return "stable";
    case ReleaseChannel::kBeta: return "beta";
    case ReleaseChannel::kDev: return "dev";
    case ReleaseChannel::kCanary: return "canary";
  }
  return {};
}

ChannelOrder channel_order(std::optional<std::string_view> preference) {
  // An absent preference never equals "1", so it falls to the most stable order, as "01" would.
  return preference == "1" ? ChannelOrder::kLeastStableFirst : ChannelOrder::kMostStableFirst;
}

std::vector<RuntimeKey> runtime_keys(ChannelOrder order) {
  std::vector<ReleaseChannel> channels{ReleaseChannel::kStable, ReleaseChannel::kBeta, ReleaseChannel::kDev,
                                       ReleaseChannel::kCanary};
  // Only the channels are reversed: canary then comes first, but its per-user key still precedes
  // its per-machine key.
  if (order == ChannelOrder::kLeastStableFirst) std::reverse(channels.begin(), channels.end());
  std::vector<RuntimeKey> keys;
  for (ReleaseChannel channel : channels) {
    const std::string path = "Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(channel_client_id(channel));
    keys.push_back({RegistryRoot::kCurrentUser, channel, path});
    keys.push_back({RegistryRoot::kLocalMachine, channel, path});
  }
  return keys;
}

std::optional<BrowserVersion> folder_version(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  const std::size_t cut = folder.find_last_of("\\/");
  // A bare name without separators is parsed whole; a path of separators alone is empty by now and
  // gives nullopt.
  return parse_browser_version(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

}  // namespace hx::win32
