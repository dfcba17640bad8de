#pragma once
// Rules every display window shares: the stale test, the no-data value and the series colours.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/DateTime.h"

namespace hl {

class Store;

inline constexpr uint32_t kStaleColor = 255;  // red, 0x00BBGGRR

// Default colours of new chart series, in order, repeating after ten (0x00BBGGRR): red, blue,
// green, purple, aqua, fuchsia, navy, lime, maroon, teal.
inline constexpr std::array<uint32_t, 10> kSeriesPalette{0x0000FF, 0xFF0000, 0x008000, 0x800080,
                                                         0xFFFF00, 0xFF00FF, 0x800000, 0x00FF00,
                                                         0x000080, 0x808000};
uint32_t SeriesColor(int series_index);

// How a window treats one value text of the history.
enum class ValueReading {
  kValue,      // a number below 9999: shown as stored
  kNoData,     // a number of 9999 or more ("9999.999" marks no data)
  kNotNumber,  // text that is not a number
};
ValueReading ReadValueText(std::string_view text);
// The same, with the number read (left as it was when the text is not a number).
ValueReading ReadValueText(std::string_view text, double& value);

// The newest sample's time stamp of a data number (row 0), as "dd/MM/yyyy HH:mm:ss" shows it,
// so whole seconds. IsStale (core/Store.h) compares it with the clock.
TDateTime SampleStamp(const Store& store, int data_number, int row = 0);
// A sample's date and time of day as the fixed formats print them: whole seconds.
TDateTime WholeSeconds(TDateTime date, TDateTime time);

}  // namespace hl
