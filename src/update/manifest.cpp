/*
 * Turns the update server's JSON answer into an offer, and fills in the addresses to ask.
 * read_manifest parses the body, checks versions and date, lets package_of choose the platform's
 * entry and then decides whether there is anything to offer. endpoint_address puts the escaped
 * platform names and version into a template. Both pass their resulting address through
 * require_https before returning it. Nothing is kept between calls.
 */
#include "update/manifest.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "core/url.h"
#include "update/version.h"

namespace hx::update {

namespace {

// The pointer leads into object and is good only while that stays unchanged. Null means no such
// key or not an object; a key whose value is JSON null still gives a pointer.
const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as absent, so a manifest with a numeric version is reported as
// naming none.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The package's address and signature: the platform entry's under the
// first key that exists, else the top level's.
Result<std::pair<std::string, std::string>> package_of(const Json& manifest, const Platform& platform) {
  // The more specific key comes first: linux, x86_64 and deb give "linux-x86_64-deb", then
  // "linux-x86_64". The first key present wins even if its entry is incomplete; the search does
  // not go on to the other key or the top level.
  const std::array keys = {fmt::format("{}-{}-{}", platform.target, platform.arch, platform.installer),
                           fmt::format("{}-{}", platform.target, platform.arch)};
  const Json* entry = nullptr;
  if (const Json* platforms = find_member(manifest, "platforms"); platforms != nullptr) {
    if (!platforms->is_object()) return fail(ErrorKind::kNoRelease, "`platforms` is not an object");
    for (const auto& key : keys) {
      if ((entry = find_member(*platforms, key)) != nullptr) break;
    }
  }
  if (entry == nullptr) {
    // One of the two members is enough to treat the top level as the entry. If the other is
    // missing, the error is then kNoRelease rather than kNoPlatform.
    if (find_member(manifest, "url") == nullptr && find_member(manifest, "signature") == nullptr) {
      return fail(ErrorKind::kNoPlatform, fmt::format("the manifest has no entry for {} nor {}", keys[0], keys[1]));
    }
    entry = &manifest;
  }
  auto url = string_member(*entry, "url");
  auto signature = string_member(*entry, "signature");
  if (!url || !signature) return fail(ErrorKind::kNoRelease, "the release lacks its `url` or `signature`");
  return std::pair{std::move(*url), std::move(*signature)};
}

// The length test comes first, so callers may ask about positions beyond the end and get false.
bool digits(std::string_view s, std::size_t from, std::size_t n) {
  if (from + n > s.size()) return false;
  for (std::size_t i = from; i < from + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Checks nothing itself: digits must have accepted the same range before. "56" gives 5 * 10 + 6 =
// 56.
int number(std::string_view s, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Characters a path segment may carry as they are; the rest is escaped.
std::string escape_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Works from left to right and continues after the inserted text, so a value that contains the
// searched text is not expanded again. from must not be empty, as an empty one matches at each
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to, bool ignore_case) {
  std::size_t pos = 0;
  while (pos + from.size() <= text.size()) {
    bool same = true;
    for (std::size_t i = 0; i < from.size() && same; ++i) {
      const char a = text[pos + i];
      const char b = from[i];
      same = ignore_case ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                         : a == b;
    }
    if (same) {
      text.replace(pos, from.size(), to);
      pos += to.size();
    } else {
      ++pos;
    }
  }
}

}  // namespace

// Checks fixed positions up to the seconds, then an optional fraction, then the offset. The
// shortest accepted form has 20 characters, and that length is tested before single characters are
// read.
bool is_rfc3339(std::string_view t) {
  // date-time = full-date "T" partial-time time-offset
  if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2)) {
    return false;
  }
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2)) return false;
  const int month = number(t, 5, 2), day = number(t, 8, 2);
  const int hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
  // The day is not matched to the month, so 2026-02-31 passes. Second 60 is allowed for leap
  // seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::size_t i = 19;
  if (t[i] == '.') {
    // A fraction needs at least one digit. For "...:36.5Z", i moves from the dot at 19 to the Z at
    // 21.
    std::size_t j = i + 1;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j == i + 1) return false;
    i = j;
  }
  if (i >= t.size()) return false;
  if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) return true;
  if (t[i] != '+' && t[i] != '-') return false;
  // A numeric offset must be exactly the last six characters: "+05:30" starting at 19 requires a
  // length of 25.
  return t.size() == i + 6 && digits(t, i + 1, 2) && t[i + 3] == ':' && digits(t, i + 4, 2) &&
         number(t, i + 1, 2) <= 23 && number(t, i + 4, 2) <= 59;
}

Result<std::optional<Update>> read_manifest(std::string_view body, const Platform& platform,
                                            std::string_view current) {
  // With false as the last argument a syntax error yields a discarded value instead of an
  // exception.
  Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return fail(ErrorKind::kManifestJson, "the manifest is not valid JSON");
  if (!manifest.is_object()) return fail(ErrorKind::kManifestJson, "the manifest is not a JSON object");

  auto version_text = string_member(manifest, "version");
  if (!version_text) return fail(ErrorKind::kNoRelease, "the manifest names no `version`");
  auto offered = parse_version(*version_text);
  if (!offered) return fail(ErrorKind::kVersionSyntax, fmt::format("`{}` is not a version", *version_text));
  auto running = parse_version(current);
  if (!running) return fail(ErrorKind::kVersionSyntax, fmt::format("`{}` is not a version", current));

  // A missing date, or one that is not a string, is accepted; a string in the wrong form rejects
  // the whole manifest.
  if (const Json* date = find_member(manifest, "pub_date"); date != nullptr && date->is_string()) {
    if (!is_rfc3339(date->get<std::string>())) {
      return fail(ErrorKind::kManifestDate, fmt::format("`pub_date` {} is not an RFC 3339 time", date->dump()));
    }
  }

  // Done before the versions are compared, so a manifest without a usable entry for this platform
  // is an error even when it offers nothing newer.
  auto package = package_of(manifest, platform);
  if (!package) return std::unexpected(package.error());
  // An equal or older version is a success with an empty optional, not an error.
  if (compare_versions(*offered, *running) != std::strong_ordering::greater) return std::optional<Update>();
  // Every hop of a download must be https; an offer that could never be
  // fetched is refused now rather than after the user asked for it.
  if (auto r = require_https(package->first); !r) return std::unexpected(r.error());

  Update update;
  update.current_version = std::string(current);
  update.version = *version_text;
  update.url = std::move(package->first);
  update.signature = std::move(package->second);
  update.notes = string_member(manifest, "notes");
  // Moved last, because the notes are still read from it just above; the other fields hold copies.
  update.manifest = std::move(manifest);
  return std::optional<Update>(std::move(update));
}

std::optional<std::string> manifest_date(const Json& manifest) { return string_member(manifest, "pub_date"); }

// The two failures have separate kinds: kEndpointUrl for an address that does not parse,
// kInsecureEndpoint for another scheme.
Result<void> require_https(std::string_view address) {
  auto url = parse_url(address);
  if (!url) return fail(ErrorKind::kEndpointUrl, fmt::format("`{}` is not a valid address", address));
  if (url->scheme != "https") {
    return fail(ErrorKind::kInsecureEndpoint, fmt::format("`{}` is not an https address", address));
  }
  return {};
}

Result<std::string> endpoint_address(std::string_view templ, const Platform& platform,
                                     std::string_view current_version) {
  std::string text(templ);
  // Values are escaped before they go in, so a version 1.2.0+5 appears as 1.2.0%2B5 and cannot add
  // a slash or a query to the address.
  const std::array<std::pair<std::string_view, std::string>, 3> vars = {
      std::pair{std::string_view("target"), escape_segment(platform.target)},
      std::pair{std::string_view("arch"), escape_segment(platform.arch)},
      std::pair{std::string_view("current_version"), escape_segment(current_version)}};
  for (const auto& [name, value] : vars) {
    // fmt writes a doubled brace as a single one, so this format yields {{target}}.
    replace_all(text, fmt::format("{{{{{}}}}}", name), value, false);
    // Case is ignored because %7b and %7B mean the same character; the name between them then
    // matches in either case too.
    replace_all(text, fmt::format("%7B%7B{}%7D%7D", name), value, true);
  }
  // Checked after filling, so the verdict is about the final address rather than the template.
  if (auto r = require_https(text); !r) return std::unexpected(r.error());
  return text;
}

}  // namespace hx::update
