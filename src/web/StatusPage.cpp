/*
 * Builds the station status page as one HTML string, with an inline SVG chart for a station that
 * names a tide or surge channel. The page function walks the snapshot from top to bottom,
 * appending as it goes, and hands each such station and its export set to the chart function. The
 * chart first finds the value range of its series, then scales the samples to that range as
 * polylines. Colours come from one table that both the style rules and the legend read. Snapshot
 * text is escaped where it is appended, so helpers pass plain text around.
 */
#include "web/StatusPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/DateTime.h"
#include "web/Api.h"

namespace hl::web {

// Works byte by byte; UTF-8 sequences pass unchanged, as none of their bytes equals one of the
// five characters. Text must go through it exactly once, since a second pass would escape the
// ampersands of the first. Both quote signs are covered, so the result also fits inside an
// attribute value.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The list is built once, on the first call, and the reference stays valid afterwards.
// RenderStatusPage reads entries 9, 10 and 11 by position for the legend's tide, predicted and
// surge keys, so a row added before them would shift the legend's colours.
const std::vector<PageColour>& PageColours() {
  // Text pairs keep a contrast of at least 4.5:1, the chart's lines at least 3:1 on the chart's
  // background (#fafafa); the order is fixed (the legend takes the last three).
  static const std::vector<PageColour> kColours = {
      {"body", "#1a1a1a", "#ffffff", false},
      {"h1,h2", "#0b3d6e", "#ffffff", false},
      {".good", "#14501b", "#dff0df", false},
      {".suspect", "#5c4200", "#fff1c2", false},
      {".bad", "#8a0f0a", "#f9d6d5", false},
      {".none", "#333333", "#ececec", false},
      {".old,.state-failed,.alarms li", "#8a0f0a", "#ffffff", false},
      {".state-ok", "#14501b", "#ffffff", false},
      {"svg .axis", "#333333", "#fafafa", false},
      {"svg .tide", "#0b4f9c", "#fafafa", true},
      {"svg .predicted", "#6b2c91", "#fafafa", true},
      {"svg .surge", "#a33f00", "#fafafa", true},
  };
  return kColours;
}

namespace {

// Decimals outside 0 to 9 are pulled into that range, so 12 gives 9 places.
std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 9), v);
  return buffer;
}

// Minutes, hours and days take over at two of each, so no singular is needed: 119 gives "119 s",
// 120 gives "2 min" and 7200 gives "2 h". Division drops the remainder, so 172799 s is still "47
// h".
std::string Age(int64_t seconds) {
  if (seconds < 0) return "ahead of the clock";
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  if (seconds < 172800) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

// The flag's word and the class that colours it; the word is always shown, so the colour is
// never the only sign.
std::pair<const char*, const char*> FlagWord(int flag) {
  switch (flag) {
    case 1:
      return {"good", "good"};
    case 3:
      return {"suspect", "suspect"};
    case 4:
      return {"bad", "bad"};
    case 9:
      return {"missing", "none"};
    default:
      return {"not checked", "none"};
  }
}

// Compares the part of the name before the first ';', or the whole name when it has none. The
// pointer refers into set and lasts only as long as the set does; Range and Lines both accept null
// for a series not found.
const ExportChannel* FindSeries(const ExportSet& set, const std::string& full_name) {
  if (full_name.empty()) return nullptr;
  const std::string base = full_name.substr(0, full_name.find(';'));
  for (const ExportChannel& c : set.channels) {
    if (c.name == base) return &c;
  }
  return nullptr;
}

struct Panel {
  double top, height;
};

// Polylines of the series in the panel, broken at gaps (no data, or samples further apart than a
// tenth of the period), at most one point per horizontal pixel.
std::string Lines(const ExportChannel* ch, int64_t from, int64_t to, double lo, double hi,
                  const Panel& panel, double left, double width, const char* css_class) {
  // A flat range would divide by zero when y is scaled; RenderChartSvg widens such ranges before
  // it calls this.
  if (!ch || ch->samples.empty() || hi <= lo) return "";
  std::string out;
  std::string points;
  const double span = static_cast<double>(to - from);
  // For 48 hours the limit is 172800 / 10 = 17280 s, so a pause of more than 4.8 hours breaks the
  // line. The floor of 1 covers periods under ten seconds, where the division gives 0.
  const int64_t gap = std::max<int64_t>((to - from) / 10, 1);
  int64_t last_time = std::numeric_limits<int64_t>::min();
  int last_pixel = -1;
  auto flush = [&] {
    if (!points.empty())
      out += "<polyline class=\"" + std::string(css_class) + "\" points=\"" + points + "\"/>";
    points.clear();
  };
  for (const ExportSample& s : ch->samples) {
    if (s.time < from || s.time >= to) continue;
    if (!std::isfinite(s.value) ||
        (last_time != std::numeric_limits<int64_t>::min() && s.time - last_time > gap)) {
      flush();
      // Forgetting the pixel lets the new piece start with its first sample, even in the column
      // where the last piece ended.
      last_pixel = -1;
      if (!std::isfinite(s.value)) {
        last_time = std::numeric_limits<int64_t>::min();
        continue;
      }
    }
    // Set before the pixel test, so gaps are measured between neighbouring samples and not between
    // drawn points.
    last_time = s.time;
    const double x = left + width * static_cast<double>(s.time - from) / span;
    // The first sample in a column is drawn and the rest are skipped. With 568 units for 48 hours
    // a column spans about 304 s, so one-minute samples give about one point in five.
    const int pixel = static_cast<int>(x);
    if (pixel == last_pixel) continue;
    last_pixel = pixel;
    // y grows downwards, so hi lies at the panel's top: with top 12, height 170, lo 0 and hi 2, a
    // value of 1.5 lands at 12 + 170 * 0.5 / 2 = 54.5.
    const double y = panel.top + panel.height * (hi - s.value) / (hi - lo);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f,%.1f ", x, y);
    points += buffer;
  }
  flush();
  return out;
}

// Only widens lo and hi, so calls can be chained over several series. The caller starts with lo at
// plus infinity and hi at minus infinity, and both stay so when no finite sample falls in [from,
// to).
void Range(const ExportChannel* ch, int64_t from, int64_t to, double& lo, double& hi) {
  if (!ch) return;
  for (const ExportSample& s : ch->samples) {
    if (s.time < from || s.time >= to || !std::isfinite(s.value)) continue;
    lo = std::min(lo, s.value);
    hi = std::max(hi, s.value);
  }
}

}  // namespace

// A series not found in set is left out of the ranges and lines. Each panel has its own scale, so
// a small surge is not flattened by the tide's range. Each frame is appended before its lines
// because SVG paints in document order and the filled rectangle would otherwise cover them.
std::string RenderChartSvg(const StationStatus& station, const ExportSet& set, int64_t from,
                           int64_t to) {
  const ExportChannel* tide = FindSeries(set, station.tide_channel);
  const ExportChannel* predicted = FindSeries(set, station.predicted_channel);
  const ExportChannel* surge = FindSeries(set, station.surge_channel);
  constexpr double kWidth = 640, kLeft = 60, kRight = 12, kPlot = kWidth - kLeft - kRight;
  const Panel level{12, 170};
  const Panel residual{222, 80};
  std::string units;
  for (const ChannelStatus& c : station.channels) {
    if (c.full_name == station.tide_channel) units = c.latest.units;
  }
  const std::string title = station.name + ": tide, predicted tide and surge, last " +
                            std::to_string((to - from) / 3600) + " hours (UTC)";
  // The title's id carries the station number, since a page can hold several charts and
  // aria-labelledby needs an id that differs between them.
  std::string svg =
      "<svg class=\"chart\" viewBox=\"0 0 640 330\" role=\"img\" aria-labelledby=\"chart-title-" +
      std::to_string(station.number) + "\"><title id=\"chart-title-" +
      std::to_string(station.number) + "\">" + HtmlEscape(title) + "</title>";
  auto frame = [&](const Panel& p, double lo, double hi, const std::string& label) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "<rect class=\"frame\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/>"
                  "<text class=\"axis\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text>"
                  "<text class=\"axis\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text>"
                  "<text class=\"axis\" x=\"%.0f\" y=\"%.0f\">%s</text>",
                  kLeft, p.top, kPlot, p.height, kLeft - 4, p.top + 13, Fixed(hi, 2).c_str(),
                  kLeft - 4, p.top + p.height, Fixed(lo, 2).c_str(), kLeft + 4, p.top + 12,
                  HtmlEscape(label).c_str());
    svg += buffer;
  };
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  Range(tide, from, to, lo, hi);
  Range(predicted, from, to, lo, hi);
  // Covers both a period without samples, which gives 0 to 1, and a constant series: all values at
  // 3.0 give 2.5 to 3.5, then 2.45 to 3.55 after the padding.
  if (!(hi > lo)) {
    lo = std::isfinite(lo) ? lo - 0.5 : 0;
    hi = lo + 1;
  }
  const double pad = (hi - lo) * 0.05;
  lo -= pad;
  hi += pad;
  frame(level, lo, hi, "Level" + (units.empty() ? "" : " (" + units + ")"));
  svg += Lines(predicted, from, to, lo, hi, level, kLeft, kPlot, "predicted");
  svg += Lines(tide, from, to, lo, hi, level, kLeft, kPlot, "tide");
  double slo = std::numeric_limits<double>::infinity(), shi = -slo;
  Range(surge, from, to, slo, shi);
  if (!(shi > slo)) {
    slo = std::isfinite(slo) ? slo - 0.1 : -0.1;
    shi = slo + 0.2;
  }
  const double spad = (shi - slo) * 0.05;
  slo -= spad;
  shi += spad;
  frame(residual, slo, shi, "Surge" + (units.empty() ? "" : " (" + units + ")"));
  svg += Lines(surge, from, to, slo, shi, residual, kLeft, kPlot, "surge");
  // Hour marks every six hours, labelled with the UTC time.
  for (int64_t t = (from / 21600 + 1) * 21600; t < to; t += 21600) {
    const double x = kLeft + kPlot * static_cast<double>(t - from) / static_cast<double>(to - from);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "<line class=\"grid\" x1=\"%.1f\" y1=\"12\" x2=\"%.1f\" y2=\"302\"/>"
                  "<text class=\"axis\" x=\"%.1f\" y=\"320\" text-anchor=\"middle\">%s</text>",
                  x, x, x, IsoTime(t).substr(11, 5).c_str());
    svg += buffer;
  }
  const bool empty = !tide && !predicted && !surge;
  if (empty)
    svg +=
        "<text class=\"axis\" x=\"320\" y=\"100\" text-anchor=\"middle\">No samples in the files "
        "for this period</text>";
  svg += "</svg>";
  return svg;
}

// hours sets only the charts' period, which ends at snapshot.now. Ages are measured from
// snapshot.now too, not from the clock, so the times on the page agree with each other.
std::string RenderStatusPage(const Snapshot& snapshot, const std::vector<ExportSet>& charts,
                             int hours) {
  std::string h;
  h.reserve(64 * 1024);
  h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       "<meta http-equiv=\"refresh\" content=\"10\">"
       "<title>";
  h += HtmlEscape(snapshot.site.empty() ? "Station status" : snapshot.site + " status");
  h += "</title><style>"
       "body{font-family:sans-serif;margin:0;padding:0 1rem "
       "1rem;color:#1a1a1a;background:#fff;line-height:1.4}"
       "header{border-bottom:2px solid #0b3d6e;margin-bottom:1rem}"
       "h1{font-size:1.5rem;margin:.6rem 0 .2rem;color:#0b3d6e}h2{font-size:1.2rem;margin:1rem 0 "
       ".4rem;color:#0b3d6e}"
       ".stations{display:flex;flex-wrap:wrap;gap:1.5rem}"
       ".station{flex:1 1 36rem;min-width:0;max-width:60rem}"
       "table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:.25rem "
       ".5rem;border-bottom:1px solid #c8c8c8}"
       "td.value{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
       ".flag{padding:0 .35rem;border-radius:.2rem;white-space:nowrap}"
       ".old,.state-failed,.alarms li{font-weight:bold}"
       "svg.chart{width:100%;height:auto;max-width:60rem;display:block;margin-top:.5rem}"
       "svg .axis{font-size:15px}svg polyline{fill:none;stroke-width:1.6}"
       "svg .predicted{stroke-dasharray:5 3}"
       ".legend span{margin-right:1rem;white-space:nowrap}"
       ".key-tide,.key-surge{border-bottom:3px solid}.key-predicted{border-bottom:3px dashed}";
  for (const PageColour& c : PageColours()) {
    h += c.selector;
    // Chart text is coloured by fill and chart lines by stroke. Neither gets a background rule, as
    // the frame's rectangle provides it.
    const bool in_chart = std::string_view(c.selector).starts_with("svg");
    h += std::string(c.graphic  ? "{stroke:"
                     : in_chart ? "{fill:"
                                : "{color:") +
         c.foreground + (in_chart ? "}" : std::string(";background:") + c.background + "}");
  }
  h += ".key-tide{border-color:" + std::string(PageColours()[9].foreground) +
       "}.key-predicted{border-color:" + PageColours()[10].foreground +
       "}.key-surge{border-color:" + PageColours()[11].foreground +
       "}"
       "svg .frame{fill:#fafafa;stroke:#767676}svg .grid{stroke:#c8c8c8}"
       "@media (max-width:40rem){th.age,td.age{display:none}h1{font-size:1.25rem}}"
       "</style></head><body><header><h1>";
  h += HtmlEscape(snapshot.site.empty() ? "Station status" : snapshot.site);
  h += "</h1><p>Status at <time datetime=\"" + IsoTime(snapshot.now) + "\">" +
       IsoTime(snapshot.now).substr(0, 10) + " " + IsoTime(snapshot.now).substr(11, 8) +
       " UTC</time>. <span class=\"" +
       std::string(snapshot.logging_ok ? "state-ok" : "state-failed") + "\" id=\"logging\">" +
       HtmlEscape(snapshot.logging) + "</span></p></header><main>";
  h += "<section aria-labelledby=\"alarms-title\"><h2 id=\"alarms-title\">Active alarms</h2>";
  if (snapshot.alarms.empty()) {
    h += "<p id=\"alarms\">None.</p>";
  } else {
    h += "<ul class=\"alarms\" id=\"alarms\">";
    for (const std::string& a : snapshot.alarms) h += "<li>" + HtmlEscape(a) + "</li>";
    h += "</ul>";
  }
  h += "</section>";
  if (!snapshot.links.empty()) {
    h += "<section aria-labelledby=\"links-title\"><h2 id=\"links-title\">Links</h2><table "
         "id=\"links\">"
         "<thead><tr><th scope=\"col\">Port</th><th scope=\"col\">State</th></tr></thead><tbody>";
    for (const auto& [port, state] : snapshot.links) {
      h += "<tr><th scope=\"row\">" + HtmlEscape(port) + "</th><td>" + HtmlEscape(state) +
           "</td></tr>";
    }
    h += "</tbody></table></section>";
  }
  h += "<div class=\"stations\">";
  const int64_t from = snapshot.now - int64_t{hours} * 3600;
  for (size_t i = 0; i < snapshot.stations.size(); ++i) {
    const StationStatus& s = snapshot.stations[i];
    const std::string id = "station-" + std::to_string(s.number);
    h += "<section class=\"station\" id=\"" + id + "\" aria-labelledby=\"" + id +
         "-title\"><h2 id=\"" + id + "-title\">" + HtmlEscape(s.name) + "</h2>";
    if (s.latitude && s.longitude) {
      h += "<p>Position " + Fixed(*s.latitude, 4) + ", " + Fixed(*s.longitude, 4) + "</p>";
    }
    h += "<table><caption>Latest values</caption><thead><tr><th scope=\"col\">Channel</th>"
         "<th scope=\"col\">Value</th><th scope=\"col\" class=\"age\">Age</th><th "
         "scope=\"col\">Quality</th>"
         "</tr></thead><tbody>";
    for (const ChannelStatus& c : s.channels) {
      const std::string base = c.full_name.substr(0, c.full_name.find(';'));
      std::string value = "no data";
      if (c.latest.value && std::isfinite(*c.latest.value)) {
        value = Fixed(*c.latest.value, c.decimals) +
                (c.latest.units.empty() ? "" : " " + c.latest.units);
      }
      const bool seen = c.latest.time != 0;
      // A channel never seen has time 0, which makes this number meaningless; both uses below test
      // seen first.
      const int64_t age =
          snapshot.now - static_cast<int64_t>(std::llround(ToUnixSeconds(c.latest.time)));
      int aggregate = 2;
      for (const auto& [name, flag] : c.latest.qc) {
        if (name == "aggregate") aggregate = flag;
      }
      // A channel without a value shows as missing whatever its flags say. Otherwise the aggregate
      // flag decides, and the starting value 2 falls into FlagWord's default, "not checked".
      const auto [word, css] = FlagWord(c.latest.value ? aggregate : 9);
      h += "<tr data-channel=\"" + HtmlEscape(base) + "\" data-time=\"" +
           (seen ? IsoTime(static_cast<int64_t>(std::llround(ToUnixSeconds(c.latest.time)))) : "") +
           "\"><th scope=\"row\">" + HtmlEscape(c.latest.channel) + "</th><td class=\"value\">" +
           HtmlEscape(value) + "</td><td class=\"age" +
           (seen && age > snapshot.old_data_seconds ? " old" : "") + "\">" +
           (seen ? Age(age) : "never") + "</td><td><span class=\"flag " + css + "\">" + word +
           "</span></td></tr>";
    }
    h += "</tbody></table>";
    if (!s.tide_channel.empty() || !s.surge_channel.empty()) {
      h += "<p class=\"legend\" aria-hidden=\"true\"><span class=\"key-tide\">Tide</span>"
           "<span class=\"key-predicted\">Predicted</span><span "
           "class=\"key-surge\">Surge</span></p>";
      // charts may be shorter than the station list. A station past its end gets this empty set,
      // in which no series is found, so its chart shows the frames and the "No samples" text.
      static const ExportSet kNone;
      h += RenderChartSvg(s, i < charts.size() ? charts[i] : kNone, from, snapshot.now);
    }
    h += "</section>";
  }
  h += "</div></main></body></html>\n";
  return h;
}

}  // namespace hl::web
