// The basic URL parser of the WHATWG URL Standard, as a state machine over
// the input's bytes. Working on UTF-8 bytes instead of code points gives the
// same result: every special character is ASCII, and every byte of a
// non-ASCII character is percent-encoded wherever it lands.

#include "core/url.h"

#include <cstddef>

#include "core/url_detail.h"

namespace hx {

using namespace url_detail;

namespace {

constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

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
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::expected<Url, std::string> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  std::string_view from(std::ptrdiff_t i) const {
    return i >= size() ? std::string_view{} : std::string_view(in_).substr(static_cast<std::size_t>(i));
  }
  std::string_view remaining() const { return from(p_ + 1); }
  bool special() const { return is_special_scheme(url_.scheme); }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  void shorten_path();
  std::expected<void, std::string> step(int c);

  std::string in_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

void Parser::shorten_path() {
  auto& path = url_.path;
  if (url_.scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
  if (!path.empty()) path.pop_back();
}

std::expected<Url, std::string> Parser::run() {
  for (p_ = 0;; ++p_) {
    if (auto r = step(at(p_)); !r) return std::unexpected(r.error());
    if (p_ >= size()) break;
  }
  return std::move(url_);
}

std::expected<void, std::string> Parser::step(int c) {
  const auto fail = [](const char* why) { return std::unexpected(std::string(why)); };
  switch (state_) {
    case State::kSchemeStart:
      if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
        buffer_ += ascii_lower(static_cast<char>(c));
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        --p_;
      }
      return {};

    case State::kScheme:
      if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                        c == '+' || c == '-' || c == '.')) {
        buffer_ += ascii_lower(static_cast<char>(c));
      } else if (c == ':') {
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::kPathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path = true;
          url_.path.assign(1, std::string());
          state_ = State::kOpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::kNoScheme;
        p_ = -1;
      }
      return {};

    case State::kNoScheme:
      if (base_ == nullptr || (base_->opaque_path && c != '#')) return fail("no scheme");
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        url_.opaque_path = true;
        url_.query = base_->query;
        url_.fragment = std::string();
        state_ = State::kFragment;
      } else {
        state_ = base_->scheme != "file" ? State::kRelative : State::kFile;
        --p_;
      }
      return {};

    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::kRelative;
        --p_;
      }
      return {};

    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --p_;
      }
      return {};

    case State::kRelative:
      url_.scheme = base_->scheme;
      if (is_slash(c)) {
        state_ = State::kRelativeSlash;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query.reset();
          shorten_path();
          state_ = State::kPath;
          --p_;
        }
      }
      return {};

    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        state_ = State::kPath;
        --p_;
      }
      return {};

    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++p_;
      } else {
        --p_;
      }
      return {};

    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --p_;
      }
      return {};

    case State::kAuthority:
      if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char b : buffer_) {
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                                 static_cast<unsigned char>(b), EncodeSet::kUserinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
        if (at_sign_seen_ && buffer_.empty()) return fail("credentials without a host");
        p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::kHost;
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::kHost:
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return fail("port without a host");
        auto host = parse_host(buffer_, !special());
        if (!host) return std::unexpected(host.error());
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::kPort;
      } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
        --p_;
        if (special() && buffer_.empty()) return fail("missing host");
        auto host = parse_host(buffer_, !special());
        if (!host) return std::unexpected(host.error());
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::kPathStart;
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::kPort:
      if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
        buffer_ += static_cast<char>(c);
      } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
        if (!buffer_.empty()) {
          unsigned long port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<unsigned long>(d - '0');
            if (port > 65535) return fail("port out of range");
          }
          const auto value = static_cast<std::uint16_t>(port);
          if (default_port(url_.scheme) == value) {
            url_.port.reset();
          } else {
            url_.port = value;
          }
          buffer_.clear();
        }
        state_ = State::kPathStart;
        --p_;
      } else {
        return fail("invalid port");
      }
      return {};

    case State::kFile:
      url_.scheme = "file";
      url_.host = UrlHost{};
      if (c == '/' || c == '\\') {
        state_ = State::kFileSlash;
      } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(from(p_))) {
            shorten_path();
          } else {
            url_.path.clear();
          }
          state_ = State::kPath;
          --p_;
        }
      } else {
        state_ = State::kPath;
        --p_;
      }
      return {};

    case State::kFileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::kFileHost;
      } else {
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(from(p_)) && !base_->path.empty() &&
              is_windows_drive_letter(base_->path[0], true)) {
            url_.path.push_back(base_->path[0]);
          }
        }
        state_ = State::kPath;
        --p_;
      }
      return {};

    case State::kFileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p_;
        if (is_windows_drive_letter(buffer_)) {
          // "file://C:/x": the drive letter is the path's first segment; the
          // buffer carries it into the path state.
          state_ = State::kPath;
        } else if (buffer_.empty()) {
          url_.host = UrlHost{};
          state_ = State::kPathStart;
        } else {
          auto host = parse_host(buffer_, false);
          if (!host) return std::unexpected(host.error());
          if (host->text == "localhost") host = UrlHost{};
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::kPathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') --p_;
      } else if (c == '?') {
        url_.query = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::kFragment;
      } else if (c != kEof) {
        state_ = State::kPath;
        if (c != '/') --p_;
      }
      return {};

    case State::kPath:
      if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
        const bool slash = is_slash(c);
        if (is_double_dot(buffer_)) {
          shorten_path();
          if (!slash) url_.path.emplace_back();
        } else if (is_single_dot(buffer_)) {
          if (!slash) url_.path.emplace_back();
        } else {
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          url_.path.push_back(std::move(buffer_));
        }
        buffer_.clear();
        if (c == '?') {
          url_.query = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        }
      } else {
        append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
      }
      return {};

    case State::kOpaquePath:
      if (c == '?') {
        url_.query = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::kFragment;
      } else if (c != kEof) {
        append_percent_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::kC0Control);
      }
      return {};

    case State::kQuery:
      if (c == '#' || c == kEof) {
        append_percent_encoded(*url_.query, buffer_,
                               special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        buffer_.clear();
        if (c == '#') {
          url_.fragment = std::string();
          state_ = State::kFragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      return {};

    case State::kFragment:
      if (c != kEof) {
        append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
      }
      return {};
  }
  return {};
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

}  // namespace hx
