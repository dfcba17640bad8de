/*
 * Reads and writes preset window layouts as numbered keys in an IniDocument. Reading fills in
 * defaults for absent keys, and ResolveSelection then turns saved sensor identities into selection
 * words for the channels the store has now. WriteLayout first copies windows of unbuilt kinds into
 * memory, renumbers them, then gives the free numbers to the open windows. MissingIdentities
 * collects identities for older presets and WriteIdentities rechecks each one before adding it.
 * Apart from WritePresetName, key changes stay in the caller's document until the caller saves it,
 * while chart files change on disk at once.
 */
#include "displays/PresetLayout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/DurableReplace.h"
#include "core/Store.h"

namespace hl {
namespace {

std::string Key(const char* key, int i) {
  return key + std::to_string(i);
}

// Word k of window i: the word number comes straight before the window number, so word 0 of
// window 1 is "Action Flag 01".
std::string FlagKey(int k, int i) {
  // The key stays unambiguous while k is a single digit: "Action Flag 112" is word 1 of window 12.
  // WindowKeyBases builds the same text from "Action Flag 1" plus the window number, so the two
  // must change together.
  return "Action Flag " + std::to_string(k) + std::to_string(i);
}

constexpr char kChannelIdsKey[] = "Channel Ids ";

// "1:2 2:5": station and slot of each selected sensor.
std::string FormatIdentities(const std::vector<ChannelIdentity>& ids) {
  std::string text;
  for (const ChannelIdentity& id : ids) {
    if (!text.empty()) text += ' ';
    text += std::to_string(id.station) + ':' + std::to_string(id.slot);
  }
  return text;
}

std::vector<ChannelIdentity> ParseIdentities(const std::string& text) {
  std::vector<ChannelIdentity> ids;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    ChannelIdentity id;
    char colon = 0;
    std::istringstream w(word);
    // The slot must end the word, so "1:2x" is dropped, as is a station or slot out of range; the
    // other words of the text still count. Stations number from 1, slots from 0.
    if (w >> id.station >> colon >> id.slot && colon == ':' && w.peek() == EOF && id.station >= 1 &&
        id.station <= kStations && id.slot >= 0 && id.slot < kSlotsPerStation)
      ids.push_back(id);
  }
  return ids;
}

// Every key a window of a preset may have, without its window number.
std::vector<std::string> WindowKeyBases() {
  // MoveKeptWindow clears and copies by this list. A new window key has to be added here too, or a
  // moved window would lose it and could pick up the value of the number's previous holder.
  std::vector<std::string> keys = {"Form Style ", "Form Top ",   "Form Left ", "Form Height ",
                                   "Form Width ", "Form Color ", "Font Name ", "Font CharSet ",
                                   "Font Color ", "Font Size ",  "Font Style "};
  for (int k = 0; k < kSensorLists; ++k) keys.push_back("Action Flag " + std::to_string(k));
  keys.push_back(kChannelIdsKey);
  return keys;
}

// A saved window of a kind the program does not build, carried through a save as it stands.
struct KeptWindow {
  // The number held when the preset was read; WriteLayout compares it with the new one to decide
  // whether anything has to move.
  int number = 0;
  std::vector<std::pair<std::string, std::string>> keys;  // key base and value
  std::optional<std::string> chart;                       // the chart file's bytes
};

// An empty file gives an empty string, not nullopt, so a moved window gets an empty chart file
// rather than none.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Copies keys and chart bytes instead of noting numbers, because the save may overwrite both at a
// kept window's old number before or after it moves. The result is in ascending order of number,
// which WriteLayout relies on.
std::vector<KeptWindow> UnbuiltWindows(const IniDocument& ini, int p, const std::string& root,
                                       const BuiltKinds& built_kinds) {
  std::vector<KeptWindow> kept;
  if (!built_kinds) return kept;
  const std::string s = PresetSection(p);
  const int count = ReadWindowCount(ini, p);
  for (int i = 1; i <= count; ++i) {
    const std::vector<DisplayType> types =
        TypesInStyle(ini.ReadString(s, Key("Form Style ", i), "MDIFont"));
    // A style that names no kind (another child window that was open at a save) is nothing to
    // keep; one that names a kind the program builds was opened and is written as it is now.
    if (types.empty() || std::any_of(types.begin(), types.end(),
                                     [&](const DisplayType& t) { return built_kinds(t.kind); }))
      continue;
    KeptWindow window;
    window.number = i;
    for (const std::string& base : WindowKeyBases())
      if (std::optional<std::string> value = ini.Get(s, Key(base.c_str(), i)))
        window.keys.emplace_back(base, std::move(*value));
    window.chart = ReadWholeFile(ChartFileName(root, p, i));
    kept.push_back(std::move(window));
  }
  return kept;
}

// The reason when the kept window's chart file could not be put at its new number.
std::optional<std::string> MoveKeptWindow(IniDocument& ini, int p, const KeptWindow& window, int i,
                                          const std::string& root) {
  const std::string s = PresetSection(p);
  // Clearing first matters where the kept window lacks a key: the previous holder's value would
  // otherwise remain and be read as its own.
  for (const std::string& base : WindowKeyBases()) ini.DeleteKey(s, Key(base.c_str(), i));
  for (const auto& [base, value] : window.keys) ini.WriteString(s, Key(base.c_str(), i), value);
  const std::string chart = ChartFileName(root, p, i);
  std::error_code ec;
  if (!window.chart) {
    // The file of a window that had this number before would dress the kept window in its look.
    std::filesystem::remove(chart, ec);
    return std::nullopt;
  }
  // The bytes go to a file beside the target first, so a failed write leaves the existing chart as
  // it was. The stream's block ends before the replacement, which therefore works on a closed
  // file.
  const std::string temporary = chart + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *window.chart;
    if (!out.flush()) {
      std::filesystem::remove(temporary, ec);
      return "cannot write " + temporary;
    }
  }
  return ReplaceDurably(temporary, chart);
}

}  // namespace

std::string PresetSection(int p) {
  return "Display " + std::to_string(p);
}

std::string DefaultPresetName(int p) {
  return "User Display " + std::to_string(p);
}

std::string ReadPresetName(const IniDocument& ini, int p) {
  return ini.ReadString(PresetSection(p), "Form Name", DefaultPresetName(p));
}

int ReadWindowCount(const IniDocument& ini, int p) {
  return std::clamp(ini.ReadInteger(PresetSection(p), "Form Screens", 0), 0, kMaxPresetWindows);
}

WindowSettings ReadWindowSettings(const IniDocument& ini, int p, int i) {
  const std::string s = PresetSection(p);
  WindowSettings w;
  w.FormStyle = ini.ReadString(s, Key("Form Style ", i), "MDIFont");
  for (int k = 0; k < kSensorLists; ++k) w.ActionFlags[k] = ini.ReadInteger(s, FlagKey(k, i), 0);
  w.Channels = ParseIdentities(ini.ReadString(s, Key(kChannelIdsKey, i), ""));
  w.FormTop = ini.ReadInteger(s, Key("Form Top ", i), 0);
  w.FormLeft = ini.ReadInteger(s, Key("Form Left ", i), 0);
  w.FormHeight = ini.ReadInteger(s, Key("Form Height ", i), 240);
  w.FormWidth = ini.ReadInteger(s, Key("Form Width ", i), 320);
  if (IsTextStyle(w.FormStyle)) {
    // Colours are stored as signed integers, and this cast undoes the one in WriteLayout:
    // 0xFF000005 is written as -16777211 and comes back unchanged.
    w.FormColor = static_cast<uint32_t>(ini.ReadInteger(s, Key("Form Color ", i), 0xFFFFFF));
    w.FontName = ini.ReadString(s, Key("Font Name ", i), "Arial");
    w.FontCharSet = static_cast<uint8_t>(ini.ReadInteger(s, Key("Font CharSet ", i), 1));
    w.FontColor = static_cast<uint32_t>(ini.ReadInteger(s, Key("Font Color ", i), 0));
    w.FontSize = ini.ReadInteger(s, Key("Font Size ", i), 8);
    w.FontStyle = ini.ReadInteger(s, Key("Font Style ", i), 0);
  } else {
    w.ChartIndex = i;
  }
  return w;
}

std::vector<ChannelIdentity> IdentitiesOf(const ActionFlags& flags, const Store& store) {
  std::vector<ChannelIdentity> ids;
  // Channel numbers start at 1 while the store's index starts at 0. Words may select numbers
  // beyond the current channel count, and those give no identity.
  for (int n : SelectedChannels(flags))
    if (n <= store.ChannelCount())
      ids.push_back({store.Channel(n - 1).station, store.Channel(n - 1).slot});
  return ids;
}

std::vector<WindowIdentities> MissingIdentities(const IniDocument& ini, const Store& store) {
  std::vector<WindowIdentities> missing;
  for (int p = 1; p <= kPresets; ++p) {
    const std::string s = PresetSection(p);
    if (!ini.SectionExists(s)) continue;
    const int count = ReadWindowCount(ini, p);
    for (int i = 1; i <= count; ++i) {
      // The presence of the key decides, not its content, so a window that already has one is left
      // alone.
      if (ini.Get(s, Key(kChannelIdsKey, i))) continue;
      WindowIdentities w{p, i, {}, {}};
      for (int k = 0; k < kSensorLists; ++k) w.words[k] = ini.ReadInteger(s, FlagKey(k, i), 0);
      w.ids = IdentitiesOf(w.words, store);
      if (!w.ids.empty()) missing.push_back(std::move(w));
    }
  }
  return missing;
}

int WriteIdentities(IniDocument& ini, const std::vector<WindowIdentities>& missing) {
  int written = 0;
  for (const WindowIdentities& w : missing) {
    const std::string s = PresetSection(w.preset);
    if (w.window > ReadWindowCount(ini, w.preset) || ini.Get(s, Key(kChannelIdsKey, w.window)))
      continue;
    // The identities were derived from the words seen earlier. If one word differs by now, the
    // window has been saved with another selection and they would describe the wrong sensors.
    bool same = true;
    for (int k = 0; k < kSensorLists; ++k)
      same = same && ini.ReadInteger(s, FlagKey(k, w.window), 0) == w.words[k];
    if (!same) continue;
    ini.WriteString(s, Key(kChannelIdsKey, w.window), FormatIdentities(w.ids));
    ++written;
  }
  return written;
}

ActionFlags ResolveSelection(const WindowSettings& settings, const Store& store,
                             std::vector<ChannelIdentity>* not_fitted) {
  // Once a window carries identities its saved words are ignored, even if none of the sensors is
  // fitted; the result is then an empty selection.
  if (settings.Channels.empty()) return settings.ActionFlags;
  ActionFlags flags{};
  for (const ChannelIdentity& id : settings.Channels) {
    const int column = store.ColumnOf(id.station, id.slot);
    if (column == 0) {
      if (not_fitted) not_fitted->push_back(id);
      continue;
    }
    // Channel n has its values in column 2n - 1, so column 5 gives channel 3. The selected check
    // is needed because ToggleChannel on a repeated identity would switch the channel off again.
    const int n = (column + 1) / 2;
    if (n <= kSensorEntries && !IsChannelSelected(flags, n)) ToggleChannel(flags, n);
  }
  return flags;
}

std::vector<LayoutEntry> ReadLayout(const IniDocument& ini, int p) {
  std::vector<LayoutEntry> layout;
  const int n = ReadWindowCount(ini, p);
  for (int i = 1; i <= n; ++i) {
    LayoutEntry entry;
    entry.settings = ReadWindowSettings(ini, p, i);
    entry.opens = TypesInStyle(entry.settings.FormStyle);
    layout.push_back(std::move(entry));
  }
  return layout;
}

std::optional<std::string> WriteLayout(IniDocument& ini, int p, const std::string& name,
                                       const std::vector<SavedWindow>& bottom_to_top,
                                       const std::string& root, const BuiltKinds& built_kinds) {
  std::optional<std::string> failure;
  const std::string s = PresetSection(p);
  // Must run before anything is written: it depends on the old window count, the old keys and the
  // chart files still in place.
  const std::vector<KeptWindow> kept = UnbuiltWindows(ini, p, root, built_kinds);
  const int count = static_cast<int>(kept.size() + bottom_to_top.size());
  // Numbers 1..count: the kept windows stay in their order, each at its own number unless the
  // ones above it need it lower; the written windows fill the rest from the bottom.
  std::vector<const KeptWindow*> kept_at(static_cast<size_t>(count) + 1, nullptr);
  int below = count + 1;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    // Works from the highest number down. With windows 4 and 7 kept and one written, count is 3: 7
    // moves to 3, 4 moves to 2, and the written window gets 1. As count includes the kept windows,
    // the numbers cannot fall below 1.
    below = std::min(it->number, below - 1);
    kept_at[static_cast<size_t>(below)] = &*it;
    if (below != it->number) {
      // A failure does not stop the save; the first reason is the one returned.
      auto why = MoveKeptWindow(ini, p, *it, below, root);
      if (why && !failure) failure = std::move(why);
    }
  }

  ini.WriteString(s, "Form Name", name);
  ini.WriteInteger(s, "Form Screens", count);
  int i = 0;
  for (const SavedWindow& saved : bottom_to_top) {
    // Skips numbers held by kept windows. Exactly as many numbers are free as there are windows to
    // write, so the search ends within count.
    ++i;
    while (kept_at[static_cast<size_t>(i)]) ++i;
    const WindowSettings& w = saved.settings;
    ini.WriteString(s, Key("Form Style ", i), w.FormStyle);
    if (saved.text_kind) {
      ini.WriteInteger(s, Key("Form Color ", i), static_cast<int>(w.FormColor));
      ini.WriteString(s, Key("Font Name ", i), w.FontName);
      ini.WriteInteger(s, Key("Font CharSet ", i), w.FontCharSet);
      ini.WriteInteger(s, Key("Font Color ", i), static_cast<int>(w.FontColor));
      ini.WriteInteger(s, Key("Font Size ", i), w.FontSize);
      ini.WriteInteger(s, Key("Font Style ", i), w.FontStyle);
    }
    if (saved.save_chart) saved.save_chart(ChartFileName(root, p, i));
    for (int k = 0; k < kSensorLists; ++k) ini.WriteInteger(s, FlagKey(k, i), w.ActionFlags[k]);
    // Identities left at this number by an earlier window must go, since ResolveSelection would
    // prefer them to the words just written.
    if (w.Channels.empty())
      ini.DeleteKey(s, Key(kChannelIdsKey, i));
    else
      ini.WriteString(s, Key(kChannelIdsKey, i), FormatIdentities(w.Channels));
    ini.WriteInteger(s, Key("Form Top ", i), w.FormTop);
    ini.WriteInteger(s, Key("Form Left ", i), w.FormLeft);
    ini.WriteInteger(s, Key("Form Height ", i), w.FormHeight);
    ini.WriteInteger(s, Key("Form Width ", i), w.FormWidth);
  }
  return failure;
}

std::optional<std::string> WritePresetName(const std::string& ini_path, int p,
                                           const std::string& name) {
  IniDocument ini;
  // Returning before Save is what protects a file that could not be loaded from being replaced by
  // one holding just the name.
  if (std::optional<std::string> failure = ini.Load(ini_path)) return failure;
  ini.WriteString(PresetSection(p), "Form Name", name);
  return ini.Save(ini_path);
}

// The underscore keeps the numbers apart: preset 1, window 11 gives "Chart1_11.txt".
std::string ChartFileName(const std::string& root, int p, int i) {
  return root + "/Setup/Chart" + std::to_string(p) + "_" + std::to_string(i) + ".txt";
}

}  // namespace hl
