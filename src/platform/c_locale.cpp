#include "platform/c_locale.h"

namespace {

// Made once, kept for the life of the process (a locale object in use by a
// thread must not be freed).
locale_t CLocale() {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

CLocaleScope::CLocaleScope() {
  if (const locale_t c_locale = CLocale()) before_ = ::uselocale(c_locale);
}

CLocaleScope::~CLocaleScope() {
  if (before_ != static_cast<locale_t>(0)) ::uselocale(before_);
}
