/*
 * Maps each display type to its fixed texts and traits, and maps saved style text back to types.
 * StyleName is the root of the naming: ClassName and InstanceName build on it, and TypesInStyle
 * searches a saved style for it. A changed style name therefore no longer matches layouts saved
 * under the old one. Nothing here keeps state; InstanceName relies on the caller to pass the names
 * now open.
 */
#include "displays/DisplayKind.h"

#include <algorithm>

namespace hl {
namespace {

std::string WithNumber(const char* text, int number) {
  return text + std::to_string(number);
}

}  // namespace

std::string StyleName(DisplayType type) {
  switch (type.kind) {
    case DisplayKind::kSimple:
      return "MDIFont";
    case DisplayKind::kScroll:
      return "MDIScroll";
    case DisplayKind::kLastData:
      return "MDILastSD";
    case DisplayKind::kGraph:
      return "MDIGraph";
    case DisplayKind::kSurgeGraph:
      return "MDISurgeGraph";
    case DisplayKind::kRoseGraph:
      return WithNumber("MDIRoseGraph", type.number);
    case DisplayKind::kPrediction:
      return WithNumber("MDIPredict", type.number);
  }
  // Reached only with a value outside the enumeration. Without a default case a compiler can warn
  // when a new kind is not handled above.
  return {};
}

std::string ClassName(DisplayType type) {
  return "T" + StyleName(type);
}

std::string ActionName(DisplayType type) {
  switch (type.kind) {
    case DisplayKind::kSimple:
      return "OpenSimple1";
    case DisplayKind::kScroll:
      return "OpenScroll1";
    case DisplayKind::kLastData:
      return "OpenLastData1";
    case DisplayKind::kGraph:
      return "OpenGraph1";
    case DisplayKind::kSurgeGraph:
      return "OpenSurgeGraph1";
    case DisplayKind::kRoseGraph:
      return WithNumber("OpenRoseGraph", type.number);
    case DisplayKind::kPrediction:
      return WithNumber("OpenPrediction", type.number);
  }
  return {};
}

std::string MenuCaption(DisplayType type) {
  switch (type.kind) {
    case DisplayKind::kSimple:
      return "Simple Display";
    case DisplayKind::kScroll:
      return "Scroll Display";
    case DisplayKind::kLastData:
      return "Last Data Display";
    case DisplayKind::kGraph:
      return "Graph Display";
    case DisplayKind::kSurgeGraph:
      return "Surge Graph Display";
    case DisplayKind::kRoseGraph:
      return WithNumber("Wind Rose Display ", type.number);
    case DisplayKind::kPrediction:
      return WithNumber("Prediction Display ", type.number);
  }
  return {};
}

std::string WindowCaption(DisplayType type) {
  switch (type.kind) {
    case DisplayKind::kSimple:
      return "";
    case DisplayKind::kScroll:
      return "Scroll Window";
    case DisplayKind::kLastData:
      return "Last Data Window";
    case DisplayKind::kGraph:
      return "Graph Window";
    case DisplayKind::kSurgeGraph:
      return "Surge Graph Window";
    case DisplayKind::kRoseGraph:
      return WithNumber("Wind Rose Window ", type.number);
    case DisplayKind::kPrediction:
      return WithNumber("Prediction Window ", type.number);
  }
  return {};
}

ChannelChoice ChoiceOf(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::kSimple:
      return ChannelChoice::kOne;
    case DisplayKind::kSurgeGraph:
    case DisplayKind::kRoseGraph:
      return ChannelChoice::kNone;
    // Last data, graph, scroll and prediction windows land here, and so would a new kind until it
    // gets its own case.
    default:
      return ChannelChoice::kAny;
  }
}

bool IsSelectable(DisplayKind kind) {
  return ChoiceOf(kind) != ChannelChoice::kNone;
}

bool IsTextKind(DisplayKind kind) {
  return kind == DisplayKind::kSimple || kind == DisplayKind::kScroll ||
         kind == DisplayKind::kLastData;
}

bool IsChartKind(DisplayKind kind) {
  return !IsTextKind(kind);
}

// The kinds that return 0 are the same two for which ChoiceOf gives kNone; keep both switches in
// step.
int SensorListPosition(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::kScroll:
    case DisplayKind::kPrediction:
      return 4;
    case DisplayKind::kSurgeGraph:
    case DisplayKind::kRoseGraph:
      return 0;
    default:
      return 3;
  }
}

std::vector<DisplayType> TypesInStyle(std::string_view style) {
  std::vector<DisplayType> order{{DisplayKind::kSimple, 0}, {DisplayKind::kGraph, 0}};
  for (int n = 1; n <= 5; ++n) order.push_back({DisplayKind::kPrediction, n});
  order.push_back({DisplayKind::kLastData, 0});
  order.push_back({DisplayKind::kScroll, 0});
  for (int n = 1; n <= 5; ++n) order.push_back({DisplayKind::kRoseGraph, n});
  order.push_back({DisplayKind::kSurgeGraph, 0});

  std::vector<DisplayType> found;
  // A substring test, so one style can yield several types, and an instance suffix does no harm:
  // "MDIPredict1_2" still finds prediction 1 and not prediction 2.
  for (const DisplayType& t : order)
    if (style.find(StyleName(t)) != std::string_view::npos) found.push_back(t);
  return found;
}

// "MDIGraph" is not a substring of "MDIRoseGraph1" or "MDISurgeGraph", so each chart family needs
// its own entry. The numbered families are listed without their number to match all their
// stations. A new chart kind must be added here as well as being left out of IsTextKind.
bool IsTextStyle(std::string_view style) {
  for (const char* chart : {"MDIRoseGraph", "MDIGraph", "MDIPredict", "MDISurgeGraph"})
    if (style.find(chart) != std::string_view::npos) return false;
  return true;
}

std::string InstanceName(DisplayType type, const std::vector<std::string>& open_names) {
  std::string base = StyleName(type);
  auto taken = [&](const std::string& name) {
    return std::find(open_names.begin(), open_names.end(), name) != open_names.end();
  };
  if (!taken(base)) return base;
  // Ends because the list of open names is finite. Gaps are filled first: with MDIFont and
  // MDIFont_2 open, the result is MDIFont_1.
  for (int i = 1;; ++i) {
    std::string name = base + "_" + std::to_string(i);
    if (!taken(name)) return name;
  }
}

}  // namespace hl
