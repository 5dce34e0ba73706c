// The file, path, query and fragment states of the URL parser.

#include "core/url_detail.h"
#include "core/url_parser.h"

namespace hx::url_detail {

namespace {

// By default "C|" passes as well as "C:"; with normalized_only just the colon form does, which is
// the form path() stores.
bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// The two characters count as a drive only at the end of the input or before a separator: "C:/x"
// and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `a` is lower-cased, so `b` must be given in lower case.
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

}  // namespace

void Parser::shorten_path() {
  auto& path = url_.path;
  if (url_.scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
  if (!path.empty()) path.pop_back();
}


// --- file ---

void Parser::file(int c) {
  url_.scheme = "file";
  url_.host = UrlHost{};
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      // The base's query survives only when the input adds nothing or just a fragment; here the
      // input brings its own path.
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from(p_))) {
        // The base's last segment gives way to the relative path: "c" against "/a/b" becomes
        // "/a/c". With a drive letter in the input, the whole base path goes instead.
        shorten_path();
      } else {
        url_.path.clear();
      }
      reconsume(State::kPath);
    }
  } else {
    reconsume(State::kPath);
  }
}

void Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(from(p_)) && !base_->path.empty() &&
        is_windows_drive_letter(base_->path[0], true)) {
      url_.path.push_back(base_->path[0]);
    }
  }
  reconsume(State::kPath);
}

Parser::Step Parser::file_host(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_ += static_cast<char>(c);
    return {};
  }
  if (is_windows_drive_letter(buffer_)) {
    // "file://C:/x": the drive letter is the path's first segment; the
    // buffer carries it into the path state.
    reconsume(State::kPath);
    return {};
  }
  if (buffer_.empty()) {
    url_.host = UrlHost{};
  } else {
    if (auto r = take_host(false); !r) return r;
    // An explicit "localhost" is stored exactly like the empty host above.
    if (url_.host->text == "localhost") url_.host = UrlHost{};
  }
  reconsume(State::kPathStart);
  return {};
}

// --- path ---

void Parser::path_start(int c) {
  if (special()) {
    state_ = State::kPath;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c != kEof) {
    state_ = State::kPath;
    if (c != '/') --p_;
  }
}

void Parser::path(int c) {
  if (!ends_component(c)) {
    append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
    return;
  }
  // A final "." or ".." leaves the path ending in a slash: "/a/b/.." is
  // "/a/", not "/a".
  const bool slash = is_slash(c);
  if (is_double_dot(buffer_)) {
    shorten_path();
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    // Only the first segment can be a drive. "C|" becomes "C:" so that the normalized checks in
    // shorten_path() and file_slash() recognise it later.
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path.push_back(std::move(buffer_));
  }
  // Needed in each branch: the dot segments are still in the buffer, and a moved-from string has
  // no guaranteed content.
  buffer_.clear();
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  }
}

void Parser::opaque_path(int c) {
  if (c == '?') {
    begin_query();
  } else if (c == '#') {
    begin_fragment();
  } else if (c != kEof) {
    // The opaque path is one string in path[0], so that element must exist before this state is
    // entered.
    append_percent_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
}

// --- query and fragment ---

void Parser::query(int c) {
  if (c != '#' && c != kEof) {
    buffer_ += static_cast<char>(c);
    return;
  }
  // The query is gathered raw and encoded in one go, with a set that depends on the scheme.
  // url_.query must hold a value by now, as begin_query() leaves it.
  append_percent_encoded(*url_.query, buffer_, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  buffer_.clear();
  if (c == '#') begin_fragment();
}

void Parser::fragment(int c) {
  if (c != kEof) {
    append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
  }
}

}  // namespace hx::url_detail
