// UTS #46 through the ICU that Windows ships (icu.dll, Windows 10 1903 and
// later), loaded at run time so the program still starts where it is
// missing; only the parse of a non-ASCII domain then fails.

#include <windows.h>

#include <climits>
#include <cstdint>

#include "core/win_handle.h"
#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

// The few declarations of ICU's C API this file calls (unicode/uidna.h);
// icu.dll exports them without ICU's version suffix.
struct UIDNA;
struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
using UErrorCode = int;
constexpr UErrorCode kZeroError = 0;
constexpr UErrorCode kBufferOverflowError = 15;

using OpenUts46 = UIDNA*(__cdecl*)(std::uint32_t options, UErrorCode* status);
using NameToAsciiUtf8 = std::int32_t(__cdecl*)(const UIDNA* idna, const char* name,
                                                std::int32_t length, char* dest,
                                                std::int32_t capacity, UIDNAInfo* info,
                                                UErrorCode* status);
using Close = void(__cdecl*)(UIDNA* idna);

// uidna_close as icu.dll exports it, found when the library is loaded.
Close g_uidna_close = nullptr;
void close_uidna(UIDNA* idna) { g_uidna_close(idna); }

template <typename Fn>
Fn symbol(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// icu.dll and one UTS #46 instance for the process; ICU documents the
// instance as immutable and safe to use from several threads at once.
class Icu {
 public:
  Icu() {
    // Only from System32: a planted icu.dll beside the program or in the
    // working folder must not be picked up.
    module_.reset(LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module_) {
      error_ = "international domain names need the system's icu.dll (Windows 10 1903 or later)";
      return;
    }
    const auto open = symbol<OpenUts46>(module_.get(), "uidna_openUTS46");
    name_to_ascii_ = symbol<NameToAsciiUtf8>(module_.get(), "uidna_nameToASCII_UTF8");
    g_uidna_close = symbol<Close>(module_.get(), "uidna_close");
    if (open == nullptr || name_to_ascii_ == nullptr || g_uidna_close == nullptr) {
      error_ = "the system's icu.dll lacks the UTS #46 functions";
      return;
    }
    UErrorCode status = kZeroError;
    idna_.reset(open(icu_idna::kUrlOptions, &status));
    if (status > kZeroError || !idna_) {
      idna_.reset();
      error_ = "ICU refused to open its UTS #46 mapping";
    }
  }

  std::expected<IcuMapping, std::string> name_to_ascii(std::string_view domain,
                                                       std::span<char> dest) const {
    if (!idna_) return std::unexpected(error_);
    if (domain.size() > INT32_MAX || dest.size() > INT32_MAX) {
      return std::unexpected("domain too long");
    }
    UErrorCode status = kZeroError;
    UIDNAInfo info{static_cast<std::int16_t>(sizeof(UIDNAInfo)), 0, 0, 0, 0, 0};
    const std::int32_t length = name_to_ascii_(
        idna_.get(), domain.data(), static_cast<std::int32_t>(domain.size()), dest.data(),
        static_cast<std::int32_t>(dest.size()), &info, &status);
    const bool overflow = status == kBufferOverflowError;
    if (status > kZeroError && !overflow) return std::unexpected("ICU could not map the domain");
    return IcuMapping{static_cast<std::size_t>(length), info.errors, overflow};
  }

 private:
  // Declared first so that it is freed last, after the instance it made.
  ScopedModule module_;
  NameToAsciiUtf8 name_to_ascii_ = nullptr;
  ScopedPtr<UIDNA, close_uidna> idna_;
  std::string error_;
};

}  // namespace

std::expected<IcuMapping, std::string> icu_name_to_ascii(std::string_view domain,
                                                         std::span<char> dest) {
  static const Icu icu;
  return icu.name_to_ascii(domain, dest);
}

}  // namespace hx::url_detail
