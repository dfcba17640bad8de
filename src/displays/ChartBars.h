#pragma once
// What the surge graph and the wind rose draw, read from the newest row of the history.

#include <cstdint>
#include <string>
#include <vector>

namespace hl {

class Store;

// One bar of the surge graph: a fitted station, its colour (0x00BBGGRR) and its newest surge.
struct SurgeBar {
  int station = 0;  // 1..5
  std::string label;
  uint32_t colour = 0;
  bool has_value = false;  // false: no data yet, or text that is no number; no bar is drawn
  double value = 0;
  std::string text;  // the value as stored, the bar's mark
  bool operator==(const SurgeBar&) const = default;
};

// Red, green, yellow, blue and white for stations 1 to 5.
uint32_t SurgeColour(int station);
// A bar per station whose predicted tide slot is fitted, in station order, side by side.
std::vector<SurgeBar> SurgeBars(const Store& store);

// The wind vector of one station: a line from the centre to (360 - direction, speed).
struct WindVector {
  std::string title;        // "Wind Dir. = " + direction + " Wind Speed = " + speed, as stored
  bool has_vector = false;  // false while either value is no data or no number
  double angle = 0;         // 360 - direction, in (0, 360]
  double radius = 0;
  bool operator==(const WindVector&) const = default;
};
WindVector WindRose(const Store& store, int station);

}  // namespace hl
