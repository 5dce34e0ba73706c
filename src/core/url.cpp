// The basic URL parser of the WHATWG URL Standard, as a state machine over
// the input's bytes. Working on UTF-8 bytes instead of code points gives the
// same result: every special character is ASCII, and every byte of a
// non-ASCII character is percent-encoded wherever it lands.
//
// This file holds the driver and the states up to the host; url_path.cpp
// the file, path, query and fragment states.

#include "core/url.h"

#include "core/url_detail.h"
#include "core/url_parser.h"

namespace hx {

using namespace url_detail;

namespace url_detail {

// Compares exactly, so the scheme must already be in lower case, as the scheme states leave it.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

}  // namespace url_detail

namespace {

// Removes leading and trailing C0 controls and spaces, then every tab and
// newline anywhere.
std::string preprocess(std::string_view input) {
  const std::string text = to_scalar_values(input);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    // Dropped even in the middle of a word, so "ht", a line feed and "tp:" read as "http:".
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

namespace url_detail {

// Parses the buffer as the URL's host and empties the buffer.
Parser::Step Parser::take_host(bool opaque) {
  auto parsed = parse_host(buffer_, opaque);
  if (!parsed) return std::unexpected(parsed.error());
  url_.host = std::move(*parsed);
  buffer_.clear();
  return {};
}

// Feeds one character per round to the current state, and the end of input as kEof. The end is
// tested after the step, so a state that moves p_ back at the end gets another round, in which the
// next state sees kEof too.
std::expected<Url, std::string> Parser::run() {
  for (p_ = 0;; ++p_) {
    if (auto r = step(at(p_)); !r) return std::unexpected(r.error());
    if (p_ >= size()) break;
  }
  return std::move(url_);
}

// States that can reject the input return their own Step; the others cannot fail, so an empty
// success is returned for them.
Parser::Step Parser::step(int c) {
  switch (state_) {
    case State::kSchemeStart: scheme_start(c); return {};
    case State::kScheme: scheme(c); return {};
    case State::kNoScheme: return no_scheme(c);
    case State::kSpecialRelativeOrAuthority: special_relative_or_authority(c); return {};
    case State::kPathOrAuthority: path_or_authority(c); return {};
    case State::kRelative: relative(c); return {};
    case State::kRelativeSlash: relative_slash(c); return {};
    case State::kSpecialAuthoritySlashes: special_authority_slashes(c); return {};
    case State::kSpecialAuthorityIgnoreSlashes: special_authority_ignore_slashes(c); return {};
    case State::kAuthority: return authority(c);
    case State::kHost: return host(c);
    case State::kPort: return port(c);
    case State::kFile: file(c); return {};
    case State::kFileSlash: file_slash(c); return {};
    case State::kFileHost: return file_host(c);
    case State::kPathStart: path_start(c); return {};
    case State::kPath: path(c); return {};
    case State::kOpaquePath: opaque_path(c); return {};
    case State::kQuery: query(c); return {};
    case State::kFragment: fragment(c); return {};
  }
  return {};
}

// --- scheme ---

void Parser::scheme_start(int c) {
  if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
    buffer_ += ascii_lower(static_cast<char>(c));
    state_ = State::kScheme;
  } else {
    reconsume(State::kNoScheme);
  }
}

void Parser::scheme(int c) {
  if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                    c == '+' || c == '-' || c == '.')) {
    buffer_ += ascii_lower(static_cast<char>(c));
  } else if (c == ':') {
    url_.scheme = std::move(buffer_);
    // A moved-from string has no guaranteed content, and the next states expect an empty buffer.
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      // With a base of the same special scheme, "https:x" may still be a relative address; only
      // two slashes make it a full one.
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      // Skips the slash that was only looked at, so the next state starts behind it.
      ++p_;
    } else {
      // No slash after the colon, as in "mailto:x": the path is one plain string, so it starts as
      // a single empty element.
      url_.opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = State::kOpaquePath;
    }
  } else {
    // No scheme after all: start over from the first character.
    buffer_.clear();
    state_ = State::kNoScheme;
    // The loop in run() adds one before the next step, which brings the position to 0.
    p_ = -1;
  }
}

Parser::Step Parser::no_scheme(int c) {
  // A base with an opaque path has no segments to resolve against, so only a fragment can be
  // applied to it.
  if (base_ == nullptr || (base_->opaque_path && c != '#')) return std::unexpected("no scheme");
  if (base_->opaque_path) {
    url_.scheme = base_->scheme;
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    begin_fragment();
  } else {
    reconsume(base_->scheme != "file" ? State::kRelative : State::kFile);
  }
  return {};
}

// --- relative resolution and the slashes before an authority ---

void Parser::special_relative_or_authority(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    reconsume(State::kRelative);
  }
}

void Parser::path_or_authority(int c) {
  if (c == '/') {
    state_ = State::kAuthority;
  } else {
    reconsume(State::kPath);
  }
}

void Parser::relative(int c) {
  url_.scheme = base_->scheme;
  if (is_slash(c)) {
    state_ = State::kRelativeSlash;
    return;
  }
  copy_base_authority();
  // An empty input, or one with only a fragment, keeps the base's path and query.
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c != kEof) {
    // A path of its own replaces the base's query and last segment: "c" against "/a/b?q" gives
    // "/a/c".
    url_.query.reset();
    shorten_path();
    reconsume(State::kPath);
  }
}

void Parser::relative_slash(int c) {
  // Two slashes bring a new authority, while a single one, as in "/x", keeps the base's host and
  // replaces the whole path.
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::kAuthority;
  } else {
    copy_base_authority();
    reconsume(State::kPath);
  }
}

void Parser::special_authority_slashes(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    ++p_;
  } else {
    // Missing slashes are tolerated: "https:host" and "https:/host" both go on to the authority.
    reconsume(State::kSpecialAuthorityIgnoreSlashes);
  }
}

void Parser::special_authority_ignore_slashes(int c) {
  // Staying in this state swallows any number of further slashes and backslashes.
  if (c != '/' && c != '\\') reconsume(State::kAuthority);
}

// --- authority: user information, host, port ---

Parser::Step Parser::authority(int c) {
  if (c == '@') {
    // Everything up to the last '@' is user information; an earlier '@'
    // belongs to it.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // In "a@b@host" the first '@' puts "a" in the user name, and the second adds "%40b" to it,
    // giving "a%40b".
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // Only the first colon separates name from password. The flag outlives this loop, so text
      // before a later '@' still goes to the password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                             static_cast<unsigned char>(b), EncodeSet::kUserinfo);
    }
    buffer_.clear();
  } else if (ends_component(c)) {
    if (at_sign_seen_ && buffer_.empty()) return std::unexpected("credentials without a host");
    // The host state reads the host again from its first character.
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    // If "ab/" starts at index 8, the slash is at 10 and p_ is now 7, so the loop's own step lands
    // on 'a' again.
    buffer_.clear();
    state_ = State::kHost;
  } else {
    buffer_ += static_cast<char>(c);
  }
  return {};
}

Parser::Step Parser::host(int c) {
  // Inside brackets a colon belongs to an IPv6 address: in "[::1]:80" only the last one starts the
  // port.
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return std::unexpected("port without a host");
    if (auto r = take_host(!special()); !r) return r;
    state_ = State::kPort;
  } else if (ends_component(c)) {
    if (special() && buffer_.empty()) return std::unexpected("missing host");
    if (auto r = take_host(!special()); !r) return r;
    reconsume(State::kPathStart);
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c);
  }
  return {};
}

Parser::Step Parser::port(int c) {
  if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
    buffer_ += static_cast<char>(c);
    return {};
  }
  if (!ends_component(c)) return std::unexpected("invalid port");
  // A colon with no digits after it, as in "host:/", is accepted and sets no port.
  if (!buffer_.empty()) {
    unsigned long port = 0;
    for (char d : buffer_) {
      port = port * 10 + static_cast<unsigned long>(d - '0');
      // Checked after each digit, so a long run of digits is refused before the number can
      // overflow.
      if (port > 65535) return std::unexpected("port out of range");
    }
    const auto value = static_cast<std::uint16_t>(port);
    // A default port is not stored, so an https address with ":443" and one without compare alike.
    if (default_port(url_.scheme) == value) {
      url_.port.reset();
    } else {
      url_.port = value;
    }
    buffer_.clear();
  }
  reconsume(State::kPathStart);
  return {};
}

}  // namespace url_detail

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // With no default to match, a port written for another scheme is kept.
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
  // Only the input is cleaned up; the base is an already parsed address, and null means the input
  // must carry its own scheme.
  return Parser(preprocess(input), base).run();
}

}  // namespace hx
