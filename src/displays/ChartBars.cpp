#include "displays/ChartBars.h"

#include <cmath>

#include "core/Store.h"
#include "displays/DisplayRules.h"

namespace hl {
namespace {

// The newest value text of a slot; a slot without a channel has never had data.
std::string Newest(const Store& store, int station, int slot) {
  const int column = store.ColumnOf(station, slot);
  return column > 0 ? store.Text(0, column) : std::string(kNoDataText);
}

}  // namespace

uint32_t SurgeColour(int station) {
  static constexpr uint32_t kColours[] = {0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0xFFFFFF};
  return station >= 1 && station <= 5 ? kColours[station - 1] : 0;
}

std::vector<SurgeBar> SurgeBars(const Store& store) {
  std::vector<SurgeBar> bars;
  for (int s = 1; s <= kStations; ++s) {
    if (store.ColumnOf(s, kSlotPredicted) == 0) continue;
    SurgeBar bar;
    bar.station = s;
    bar.label = std::to_string(s);
    bar.colour = SurgeColour(s);
    const std::string text = Newest(store, s, kSlotSurge);
    bar.has_value = ReadValueText(text, bar.value) == ValueReading::kValue;
    if (bar.has_value)
      bar.text = text;
    else
      bar.value = 0;
    bars.push_back(std::move(bar));
  }
  return bars;
}

WindVector WindRose(const Store& store, int station) {
  WindVector v;
  const std::string direction = Newest(store, station, kSlotWindDirection);
  const std::string speed = Newest(store, station, kSlotWindSpeed);
  v.title = "Wind Dir. = " + direction + " Wind Speed = " + speed;
  double d = 0, s = 0;
  if (ReadValueText(direction, d) != ValueReading::kValue ||
      ReadValueText(speed, s) != ValueReading::kValue)
    return v;
  v.has_vector = true;
  // Directions outside 0..360 still point the way they mean.
  double angle = std::fmod(360.0 - d, 360.0);
  if (angle <= 0) angle += 360.0;
  v.angle = angle;
  v.radius = s;
  return v;
}

}  // namespace hl
