#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "displays/ActionFlags.h"

namespace hl {

// Font style bits of WindowSettings::FontStyle.
inline constexpr int kFontBold = 1;
inline constexpr int kFontItalic = 2;
inline constexpr int kFontUnderline = 4;
inline constexpr int kFontStrikeOut = 8;

// Which sensor a selected channel is, whatever number the fitted slots give it today.
struct ChannelIdentity {
  int station = 0;  // 1 to 5
  int slot = 0;     // 0 to 14
  bool operator==(const ChannelIdentity&) const = default;
};

// The persisted appearance and channel choice of one display window. Colours are 0x00BBGGRR.
struct WindowSettings {
  std::string FormStyle = "MDIFont";
  int32_t FormTop = 0;
  int32_t FormLeft = 0;
  int32_t FormWidth = 320;
  int32_t FormHeight = 240;
  uint32_t FormColor = 0xFFFFFF;
  std::string FontName = "Arial";
  uint8_t FontCharSet = 1;
  uint32_t FontColor = 0;
  int FontSize = 8;
  int FontStyle = 0;
  hl::ActionFlags ActionFlags{};  // channel-selection words
  // The sensors the words selected when the layout was saved; empty in layouts saved without
  // them, where the words alone decide.
  std::vector<ChannelIdentity> Channels;
  int ChartIndex = 0;  // 1-based position in the saved preset; names the chart appearance file
};

}  // namespace hl
