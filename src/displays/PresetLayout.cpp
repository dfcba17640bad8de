#include "displays/PresetLayout.h"

#include <algorithm>

namespace hl {
namespace {

std::string Key(const char* key, int i) {
  return key + std::to_string(i);
}

// Word k of window i: the word number comes straight before the window number, so word 0 of
// window 1 is "Action Flag 01".
std::string FlagKey(int k, int i) {
  return "Action Flag " + std::to_string(k) + std::to_string(i);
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
  w.FormTop = ini.ReadInteger(s, Key("Form Top ", i), 0);
  w.FormLeft = ini.ReadInteger(s, Key("Form Left ", i), 0);
  w.FormHeight = ini.ReadInteger(s, Key("Form Height ", i), 240);
  w.FormWidth = ini.ReadInteger(s, Key("Form Width ", i), 320);
  if (IsTextStyle(w.FormStyle)) {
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

void WriteLayout(IniDocument& ini, int p, const std::string& name,
                 const std::vector<SavedWindow>& bottom_to_top, const std::string& root) {
  const std::string s = PresetSection(p);
  ini.WriteString(s, "Form Name", name);
  ini.WriteInteger(s, "Form Screens", static_cast<int>(bottom_to_top.size()));
  int i = 0;
  for (const SavedWindow& saved : bottom_to_top) {
    ++i;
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
    ini.WriteInteger(s, Key("Form Top ", i), w.FormTop);
    ini.WriteInteger(s, Key("Form Left ", i), w.FormLeft);
    ini.WriteInteger(s, Key("Form Height ", i), w.FormHeight);
    ini.WriteInteger(s, Key("Form Width ", i), w.FormWidth);
  }
}

std::string ChartFileName(const std::string& root, int p, int i) {
  return root + "/Setup/Chart" + std::to_string(p) + "_" + std::to_string(i) + ".txt";
}

}  // namespace hl
