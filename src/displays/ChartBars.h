#pragma once
// What the surge graph and the wind rose draw, read from the newest row of the history.

#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace hl {

class Store;

// When the charts are drawn: the local time and the stale threshold of the stale test (the Old
// Data Period plus local minus UTC, in milliseconds), and UTC for the age of a sample.
struct DrawTime {
  TDateTime now_local = 0;
  TDateTime now_utc = 0;
  int64_t threshold_ms = 0;
};

// How old a sample time stamp (UTC) is, in words: "45 s", "20 min", "3 h", "2 d".
std::string AgeText(TDateTime now_utc, TDateTime stamp);

// One bar of the surge graph: a fitted station, its colour (0x00BBGGRR) and its newest surge.
struct SurgeBar {
  int station = 0;  // 1..5
  std::string label;
  uint32_t colour = 0;
  bool has_value = false;  // false: no data yet, or text that is no number; no bar is drawn
  double value = 0;
  std::string text;    // the value as stored, the bar's mark
  bool stale = false;  // older than the Old Data Period: drawn in the stale colour
  std::string age;     // the age of a stale value, for the title
  bool operator==(const SurgeBar&) const = default;
};

// Red, green, yellow, blue and white for stations 1 to 5.
uint32_t SurgeColour(int station);
// A bar per station whose predicted tide slot is fitted, in station order, side by side.
std::vector<SurgeBar> SurgeBars(const Store& store, const DrawTime& when);
// The surge graph's title: "Surge", and the stations whose value is stale with its age.
std::string SurgeTitle(const std::vector<SurgeBar>& bars);

// The wind vector of one station: a line from the centre to (360 - direction, speed).
struct WindVector {
  // "Wind Dir. = " + direction + " Wind Speed = " + speed, as stored ("no data" for a value that
  // is none), and the age when stale.
  std::string title;
  bool has_vector = false;  // false while either value is no data or no number
  double angle = 0;         // 360 - direction, in (0, 360]
  double radius = 0;
  bool stale = false;  // the older of the two values is older than the Old Data Period
  bool operator==(const WindVector&) const = default;
};
WindVector WindRose(const Store& store, int station, const DrawTime& when);

}  // namespace hl
