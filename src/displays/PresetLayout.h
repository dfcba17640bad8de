#pragma once
// The six preset layouts in the configuration file: section "Display p" holds the preset's name,
// its window count and, per window i, the keys of one WindowSettings with i appended.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/IniDocument.h"
#include "displays/DisplayKind.h"
#include "displays/WindowSettings.h"

namespace hl {

class Store;

inline constexpr int kPresets = 6;
// Windows a preset opens at most: far more than a screen shows, while a typing slip in the
// configuration cannot open millions of them.
inline constexpr int kMaxPresetWindows = 100;

std::string PresetSection(int p);      // "Display p"
std::string DefaultPresetName(int p);  // "User Display p"
std::string ReadPresetName(const IniDocument& ini, int p);
int ReadWindowCount(const IniDocument& ini, int p);  // "Form Screens", within 0 to 100
// Window i of preset p. Styles that name a chart kind skip the colour and font keys (they keep
// the defaults) and get ChartIndex i instead.
WindowSettings ReadWindowSettings(const IniDocument& ini, int p, int i);

// The sensors that the selection words pick among the store's channels now, for saving beside
// the words.
std::vector<ChannelIdentity> IdentitiesOf(const ActionFlags& flags, const Store& store);
// The selection words a saved window opens with: where the window carries sensor identities,
// the channels those sensors have now (a sensor no longer fitted is dropped), so a layout keeps
// showing the same sensors when the set of fitted slots changes; otherwise its saved words.
// Sensors the window carries that are not fitted now are shown nowhere else: they go to
// not_fitted (may be null), so the window can say "channel not fitted".
ActionFlags ResolveSelection(const WindowSettings& settings, const Store& store,
                             std::vector<ChannelIdentity>* not_fitted = nullptr);

// Presets saved before windows kept their sensors: each window that has selection words but no
// sensor identities, with the identities its words select among the store's channels, which are
// the fitted set the file holds, the one the presets were saved with. Taken at the first read,
// before a connection changes the fitted set, and written at the next save, so a later restart
// still finds the same sensors.
struct WindowIdentities {
  int preset = 0;
  int window = 0;
  ActionFlags words{};
  std::vector<ChannelIdentity> ids;
};
std::vector<WindowIdentities> MissingIdentities(const IniDocument& ini, const Store& store);
// Writes each where its window still has no identities and the same words (a preset saved since
// has its own); returns how many were written.
int WriteIdentities(IniDocument& ini, const std::vector<WindowIdentities>& missing);

// One saved window and the types a layout read opens for it, in opening order.
struct LayoutEntry {
  WindowSettings settings;
  std::vector<DisplayType> opens;
};
std::vector<LayoutEntry> ReadLayout(const IniDocument& ini, int p);

// A child window as the layout write sees it, numbered from the bottom of the stack.
struct SavedWindow {
  WindowSettings settings;  // style, geometry, selection words, and colour and font if text_kind
  bool text_kind = false;   // simple, scroll or last data: colour and font keys are written
  // Chart windows write their appearance file here; empty for the others.
  std::function<void(const std::string& chart_file)> save_chart;
};
// Whether the program builds windows of a kind; a layout read opens nothing for a kind it does
// not build.
using BuiltKinds = std::function<bool(DisplayKind kind)>;

// Writes name and window count of preset p and the keys of each window; keys of windows above the
// count that an earlier save left stay in the file.
//
// Windows the preset holds whose kind is not built (built_kinds false for every kind the style
// names) were never opened, so they are not among the windows written: they stay in the preset,
// keys and chart file untouched at their number when it is still within the count, else moved
// down, as they are, to the highest free numbers. The windows written take the other numbers,
// bottom of the stack first. Without built_kinds every kind counts as built. A kept window's
// chart file is replaced durably; the reason is returned when one could not be, the keys being
// written all the same.
std::optional<std::string> WriteLayout(IniDocument& ini, int p, const std::string& name,
                                       const std::vector<SavedWindow>& bottom_to_top,
                                       const std::string& root, const BuiltKinds& built_kinds = {});

// Writes only the name of preset p into the configuration file at ini_path, keeping everything
// else in it. A file that exists but cannot be read is never replaced. Returns the reason when
// nothing was written.
std::optional<std::string> WritePresetName(const std::string& ini_path, int p,
                                           const std::string& name);

// The chart appearance file of window i of preset p: <root>/Setup/Chart<p>_<i>.txt.
std::string ChartFileName(const std::string& root, int p, int i);

}  // namespace hl
