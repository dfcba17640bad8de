/*
 * Stateless helpers that give the display windows one common reading of colours, logged values and
 * sample times.
 */
#include "displays/DisplayRules.h"

#include <string>

#include "core/LogFileReader.h"
#include "core/Store.h"

namespace hl {

uint32_t SeriesColor(int series_index) {
  const int n = static_cast<int>(kSeriesPalette.size());
  // The second remainder keeps negative indexes in range: -1 gives 9, and 12 gives 2.
  return kSeriesPalette[static_cast<size_t>(((series_index % n) + n) % n)];
}

ValueReading ReadValueText(std::string_view text, double& value) {
  bool no_data = false;
  if (!ReadLoggedValue(text, value, no_data)) return ValueReading::kNotNumber;
  return no_data ? ValueReading::kNoData : ValueReading::kValue;
}

ValueReading ReadValueText(std::string_view text) {
  double value = 0;
  return ReadValueText(text, value);
}

TDateTime WholeSeconds(TDateTime date, TDateTime time) {
  const CivilDateTime t = Decode(TimePart(time));
  // The hour stays within 0 to 23 and never moves the date on.
  return DatePart(date) + EncodeTime(t.hour % 24, t.minute, t.second);
}

TDateTime SampleStamp(const Store& store, int data_number, int row) {
  // Store takes the row first, the reverse of this function's order.
  return WholeSeconds(store.Date(row, data_number), store.Time(row, data_number));
}

}  // namespace hl
