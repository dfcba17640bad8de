/*
 * Exercises the rules behind the display windows by direct calls: which kinds a saved style string
 * opens, how windows are named and numbered, which channels a window has chosen, and how a value
 * is shown or marked stale. A choice of channels is held as ten integer words, and the same words
 * pass from the selection helpers through SimpleDisplay into the preset keys of an IniDocument and
 * back. The preset tests write a layout and then read it again, some of them with chart files in a
 * temporary folder. The SimpleDisplay tests build a small Store, choose a channel, put a sample in
 * row 0 and then call the update, in that order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Store.h"
#include "displays/ActionFlags.h"
#include "displays/DisplayKind.h"
#include "displays/DisplayRules.h"
#include "displays/PresetLayout.h"
#include "displays/SensorMenuModel.h"
#include "displays/SimpleDisplay.h"
#include "displays/WindowTable.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// Matching by contained text is what lets a numbered copy such as "MDIFont_1" reopen as its kind.
// For the numbered kinds the digit directly after the name is the type's number and the "_1"
// suffix is not: "MDIPredict5_1" gives prediction 5.
TEST(DisplayKind, LayoutReadMatchesStylesByContainsInItsOrder) {
  using K = DisplayKind;
  struct Case {
    const char* style;
    // The kinds expected, in order; empty where the style names none, so that such a window opens
    // nothing.
    std::vector<DisplayType> opens;
  };
  const Case cases[] = {
      {"MDIFont", {{K::kSimple, 0}}},
      {"MDIFont_1", {{K::kSimple, 0}}},
      {"MDIGraph_2", {{K::kGraph, 0}}},
      {"MDISurgeGraph", {{K::kSurgeGraph, 0}}},  // not a graph window
      {"MDIRoseGraph3", {{K::kRoseGraph, 3}}},
      {"MDIPredict5_1", {{K::kPrediction, 5}}},
      {"MDILastSD", {{K::kLastData, 0}}},
      {"MDIScroll", {{K::kScroll, 0}}},
      {"WizardPage", {}},
      // An edited file naming two kinds opens both, in the order of the test.
      {"MDIScrollMDIFont", {{K::kSimple, 0}, {K::kScroll, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TypesInStyle(c.style), c.opens) << c.style;

  // Text is the fallback here: a style counts as text unless it names a chart kind. "Anything" is
  // therefore a text style although it names no known kind.
  EXPECT_TRUE(IsTextStyle("MDIFont_1"));
  EXPECT_TRUE(IsTextStyle("MDILastSD"));
  EXPECT_TRUE(IsTextStyle("Anything"));
  for (const char* chart : {"MDIGraph", "MDISurgeGraph", "MDIRoseGraph1", "MDIPredict2_1"})
    EXPECT_FALSE(IsTextStyle(chart)) << chart;
}

// The names of one kind don't follow from each other by a single rule. Last data has the number 0,
// yet its action ends in 1 and its style is "MDILastSD", so each name needs its own check when a
// kind is added or renamed.
TEST(DisplayKind, NamesCaptionsAndMenuPositions) {
  const DisplayType rose{DisplayKind::kRoseGraph, 4};
  EXPECT_EQ(ClassName(rose), "TMDIRoseGraph4");
  EXPECT_EQ(ActionName(rose), "OpenRoseGraph4");
  EXPECT_EQ(MenuCaption(rose), "Wind Rose Display 4");
  EXPECT_EQ(WindowCaption(rose), "Wind Rose Window 4");
  EXPECT_EQ(WindowCaption({DisplayKind::kSimple, 0}), "");
  EXPECT_EQ(ActionName({DisplayKind::kLastData, 0}), "OpenLastData1");
  EXPECT_EQ(StyleName({DisplayKind::kLastData, 0}), "MDILastSD");
  // The position differs between kinds, and 0 is the answer for the surge graph, so callers can't
  // count on one fixed place in the menu.
  EXPECT_EQ(SensorListPosition(DisplayKind::kScroll), 4);
  EXPECT_EQ(SensorListPosition(DisplayKind::kPrediction), 4);
  EXPECT_EQ(SensorListPosition(DisplayKind::kGraph), 3);
  EXPECT_EQ(SensorListPosition(DisplayKind::kSurgeGraph), 0);
  EXPECT_FALSE(IsSelectable(DisplayKind::kRoseGraph));
  EXPECT_TRUE(IsChartKind(DisplayKind::kPrediction));
  EXPECT_FALSE(IsChartKind(DisplayKind::kLastData));
}

// The second argument holds the names in use. The plain name is tried first, then "_1", "_2" and
// so on; names of other kinds, such as "MDIGraph" here, take up no suffix.
TEST(DisplayKind, SecondWindowOfAKindGetsTheFirstFreeSuffix) {
  const DisplayType simple{DisplayKind::kSimple, 0};
  EXPECT_EQ(InstanceName(simple, {}), "MDIFont");
  EXPECT_EQ(InstanceName(simple, {"MDIFont"}), "MDIFont_1");
  EXPECT_EQ(InstanceName(simple, {"MDIFont", "MDIFont_1", "MDIGraph"}), "MDIFont_2");
  EXPECT_EQ(InstanceName(simple, {"MDIFont_1"}), "MDIFont");  // the first one was closed
}

// Append() returns the new window's number, counted from 1, and that number is the key to its ten
// words in Record(). Numbers must not be reused while a layout is open, or a new window would take
// over the choice of an older one.
TEST(WindowTable, ScreenNumbersCountOpensAndSurviveClosingUntilTheLayoutReloads) {
  WindowTable table;
  EXPECT_EQ(table.Append(), 1);
  EXPECT_EQ(table.Append(), 2);
  // A mark in window 1's record, to show below that later calls of Append() leave it alone.
  table.Record(1)[3] = 7;
  // Closing window 1 leaves its record; the next window still gets 3.
  EXPECT_EQ(table.Append(), 3);
  EXPECT_EQ(table.Record(1)[3], 7);
  EXPECT_EQ(table.Record(3), ActionFlags{});
  // Clear() drops the records as well as the count: the 7 written above must not turn up in the
  // next layout's window 1.
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.Append(), 1);
  EXPECT_EQ(table.Record(1), ActionFlags{});
}

// Channel n, counted from 1, is bit (n - 1) % 10 of word (n - 1) / 10. Channel 15 is bit 4 of word
// 1, which is 16; channel 100 is bit 9 of word 9, which is 512.
TEST(ActionFlags, OneChannelAndToggledChannels) {
  ActionFlags simple{};
  SelectOnly(simple, 15);
  EXPECT_EQ(simple[1], 16);
  // The 16 left in word 1 by channel 15 has to go too, which is why the whole record is compared
  // and not just word 0.
  SelectOnly(simple, 3);
  EXPECT_EQ(simple, (ActionFlags{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  SelectOnly(simple, 100);
  EXPECT_EQ(simple[9], 512);

  ActionFlags graph{};
  graph[2] = 1;  // channel 21 already chosen
  // The result tells whether the channel is chosen after the call. Channel 23 is bit 2 of word 2,
  // so 1 becomes 1 + 4 = 5, and the second toggle takes the 4 away without touching channel 21.
  EXPECT_TRUE(ToggleChannel(graph, 23));
  EXPECT_EQ(graph[2], 5);
  EXPECT_FALSE(ToggleChannel(graph, 23));
  EXPECT_EQ(graph[2], 1);
  EXPECT_TRUE(AnyChannelSelected(graph));
  EXPECT_FALSE(AnyChannelSelected(ActionFlags{}));
  // A negative word has its low bits set, but it does not count as a choice: the test is on the
  // word's value, not on its bits.
  EXPECT_FALSE(AnyChannelSelected(ActionFlags{-1}));  // "1 or more"
}

// The words are filled out of order on purpose: the list follows the channel numbers, not the
// order of selection.
TEST(ActionFlags, RestoredWordsAreWalkedInAscendingOrderAndHighBitsNameNothing) {
  ActionFlags words{};
  words[1] = 16;             // channel 15
  words[0] = 4 | (1 << 10);  // channel 3, and a bit beyond the ten entries
  words[9] = 512;            // channel 100
  EXPECT_EQ(SelectedChannels(words), (std::vector<int>{3, 15, 100}));
  EXPECT_TRUE(IsChannelSelected(words, 15));
  // Bit 10 of word 0 would come out as channel 11 if bits were simply numbered through, but
  // channel 11 belongs to bit 0 of word 1, which is clear.
  EXPECT_FALSE(IsChannelSelected(words, 11));
  // Numbers outside 1 to 100 answer false, so they may be asked about without a range check first.
  EXPECT_FALSE(IsChannelSelected(words, 0));
  EXPECT_FALSE(IsChannelSelected(words, 101));
}

// Ten channels fill a list, and a started list is shown: 11 channels need two lists and 75 need
// eight. The first list shows even with no channels, and 120 channels still give ten lists.
TEST(SensorMenuModel, ListsAppearAsChannelsFillThem) {
  struct Case {
    int channels;
    int visible_lists;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{10, 1}, Case{11, 2}, Case{75, 8}, Case{100, 10},
                       Case{120, 10}}) {
    std::vector<std::string> captions;
    for (int n = 1; n <= c.channels; ++n) captions.push_back("Ch " + std::to_string(n));
    const SensorMenuModel model = SensorMenuModel::Build(captions);
    for (int m = 1; m <= kSensorLists; ++m)
      EXPECT_EQ(model.list_visible[m - 1], m <= c.visible_lists) << c.channels << " list " << m;
    // Entries follow the channel count exactly, so with no channels the first list is visible but
    // its entries are hidden.
    for (int n = 1; n <= kSensorEntries; ++n)
      EXPECT_EQ(model.entry_visible[n - 1], n <= c.channels) << c.channels << " entry " << n;
  }
  const SensorMenuModel eleven =
      SensorMenuModel::Build({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "Pier Tide;M"});
  // The arrays count from 0 while ListCaption() and EntryAction() count from 1: captions[10]
  // belongs to the eleventh channel, the first entry of list 2.
  EXPECT_EQ(eleven.captions[10], "Pier Tide;M");
  EXPECT_EQ(SensorMenuModel::ListCaption(10), "Sensor List 10");
  EXPECT_EQ(SensorMenuModel::EntryAction(100), "Action100");
}

// A number of 9999 or more means no data, while 9998.999 is still a value and a large negative
// number is too. The text must be a number as a whole, with a point for the decimals: "1,5" is not
// read as 1, and an empty text is not read as 0.
TEST(DisplayRules, NoDataRuleAndPalette) {
  struct Case {
    const char* text;
    ValueReading reading;
  };
  for (const Case c :
       {Case{"12.345", ValueReading::kValue}, Case{"-10000.0", ValueReading::kValue},
        Case{"9998.999", ValueReading::kValue}, Case{"9999", ValueReading::kNoData},
        Case{"9999.999", ValueReading::kNoData}, Case{"12345.6", ValueReading::kNoData},
        Case{"abc", ValueReading::kNotNumber}, Case{"", ValueReading::kNotNumber},
        Case{"1,5", ValueReading::kNotNumber}})
    EXPECT_EQ(ReadValueText(c.text), c.reading) << c.text;

  // Colours hold red in the lowest byte and blue in the third, the reverse of the usual RRGGBB
  // notation. The palette has ten entries and starts over, so series 10 has the colour of series
  // 0.
  EXPECT_EQ(SeriesColor(0), 0x0000FFu);  // red
  EXPECT_EQ(SeriesColor(1), 0xFF0000u);  // blue
  EXPECT_EQ(SeriesColor(9), 0x808000u);  // teal
  EXPECT_EQ(SeriesColor(10), 0x0000FFu);
}

// A store of three channels (Pier predicted, surge, tide) of two rows.
class SimpleDisplayTest : public ::testing::Test {
 protected:
  // Slots 0, 1 and 2 of the first station become channels 1, 2 and 3. No sample is written here,
  // so each test starts with a store that has received nothing.
  SimpleDisplayTest() {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    for (int i : {0, 1, 2}) stations[0].slots[i].fitted = "1";
    store.BuildStore(2, stations, sample_time);
  }
  // Writes column 5, the one the display reads once channel 3 is chosen. Row 0 is overwritten
  // without shifting the column, so each sample replaces the one before.
  void Sample(const std::string& text, TDateTime at) {
    store.SetCell(0, 5, text, DatePart(at), TimePart(at));
  }

  const TDateTime sample_time = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  // Milliseconds: five minutes.
  const int64_t threshold = 300000;
  Store store;
  SimpleDisplay display;
  // The window's ten words, which ChooseChannel() fills in along with the display's own state.
  ActionFlags record{};
};

// An update has three outcomes. A value is shown exactly as stored, a no-data value leaves the
// last text standing, and a text that is not a number puts the placeholder back in the stale
// colour. Keeping the old text for the last case would pass off garbage as the earlier reading.
TEST_F(SimpleDisplayTest, ShowsTheTextAsStoredAndKeepsItForNoData) {
  // Before a channel is chosen the window reads column 0, which never holds data.
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), SimpleDisplay::kNoValueText);
  EXPECT_EQ(display.TextColor(), kStaleColor);

  // Leftover bits in another word, which choosing a channel must clear, since this window shows
  // one channel.
  record[4] = 99;
  display.ChooseChannel(3, record);
  // This is the store column, not the channel number: channel 3 reads column 5.
  EXPECT_EQ(display.DataNumber(), 5);
  EXPECT_EQ(record, (ActionFlags{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Nothing received yet: the store's filling value is not shown as a value.
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), SimpleDisplay::kNoValueText);
  EXPECT_EQ(display.TextColor(), kStaleColor);
  Sample("12.345", sample_time);
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), "12.345");
  EXPECT_EQ(display.TextColor(), 0u);
  Sample("0012.30", sample_time);  // never re-formatted
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), "0012.30");
  Sample("9999.999", sample_time);
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), "0012.30");
  Sample("letters", sample_time);
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(display.Text(), SimpleDisplay::kNoValueText);
  EXPECT_EQ(display.TextColor(), kStaleColor);
}

// FontColor() is the colour chosen by the user and TextColor() the one shown now; they are kept
// apart so that the choice survives a stale spell. OldDataArray() is 1 while the value is stale,
// and OldDataMSecs() holds the time of the sample, not of the update.
TEST_F(SimpleDisplayTest, StaleValuesTurnRedAndTheNormalColourComesBack) {
  display.ChooseChannel(3, record);
  display.SetFontColor(0x800000);  // navy
  Sample("1.000", sample_time);

  // Exactly the threshold old is fresh; a second more is stale.
  display.DataUpdate(store, sample_time + FromMilliseconds(threshold), threshold);
  EXPECT_EQ(display.TextColor(), 0x800000u);
  EXPECT_EQ(display.OldDataArray(), 0);
  display.DataUpdate(store, sample_time + FromMilliseconds(threshold + 1000), threshold);
  EXPECT_EQ(display.TextColor(), kStaleColor);
  EXPECT_EQ(display.OldDataArray(), 1);
  EXPECT_EQ(display.OldDataMSecs(), ToMilliseconds(sample_time));

  // A blue font chosen while stale must not make the old value look fresh: it stays red, and
  // turns blue at the first fresh update.
  display.SetFontColor(0xFF0000);
  EXPECT_EQ(display.TextColor(), kStaleColor);
  // Six minutes after the sample, one beyond the threshold: the value is still old, so the new
  // choice is remembered but not yet shown.
  display.DataUpdate(store, sample_time + FromMilliseconds(360000), threshold);
  EXPECT_EQ(display.TextColor(), kStaleColor);
  EXPECT_EQ(display.FontColor(), 0xFF0000u);
  // The new sample carries the same time as the update, so its age is zero.
  const TDateTime later = sample_time + FromMilliseconds(600000);
  Sample("1.100", later);
  display.DataUpdate(store, later, threshold);
  EXPECT_EQ(display.TextColor(), 0xFF0000u);
  EXPECT_EQ(display.Text(), "1.100");
}

// StaleUpdate() returns true when the call itself turns the text red. It is false while the value
// is fresh, exactly at the threshold included.
TEST_F(SimpleDisplayTest, TheClockTickAloneTurnsASilentChannelRed) {
  display.ChooseChannel(3, record);
  display.SetFontColor(0x008000);
  Sample("1.000", sample_time);
  display.DataUpdate(store, sample_time, threshold);
  EXPECT_FALSE(display.StaleUpdate(store, sample_time + FromMilliseconds(threshold), threshold));
  EXPECT_EQ(display.TextColor(), 0x008000u);
  // No sample since: the tick's test alone changes the colour, and leaves the text alone.
  EXPECT_TRUE(
      display.StaleUpdate(store, sample_time + FromMilliseconds(threshold + 1000), threshold));
  EXPECT_EQ(display.TextColor(), kStaleColor);
  EXPECT_EQ(display.Text(), "1.000");
  // Already red, so nothing changes and the answer is false again.
  EXPECT_FALSE(
      display.StaleUpdate(store, sample_time + FromMilliseconds(threshold + 2000), threshold));
  // A red chosen as the normal colour is kept as the normal colour.
  display.SetFontColor(kStaleColor);
  EXPECT_EQ(display.FontColor(), kStaleColor);
}

TEST_F(SimpleDisplayTest, StampHasWholeSecondsAndUnknownChannelsReadAsNoNumber) {
  display.ChooseChannel(3, record);
  // 10:00:00.900 prints as 10:00:00: a threshold measured from there is passed 100 ms earlier.
  Sample("1.000", sample_time + FromMilliseconds(900));
  // The true age is 300100 - 900 = 299200 ms, which would be fresh. Measured from the stored
  // 10:00:00 it is 300100 ms, just over the 300000 allowed.
  display.DataUpdate(store, sample_time + FromMilliseconds(threshold + 100), threshold);
  EXPECT_EQ(display.OldDataMSecs(), ToMilliseconds(sample_time));
  EXPECT_EQ(display.TextColor(), kStaleColor);

  // A layout saved when there were more channels than now.
  SimpleDisplay orphan;
  // Channel 40 has no column in a store of three channels. The update has to treat it like an
  // unreadable value and not fall back on another channel's column.
  orphan.ChooseChannel(40, record);
  orphan.DataUpdate(store, sample_time, threshold);
  EXPECT_EQ(orphan.Text(), SimpleDisplay::kNoValueText);
  EXPECT_EQ(orphan.TextColor(), kStaleColor);
}

// Builds settings that mostly differ from the defaults, so that a field lost in writing or reading
// shows up in the comparison.
WindowSettings TextWindow(const char* style, int top) {
  WindowSettings w;
  w.FormStyle = style;
  w.FormTop = top;
  w.FormLeft = 7;
  w.FormWidth = 400;
  w.FormHeight = 150;
  w.FormColor = 0x00FFEE;
  w.FontName = "DejaVu Sans";
  w.FontCharSet = 0;
  w.FontColor = 0x800000;
  w.FontSize = 36;
  w.FontStyle = kFontBold | kFontItalic;
  return w;
}

// Eleven text windows and one chart make twelve, enough to reach window numbers of two digits in
// the keys.
TEST(PresetLayout, WriteThenReadGivesTheSameWindowsWithTheFileKeys) {
  std::vector<SavedWindow> saved;
  for (int i = 1; i <= 11; ++i) {
    SavedWindow s;
    // The top edge and word 0 carry the loop number, which makes each text window recognisable
    // after the round trip.
    s.settings = TextWindow(i == 1 ? "MDIFont" : "MDIFont_1", 10 * i);
    s.settings.ActionFlags[0] = i;
    s.settings.ActionFlags[9] = 512;
    s.text_kind = true;
    saved.push_back(s);
  }
  std::vector<std::string> charts_written;
  SavedWindow chart;
  chart.settings.FormStyle = "MDIGraph";
  chart.settings.FormColor = 0x123456;  // a chart keeps no colour in the file
  chart.settings.ActionFlags[2] = 6;
  // A chart's look goes to a file of its own through this callback; WriteLayout() chooses the name
  // from the preset and window numbers. The list is captured by reference and must outlive the
  // call.
  chart.save_chart = [&](const std::string& file) { charts_written.push_back(file); };
  // Index 2 makes the chart window 3 and moves the later text windows up by one, so the text
  // window made with i = 11 ends as window 12.
  saved.insert(saved.begin() + 2, chart);

  IniDocument ini;
  WriteLayout(ini, 2, "Harbour", saved, "/r");
  EXPECT_EQ(charts_written, (std::vector<std::string>{"/r/Setup/Chart2_3.txt"}));
  EXPECT_EQ(ini.Get("Display 2", "Form Name"), "Harbour");
  EXPECT_EQ(ini.Get("Display 2", "Form Screens"), "12");
  // Word k of window i: the word number directly before the window number.
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 01"), "1");
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 91"), "512");
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 23"), "6");
  // The word number is a single digit, so the first digit is the word and the rest is the window:
  // "012" is word 0 of window 12, not word 01 of window 2.
  EXPECT_EQ(ini.Get("Display 2", "Action Flag 012"), "11");
  EXPECT_EQ(ini.Get("Display 2", "Font Style 1"), "3");
  // Colours are written in decimal: 65518 is 0x00FFEE.
  EXPECT_EQ(ini.Get("Display 2", "Form Color 1"), "65518");
  EXPECT_FALSE(ini.Get("Display 2", "Form Color 3"));
  EXPECT_FALSE(ini.Get("Display 2", "Font Name 3"));

  const std::vector<LayoutEntry> layout = ReadLayout(ini, 2);
  // Entry i of the result is window i + 1.
  ASSERT_EQ(layout.size(), 12u);
  const WindowSettings& first = layout[0].settings;
  const WindowSettings expected = TextWindow("MDIFont", 10);
  EXPECT_EQ(first.FormStyle, expected.FormStyle);
  EXPECT_EQ(first.FormTop, expected.FormTop);
  EXPECT_EQ(first.FormLeft, 7);
  EXPECT_EQ(first.FormWidth, 400);
  EXPECT_EQ(first.FormHeight, 150);
  EXPECT_EQ(first.FormColor, expected.FormColor);
  EXPECT_EQ(first.FontName, expected.FontName);
  EXPECT_EQ(first.FontCharSet, 0);
  EXPECT_EQ(first.FontColor, expected.FontColor);
  EXPECT_EQ(first.FontSize, 36);
  EXPECT_EQ(first.FontStyle, 3);
  EXPECT_EQ(first.ActionFlags, (ActionFlags{1, 0, 0, 0, 0, 0, 0, 0, 0, 512}));
  // Text windows have no chart file and get 0; a chart gets its own window number, as window 3
  // does below.
  EXPECT_EQ(first.ChartIndex, 0);
  EXPECT_EQ(layout[0].opens, (std::vector<DisplayType>{{DisplayKind::kSimple, 0}}));
  EXPECT_EQ(layout[11].settings.ActionFlags[0], 11);

  const WindowSettings& graph = layout[2].settings;
  EXPECT_EQ(graph.ChartIndex, 3);
  EXPECT_EQ(graph.FormColor, 0xFFFFFFu);  // the default: not read for charts
  EXPECT_EQ(graph.ActionFlags[2], 6);
  EXPECT_EQ(layout[2].opens, (std::vector<DisplayType>{{DisplayKind::kGraph, 0}}));
}

// A saved window keeps showing the same sensors after more slots of station 1 are fitted: the
// words alone would now point at other channels.
TEST(PresetLayout, SavedSensorsKeepTheirWindowWhenTheFittedSlotsChange) {
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  stations[1].name = "Breakwater";
  for (int i : {0, 1, 2}) stations[0].slots[i].fitted = "1";
  // With three slots fitted at Pier, Breakwater's slots 2 and 7 become channels 4 and 5.
  for (int i : {2, 7}) stations[1].slots[i].fitted = "1";
  Store before;
  before.BuildStore(1, stations, 0.0);
  SavedWindow scroll;
  scroll.settings.FormStyle = "MDIScroll";
  scroll.text_kind = true;
  SelectOnly(scroll.settings.ActionFlags, 4);     // Breakwater tide
  ToggleChannel(scroll.settings.ActionFlags, 5);  // Breakwater slot 7
  // An identity is a station number counted from 1 and a slot index counted from 0, so it does not
  // depend on how many channels come before it.
  scroll.settings.Channels = IdentitiesOf(scroll.settings.ActionFlags, before);
  ASSERT_EQ(scroll.settings.Channels, (std::vector<ChannelIdentity>{{2, 2}, {2, 7}}));
  IniDocument ini;
  WriteLayout(ini, 1, "Harbour Overview", {scroll}, "/r");
  EXPECT_EQ(ini.Get("Display 1", "Action Flag 01"), "24");  // the words stay as they were

  // Pier now has eight fitted slots, which moves Breakwater's two sensors to channels 9 and 10.
  // The saved word 24 (8 + 16) still says 4 and 5, which are now Pier's slots 4 and 8.
  for (int i : {4, 8, 9, 12, 13}) stations[0].slots[i].fitted = "1";
  stations[2].name = "Quay";
  stations[2].slots[2].fitted = "1";
  Store after;
  after.BuildStore(1, stations, 0.0);
  const std::vector<LayoutEntry> layout = ReadLayout(ini, 1);
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(SelectedChannels(ResolveSelection(layout[0].settings, after)),
            (std::vector<int>{9, 10}));

  // A sensor no longer fitted is dropped rather than shown under another's number.
  stations[1].slots[7].fitted = "0";
  after.BuildStore(1, stations, 0.0);
  EXPECT_EQ(SelectedChannels(ResolveSelection(layout[0].settings, after)), (std::vector<int>{9}));

  // A layout saved without identities opens with its words.
  ini.DeleteKey("Display 1", "Channel Ids 1");
  EXPECT_EQ(SelectedChannels(ResolveSelection(ReadLayout(ini, 1)[0].settings, after)),
            (std::vector<int>{4, 5}));
}

TEST(PresetLayout, MissingKeysGiveDefaultsAndOldWindowsStayBehindTheCount) {
  IniDocument ini;
  ini.Parse(
      "[Display 2]\nForm Screens=5\nForm Style 5=MDIScroll\nForm Style 3=MDIFont\n"
      "Form Style 4=MDIPredict1\n");
  EXPECT_EQ(ReadPresetName(ini, 2), "User Display 2");
  EXPECT_EQ(ReadPresetName(ini, 4), "User Display 4");
  EXPECT_EQ(ReadWindowCount(ini, 4), 0);
  EXPECT_TRUE(ReadLayout(ini, 4).empty());

  // Window 1 has no keys at all although the count covers it. It still reads as a full set of
  // defaults, including the simple window's style.
  const WindowSettings w = ReadWindowSettings(ini, 2, 1);
  const WindowSettings defaults;
  EXPECT_EQ(w.FormStyle, "MDIFont");
  EXPECT_EQ(w.FormWidth, 320);
  EXPECT_EQ(w.FormHeight, 240);
  EXPECT_EQ(w.FormColor, 0xFFFFFFu);
  EXPECT_EQ(w.FontName, "Arial");
  EXPECT_EQ(w.FontCharSet, 1);
  EXPECT_EQ(w.FontSize, 8);
  EXPECT_EQ(w.ActionFlags, defaults.ActionFlags);

  SavedWindow one;
  one.settings.FormStyle = "MDIFont";
  one.text_kind = true;
  // Writing two windows lowers the count to 2 but does not erase the keys of windows 3 to 5. The
  // count alone keeps them from being read back.
  WriteLayout(ini, 2, "Two", {one, one}, "/r");
  EXPECT_EQ(ini.Get("Display 2", "Form Screens"), "2");
  EXPECT_EQ(ini.Get("Display 2", "Form Style 5"), "MDIScroll");  // left as it was
  EXPECT_EQ(ReadLayout(ini, 2).size(), 2u);
}

// A count outside 0 to 100 is brought to the nearer end. ReadLayout() relies on the held count, so
// a damaged file asking for two thousand million windows yields 100 entries.
TEST(PresetLayout, WindowCountIsHeldTo100) {
  for (const auto& [text, count] : std::vector<std::pair<std::string, int>>{
           {"100", 100}, {"101", 100}, {"2000000000", 100}, {"-5", 0}}) {
    IniDocument ini;
    ini.Parse("[Display 1]\nForm Screens=" + text + "\n");
    EXPECT_EQ(ReadWindowCount(ini, 1), count) << text;
    EXPECT_EQ(ReadLayout(ini, 1).size(), static_cast<size_t>(count)) << text;
  }
}

// Windows of kinds the program does not build are never opened, so a save cannot write them from
// the screen: it keeps them, keys and chart file, and numbers the windows it writes around them.
TEST(PresetLayout, SaveKeepsWindowsOfKindsNotBuilt) {
  test::TempDir root;
  std::filesystem::create_directories(root.path() + "/Setup");
  // Windows 1 and 3 are of built kinds and get replaced by what is written. Windows 2 and 4 are of
  // kinds not built and must be kept. Window 5 names no kind at all and is dropped.
  const std::string preset =
      "[Display 2]\nForm Name=Quay\nForm Screens=5\n"
      "Form Style 1=MDIGraph\n"
      "Form Style 2=MDIScroll\nForm Top 2=33\nForm Color 2=255\nFont Name 2=Courier\n"
      "Action Flag 02=5\nAction Flag 92=1\n"
      "Form Style 3=MDIFont\nForm Color 3=65280\n"
      "Form Style 4=MDIRoseGraph2\nForm Width 4=444\n"
      "Form Style 5=Communications Established!\n";
  const std::string rose_look = "{\"rose\": [1, 2, 3]}";
  // Tells WriteLayout() which kinds can be on the screen; scroll and wind rose are left out, which
  // is what makes their windows kept ones.
  const auto built = [](DisplayKind kind) {
    return kind == DisplayKind::kSimple || kind == DisplayKind::kGraph ||
           kind == DisplayKind::kPrediction;
  };
  SavedWindow text;
  text.settings = TextWindow("MDIFont", 1);
  text.text_kind = true;
  std::vector<std::string> charts;
  SavedWindow graph;
  graph.settings.FormStyle = "MDIGraph";
  graph.save_chart = [&](const std::string& file) { charts.push_back(file); };

  struct Case {
    const char* name;
    std::vector<SavedWindow> written;
    std::vector<std::string> styles;  // windows 1 .. count after the save
    // The window number at which the kept scroll window is expected after the save; rose_at is the
    // same for the wind rose.
    int scroll_at;
    int rose_at;
    std::vector<std::string> charts;
  };
  // The new count is the written windows plus the two kept ones. In the second case that is 3, so
  // the scroll window stays at 2, the rose has to come down from 4 to 3, and the graph takes the
  // free number 1.
  const Case cases[] = {
      {"kept windows keep their numbers",
       {text, graph, text},
       {"MDIFont", "MDIScroll", "MDIGraph", "MDIRoseGraph2", "MDIFont"},
       2,
       4,
       {root.File("Setup/Chart2_3.txt")}},
      {"a kept window past the count moves down",
       {graph},
       {"MDIGraph", "MDIScroll", "MDIRoseGraph2"},
       2,
       3,
       {root.File("Setup/Chart2_1.txt")}},
      {"nothing written", {}, {"MDIScroll", "MDIRoseGraph2"}, 1, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    charts.clear();
    // The files are laid out afresh for each case because a save may move the rose's file. An old
    // look already stands at number 3, so the rose moving there has to replace it.
    root.Write("Setup/Chart2_4.txt", rose_look);
    root.Write("Setup/Chart2_3.txt", "an earlier graph's look");
    std::filesystem::remove(root.File("Setup/Chart2_2.txt"));
    IniDocument ini;
    ini.Parse(preset);
    WriteLayout(ini, 2, "Quay", c.written, root.path(), built);

    EXPECT_EQ(charts, c.charts);
    EXPECT_EQ(ReadWindowCount(ini, 2), static_cast<int>(c.styles.size()));
    for (size_t i = 0; i < c.styles.size(); ++i)
      EXPECT_EQ(ReadWindowSettings(ini, 2, static_cast<int>(i) + 1).FormStyle, c.styles[i]) << i;
    // The scroll window's keys are those it was saved with.
    const WindowSettings scroll = ReadWindowSettings(ini, 2, c.scroll_at);
    EXPECT_EQ(scroll.FormTop, 33);
    EXPECT_EQ(scroll.FormColor, 255u);
    EXPECT_EQ(scroll.FontName, "Courier");
    EXPECT_EQ(scroll.ActionFlags, (ActionFlags{5, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The wind rose keeps its keys and its chart file wherever it stands, and takes none of the
    // keys of the window that had its number before.
    EXPECT_EQ(ini.Get("Display 2", "Form Width " + std::to_string(c.rose_at)), "444");
    // Window 3 had a form colour in the preset. When the rose moves to 3, that key must be
    // removed, or the rose would inherit it.
    EXPECT_FALSE(ini.Get("Display 2", "Form Color " + std::to_string(c.rose_at)));
    EXPECT_EQ(test::ReadFile(root.File("Setup/Chart2_" + std::to_string(c.rose_at) + ".txt")),
              rose_look);
  }

  // Without the list of built kinds every window is written from the screen alone.
  IniDocument ini;
  ini.Parse(preset);
  // An empty result means success; otherwise it holds the text of the failure. Both kept kinds are
  // gone from the count here.
  EXPECT_FALSE(WriteLayout(ini, 2, "Quay", {text}, root.path()));
  EXPECT_EQ(ReadWindowCount(ini, 2), 1);

  // A kept window's chart file that cannot be put at its new number is told, not passed over.
  root.Write("Setup/Chart2_4.txt", rose_look);
  // The file has to go first, since a folder can't be created where a file stands. The folder then
  // made is not empty, so the rose's file can't simply take its place.
  std::filesystem::remove(root.File("Setup/Chart2_3.txt"));
  std::filesystem::create_directories(root.File("Setup/Chart2_3.txt/in the way"));
  IniDocument moved;
  moved.Parse(preset);
  const auto failure = WriteLayout(moved, 2, "Quay", {graph}, root.path(), built);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("Chart2_3.txt"), std::string::npos) << *failure;
  // A failed move leaves no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(root.File("Setup/Chart2_3.txt.tmp")));
}

// "Rename" writes the preset's name and nothing else.
TEST(PresetLayout, WritePresetNameKeepsTheRestOfTheFile) {
  test::TempDir root;
  // The comment line, the other section and the CR LF line ends are there to be compared byte for
  // byte after the rename.
  const std::string before =
      "; kept\r\n[Display]\r\nIndex=1\r\n[Display 3]\r\nForm Name=Spare\r\nForm Screens=1\r\n"
      "Form Style 1=MDIGraph\r\n";
  root.Write("HARBOURLINE.INI", before);
  EXPECT_FALSE(WritePresetName(root.File("HARBOURLINE.INI"), 3, "Quay"));
  std::string after = before;
  after.replace(after.find("Spare"), 5, "Quay");
  EXPECT_EQ(test::ReadFile(root.File("HARBOURLINE.INI")), after);
  // A failure to write, here because the folder does not exist, comes back as a result that tests
  // true.
  EXPECT_TRUE(WritePresetName(root.File("no such folder/HARBOURLINE.INI"), 3, "Quay"));
}

}  // namespace
}  // namespace hl
