/*
 * Checks that a chart's appearance survives the way to JSON and back, and that a faulty document
 * changes nothing. Font, Axis and Sample build one appearance with its fields filled in; Save and
 * Load carry it through a file, ToJson and FromJson through a string. For the refusals, WithField
 * changes one field of the sample's document through Edited and Set, so the result is still valid
 * JSON with a single difference. Whole appearances are compared, so a lost field shows wherever it
 * is.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>

#include "displays/ChartAppearance.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// The size is given in points or in pixels, with the other left at 0. The sample uses both kinds,
// so a file that kept just one of them would lose a size.
FontAppearance Font(const char* family, double points, int pixels, int weight) {
  return {family, points, pixels, weight, true, true, false};
}

AxisAppearance Axis(const char* title, double min, double max) {
  AxisAppearance a;
  a.visible = false;
  a.automatic = false;
  a.min = min;
  a.max = max;
  a.tick_kind = TickKind::kInterval;
  a.tick_count = 7;
  a.tick_interval = 0.25;
  a.tick_anchor = -0.5;
  a.minor_tick_count = 3;
  a.label_format = "%.3f m";
  a.title = title;
  a.title_visible = false;
  a.labels_font = Font("Serif", 9.5, 0, 700);
  a.title_font = Font("Mono", 0, 13, 300);
  // The colours differ in their top byte, and 0x01708090 begins with a zero digit, so dropping
  // that byte or the leading zero would be noticed.
  a.labels_colour = 0x80102030;
  a.title_colour = 0xFF405060;
  a.line_colour = 0x01708090;
  a.grid_visible = false;
  a.minor_grid_visible = true;
  return a;
}

// Every field away from its default, so that a field the file forgets shows.
ChartAppearance Sample() {
  ChartAppearance a;
  // Quotes need escaping in JSON, and the dash and accents take several bytes in UTF-8.
  a.title = "Harbour \"levels\" – été";
  a.title_visible = true;
  a.title_font = Font("Sans", 14, 0, 600);
  a.title_colour = 0xFF00FF00;
  a.background = 0xFFEEDDCC;
  a.margin_left = 130;
  a.margin_top = 1;
  a.margin_right = 2;
  a.margin_bottom = 3;
  a.legend_visible = false;
  a.legend_alignment = LegendAlignment::kRight;
  a.legend_font_pixels = 17;
  a.legend_colour = 0xFF112233;
  // The fraction in the maximum is 1439/1440, which has no finite decimal form, so it comes back
  // equal only if the number is written with enough digits.
  a.time_axis = Axis("DATE / TIME", 46082.25, 46082.999305555553);
  a.value_axes = {Axis("PREDICTED; M", 0, 15), Axis("Pier Tide;M", -1.5, 4)};
  a.value_axes[1].automatic = true;
  a.value_axes[1].tick_kind = TickKind::kCount;
  SeriesAppearance s;
  s.title = "PREDICTED; M";
  s.colour = 0xFF0000FF;
  s.pen_width = 3.5;
  s.pen_style = LineStyle::kDashDotDot;
  s.visible = false;
  s.in_legend = false;
  a.series = {s, s};
  a.series[0].kind = "bar";
  a.series[0].points = {{0, -0.42, "1", "-0.420", 0xFFFF0000, true},
                        {1, 0, "3", "", 0xFFFFFF00, false}};
  a.series[1].title = "Pier Tide;M";
  a.series[1].pen_style = LineStyle::kNone;
  a.series[1].visible = true;
  return a;
}

TEST(ChartAppearance, EveryFieldSurvivesASaveAndALoad) {
  test::TempDir dir;
  const std::string file = dir.File("Chart1_2.txt");
  ASSERT_TRUE(Sample().Save(file));
  ChartAppearance loaded;
  ASSERT_TRUE(loaded.Load(file));
  EXPECT_EQ(loaded, Sample());

  // Saving again replaces the file whole and leaves nothing else beside it.
  ChartAppearance plain;
  ASSERT_TRUE(plain.Save(file));
  ASSERT_TRUE(loaded.Load(file));
  EXPECT_EQ(loaded, plain);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  EXPECT_FALSE(plain.Save(dir.File("no such folder/Chart1_1.txt")));

  // A pipe where the file should be is refused at once; opening it would wait for a writer.
  ASSERT_EQ(::mkfifo(dir.File("Chart1_3.txt").c_str(), 0644), 0);
  EXPECT_FALSE(loaded.Load(dir.File("Chart1_3.txt")));
}

TEST(ChartAppearance, AFileOfTheFirstVersionLoadsWithoutPoints) {
  ChartAppearance v1 = Sample();
  for (SeriesAppearance& s : v1.series) s.points.clear();
  QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(v1.ToJson())).object();
  // The old document is made from a current one: the version is set to 1 and the points key is
  // taken out, which must then read as a series with no points.
  root["version"] = 1;
  QJsonArray series = root["series"].toArray();
  for (qsizetype i = 0; i < series.size(); ++i) {
    QJsonObject o = series[i].toObject();
    o.remove("points");
    // Both the object and the array are copies, so they have to be stored back or the removal
    // would be lost.
    series[i] = o;
  }
  root["series"] = series;
  ChartAppearance loaded;
  ASSERT_TRUE(loaded.FromJson(QJsonDocument(root).toJson().toStdString()));
  EXPECT_EQ(loaded, v1);
}

// The sample's document with one change made to it.
std::string Edited(const std::function<void(QJsonObject&)>& edit) {
  QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(Sample().ToJson())).object();
  edit(root);
  return QJsonDocument(root).toJson().toStdString();
}

// Sets field key of the object at path (names, or indices into arrays).
void Set(QJsonObject& root, const std::vector<QString>& path, const QString& key,
         const QJsonValue& value) {
  // Goes down the path and rebuilds it on the way back, since Qt's JSON containers are values and
  // a changed child takes effect when its parent stores it again. For the path valueAxes, 1 and
  // the key min, element 1 gets the new min, then goes back into the array, and the array into the
  // root.
  std::function<QJsonValue(QJsonValue, size_t)> walk = [&](QJsonValue node, size_t depth) {
    // At the end of the path, node is the object to change; an undefined value means that the key
    // is removed.
    if (depth == path.size()) {
      QJsonObject o = node.toObject();
      if (value.isUndefined())
        o.remove(key);
      else
        o[key] = value;
      return QJsonValue(o);
    }
    bool is_index = false;
    // A part that reads as a number is taken as an index, so an object key made of digits cannot
    // be reached. The index has to exist in the array.
    const int index = path[depth].toInt(&is_index);
    if (is_index) {
      QJsonArray a = node.toArray();
      a[index] = walk(a[index], depth + 1);
      return QJsonValue(a);
    }
    QJsonObject o = node.toObject();
    o[path[depth]] = walk(o[path[depth]], depth + 1);
    return QJsonValue(o);
  };
  root = walk(root, 0).toObject();
}

std::string WithField(const std::vector<QString>& path, const QString& key,
                      const QJsonValue& value) {
  return Edited([&](QJsonObject& root) { Set(root, path, key, value); });
}

TEST(ChartAppearance, AFileThatIsNotWhollyOursLeavesTheAppearanceAlone) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.File("a folder"));
  const std::string good = Sample().ToJson();
  std::string oversized = good;
  // Padding with blanks aims at the size alone: the padding by itself equals the limit, and the
  // document comes on top of it.
  oversized.insert(oversized.size() - 2, static_cast<size_t>(kMaxChartAppearanceBytes), ' ');
  ChartAppearance exact;
  // The cases below fail for their own reason: the document and an edit of it are accepted.
  ASSERT_TRUE(exact.FromJson(good));
  ASSERT_TRUE(exact.FromJson(WithField({"valueAxes", "1"}, "min", -2)));
  EXPECT_EQ(exact.value_axes[1].min, -2);

  const struct {
    const char* name;
    std::string bytes;  // empty name: no file written
  } cases[] = {
      {"empty", ""},
      {"not json", "[Chart]\nTitle=Tides\n"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"an array", "[1, 2]"},
      {"oversized", oversized},
      {"no marker", WithField({}, "format", QJsonValue::Undefined)},
      {"foreign marker", WithField({}, "format", "some-other-chart")},
      {"newer version", WithField({}, "version", 3)},
      {"version zero", WithField({}, "version", 0)},
      {"unknown series kind", WithField({"series", "0"}, "kind", "pie")},
      {"point without mark",
       WithField({"series", "0", "points", "0"}, "mark", QJsonValue::Undefined)},
      {"version as text", WithField({}, "version", "1")},
      {"flag as text", WithField({"timeAxis"}, "automatic", "no")},
      {"missing title", WithField({"series", "0"}, "title", QJsonValue::Undefined)},
      {"colour not hex", WithField({"chart"}, "background", "#zz000000")},
      {"colour too short", WithField({"legend"}, "colour", "#fff")},
      {"unknown pen style", WithField({"series", "1"}, "penStyle", "wavy")},
      {"negative pen width", WithField({"series", "1"}, "penWidth", -1)},
      {"one tick", WithField({"valueAxes", "0"}, "tickCount", 1)},
      {"fractional weight", WithField({"chart", "titleFont"}, "weight", 400.5)},
      {"minimum above maximum", WithField({"valueAxes", "1"}, "min", 9)},
      {"text format", WithField({"valueAxes", "0"}, "labelFormat", "%s")},
      {"two conversions", WithField({"valueAxes", "0"}, "labelFormat", "%.2f %s")},
      {"three margins", WithField({"chart"}, "margins", QJsonArray{1, 2, 3})},
      {"axis not an object", WithField({}, "valueAxes", QJsonArray{1})},
      {"alignment unknown", WithField({"legend"}, "alignment", "middle")},
  };
  for (const auto& c : cases) {
    dir.Write("Chart.txt", c.bytes);
    ChartAppearance design = Sample();
    // Documents made from the sample carry the sample's title, so a load that copied fields before
    // it met the fault would overwrite this one.
    design.title = "design";
    const ChartAppearance before = design;
    EXPECT_FALSE(design.Load(dir.File("Chart.txt"))) << c.name;
    EXPECT_EQ(design, before) << c.name;
  }

  ChartAppearance design;
  EXPECT_FALSE(design.Load(dir.File("missing.txt")));
  EXPECT_FALSE(design.Load(dir.File("a folder")));
  EXPECT_EQ(design, ChartAppearance());
}

TEST(ChartAppearance, LabelFormatsHoldOneNumberConversion) {
  // One number conversion with text around it is accepted; a doubled percent sign prints as one
  // and does not count.
  for (const char* ok : {"%.2f", "%d", "%5.1f m", "%% %.3g", "%+08.2e", "depth %i"})
    EXPECT_TRUE(IsSafeLabelFormat(ok)) << ok;
  // A label is printed with one number, so %s, %p or a second conversion would make printf read an
  // argument that is missing or of another type. Texts without a conversion, a stray percent sign
  // and three-digit widths or precisions are refused as well.
  for (const char* bad :
       {"", "###0.00", "%s", "%n", "%p", "%.2f %d", "%lf", "%.100f", "%123d", "%", "50%"})
    EXPECT_FALSE(IsSafeLabelFormat(bad)) << bad;
}

}  // namespace
}  // namespace hl
