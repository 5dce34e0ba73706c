// UTS #46 through the system's ICU (libicu), linked at build time.

#include <unicode/uidna.h>

#include <climits>

#include "core/scoped.h"
#include "core/url_detail.h"

namespace hx::url_detail {

// Checks at compile time that the icu_idna constants equal ICU's own, then maps domains with one
// UTS #46 instance opened on first use. icu_name_to_ascii writes into the caller's buffer and
// reports length, error bits and overflow; domain_to_ascii judges those bits and calls again with
// a larger buffer after an overflow.
static_assert(icu_idna::kCheckBidi == UIDNA_CHECK_BIDI);
static_assert(icu_idna::kCheckContextJ == UIDNA_CHECK_CONTEXTJ);
static_assert(icu_idna::kNontransitionalToAscii == UIDNA_NONTRANSITIONAL_TO_ASCII);
static_assert(icu_idna::kNontransitionalToUnicode == UIDNA_NONTRANSITIONAL_TO_UNICODE);
static_assert(icu_idna::kErrorEmptyLabel == UIDNA_ERROR_EMPTY_LABEL);
static_assert(icu_idna::kErrorLabelTooLong == UIDNA_ERROR_LABEL_TOO_LONG);
static_assert(icu_idna::kErrorDomainNameTooLong == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
static_assert(icu_idna::kErrorLeadingHyphen == UIDNA_ERROR_LEADING_HYPHEN);
static_assert(icu_idna::kErrorTrailingHyphen == UIDNA_ERROR_TRAILING_HYPHEN);
static_assert(icu_idna::kErrorHyphen34 == UIDNA_ERROR_HYPHEN_3_4);

namespace {

using Uts46 = ScopedPtr<UIDNA, uidna_close>;

// One instance for the process: ICU documents it as immutable and safe to
// use from several threads at once.
const UIDNA* url_uts46() {
  static const Uts46 instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    Uts46 idna(uidna_openUTS46(icu_idna::kUrlOptions, &status));
    // A failed open leaves a null pointer in the static, so it is not retried and later calls
    // return an error too.
    if (U_FAILURE(status)) idna.reset();
    return idna;
  }();
  return instance.get();
}

}  // namespace

std::expected<IcuMapping, std::string> icu_name_to_ascii(std::string_view domain, std::span<char> dest) {
  const UIDNA* idna = url_uts46();
  if (idna == nullptr) return std::unexpected("ICU refused to open its UTS #46 mapping");
  // ICU takes lengths as int32_t, and the casts below would change a larger size.
  if (domain.size() > INT32_MAX || dest.size() > INT32_MAX) return std::unexpected("domain too long");
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                dest.data(), static_cast<int32_t>(dest.size()), &info,
                                                &status);
  // U_FAILURE counts an overflow as a failure, but it must get through: `length` then holds the
  // size the second call needs.
  const bool overflow = status == U_BUFFER_OVERFLOW_ERROR;
  if (U_FAILURE(status) && !overflow) return std::unexpected("ICU could not map the domain");
  return IcuMapping{static_cast<std::size_t>(length), info.errors, overflow};
}

}  // namespace hx::url_detail
