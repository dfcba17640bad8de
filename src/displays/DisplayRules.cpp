#include "displays/DisplayRules.h"

#include <string>

#include "base/NumberFormat.h"
#include "core/Store.h"

namespace hl {

uint32_t SeriesColor(int series_index) {
  const int n = static_cast<int>(kSeriesPalette.size());
  return kSeriesPalette[static_cast<size_t>(((series_index % n) + n) % n)];
}

ValueReading ReadValueText(std::string_view text) {
  double value = 0;
  if (!ParseReal(text, value)) return ValueReading::kNotNumber;
  return value >= 9999 ? ValueReading::kNoData : ValueReading::kValue;
}

TDateTime SampleStamp(const Store& store, int data_number) {
  const TDateTime date = store.Date(0, data_number);
  const std::string text = FormatDate(date) + " " + FormatTime(store.Time(0, data_number));
  const auto stamp = ParseDateTime(text, Decode(date).year);
  return stamp ? *stamp : DatePart(date);
}

}  // namespace hl
