/*
 * Turns the newest row of the store into ready-to-draw values for the surge graph and the wind
 * rose, keeping nothing between calls. SurgeBars makes the bars first, and SurgeTitle then works
 * from the stale flags and ages already in them; WindRose fills its title and vector in one pass.
 * In both, text that does not read as a number gives no value rather than a reading of zero.
 */
#include "displays/ChartBars.h"

#include <algorithm>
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

// The newest sample's time stamp of a slot; 0 without a channel.
TDateTime NewestStamp(const Store& store, int station, int slot) {
  const int column = store.ColumnOf(station, slot);
  return column > 0 ? SampleStamp(store, column) : 0.0;
}

}  // namespace

// A stamp ahead of the clock counts as 0 s. Divisions round down, and a unit gives way at two of
// the next: 119 s stays in seconds, 120 s is "2 min", 47 h 59 min is "47 h".
std::string AgeText(TDateTime now_utc, TDateTime stamp) {
  const int64_t seconds =
      std::max<int64_t>(0, (ToMilliseconds(now_utc) - ToMilliseconds(stamp)) / 1000);
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 120 * 60) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " d";
}

uint32_t SurgeColour(int station) {
  static constexpr uint32_t kColours[] = {0x0000FF, 0x008000, 0x00FFFF, 0xFF0000, 0xFFFFFF};
  return station >= 1 && station <= 5 ? kColours[station - 1] : 0;
}

std::vector<SurgeBar> SurgeBars(const Store& store, const DrawTime& when) {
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
    const TDateTime stamp = NewestStamp(store, s, kSlotSurge);
    // The threshold already includes local minus UTC, so this test needs local time, while the age
    // needs UTC like the stamp. A station without a value is not stale, which keeps it out of the
    // title.
    bar.stale = bar.has_value && IsStale(when.now_local, stamp, when.threshold_ms);
    if (bar.stale) bar.age = AgeText(when.now_utc, stamp);
    bars.push_back(std::move(bar));
  }
  return bars;
}

std::string SurgeTitle(const std::vector<SurgeBar>& bars) {
  std::string stale;
  for (const SurgeBar& bar : bars)
    if (bar.stale) stale += (stale.empty() ? "" : ", ") + bar.label + " " + bar.age + " old";
  return stale.empty() ? "Surge" : "Surge (stale: " + stale + ")";
}

WindVector WindRose(const Store& store, int station, const DrawTime& when) {
  WindVector v;
  const std::string direction = Newest(store, station, kSlotWindDirection);
  const std::string speed = Newest(store, station, kSlotWindSpeed);
  double d = 0, s = 0;
  const bool has_direction = ReadValueText(direction, d) == ValueReading::kValue;
  const bool has_speed = ReadValueText(speed, s) == ValueReading::kValue;
  v.title = "Wind Dir. = " + (has_direction ? direction : std::string("no data")) +
            " Wind Speed = " + (has_speed ? speed : std::string("no data"));
  // The title is already set, so one good value still shows beside "no data".
  if (!has_direction || !has_speed) return v;
  v.has_vector = true;
  const TDateTime stamp = std::min(NewestStamp(store, station, kSlotWindDirection),
                                   NewestStamp(store, station, kSlotWindSpeed));
  v.stale = IsStale(when.now_local, stamp, when.threshold_ms);
  if (v.stale) v.title += " (" + AgeText(when.now_utc, stamp) + " old)";
  // Directions outside 0..360 still point the way they mean.
  double angle = std::fmod(360.0 - d, 360.0);
  // fmod keeps the sign of its dividend, so the angle can be negative here: 450 gives -90, then
  // 270. North gives 0 and becomes 360, keeping the range (0, 360].
  if (angle <= 0) angle += 360.0;
  v.angle = angle;
  v.radius = s;
  return v;
}

}  // namespace hl
