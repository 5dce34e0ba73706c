#pragma once

// The state machine of the URL parser, shared by the files that hold its
// states (url.cpp: scheme, relative, authority; url_path.cpp: file, path,
// query, fragment). Not for other callers.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/url.h"

namespace hx::url_detail {

inline constexpr int kEof = -1;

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

bool is_special_scheme(std::string_view s);

class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::expected<Url, std::string> run();

 private:
  using Step = std::expected<void, std::string>;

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
  // The character ends the authority, a path segment or a file host.
  bool ends_component(int c) const { return c == kEof || c == '?' || c == '#' || is_slash(c); }

  // Leaves the current state for `next` and hands it the same character.
  void reconsume(State next) {
    state_ = next;
    --p_;
  }
  void begin_query() {
    url_.query = std::string();
    state_ = State::kQuery;
  }
  void begin_fragment() {
    url_.fragment = std::string();
    state_ = State::kFragment;
  }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  void shorten_path();
  Step take_host(bool opaque);

  Step step(int c);
  // The states, one function each, in the order of the state machine:
  // scheme, relative resolution, authority, file, path, query and fragment.
  void scheme_start(int c);
  void scheme(int c);
  Step no_scheme(int c);
  void special_relative_or_authority(int c);
  void path_or_authority(int c);
  void relative(int c);
  void relative_slash(int c);
  void special_authority_slashes(int c);
  void special_authority_ignore_slashes(int c);
  Step authority(int c);
  Step host(int c);
  Step port(int c);
  void file(int c);
  void file_slash(int c);
  Step file_host(int c);
  void path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void query(int c);
  void fragment(int c);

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

}  // namespace hx::url_detail
