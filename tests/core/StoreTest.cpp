#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Store.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

class RecordingListener final : public StoreListener {
 public:
  void SampleLogged(LoggedSample& sample) override {
    calls.push_back("daily " + std::to_string(sample.channel));
    samples.push_back(sample);
  }
  void SaveBackupData(int channel) override {
    calls.push_back("backup " + std::to_string(channel));
  }
  void Update_Data() override { calls.push_back("update"); }
  std::vector<std::string> calls;
  std::vector<LoggedSample> samples;
};

// Station 1 "Pier" with predicted, surge, tide, wind speed and direction; station 2 "Quay" with
// its tide only.
std::array<StationRecord, kStations> TwoStations() {
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  const char* labels[] = {"Predicted", "Surge", "Tide", "Wind", "Gust", "Direction"};
  // Slot 4 is left out, so slot and channel numbers part ways: slot 5 becomes channel 4, and the
  // second station's slot 2 becomes channel 5.
  for (int i : {0, 1, 2, 3, 5}) {
    stations[0].slots[i].fitted = "1";
    stations[0].slots[i].label = labels[i];
    stations[0].slots[i].units = "M";
  }
  stations[0].slots[3].output_format = "##0.0";
  stations[1].name = "Quay";
  stations[1].slots[2].fitted = "1";
  stations[1].slots[2].label = "Tide";
  stations[1].slots[2].max = "";
  return stations;
}

// The station counts from 1 here, while the array of records counts from 0. The date is fixed, so
// a test that needs another day changes it afterwards.
ParsedSample Sample(int station, int h, int m, int s) {
  ParsedSample p;
  p.station = station;
  p.date = EncodeDate(2026, 3, 1);
  p.time = EncodeTime(h, m, s);
  p.instant = p.date + p.time;
  return p;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.BuildStore(3, TwoStations(), start);
    store.SetListener(&listener);
  }
  TDateTime start = EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0);
  Store store;
  RecordingListener listener;
  LatestValues latest;
};

TEST_F(StoreTest, NumbersChannelsAndFillsTheGrid) {
  ASSERT_EQ(store.ChannelCount(), 6);
  // Six channels at two columns plus column 0 make 13. Channel n has its value in column 2n + 1
  // and its spread in 2n + 2; 0 is the answer for a slot without a channel.
  EXPECT_EQ(store.ColumnCount(), 13);
  EXPECT_EQ(store.ColumnOf(1, 0), 1);
  EXPECT_EQ(store.ColumnOf(1, 5), 9);
  EXPECT_EQ(store.ColumnOf(1, 4), 0);
  EXPECT_EQ(store.ColumnOf(2, 2), 11);
  EXPECT_EQ(store.ColumnOf(6, 2), 0);
  EXPECT_EQ(store.Channel(2).full_name, "Pier Tide;M");
  EXPECT_EQ(store.Channel(5).full_name, "Quay Tide;");
  EXPECT_EQ(store.Channel(5).max, "0.0");  // empty limit reads as 0.0
  EXPECT_EQ(store.Channel(99).full_name, "");
  EXPECT_EQ(store.ColumnMask(7), "##0.0");
  EXPECT_EQ(store.ColumnMask(8), "##0.0");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < store.ColumnCount(); ++c) {
      EXPECT_EQ(store.Text(r, c), "9999.999");
      // Filling cells carry the build time beside the text 9999.999. The two together mark a cell
      // as not yet written, which later decides whether it is logged.
      EXPECT_EQ(store.Date(r, c) + store.Time(r, c), start);
    }
}

TEST(Store, AFittedSlotWithoutALabelIsNamedByWhatItMeasures) {
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  for (int i : {2, 4, 7, 12}) stations[0].slots[i].fitted = "1";
  stations[0].slots[2].label = "Tide";
  // A label of blanks counts as no label, so slot 7 gets a built-in name just as slots 4 and 12
  // do.
  stations[0].slots[7].label = " ";
  stations[0].slots[7].units = "C";
  Store store;
  store.BuildStore(1, stations, 0.0);
  ASSERT_EQ(store.ChannelCount(), 4);
  EXPECT_EQ(store.Channel(0).full_name, "Pier Tide;");
  EXPECT_EQ(store.Channel(1).full_name, "Pier Wind Speed 2;");
  EXPECT_EQ(store.Channel(2).full_name, "Pier Air Temperature;C");
  EXPECT_EQ(store.Channel(3).full_name, "Pier Tide Auxiliary 1;");
}

TEST_F(StoreTest, UnitsReadWhileRunningRenameTheChannelsAndKeepTheirHistory) {
  store.SetCell(0, 7, "5.7", start, 0);
  std::array<StationRecord, kStations> stations = TwoStations();
  stations[0].slots[3].units = "KNOTS";
  store.RenameChannels(stations);
  EXPECT_EQ(store.Channel(3).full_name, "Pier Wind;KNOTS");
  EXPECT_EQ(store.Text(0, 7), "5.7");
  // Another set of fitted slots needs a new build: the names stay.
  stations[0].slots[4].fitted = "1";
  stations[0].slots[3].units = "MPH";
  store.RenameChannels(stations);
  EXPECT_EQ(store.Channel(3).full_name, "Pier Wind;KNOTS");
}

TEST_F(StoreTest, SentencesOfOneTimeFillOneRowAndANewTimeLogsAndShifts) {
  latest.pairs[0] = {1.2345, 0.01234};
  store.StoreSample(Sample(1, 10, 0, 0), latest);  // tide sentence
  latest.pairs[1] = {12.34, 1.5};
  latest.pairs[3] = {270, 5};
  store.StoreSample(Sample(1, 10, 0, 0), latest);  // weather sentence of the same sample
  EXPECT_EQ(store.Text(0, 5), "1.235");
  EXPECT_EQ(store.Text(0, 6), "0.012");
  EXPECT_EQ(store.Text(0, 1), "0.000");  // no predictions: predicted 0
  EXPECT_EQ(store.Text(0, 3), "1.235");  // surge equals the tide level
  EXPECT_EQ(store.Text(0, 7), "12.3");   // the slot's own mask
  EXPECT_EQ(store.Text(0, 8), "1.500");  // spreads always ##0.000
  EXPECT_EQ(store.Text(0, 9), "270.000");
  EXPECT_EQ(store.Time(0, 5), EncodeTime(10, 0, 0));
  EXPECT_EQ(store.Text(1, 5), "9999.999");  // only the first sentence shifted
  // Row 0 held the filling values: nothing to log before the first sample.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"update", "update"}));

  listener.calls.clear();
  latest.pairs[0] = {2.0, 0.0};
  store.StoreSample(Sample(1, 10, 1, 0), latest);
  EXPECT_EQ(store.Text(0, 5), "2.000");
  EXPECT_EQ(store.Text(1, 5), "1.235");
  EXPECT_EQ(store.Text(1, 7), "12.3");
  EXPECT_EQ(store.Time(1, 5), EncodeTime(10, 0, 0));
  EXPECT_EQ(store.Text(2, 5), "9999.999");
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"daily 0", "daily 1", "daily 2", "daily 3",
                                                      "daily 4", "backup 0", "update"}));
  // Each logged sample carries what was written, its number read from the masked text: the wind
  // speed is 12.3 as its file shows, not the 12.34 that arrived.
  ASSERT_EQ(listener.samples.size(), 5u);
  const LoggedSample& tide = listener.samples[2];
  EXPECT_EQ(tide.station, 1);
  EXPECT_EQ(tide.channel, 2);
  EXPECT_EQ(tide.date, EncodeDate(2026, 3, 1));
  EXPECT_EQ(tide.time, EncodeTime(10, 0, 0));
  EXPECT_EQ(tide.text, "1.235");
  EXPECT_EQ(tide.spread_text, "0.012");
  EXPECT_EQ(tide.value, 1.235);
  EXPECT_EQ(tide.spread, 0.012);
  EXPECT_FALSE(tide.flags);
  EXPECT_EQ(listener.samples[3].text, "12.3");
  EXPECT_EQ(listener.samples[3].value, 12.3);
  EXPECT_EQ(listener.samples[3].spread, 1.5);
  // Station 2's rows are untouched by station 1.
  EXPECT_EQ(store.Text(0, 11), "9999.999");
}

TEST_F(StoreTest, HistoryDropsTheOldestRowAndStationsAdvanceIndependently) {
  // Five samples go into three rows: the values 0 and 1 fall off the end, and 4, 3, 2 remain.
  for (int minute = 0; minute < 5; ++minute) {
    latest.pairs[0].value = minute;
    store.StoreSample(Sample(1, 12, minute, 0), latest);
  }
  EXPECT_EQ(store.Text(0, 5), "4.000");
  EXPECT_EQ(store.Text(1, 5), "3.000");
  EXPECT_EQ(store.Text(2, 5), "2.000");
  latest.pairs[0].value = 7;
  store.StoreSample(Sample(2, 12, 0, 30), latest);
  EXPECT_EQ(store.Text(0, 11), "7.000");
  EXPECT_EQ(store.Text(1, 11), "9999.999");
  EXPECT_EQ(store.Text(0, 5), "4.000");
  // Station 6 is ignored entirely.
  listener.calls.clear();
  store.StoreSample(Sample(6, 13, 0, 0), latest);
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(store.Text(0, 5), "4.000");
}

TEST_F(StoreTest, ASampleWholeDaysLaterIsANewSampleAndThePreviousOneIsLogged) {
  latest.pairs[0].value = 1;
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  ParsedSample next_day = Sample(1, 9, 0, 0);
  // The time of day stays 09:00 and instant is left as it was, so the date is what tells this
  // sample from the one before.
  next_day.date += 1;
  latest.pairs[0].value = 2;
  listener.calls.clear();
  store.StoreSample(next_day, latest);
  EXPECT_EQ(store.Text(0, 5), "2.000");
  EXPECT_EQ(store.Text(1, 5), "1.000");
  EXPECT_EQ(store.Date(1, 5), next_day.date - 1);
  EXPECT_EQ(listener.calls.front(), "daily 0");

  ParsedSample next_week = next_day;
  next_week.date += 7;
  latest.pairs[0].value = 3;
  store.StoreSample(next_week, latest);
  EXPECT_EQ(store.Text(0, 5), "3.000");
  EXPECT_EQ(store.Text(1, 5), "2.000");
  EXPECT_EQ(store.Text(2, 5), "1.000");
}

TEST_F(StoreTest, OnlyRowsThatStillHoldTheFillingValuesAreNotLogged) {
  // Station 2's tide has a value from the remote import; station 1 has nothing yet.
  store.SetCell(0, 11, "0.750", EncodeDate(2026, 3, 1), EncodeTime(7, 59, 0));
  EXPECT_FALSE(store.HoldsFilling(0, 11));
  EXPECT_TRUE(store.HoldsFilling(0, 5));
  // The text alone does not make a filling: a real "9999.999" at another time is logged.
  store.SetCell(0, 1, "9999.999", EncodeDate(2026, 3, 1), EncodeTime(7, 0, 0));
  latest.pairs[0].value = 1;
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  store.StoreSample(Sample(2, 9, 0, 0), latest);
  // Station 2 has no predicted slot: its backup row starts at its first channel with a sample.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"daily 0", "backup 0", "update", "daily 5",
                                                      "backup 5", "update"}));
  // A logged "9999.999" is a sample without a value: its text stays for the files.
  EXPECT_EQ(listener.samples[0].text, "9999.999");
  EXPECT_EQ(listener.samples[0].value, std::nullopt);
  EXPECT_EQ(listener.samples[1].value, 0.75);
}

TEST(LoggedValue, ReadsTheNumberATextShowsAndNothingElse) {
  const std::pair<const char*, std::optional<double>> cases[] = {{"1.250", 1.25},
                                                                 {"  -0.500 ", -0.5},
                                                                 {"+2.0", 2.0},
                                                                 {"9999.999", std::nullopt},
                                                                 {" 9999.999 ", std::nullopt},
                                                                 {"", std::nullopt},
                                                                 {"1.2.3", std::nullopt},
                                                                 {"inf", std::nullopt},
                                                                 {"nan", std::nullopt},
                                                                 {"12,5", std::nullopt}};
  for (const auto& [text, value] : cases) EXPECT_EQ(LoggedValueOf(text), value) << text;
}

TEST(Store, SingleRowOverwritesAndUnfittedKeySlotStartsANewSampleEachTime) {
  std::array<StationRecord, kStations> stations;
  stations[0].slots[3].fitted = "1";  // wind only, no tide slot
  Store store;
  store.BuildStore(1, stations, 0.0);
  RecordingListener listener;
  store.SetListener(&listener);
  LatestValues latest;
  latest.pairs[1].value = 5;
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  latest.pairs[1].value = 6;
  // In the fixture a repeated time adds to the same row. Without a tide slot the repeated 09:00
  // counts as a new sample, so the first is logged, and with a single row its value is then
  // replaced.
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  EXPECT_EQ(store.Text(0, 1), "6.000");
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"update", "daily 0", "backup 0", "update"}));
}

TEST(Store, SurgeIsWorkedOutFromTheStoredTideText) {
  std::array<StationRecord, kStations> stations;
  for (int i : {0, 1, 2}) stations[0].slots[i].fitted = "1";
  stations[0].slots[2].output_format = "###0.00";
  Store store;
  store.BuildStore(2, stations, 0.0);
  // A prediction of 1000 mm at every hour of 2026.
  std::string file = "header\n";
  for (int line = 0; line < 730; ++line) {
    for (int f = 0; f < 12; ++f) file += " 1000";
    file += "\n";
  }
  FixedClock clock(EncodeDate(2026, 6, 1));
  Predictions predictions(clock);
  predictions.LoadPredictionBytes(1, file);
  store.SetPredictions(&predictions);
  LatestValues latest;
  latest.pairs[0].value = 1.23456;
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  EXPECT_EQ(store.Text(0, 5), "1.23");
  EXPECT_EQ(store.Text(0, 1), "1.000");
  EXPECT_EQ(store.Text(0, 2), "0.000");
  EXPECT_EQ(store.Text(0, 3), "0.23");
  EXPECT_EQ(store.Text(0, 4), "0.000");
}

// The address and thread sanitizers bring allocators of their own, which an address-space limit
// does not reach as it reaches the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Run in a child process: builds the largest grid (every slot fitted, the most rows) under an
// address-space limit far below what it needs, and exits 0 when the store kept its old shape and
// still works on it.
[[noreturn]] void BuildBeyondTheMemoryLimit() {
  Store store;
  store.BuildStore(3, TwoStations(), 0.0);
  std::array<StationRecord, kStations> all;
  for (StationRecord& station : all)
    for (SensorSlot& slot : station.slots) slot.fitted = "1";
  long pages = 0;
  // The first number in statm is the size of the process's address space in pages. Multiplied by
  // the page size, plus 64 MiB, it leaves room for ordinary work but not for the big grid.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t room =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64 << 20);
  // Soft and hard limit are lowered together, and an unprivileged process cannot raise a hard
  // limit again, so this must not run in the process of the other tests.
  const rlimit limit{room, room};
  ::setrlimit(RLIMIT_AS, &limit);
  bool threw = false;
  try {
    store.BuildStore(kMaxViewPoints, all, 1.0);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  bool same = threw && store.ViewPoints() == 3 && store.ChannelCount() == 6 &&
              store.ColumnCount() == 13 && store.ColumnOf(2, 2) == 11;
  LatestValues latest;
  latest.pairs[0].value = 1;
  // Two samples a minute apart show that the old grid still shifts: row 1 gets the first one and
  // row 2 keeps the filling.
  store.StoreSample(Sample(1, 9, 0, 0), latest);
  store.StoreSample(Sample(1, 9, 1, 0), latest);
  same = same && store.Text(1, 5) == "1.000" && store.Text(2, 5) == "9999.999";
  std::exit(same ? 0 : 1);
}

TEST(StoreDeathTest, AGridThatCannotBeAllocatedLeavesTheStoreAsItWas) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator needs more address space";
  EXPECT_EXIT(BuildBeyondTheMemoryLimit(), testing::ExitedWithCode(0), "");
}

TEST(Store, StaleTestComparesWithTheThreshold) {
  const TDateTime stamp = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  // Five minutes plus the hour of zone offset make 3900000 ms. An age equal to the threshold is
  // still fresh; one millisecond more is stale.
  const int64_t threshold = 300000 + 3600000;  // an hour east of UTC
  EXPECT_FALSE(IsStale(stamp + FromMilliseconds(threshold), stamp, threshold));
  EXPECT_TRUE(IsStale(stamp + FromMilliseconds(threshold + 1), stamp, threshold));
}

}  // namespace
}  // namespace hl
