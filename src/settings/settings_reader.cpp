// The tolerant reader of desktop-settings.json. nlohmann's SAX interface
// lets it see what a DOM parse would hide: a record key given twice, the
// nesting depth, and where in the text a wrong value sits.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "settings/settings_store.h"

namespace hx {

namespace {

// A forward iterator over the text that publishes how far the lexer has
// read, so that errors raised from SAX callbacks can name a line and column.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* p, const char** progress) : p_(p), progress_(progress) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (progress_ != nullptr) *progress_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  const char** progress_ = nullptr;
};

enum class Field { kStartMinimized, kSettings, kVolumes, kBrowserImportDone, kUnknown };

constexpr std::array<const char*, 4> kFieldNames = {"start_minimized", "settings", "volumes",
                                                    "browser_import_done"};

Field field_named(std::string_view key) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (key == kFieldNames[i]) return static_cast<Field>(i);
  }
  return Field::kUnknown;
}

const char* name_of(Field f) { return kFieldNames[static_cast<std::size_t>(f)]; }

// The page's objects are collected into a key-sorted document: a key given
// twice inside them keeps its last value, and the result is already in the
// order the file is written in.
using SortedJson = nlohmann::json;

enum class Kind { kNull, kBoolean, kNumber, kString, kObject, kArray };

const char* describe(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return "a boolean";
    case Kind::kNumber: return "a number";
    case Kind::kString: return "a string";
    case Kind::kObject: return "an object";
    case Kind::kArray: return "an array";
  }
  return "a value";
}

Kind kind_of(const SortedJson& v) {
  if (v.is_null()) return Kind::kNull;
  if (v.is_boolean()) return Kind::kBoolean;
  if (v.is_number()) return Kind::kNumber;
  if (v.is_string()) return Kind::kString;
  if (v.is_object()) return Kind::kObject;
  return Kind::kArray;
}

// Builds a DesktopSettings from SAX events. Depth counts open containers:
// the record itself is level 1, its members' containers level 2, and so on.
class RecordReader {
 public:
  RecordReader(std::string_view text, const char* const* progress)
      : text_(text), progress_(progress) {}

  // --- nlohmann SAX interface ---
  bool null() { return scalar(SortedJson(nullptr)); }
  bool boolean(bool v) { return scalar(SortedJson(v)); }
  bool number_integer(std::int64_t v) { return number(SortedJson(v)); }
  bool number_unsigned(std::uint64_t v) { return number(SortedJson(v)); }
  bool number_float(double v, const std::string&) { return number(SortedJson(v)); }
  bool string(std::string& v) { return scalar(SortedJson(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary data is not JSON"); }
  bool start_object(std::size_t) { return open(SortedJson::object()); }
  bool start_array(std::size_t) { return open(SortedJson::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (depth_ == 1) return record_key(k);
    pending_key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 11: …"
    // already names the place; only the library's tag is dropped.
    std::string_view what = e.what();
    if (const auto close_tag = what.find("] "); what.starts_with('[') && close_tag != what.npos) {
      what.remove_prefix(close_tag + 2);
    }
    error_ = std::string(what);
    return false;
  }

  std::expected<DesktopSettings, std::string> result() && {
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(record_);
  }

 private:
  // The lexer reads one character past a number to see where it ends; that
  // character is not part of the token an error points at.
  bool number(SortedJson&& v) {
    after_number_ = true;
    const bool ok = scalar(std::move(v));
    after_number_ = false;
    return ok;
  }

  bool fail(std::string_view what) {
    auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, *progress_ - text_.data()));
    offset = std::min(offset, text_.size());
    if (after_number_ && offset > 0 && (text_[offset - 1] < '0' || text_[offset - 1] > '9')) --offset;
    const std::string_view read = text_.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t last_newline = read.rfind('\n');
    const std::size_t column = last_newline == read.npos ? read.size() : read.size() - last_newline - 1;
    error_ = fmt::format("parse error at line {}, column {}: {}", line, column, what);
    return false;
  }

  bool record_key(std::string_view k) {
    field_ = field_named(k);
    if (field_ == Field::kUnknown) return true;
    const auto bit = static_cast<std::size_t>(field_);
    if (seen_[bit]) return fail(fmt::format("duplicate key `{}`", k));
    seen_[bit] = true;
    return true;
  }

  // The record field the member value starting now belongs to.
  std::optional<Field> member_field() {
    if (!array_form_) return field_;
    if (index_ >= kFieldNames.size()) return std::nullopt;
    return static_cast<Field>(index_++);
  }

  bool wrong_type(Field f, Kind found, const char* expected) {
    return fail(fmt::format("invalid type for `{}`: {}, expected {}", name_of(f), describe(found),
                            expected));
  }

  // A value that starts as a direct member of the record.
  bool member_scalar(SortedJson&& v) {
    const auto f = member_field();
    if (!f) return fail("more than four values in the array form");
    switch (*f) {
      case Field::kStartMinimized:
      case Field::kBrowserImportDone:
        if (!v.is_boolean()) return wrong_type(*f, kind_of(v), "a boolean");
        (*f == Field::kStartMinimized ? record_.start_minimized : record_.browser_import_done) =
            v.get<bool>();
        return true;
      case Field::kSettings:
      case Field::kVolumes: return wrong_type(*f, kind_of(v), "an object");
      case Field::kUnknown: return true;
    }
    return true;
  }

  bool member_open(SortedJson&& container) {
    const auto f = member_field();
    if (!f) return fail("more than four values in the array form");
    switch (*f) {
      case Field::kStartMinimized:
      case Field::kBrowserImportDone: return wrong_type(*f, kind_of(container), "a boolean");
      case Field::kSettings:
      case Field::kVolumes:
        if (!container.is_object()) return wrong_type(*f, kind_of(container), "an object");
        capture_ = *f;
        captured_ = std::move(container);
        stack_.assign(1, &captured_);
        return true;
      case Field::kUnknown:
        capture_.reset();  // skipped, only its depth matters
        return true;
    }
    return true;
  }

  // Puts `v` into the innermost open container of the captured value and
  // answers where it landed.
  SortedJson* insert(SortedJson&& v) {
    SortedJson& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    SortedJson& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  bool scalar(SortedJson&& v) {
    if (depth_ == 0) {
      return fail(fmt::format("invalid type: {}, expected the settings object", describe(kind_of(v))));
    }
    if (depth_ == 1) return member_scalar(std::move(v));
    if (capture_) insert(std::move(v));
    return true;
  }

  bool open(SortedJson&& container) {
    if (depth_ + 1 > kMaxSettingsDepth) {
      return fail(fmt::format("nesting deeper than {} levels", kMaxSettingsDepth));
    }
    if (depth_ == 0) {
      array_form_ = container.is_array();
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      if (!member_open(std::move(container))) return false;
    } else if (capture_) {
      stack_.push_back(insert(std::move(container)));
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ < 1 || !capture_) return true;
    stack_.pop_back();
    if (stack_.empty()) {
      // Member complete; the sorted document becomes the record's ordered one
      // with its keys in the same (byte) order.
      (*capture_ == Field::kSettings ? record_.settings : record_.volumes) = Json(captured_);
      capture_.reset();
    }
    return true;
  }

  std::string_view text_;
  const char* const* progress_;
  DesktopSettings record_;
  std::optional<std::string> error_;

  int depth_ = 0;
  bool after_number_ = false;
  bool array_form_ = false;
  std::size_t index_ = 0;
  Field field_ = Field::kUnknown;
  std::array<bool, 4> seen_{};

  std::optional<Field> capture_;
  SortedJson captured_;
  std::vector<SortedJson*> stack_;
  std::string pending_key_;
};

}  // namespace

std::expected<DesktopSettings, std::string> parse_settings(std::string_view text) {
  const char* progress = text.data();
  RecordReader reader(text, &progress);
  const TrackingIterator first(text.data(), &progress);
  const TrackingIterator last(text.data() + text.size(), nullptr);
  // strict: anything but white space after the top-level value is an error.
  Json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  return std::move(reader).result();
}

}  // namespace hx
