/*
 * Turns a chart's look into JSON text and back, and keeps that text in a file. Writing goes from
 * the structures through small builder functions into one root object. Reading goes the opposite
 * way through a Reader, whose single flag gathers failures, into a local copy that replaces the
 * caller's object once everything has passed. Both directions share the keys, the name tables and
 * the field types, so a change on one side needs its match on the other. Save and Load add the
 * file handling around these two conversions.
 */
#include "displays/ChartAppearance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <utility>

#include "base/DurableReplace.h"
#include "base/RegularFile.h"

namespace hl {
namespace {

// Compared exactly on reading; a document with another text here is refused before its fields are
// looked at.
constexpr char kFormatMarker[] = "harbourline-chart-appearance";
// Written into each document and also the highest version FromJson accepts, so a build refuses
// documents with a higher number than its own.
constexpr int kFormatVersion = 2;
constexpr int kFirstPointsVersion = 2;  // files of version 1 are read without points

// Bounds that keep a damaged file from asking the chart for something absurd.
constexpr double kMaxCoordinate = 1e12;
// Shared by the margins, the pixel sizes of fonts and the legend's font size.
constexpr int kMaxPixels = 10000;
constexpr double kMaxFontPoints = 500;
constexpr int kMaxTicks = 1000;
constexpr double kMaxPenWidth = 100;

// These names are the stored form, so changing one makes existing files unreadable, while the
// enumerators may be renumbered freely. The first row of a table is also what Named hands back
// after a failure.
constexpr std::pair<LineStyle, const char*> kLineStyles[] = {
    {LineStyle::kNone, "none"},       {LineStyle::kSolid, "solid"},
    {LineStyle::kDash, "dash"},       {LineStyle::kDot, "dot"},
    {LineStyle::kDashDot, "dashdot"}, {LineStyle::kDashDotDot, "dashdotdot"}};
constexpr std::pair<TickKind, const char*> kTickKinds[] = {{TickKind::kCount, "count"},
                                                           {TickKind::kInterval, "interval"}};
constexpr std::pair<LegendAlignment, const char*> kAlignments[] = {
    {LegendAlignment::kTop, "top"},
    {LegendAlignment::kBottom, "bottom"},
    {LegendAlignment::kLeft, "left"},
    {LegendAlignment::kRight, "right"}};

// Gives an empty text for a value without a row in its table. It would be written as "", which
// Named then refuses, so a new enumerator needs its row before it is saved.
template <typename E, size_t N>
QString NameOf(const std::pair<E, const char*> (&names)[N], E value) {
  for (const auto& [v, name] : names)
    if (v == value) return QString::fromLatin1(name);
  return QString();
}

// Pads to eight lower-case digits: 0x00FF0010 becomes "#00ff0010". Without the zeros a colour of
// low alpha would come out shorter than the nine characters Reader::Colour insists on.
QString ColourText(Argb colour) {
  return QStringLiteral("#%1").arg(colour, 8, 16, QLatin1Char('0'));
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

QJsonObject FontJson(const FontAppearance& f) {
  return {{"family", Text(f.family)}, {"pointSize", f.point_size}, {"pixelSize", f.pixel_size},
          {"weight", f.weight},       {"italic", f.italic},        {"underline", f.underline},
          {"strikeOut", f.strike_out}};
}

QJsonObject AxisJson(const AxisAppearance& a) {
  return {{"visible", a.visible},
          {"automatic", a.automatic},
          {"min", a.min},
          {"max", a.max},
          {"tickKind", NameOf(kTickKinds, a.tick_kind)},
          {"tickCount", a.tick_count},
          {"tickInterval", a.tick_interval},
          {"tickAnchor", a.tick_anchor},
          {"minorTickCount", a.minor_tick_count},
          {"labelFormat", Text(a.label_format)},
          {"title", Text(a.title)},
          {"titleVisible", a.title_visible},
          {"labelsFont", FontJson(a.labels_font)},
          {"titleFont", FontJson(a.title_font)},
          {"labelsColour", ColourText(a.labels_colour)},
          {"titleColour", ColourText(a.title_colour)},
          {"lineColour", ColourText(a.line_colour)},
          {"grid", a.grid_visible},
          {"minorGrid", a.minor_grid_visible}};
}

QJsonObject PointJson(const PointAppearance& p) {
  return {{"x", p.x},
          {"y", p.y},
          {"label", Text(p.label)},
          {"mark", Text(p.mark)},
          {"colour", ColourText(p.colour)},
          {"hasValue", p.has_value}};
}

QJsonObject SeriesJson(const SeriesAppearance& s) {
  // The array is written even when the series has no points, because reading a version 2 document
  // requires the key.
  QJsonArray points;
  for (const PointAppearance& p : s.points) points.append(PointJson(p));
  return {{"kind", Text(s.kind)},    {"points", points},
          {"title", Text(s.title)},  {"colour", ColourText(s.colour)},
          {"penWidth", s.pen_width}, {"penStyle", NameOf(kLineStyles, s.pen_style)},
          {"visible", s.visible},    {"inLegend", s.in_legend}};
}

// Reads fields of their exact type and within their bounds; the first field that is missing,
// of another type or out of bounds marks the whole document as not ours.
class Reader {
 public:
  // The flag only ever goes from true to false. Reads after a failure still return some value of
  // the right type, so a caller can fill a whole structure and ask once at the end.
  bool ok() const { return ok_; }

  QJsonObject Object(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key yields an undefined value, which fails this test just as a wrong type does.
    // The empty object returned then makes the nested reads fail too, without special handling.
    if (!v.isObject()) ok_ = false;
    return v.toObject();
  }
  QJsonArray Array(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) ok_ = false;
    return v.toArray();
  }
  bool Bool(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) ok_ = false;
    return v.toBool();
  }
  double Number(const QJsonValue& v, double low, double high) {
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || d < low || d > high) ok_ = false;
    return d;
  }
  double Number(const QJsonObject& o, const char* key, double low, double high) {
    return Number(o.value(QLatin1String(key)), low, high);
  }
  int Integer(const QJsonValue& v, int low, int high) {
    const double d = Number(v, low, high);
    if (d != std::floor(d)) ok_ = false;
    // Converting a double outside int's range is undefined, so the cast happens only while no read
    // has failed. After a failure, even of an earlier field, the result is low. With bounds 2 to
    // 1000, 5.0 gives 5 and 2.5 marks the document as refused.
    return ok_ ? static_cast<int>(d) : low;
  }
  int Integer(const QJsonObject& o, const char* key, int low, int high) {
    return Integer(o.value(QLatin1String(key)), low, high);
  }
  std::string String(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) ok_ = false;
    return v.toString().toStdString();
  }
  Argb Colour(const QJsonObject& o, const char* key) {
    const std::string text = String(o, key);
    // One '#' and eight digits; a short form without alpha, such as "#ff0000", is refused.
    if (text.size() != 9 || text[0] != '#') {
      ok_ = false;
      return 0;
    }
    Argb colour = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) {
        ok_ = false;
        return 0;
      }
      // Each digit moves the earlier ones up four bits, so eight digits fill the 32 bits exactly
      // and none is shifted out. Digits of either case are accepted, though ColourText writes
      // lower case.
      colour = colour << 4 | static_cast<Argb>(digit);
    }
    return colour;
  }
  // The reverse of NameOf, matching case exactly. The first row's value after a failure merely
  // gives the caller a valid enumerator; the cleared flag keeps it from being used.
  template <typename E, size_t N>
  E Named(const QJsonObject& o, const char* key, const std::pair<E, const char*> (&names)[N]) {
    const std::string text = String(o, key);
    for (const auto& [value, name] : names)
      if (text == name) return value;
    ok_ = false;
    return names[0].first;
  }

  FontAppearance Font(const QJsonObject& o, const char* key) {
    const QJsonObject j = Object(o, key);
    FontAppearance f;
    f.family = String(j, "family");
    f.point_size = Number(j, "pointSize", 0, kMaxFontPoints);
    f.pixel_size = Integer(j, "pixelSize", 0, kMaxPixels);
    f.weight = Integer(j, "weight", 1, 1000);
    f.italic = Bool(j, "italic");
    f.underline = Bool(j, "underline");
    f.strike_out = Bool(j, "strikeOut");
    return f;
  }

  // Reads what AxisJson writes, for the time axis and the value axes alike. Every field is
  // required, including those the chosen tick kind or an automatic range does not use.
  AxisAppearance Axis(const QJsonObject& j) {
    AxisAppearance a;
    a.visible = Bool(j, "visible");
    a.automatic = Bool(j, "automatic");
    a.min = Number(j, "min", -kMaxCoordinate, kMaxCoordinate);
    a.max = Number(j, "max", -kMaxCoordinate, kMaxCoordinate);
    a.tick_kind = Named(j, "tickKind", kTickKinds);
    a.tick_count = Integer(j, "tickCount", 2, kMaxTicks);
    a.tick_interval = Number(j, "tickInterval", 0, kMaxCoordinate);
    a.tick_anchor = Number(j, "tickAnchor", -kMaxCoordinate, kMaxCoordinate);
    a.minor_tick_count = Integer(j, "minorTickCount", 0, kMaxTicks);
    a.label_format = String(j, "labelFormat");
    // A text such as "%s" or "%.2lf" fails the whole document here, before it can become the
    // format of an axis.
    if (!IsSafeLabelFormat(a.label_format)) ok_ = false;
    a.title = String(j, "title");
    a.title_visible = Bool(j, "titleVisible");
    a.labels_font = Font(j, "labelsFont");
    a.title_font = Font(j, "titleFont");
    a.labels_colour = Colour(j, "labelsColour");
    a.title_colour = Colour(j, "titleColour");
    a.line_colour = Colour(j, "lineColour");
    a.grid_visible = Bool(j, "grid");
    a.minor_grid_visible = Bool(j, "minorGrid");
    // Equal ends pass; only a reversed range is refused, on automatic axes as well.
    if (a.min > a.max) ok_ = false;
    return a;
  }

  PointAppearance Point(const QJsonObject& j) {
    PointAppearance p;
    p.x = Number(j, "x", -kMaxCoordinate, kMaxCoordinate);
    p.y = Number(j, "y", -kMaxCoordinate, kMaxCoordinate);
    p.label = String(j, "label");
    p.mark = String(j, "mark");
    p.colour = Colour(j, "colour");
    p.has_value = Bool(j, "hasValue");
    return p;
  }

  // Without with_points the "points" key is not looked at, and the series keeps an empty list.
  SeriesAppearance Series(const QJsonObject& j, bool with_points) {
    SeriesAppearance s;
    s.kind = String(j, "kind");
    // The kind is plain text with no table behind it, and SeriesJson writes whatever it holds. A
    // new kind must be added here or its files will not load.
    if (s.kind != "line" && s.kind != "bar" && s.kind != "polar") ok_ = false;
    if (with_points) {
      const QJsonArray points = Array(j, "points");
      if (points.size() > kMaxAppearancePoints) ok_ = false;
      for (const auto& v : points) {
        // Testing the flag here stops an oversized array at its first element: with 5000 points
        // the size test has already cleared it, so none is converted. Any earlier failure ends the
        // loop the same way.
        if (!v.isObject() || !ok_) {
          ok_ = false;
          break;
        }
        s.points.push_back(Point(v.toObject()));
      }
    }
    s.title = String(j, "title");
    s.colour = Colour(j, "colour");
    s.pen_width = Number(j, "penWidth", 0, kMaxPenWidth);
    s.pen_style = Named(j, "penStyle", kLineStyles);
    s.visible = Bool(j, "visible");
    s.in_legend = Bool(j, "inLegend");
    return s;
  }

 private:
  bool ok_ = true;
};

}  // namespace

// Walks the text once and counts conversions. "%6.2f m" passes with a width of one digit, a
// precision of one digit and 'f'. "100%" is refused because the text ends where a conversion
// letter is due, and "%%" because it counts none.
bool IsSafeLabelFormat(std::string_view format) {
  constexpr std::string_view kConversions = "diucoxXfFeEgGaA";
  // With '0' among the flags, leading zeros are taken before the width is counted: "%005d" has a
  // width of one digit.
  constexpr std::string_view kFlags = "-+ #0'";
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    // The index rests on the second '%', and the loop's own step moves past it, so it is not taken
    // for the start of a conversion.
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && kFlags.find(format[i]) != std::string_view::npos) ++i;
    int digits = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i, ++digits;
    if (digits > 2) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      digits = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i, ++digits;
      if (digits > 2) return false;
    }
    // Also refuses "*", which would make printf take a further argument, and length modifiers such
    // as 'l', since neither is in the list of conversions.
    if (i >= format.size() || kConversions.find(format[i]) == std::string_view::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

std::string ChartAppearance::ToJson() const {
  QJsonArray axes;
  for (const AxisAppearance& a : value_axes) axes.append(AxisJson(a));
  QJsonArray lines;
  for (const SeriesAppearance& s : series) lines.append(SeriesJson(s));
  const QJsonObject root{
      {"format", kFormatMarker},
      {"version", kFormatVersion},
      {"chart",
       QJsonObject{{"title", Text(title)},
                   {"titleVisible", title_visible},
                   {"titleFont", FontJson(title_font)},
                   {"titleColour", ColourText(title_colour)},
                   {"background", ColourText(background)},
                   {"margins", QJsonArray{margin_left, margin_top, margin_right, margin_bottom}}}},
      {"legend", QJsonObject{{"visible", legend_visible},
                             {"alignment", NameOf(kAlignments, legend_alignment)},
                             {"fontPixels", legend_font_pixels},
                             {"colour", ColourText(legend_colour)}}},
      {"timeAxis", AxisJson(time_axis)},
      {"valueAxes", axes},
      {"series", lines}};
  // QJsonObject keeps its keys sorted, so the order in which the builders list them does not
  // affect the text; the order of array elements is kept.
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

bool ChartAppearance::FromJson(std::string_view text) {
  // Repeated here although Load has its own limit, since text can also arrive without passing
  // through Load.
  if (static_cast<int64_t>(text.size()) > kMaxChartAppearanceBytes) return false;
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject root = doc.object();
  if (root.value("format").toString() != QLatin1String(kFormatMarker)) return false;
  const QJsonValue version = root.value("version");
  // Whole numbers from 1 to the current version pass; 1.5 is refused here instead of being cut
  // down by the integer conversion below.
  if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) ||
      version.toDouble() < 1 || version.toDouble() > kFormatVersion)
    return false;
  const bool with_points = version.toInt() >= kFirstPointsVersion;

  Reader r;
  // Everything is read into this local object, so each early return below leaves *this untouched.
  ChartAppearance a;
  const QJsonObject chart = r.Object(root, "chart");
  a.title = r.String(chart, "title");
  a.title_visible = r.Bool(chart, "titleVisible");
  a.title_font = r.Font(chart, "titleFont");
  a.title_colour = r.Colour(chart, "titleColour");
  a.background = r.Colour(chart, "background");
  const QJsonArray margins = r.Array(chart, "margins");
  // Returns at once instead of relying on the reader's flag, because the loop below indexes four
  // elements. A missing array has size 0 and ends here too.
  if (margins.size() != 4) return false;
  // The array has no keys, so this order must match the one ToJson writes: left, top, right,
  // bottom.
  int* const sides[] = {&a.margin_left, &a.margin_top, &a.margin_right, &a.margin_bottom};
  for (int i = 0; i < 4; ++i) *sides[i] = r.Integer(margins[i], 0, kMaxPixels);

  const QJsonObject legend = r.Object(root, "legend");
  a.legend_visible = r.Bool(legend, "visible");
  a.legend_alignment = r.Named(legend, "alignment", kAlignments);
  a.legend_font_pixels = r.Integer(legend, "fontPixels", 1, kMaxPixels);
  a.legend_colour = r.Colour(legend, "colour");

  a.time_axis = r.Axis(r.Object(root, "timeAxis"));
  for (const auto& v : r.Array(root, "valueAxes")) {
    if (!v.isObject()) return false;
    a.value_axes.push_back(r.Axis(v.toObject()));
  }
  for (const auto& v : r.Array(root, "series")) {
    if (!v.isObject()) return false;
    a.series.push_back(r.Series(v.toObject(), with_points));
  }
  // The one place where the reader's gathered failures count; it has to stay ahead of the move.
  if (!r.ok()) return false;
  *this = std::move(a);
  return true;
}

bool ChartAppearance::Save(const std::string& path) const {
  const std::string temporary = path + ".tmp";
  // O_TRUNC clears what an interrupted save may have left under this name, and O_NOFOLLOW makes
  // the open fail if the name is a symbolic link.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const std::string text = ToJson();
  size_t done = 0;
  // A write may take only part of the text, so it goes on from where the last one stopped. An
  // interrupted call is repeated; any other failure leaves done short, which the test after the
  // loop notices.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close comes first in the condition so that the descriptor is released on every path, and
  // because some write errors are reported only there. The temporary file is removed on failure,
  // and path itself has not been touched yet.
  if (::close(fd) != 0 || done != text.size()) {
    ::unlink(temporary.c_str());
    return false;
  }
  // ReplaceDurably's result tests true on failure, hence the negation.
  return !ReplaceDurably(temporary, path);
}

bool ChartAppearance::Load(const std::string& path) {
  // Never a pipe or a device in the file's place: opening one could block the start-up.
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  QFile file;
  // Once opened, the QFile owns the descriptor and closes it on every return below. If the open
  // fails it does not, so it is closed by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  // Read one byte past the cap, so a file that grows while it is read is refused as well.
  const QByteArray bytes = file.read(kMaxChartAppearanceBytes + 1);
  // A file of exactly the cap is accepted. An empty file is not caught here but fails in FromJson,
  // as no bytes are not a JSON document.
  if (bytes.size() > kMaxChartAppearanceBytes) return false;
  return FromJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace hl
