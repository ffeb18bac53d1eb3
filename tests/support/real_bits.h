// Test helpers shared by the test programs.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/real.h"

// Compares two Reals by their 80 bits, so a wrong last bit or a wrong zero sign fails.
inline ::testing::AssertionResult SameBits(Real actual, Real expected) {
  unsigned char a[10], e[10];
  std::memcpy(a, &actual, 10);
  std::memcpy(e, &expected, 10);
  if (std::memcmp(a, e, 10) == 0) return ::testing::AssertionSuccess();
  char buf[128];
  std::snprintf(buf, sizeof buf, "got %La, expected %La", actual, expected);
  return ::testing::AssertionFailure() << buf;
}

// The tables of expected texts write a blank as a middle dot; this turns it back
// into a blank.
inline std::string Blanks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xB7) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
