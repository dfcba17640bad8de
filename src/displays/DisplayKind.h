#pragma once
// The kinds of display window: their names, captions and what each offers.

#include <string>
#include <string_view>
#include <vector>

namespace hl {

enum class DisplayKind {
  kSimple,
  kScroll,
  kLastData,
  kGraph,
  kSurgeGraph,
  kRoseGraph,
  kPrediction
};

// How many channels a kind shows.
enum class ChannelChoice { kOne, kAny, kNone };

// One openable type: a kind, and for the wind rose and prediction kinds the station number 1..5
// (0 for the others).
struct DisplayType {
  DisplayKind kind = DisplayKind::kSimple;
  int number = 0;
  bool operator==(const DisplayType&) const = default;
};

// "TMDIFont", "TMDIRoseGraph3", ...
std::string ClassName(DisplayType type);
// The style name saved in a preset: the class name without its leading "T".
std::string StyleName(DisplayType type);
// The open action ("OpenSimple1", "OpenRoseGraph3") and its menu caption ("Simple Display").
std::string ActionName(DisplayType type);
std::string MenuCaption(DisplayType type);
// The caption a window has when it opens; a simple display has none until a channel is chosen.
std::string WindowCaption(DisplayType type);

ChannelChoice ChoiceOf(DisplayKind kind);
bool IsSelectable(DisplayKind kind);
// Simple, scroll and last data windows keep a colour and a font; the others are charts.
bool IsTextKind(DisplayKind kind);
bool IsChartKind(DisplayKind kind);
// 1-based position of "Sensor List 1" in the kind's context menu; 0 for kinds without lists.
int SensorListPosition(DisplayKind kind);

// Every type whose style name the saved style contains, in the order in which a layout read tests
// them: simple, graph, prediction 1..5, last data, scroll, wind rose 1..5, surge graph.
std::vector<DisplayType> TypesInStyle(std::string_view style);
// A saved style that names none of the chart kinds keeps its colour and font keys.
bool IsTextStyle(std::string_view style);

// The object name of a new window: the style name, or with "_" and a number when a window of that
// name is open already (MDIFont, MDIFont_1, MDIFont_2, ... the first free one).
std::string InstanceName(DisplayType type, const std::vector<std::string>& open_names);

}  // namespace hl
