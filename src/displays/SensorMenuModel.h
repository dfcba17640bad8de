#pragma once
// The "Sensor List 1" to "Sensor List 10" submenus of a selectable window, as built when the window
// opens from the channels known then: entry n carries channel n's caption, entries beyond the last
// channel are hidden, and list m is shown only when it holds at least one channel (list 1 always).

#include <array>
#include <string>
#include <vector>

#include "displays/ActionFlags.h"

namespace hl {

class Store;

struct SensorMenuModel {
  std::array<bool, kSensorLists> list_visible{};
  std::array<std::string, kSensorEntries> captions;
  std::array<bool, kSensorEntries> entry_visible{};

  // At most 100 captions are taken.
  static SensorMenuModel Build(const std::vector<std::string>& channel_captions);
  static SensorMenuModel Build(const Store& store);
  static std::string ListCaption(int m);  // "Sensor List m", m = 1..10
  static std::string EntryAction(int n);  // "Action n", n = 1..100, without the blank
};

}  // namespace hl
