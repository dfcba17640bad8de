/*
 * Spreads channel captions over a fixed set of menu lists; the store overload only gathers full
 * names for the caption overload, which holds the rules.
 */
#include "displays/SensorMenuModel.h"

#include <algorithm>

#include "core/Store.h"

namespace hl {

SensorMenuModel SensorMenuModel::Build(const std::vector<std::string>& channel_captions) {
  SensorMenuModel model;
  model.list_visible[0] = true;
  const int n_channels = std::min<int>(static_cast<int>(channel_captions.size()), kSensorEntries);
  for (int n = 1; n <= n_channels; ++n) {
    model.captions[n - 1] = channel_captions[n - 1];
    model.entry_visible[n - 1] = true;
    // Only a list's first entry switches it on: with ten per list, n = 11 shows index 1.
    if ((n - 1) % kEntriesPerList == 0) model.list_visible[(n - 1) / kEntriesPerList] = true;
  }
  return model;
}

SensorMenuModel SensorMenuModel::Build(const Store& store) {
  std::vector<std::string> captions;
  captions.reserve(static_cast<size_t>(store.ChannelCount()));
  for (int k = 0; k < store.ChannelCount(); ++k) captions.push_back(store.Channel(k).full_name);
  return Build(captions);
}

std::string SensorMenuModel::ListCaption(int m) {
  return "Sensor List " + std::to_string(m);
}

// ChartWindow looks up its menu actions by this exact text as object name.
std::string SensorMenuModel::EntryAction(int n) {
  return "Action" + std::to_string(n);
}

}  // namespace hl
