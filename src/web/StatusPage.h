#pragma once
// The station's status page: plain HTML and inline SVG made by the program, no script and no
// font or style from outside, refreshing itself. Readable from a phone's width to a wide screen.

#include <string>
#include <vector>

#include "export/ExportSet.h"
#include "web/Snapshot.h"

namespace hl::web {

// charts holds, per station of the snapshot (same order), the samples of the station's tide,
// predicted and surge channels over the last hours.
std::string RenderStatusPage(const Snapshot& snapshot, const std::vector<ExportSet>& charts,
                             int hours);

// One station's chart: level (tide and predicted) above, surge below, over [from, to).
std::string RenderChartSvg(const StationStatus& station, const ExportSet& set, int64_t from,
                           int64_t to);

// The page's colours: the CSS selector, its colour and the background it stands on; graphic
// colours are chart lines (stroke), the others text.
struct PageColour {
  const char* selector;
  const char* foreground;
  const char* background;
  bool graphic;
};
const std::vector<PageColour>& PageColours();

// Text as it may stand in HTML: & < > " ' escaped.
std::string HtmlEscape(std::string_view text);

}  // namespace hl::web
