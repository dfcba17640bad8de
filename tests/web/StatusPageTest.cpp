// The status page as a reader with poor sight or a screen reader meets it: every colour pair
// readable, every table and chart labelled, no script and nothing from outside.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "web/StatusPage.h"

namespace hl::web {
namespace {

double Luminance(const std::string& hex) {
  auto channel = [&](int i) {
    const double c = std::stoi(hex.substr(static_cast<size_t>(1 + 2 * i), 2), nullptr, 16) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

double Contrast(const std::string& a, const std::string& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Snapshot OneStation() {
  Snapshot s;
  s.site = "North <Harbour>";
  s.now = 1799150400;
  s.logging = "Logging OK";
  s.alarms = {"ALARM Pier Tide above 3.5: 3.612 M"};
  StationStatus st;
  st.number = 1;
  st.name = "Pier";
  st.tide_channel = "Pier Tide;M";
  ChannelStatus c;
  c.full_name = "Pier Tide;M";
  c.latest.channel = "Tide";
  c.latest.units = "M";
  c.latest.value = 1.25;
  c.latest.time = FromUnixSeconds(1799150390);
  c.latest.qc = {{"aggregate", 3}};
  st.channels.push_back(c);
  s.stations.push_back(st);
  return s;
}

TEST(StatusPageTest, EveryColourPairIsReadable) {
  for (const PageColour& c : PageColours()) {
    const double ratio = Contrast(c.foreground, c.background);
    EXPECT_GE(ratio, c.graphic ? 3.0 : 4.5)
        << c.selector << " " << c.foreground << " on " << c.background;
  }
}

TEST(StatusPageTest, ThePageIsLabelledEscapedAndSelfContained) {
  ExportSet chart;
  ExportChannel tide;
  tide.name = "Pier Tide";
  for (int i = 0; i < 100; ++i)
    tide.samples.push_back({1799150400 - 86400 + i * 864, std::sin(i / 8.0), 0});
  chart.channels.push_back(tide);
  const std::string page = RenderStatusPage(OneStation(), {chart}, 24);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("North &lt;Harbour&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<Harbour>"), std::string::npos);
  EXPECT_NE(page.find("1.250 M"), std::string::npos);
  // The flag is said in words, not only in colour, and the value's age is shown.
  EXPECT_NE(page.find("class=\"flag suspect\">suspect<"), std::string::npos);
  EXPECT_NE(page.find(">10 s<"), std::string::npos);
  EXPECT_NE(page.find("ALARM Pier Tide above 3.5: 3.612 M"), std::string::npos);
  // The chart is an image with a title; every table column has a header.
  EXPECT_TRUE(std::regex_search(
      page, std::regex("<svg[^>]*role=\"img\"[^>]*aria-labelledby=\"chart-title-1\"")));
  EXPECT_NE(page.find("<title id=\"chart-title-1\">Pier: tide"), std::string::npos);
  EXPECT_NE(page.find("<th scope=\"col\">Value</th>"), std::string::npos);
  EXPECT_NE(page.find("<polyline class=\"tide\""), std::string::npos);
  // Nothing from outside the page and no script.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
}

TEST(StatusPageTest, TheChartBreaksItsLineAtGapsAndMissingValues) {
  StationStatus st;
  st.number = 1;
  st.name = "Pier";
  st.tide_channel = "Pier Tide;M";
  ExportSet set;
  ExportChannel tide;
  tide.name = "Pier Tide";
  const int64_t from = 1799150400 - 86400;
  // Two runs with six hours of nothing between, and a missing value inside the second run.
  for (int i = 0; i < 30; ++i) tide.samples.push_back({from + i * 600, 1.0 + i / 100.0, 0});
  for (int i = 0; i < 30; ++i)
    tide.samples.push_back({from + 12 * 3600 + i * 600, i == 10 ? NAN : 1.0, 0});
  set.channels.push_back(tide);
  const std::string svg = RenderChartSvg(st, set, from, from + 86400);
  size_t lines = 0;
  for (size_t at = svg.find("<polyline class=\"tide\""); at != std::string::npos;
       at = svg.find("<polyline class=\"tide\"", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u) << svg;
}

}  // namespace
}  // namespace hl::web
