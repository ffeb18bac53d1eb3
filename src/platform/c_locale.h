// The C locale for code whose results must not depend on the locale a program
// using the library has set (Python's locale.setlocale, a notebook): a number is
// written and read with a point, whatever LC_NUMERIC says.
#pragma once

#include <clocale>
#include <locale.h>

// While it lives, the calling thread runs under the C locale (uselocale), so that
// a library whose parsing reads the locale (nlohmann-json's lexer takes its
// decimal point from localeconv() and converts with strtod) reads as in C; the
// thread's locale from before comes back when it goes. Other threads are not
// touched. Where the C locale cannot be made (no memory), nothing changes.
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t before_ = static_cast<locale_t>(0);
};
