#pragma once

#include <gtest/gtest.h>

#include "tides/ConstituentTable.h"
#include "tides/TcdFile.h"

namespace hl::tides::test {

// The tables of the machine's TCD file, read once for all tests.
inline const ConstituentTable& Table() {
  static const ConstituentTable table = [] {
    ConstituentTable t;
    const auto error = TcdFile(DefaultTcdPath()).LoadTable(t);
    EXPECT_FALSE(error) << *error;
    return t;
  }();
  return table;
}

inline double YearStart(int year) {
  return YearStartHour(year) * 3600.0;
}

}  // namespace hl::tides::test
