#pragma once
// What a chart window keeps of its chart's look in its appearance file: the title, the legend,
// margins and background, every axis and every series; the bar and polar series of the surge
// graph and the wind rose keep their points too, the lines of graph and prediction windows none.
// The file is a small JSON document that only this program writes and reads. Version 2 added
// the points; files of version 1 still load, with no points.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

// Colours as 0xAARRGGBB.
using Argb = uint32_t;

// Files larger than this are not ours: a chart with a hundred lines takes a few tens of kilobytes.
inline constexpr int64_t kMaxChartAppearanceBytes = 1 << 20;

struct FontAppearance {
  std::string family;
  double point_size = 8;  // 0 when the size is given in pixels
  int pixel_size = 0;     // 0 when the size is given in points
  int weight = 400;       // 1 to 1000, 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  bool operator==(const FontAppearance&) const = default;
};

enum class LineStyle { kNone, kSolid, kDash, kDot, kDashDot, kDashDotDot };
enum class TickKind { kCount, kInterval };
enum class LegendAlignment { kTop, kBottom, kLeft, kRight };

struct AxisAppearance {
  bool visible = true;
  bool automatic = true;  // follows its points; otherwise keeps [min, max]
  double min = 0;
  double max = 1;
  // The increment: a number of labels spread over the range, or a label every tick_interval
  // counted from tick_anchor.
  TickKind tick_kind = TickKind::kCount;
  int tick_count = 5;
  double tick_interval = 1;
  double tick_anchor = 0;
  int minor_tick_count = 0;
  std::string label_format = "%.2f";  // one printf conversion, see IsSafeLabelFormat
  std::string title;
  bool title_visible = true;
  FontAppearance labels_font;
  FontAppearance title_font;
  Argb labels_colour = 0xFF000000;
  Argb title_colour = 0xFF000000;
  Argb line_colour = 0xFF000000;
  bool grid_visible = true;
  bool minor_grid_visible = false;
  bool operator==(const AxisAppearance&) const = default;
};

// A point of a bar or polar series: a bar at position x (0, 1, ...) of height y with its category
// label, its mark and its own colour, or a polar point at angle x and radius y.
struct PointAppearance {
  double x = 0;
  double y = 0;
  std::string label;
  std::string mark;
  Argb colour = 0xFFFF0000;
  bool has_value = true;  // a bar's category without a bar
  bool operator==(const PointAppearance&) const = default;
};

// Points beyond this are not ours: a surge graph has five bars, a wind rose two points.
inline constexpr int kMaxAppearancePoints = 1000;

struct SeriesAppearance {
  std::string kind = "line";  // "line", "bar" or "polar"
  std::string title;
  Argb colour = 0xFFFF0000;
  double pen_width = 2;
  LineStyle pen_style = LineStyle::kSolid;
  bool visible = true;
  bool in_legend = true;
  std::vector<PointAppearance> points;
  bool operator==(const SeriesAppearance&) const = default;
};

struct ChartAppearance {
  std::string title;
  bool title_visible = false;
  FontAppearance title_font;
  Argb title_colour = 0xFF000000;
  Argb background = 0xFFFFFFFF;
  int margin_left = 10;
  int margin_top = 5;
  int margin_right = 5;
  int margin_bottom = 5;

  bool legend_visible = true;
  LegendAlignment legend_alignment = LegendAlignment::kTop;
  int legend_font_pixels = 11;
  Argb legend_colour = 0xFF000000;

  // The time axis of a graph or prediction window; the category axis of the surge graph, the
  // angular axis of the wind rose.
  AxisAppearance time_axis;
  // The window's own value axes (a prediction window's predicted axis) first, then one per
  // observed line in series order.
  std::vector<AxisAppearance> value_axes;
  // The window's own lines first, then the observed ones.
  std::vector<SeriesAppearance> series;

  bool operator==(const ChartAppearance&) const = default;

  std::string ToJson() const;
  // False, leaving *this as it was, unless the text is a whole document of ours with every field
  // present and of its type.
  bool FromJson(std::string_view text);
  // Written to a temporary file beside path and renamed over it. False when that fails.
  bool Save(const std::string& path) const;
  // False, leaving *this as it was, for a missing, unreadable, oversized, foreign or damaged file.
  bool Load(const std::string& path);
};

// A label format the chart can print a number with safely: text with exactly one printf
// conversion for a number (d i c u o x X f F e E g G a A), with flags, a width and a precision of
// at most two digits each but no length modifier; any other "%" must be written "%%". The chart
// hands the format to printf with a single number, so anything else would read past it.
bool IsSafeLabelFormat(std::string_view format);

}  // namespace hl
