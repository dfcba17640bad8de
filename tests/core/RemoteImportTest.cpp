#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/VirtualScheduler.h"
#include "core/AcquisitionCycle.h"
#include "core/DataFiles.h"
#include "core/RemoteImport.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

constexpr char kWindHeader[] = "Date\tTime\tPier Wind;kn\tSD\r\n";

// A daily file line of 01/03/2026 at 10:mm:00.
std::string Line(int minute, const std::string& value, const std::string& spread = "0.010") {
  char time[16];
  std::snprintf(time, sizeof time, "10:%02d:00", minute);
  return "01/03/2026\t" + std::string(time) + "\t" + value + "\t" + spread + "\r\n";
}

// A prediction file whose every hour, and so every minute, predicts the given millimetres.
std::string FlatPrediction(int mm) {
  // Each field is five characters wide, so 1000 gets one space before it, and twelve fields make a
  // line of 60 characters. The 732 lines hold 8784 hours, enough for the 366 days of a leap year.
  char field[8];
  std::snprintf(field, sizeof field, "%5d", mm);
  std::string line;
  for (int i = 0; i < 12; ++i) line += field;
  std::string file = "header\r\n";
  for (int i = 0; i < 732; ++i) file += line + "\r\n";
  return file;
}

// Counts the display updates and lets a test run code at that moment, while the pass is still
// running. That is how the tests below get calls and timer events inside a pass.
class RecordingDisplay final : public DisplayReceiver {
 public:
  std::function<void()> on_update;
  int updates = 0;
  void DataUpdate() override {
    ++updates;
    if (on_update) on_update();
  }
};

// Station 1 with predicted tide, surge, tide and wind speed (channels 0 to 3), following the
// daily files in a temporary folder.
class RemoteImportTest : public ::testing::Test {
 protected:
  RemoteImportTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 30, 0)),
        predictions(scheduler.clock()),
        files(store, app, instrument, scheduler.clock(), status),
        cycle(scheduler, status, store, predictions, files, app, instrument, link),
        import(scheduler, status, store, predictions, app, cycle) {
    app.RemoteDirectory = dir.path() + "/";
    cycle.on_remote_load = [this] { import.LoadRemoteData(); };
    Build("TIDE");
  }

  // Replaces the contents of the store. A slot that is not fitted gets no channel and those after
  // it move down: without the predicted slot, surge is channel 0, tide 1 and wind 2.
  void Build(const std::string& tide_label, std::array<bool, 4> fitted = {true, true, true, true}) {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    const std::string labels[] = {"PREDICTED", "SURGE", tide_label, "Wind"};
    for (int i = 0; i < 4; ++i) {
      stations[0].slots[i].fitted = fitted[i] ? "1" : "0";
      stations[0].slots[i].label = labels[i];
      stations[0].slots[i].units = i == 3 ? "kn" : "M";
    }
    // A tide of 1.234 over a prediction of 1.000 leaves 0.234, which this mask turns into 0.23.
    stations[0].slots[kSlotSurge].output_format = "###0.00";
    store.BuildStore(10, stations, scheduler.clock().NowLocal());
  }

  // The value texts of a channel's rows, newest first.
  std::vector<std::string> Values(int channel, int rows) const {
    std::vector<std::string> texts;
    for (int r = 0; r < rows; ++r)
      texts.push_back(store.Text(r, store.Channel(channel).value_column));
    return texts;
  }
  std::string Spread(int channel) const {
    return store.Text(0, store.Channel(channel).spread_column);
  }

  // The order matters: members are built from top to bottom, and files, cycle and import are given
  // members declared above them. Moving one of these up would hand it an object that does not
  // exist yet.
  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  Store store;
  Predictions predictions;
  AppSettings app;
  InstrumentSettings instrument;
  LinkState link;
  DataFiles files;
  AcquisitionCycle cycle;
  RemoteImport import;
};

// What a file that was read once and then changed gives after the second pass: the value history
// of its channel, the lines reported as invalid and whether it was read again from its start.
struct FileCase {
  const char* name;
  std::string first;                // the file at the first pass
  std::string second;               // the whole file at the second pass
  std::vector<std::string> values;  // newest first; the row after them keeps "9999.999"
  int invalid;
  int restarts;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.name;
}

class RemoteFileCases : public RemoteImportTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RemoteFileCases, FilesEveryLineOnce) {
  const FileCase& c = GetParam();
  const std::string name = dir.File("Pier Wind.txt");
  dir.Write("Pier Wind.txt", c.first);
  import.OpenRemote();
  dir.Write("Pier Wind.txt", c.second);
  scheduler.AdvanceBy(60000);  // Timer3
  EXPECT_EQ(import.counts().passes, 2);

  // The extra row must still hold no data, which shows that nothing was filed beyond the listed
  // values. For a file with only a header it is the single row compared.
  std::vector<std::string> expected = c.values;
  expected.push_back(kNoDataText);
  EXPECT_EQ(Values(3, static_cast<int>(expected.size())), expected);
  EXPECT_EQ(import.counts().invalid, c.invalid);
  EXPECT_EQ(import.counts().restarts, c.restarts);
  // Positions start at 1 and name the next byte to read, so a file read to its end gives its size
  // plus one. After a restart this is the size of the new file: a single line of 31 bytes gives
  // 32, though the first pass had reached 121.
  EXPECT_EQ(import.ReadPosition(3), static_cast<int64_t>(c.second.size()) + 1);
  EXPECT_EQ(import.RemoteFileName(3), name);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Invalid Remote Data Format"), c.invalid);
}

// A std::string, because two character arrays cannot be joined with + in the cases below.
const std::string kHeader = kWindHeader;
const std::string kLong(1500, 'x');

// The cases differ in what happens around the old read position. A line without its end is left
// unread, so "2." is not filed and the finished line gives 2.50. The four malformed lines are a
// lone word, a value that is no number, day 32 and a missing spread; the good line after them is
// still filed. An overlong line counts once, even when its end arrives in the second pass. In the
// last case the file grows from 58 to 89 bytes, so its restart cannot be seen from a shrinking
// size.
INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteFileCases,
    ::testing::Values(FileCase{"HeaderOnly", kHeader, kHeader, {}, 0, 0},
                      FileCase{"ThreeNewLines",
                               kHeader + Line(1, "1.0"),
                               kHeader + Line(1, "1.0") + Line(2, "2.0") + Line(3, "3.0") +
                                   Line(4, "4.0"),
                               {"4.0", "3.0", "2.0", "1.0"},
                               0,
                               0},
                      FileCase{"LastLineWithoutItsEndWaits",
                               kHeader + Line(1, "1.0") + "01/03/2026\t10:02:00\t2.",
                               kHeader + Line(1, "1.0") + Line(2, "2.50"),
                               {"2.50", "1.0"},
                               0,
                               0},
                      FileCase{"MalformedLinesAreConsumedAndMoveNothing",
                               kHeader + Line(1, "1.0"),
                               kHeader + Line(1, "1.0") + "garbage\r\n" + Line(2, "abc") +
                                   "32/03/2026\t10:02:00\t2.0\t0.1\r\n" +
                                   "01/03/2026\t10:02:00\t2.0\r\n" + Line(3, "3.0"),
                               {"3.0", "1.0"},
                               4,
                               0},
                      FileCase{"OverlongLineIsOneInvalidLine",
                               kHeader + Line(1, "1.0"),
                               kHeader + Line(1, "1.0") + kLong + "\r\n" + Line(3, "3.0"),
                               {"3.0", "1.0"},
                               1,
                               0},
                      FileCase{"OverlongLineWithoutItsEndYet",
                               kHeader + Line(1, "1.0") + kLong,
                               kHeader + Line(1, "1.0") + kLong + "tail\r\n" + Line(3, "3.0"),
                               {"3.0", "1.0"},
                               1,
                               0},
                      FileCase{"CommaAndBareLineFeed",
                               kHeader,
                               kHeader + "01/03/2026\t10:01:00\t1.5,0.2 \n",
                               {"1.5"},
                               0,
                               0},
                      FileCase{"StartOverAtTheLineLimitKeepsItsFirstLine",
                               kHeader + Line(1, "1.0") + Line(2, "2.0") + Line(3, "3.0"),
                               Line(4, "4.0"),
                               {"4.0", "3.0", "2.0", "1.0"},
                               0,
                               1},
                      FileCase{"RestartThatWroteMoreThanWasRead",
                               kHeader + Line(1, "1.0"),
                               kHeader + Line(5, "5.0") + Line(6, "6.0"),
                               {"6.0", "5.0", "1.0"},
                               0,
                               1}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(RemoteImportTest, CommaFormKeepsTheTextsAsRead) {
  dir.Write("Pier Wind.txt", kHeader + "01/03/2026\t10:01:00\t 1.5,0.2 \r\n");
  import.OpenRemote();
  EXPECT_EQ(Values(3, 1), std::vector<std::string>{" 1.5"});
  EXPECT_EQ(Spread(3), "0.2");
  EXPECT_EQ(store.Date(0, 7), EncodeDate(2026, 3, 1));
  EXPECT_EQ(store.Time(0, 7), EncodeTime(10, 1, 0));
}

TEST_F(RemoteImportTest, TideLinesGiveStationOnesPredictedTideAndSurge) {
  // Predictions are loaded by station number from 1, while the stations array starts at 0. A flat
  // 1000 mm makes each surge the tide less one metre, so 1.5 gives 0.50.
  predictions.LoadPredictionBytes(1, FlatPrediction(1000));
  // A surge file in the folder is never read, however many lines it has; a folder named SURGE
  // stops nothing.
  std::filesystem::create_directories(dir.path() + "/SURGE");
  app.RemoteDirectory = dir.path() + "/SURGE/";
  const std::string tide = "Date\tTime\tPier TIDE;M\tSD\r\n" + Line(1, "1.234") + Line(2, "1.5");
  dir.Write("SURGE/Pier TIDE.txt", tide);
  dir.Write("SURGE/Pier SURGE.txt", "h\r\n" + Line(1, "7.0"));
  dir.Write("SURGE/Pier PREDICTED.txt", "h\r\n" + Line(1, "7.0"));
  import.OpenRemote();

  EXPECT_EQ(Values(2, 3), (std::vector<std::string>{"1.5", "1.234", kNoDataText}));
  // The predicted text stays "1.000", so it moves once; the surge moves with every tide line,
  // in its own mask.
  EXPECT_EQ(Values(0, 2), (std::vector<std::string>{"1.000", kNoDataText}));
  EXPECT_EQ(Spread(0), "0.000");
  EXPECT_EQ(Values(1, 3), (std::vector<std::string>{"0.50", "0.23", kNoDataText}));
  EXPECT_EQ(store.Time(0, store.Channel(1).value_column), EncodeTime(10, 2, 0));
  EXPECT_EQ(import.ReadPosition(0), 1);
  EXPECT_EQ(import.ReadPosition(1), 1);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to open Remote Data File"), 1);  // wind
}

TEST_F(RemoteImportTest, ATideFileDrivesThePredictionAndSurgeOfItsOwnStation) {
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  stations[1].name = "Breakwater";
  const std::string labels[] = {"PREDICTED", "SURGE", "TIDE"};
  for (StationRecord* station : {&stations[0], &stations[1]})
    for (int i = 0; i < 3; ++i) {
      station->slots[i].fitted = "1";
      station->slots[i].label = labels[i];
    }
  store.BuildStore(10, stations, scheduler.clock().NowLocal());
  predictions.LoadPredictionBytes(1, FlatPrediction(1000));
  // The two levels differ so that a mix-up shows: 3.0 less Breakwater's 2.000 is 1.000, while
  // Pier's prediction would give 2.000. The surge has three decimals because these slots set no
  // output format.
  predictions.LoadPredictionBytes(2, FlatPrediction(2000));
  dir.Write("Breakwater TIDE.txt", "h\r\n" + Line(1, "3.0"));
  import.OpenRemote();
  // Channels 0 to 2 are Pier's, 3 to 5 Breakwater's.
  EXPECT_EQ(Values(0, 1), std::vector<std::string>{kNoDataText});
  EXPECT_EQ(Values(1, 1), std::vector<std::string>{kNoDataText});
  EXPECT_EQ(Values(3, 2), (std::vector<std::string>{"2.000", kNoDataText}));
  EXPECT_EQ(Values(4, 2), (std::vector<std::string>{"1.000", kNoDataText}));
  EXPECT_EQ(store.Time(0, store.Channel(4).value_column), EncodeTime(10, 1, 0));
}

// A tide file is one however its name spells the word: "Breakwater Tide.txt" as well.
TEST_F(RemoteImportTest, ATideFileIsOneInAnyCase) {
  for (const char* label : {"TIDE", "Tide", "tide", "Sea tIDe level"}) {
    SCOPED_TRACE(label);
    Build(label);
    predictions.LoadPredictionBytes(1, FlatPrediction(1000));
    dir.Write("Pier " + std::string(label) + ".txt", "h\r\n" + Line(1, "1.234"));
    import.OpenRemote();
    EXPECT_EQ(Values(2, 1), std::vector<std::string>{"1.234"});
    EXPECT_EQ(Values(0, 1), std::vector<std::string>{"1.000"});
    EXPECT_EQ(Values(1, 1), std::vector<std::string>{"0.23"});
  }
}

TEST_F(RemoteImportTest, UnfittedSlotsAreLeftOutAndATideWithoutDataHasNoSurge) {
  // Without a predicted slot the surge is channel 0 and the tide channel 1.
  Build("TIDE", {false, true, true, true});
  // No prediction is loaded, and the predicted value is then 0.000, so a tide of 2.0 gives a surge
  // of 2.00. A tide of 9999.999 stands for no data and must give a surge of no data, not a
  // difference.
  dir.Write("Pier TIDE.txt", "h\r\n" + Line(1, "9999.999") + Line(2, "2.0"));
  import.OpenRemote();
  EXPECT_EQ(Values(1, 2), (std::vector<std::string>{"2.0", "9999.999"}));
  EXPECT_EQ(Values(0, 3), (std::vector<std::string>{"2.00", "9999.999", kNoDataText}));

  // Without a surge slot nothing lands in another channel's column.
  Build("TIDE", {true, false, true, true});
  import.OpenRemote();
  EXPECT_EQ(Values(0, 2), (std::vector<std::string>{"0.000", kNoDataText}));
  EXPECT_EQ(Values(1, 3), (std::vector<std::string>{"2.0", "9999.999", kNoDataText}));
  EXPECT_EQ(Values(2, 1), std::vector<std::string>{kNoDataText});
}

TEST_F(RemoteImportTest, ALinkOutOfTheFolderIsNeverReadAndEveryReportNamesItsFile) {
  test::TempDir elsewhere;
  elsewhere.Write("secret.txt", kHeader + Line(1, "7.0"));
  std::filesystem::create_symlink(elsewhere.File("secret.txt"), dir.File("Pier Wind.txt"));
  dir.Write("real tide.txt", kHeader + Line(1, "1.25") + "not a line\r\n");
  std::filesystem::create_symlink(dir.File("real tide.txt"), dir.File("Pier TIDE.txt"));
  import.OpenRemote();
  // The wind file leads out of the share: refused, and said with both names.
  EXPECT_EQ(Values(3, 1), std::vector<std::string>{"9999.999"});
  const auto said = [&](const std::string& text) {
    return std::any_of(status.details.begin(), status.details.end(),
                       [&](const std::string& d) { return d.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("Remote Data File " + dir.File("Pier Wind.txt") + " is a link to " +
                   elsewhere.File("secret.txt") + ", outside the remote folder"));
  // A link that stays in the folder is read; its bad line is reported with the file's name.
  EXPECT_EQ(Values(2, 1), std::vector<std::string>{"1.25"});
  EXPECT_TRUE(said("Invalid Remote Data Format in " + dir.File("Pier TIDE.txt")));
}

TEST_F(RemoteImportTest, MissingFileIsTriedAgainFromTheSamePosition) {
  import.OpenRemote();
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to open Remote Data File"), 2);  // tide, wind
  EXPECT_EQ(import.ReadPosition(3), 1);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Data Loading Complete");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");

  // Still missing at the next passes: said once, not once a minute.
  scheduler.AdvanceBy(3 * 60000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to open Remote Data File"), 2);

  dir.Write("Pier Wind.txt", kHeader + Line(1, "1.0"));
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(Values(3, 1), std::vector<std::string>{"1.0"});
  const std::vector<std::string> activity = status.All(StatusSink::kActivity);
  EXPECT_NE(std::find(activity.begin(), activity.end(), "Loading Data From"), activity.end());
  // Gone again after it was read: said again.
  std::filesystem::remove(dir.path() + "/Pier Wind.txt");
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to open Remote Data File"), 3);
}

TEST_F(RemoteImportTest, PassesFollowEveryMinuteWithTheWatchdogStoppedBetween) {
  dir.Write("Pier Wind.txt", kHeader);
  RecordingDisplay display;
  cycle.SetDisplays({&display});
  import.OpenRemote();
  EXPECT_EQ(display.updates, 1);
  EXPECT_TRUE(cycle.GetTimer(AcquisitionCycle::kRemoteLoadTimer).IsActive());
  EXPECT_FALSE(cycle.GetTimer(AcquisitionCycle::kRemoteWatchdogTimer).IsActive());
  EXPECT_FALSE(import.Loading());

  std::string file = kHeader;
  for (int minute = 1; minute <= 5; ++minute) {
    file += Line(minute, std::to_string(minute) + ".0");
    dir.Write("Pier Wind.txt", file);
    scheduler.AdvanceBy(60000);
  }
  EXPECT_EQ(import.counts().passes, 6);
  EXPECT_EQ(display.updates, 6);
  EXPECT_EQ(Values(3, 6),
            (std::vector<std::string>{"5.0", "4.0", "3.0", "2.0", "1.0", kNoDataText}));
}

TEST_F(RemoteImportTest, APassNeverRunsInsideAnother) {
  dir.Write("Pier Wind.txt", kHeader + Line(1, "1.0"));
  RecordingDisplay display;
  cycle.SetDisplays({&display});
  // Events that run while a pass lets them: the watchdog's restart of the import timer and a
  // menu command choosing the folder again.
  int nested = 0;
  display.on_update = [&] {
    if (++nested > 2) return;
    import.LoadRemoteData();
    import.OpenRemote();
  };
  import.OpenRemote();
  // The reopen waited for the running pass, then read the file again from its start, filing
  // nothing the channel already held.
  EXPECT_EQ(import.counts().passes, 3);
  EXPECT_EQ(Values(3, 2), (std::vector<std::string>{"1.0", kNoDataText}));
  EXPECT_FALSE(import.PassRunning());
  EXPECT_TRUE(cycle.GetTimer(AcquisitionCycle::kRemoteLoadTimer).IsActive());
}

TEST_F(RemoteImportTest, WatchdogStartsTheImportTimerWhenAPassDoesNotEnd) {
  dir.Write("Pier Wind.txt", kHeader);
  RecordingDisplay display;
  cycle.SetDisplays({&display});
  bool stuck = true;
  // A pass that lets events run for six minutes: the watchdog fires at five.
  display.on_update = [&] {
    if (!stuck) return;
    stuck = false;
    scheduler.PauseWithEvents(6 * 60000);
  };
  import.OpenRemote();
  EXPECT_EQ(import.counts().passes, 1);  // the timer's pass found one running
  EXPECT_TRUE(cycle.GetTimer(AcquisitionCycle::kRemoteLoadTimer).IsActive());
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(import.counts().passes, 2);
}

TEST_F(RemoteImportTest, ASampleTimeTheChannelHoldsIsNeverFiledAgain) {
  const std::string file = kHeader + Line(1, "1.0") + Line(2, "2.0") + Line(3, "3.0");
  dir.Write("Pier Wind.txt", file);
  import.OpenRemote();
  // The same folder chosen again, then an older copy of the file put back and growing.
  import.OpenRemote();
  dir.Write("Pier Wind.txt", kHeader + Line(1, "1.0") + Line(2, "2.0"));
  scheduler.AdvanceBy(60000);
  dir.Write("Pier Wind.txt",
            kHeader + Line(1, "1.0") + Line(2, "2.0") + Line(3, "3.0") + Line(4, "4.0"));
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(Values(3, 5), (std::vector<std::string>{"4.0", "3.0", "2.0", "1.0", kNoDataText}));
  // Three lines are filed at first, none from the reopening or the older copy, and one when the
  // line of minute 4 arrives. Lines whose time is already stored count as held instead.
  EXPECT_EQ(import.counts().filed, 4);
  EXPECT_GT(import.counts().held, 0);
}

// A restart: the store built anew (empty) and a new import on the same state file.
class RemoteRestartTest : public RemoteImportTest {
 protected:
  RemoteRestartTest() { import.SetStateFile(state); }
  std::unique_ptr<RemoteImport> Restart() {
    Build("TIDE");
    auto again = std::make_unique<RemoteImport>(scheduler, status, store, predictions, app, cycle);
    again->SetStateFile(state);
    cycle.on_remote_load = [p = again.get()] { p->LoadRemoteData(); };
    again->OpenRemote();
    return again;
  }
  std::string state = dir.File("state/read-positions");
};

TEST_F(RemoteRestartTest, AFileNoLongerWrittenIsNotFiledAgainAfterARestart) {
  const std::string file = kHeader + Line(1, "1.0") + Line(2, "2.0") + Line(3, "3.0");
  dir.Write("Pier Wind.txt", file);
  import.OpenRemote();
  ASSERT_EQ(import.counts().filed, 3);
  ASSERT_TRUE(std::filesystem::exists(state));
  EXPECT_FALSE(std::filesystem::exists(state + ".tmp"));

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    auto again = Restart();
    // Read on from where the last run left it: no line of the file is even looked at again.
    EXPECT_EQ(again->counts().filed, 0);
    EXPECT_EQ(again->counts().held, 0);
    EXPECT_EQ(again->ReadPosition(3), static_cast<int64_t>(file.size()) + 1);
    EXPECT_EQ(Values(3, 1), (std::vector<std::string>{kNoDataText}));
  }
  // What the other installation adds later is filed, once.
  auto again = Restart();
  dir.Write("Pier Wind.txt", file + Line(4, "4.0"));
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(again->counts().filed, 1);
  EXPECT_EQ(Values(3, 2), (std::vector<std::string>{"4.0", kNoDataText}));
}

TEST_F(RemoteRestartTest, AFileReplacedWhileAwayIsReadAgainButOnlyItsNewerLinesAreFiled) {
  dir.Write("Pier Wind.txt", kHeader + Line(1, "1.0") + Line(2, "2.0"));
  import.OpenRemote();
  // Another first line: the file started over while the program was not running.
  dir.Write("Pier Wind.txt", "Date\tTime\tPier Wind;kn\tSD (new)\r\n" + Line(1, "1.0") +
                                 Line(2, "2.0") + Line(3, "3.0"));
  auto again = Restart();
  EXPECT_EQ(again->counts().restarts, 1);
  EXPECT_EQ(again->counts().filed, 1);
  EXPECT_EQ(again->counts().held, 2);
  EXPECT_EQ(Values(3, 2), (std::vector<std::string>{"3.0", kNoDataText}));

  // A damaged state file is said and costs only a reading from the start; the store's newest
  // sample still keeps the lines of this run from being filed twice.
  dir.Write("state/read-positions", "zz\t1\n");
  auto damaged = Restart();
  EXPECT_EQ(damaged->counts().filed, 3);
  EXPECT_TRUE(std::any_of(status.details.begin(), status.details.end(), [](const std::string& d) {
    return d.find("read-positions: damaged lines left out: 1;") != std::string::npos;
  }));
}

TEST_F(RemoteImportTest, AVeryLargeFileLetsEventsRunWhileItIsRead) {
  // 6 MB of lines: events get their turn while the file is being read, not only after it.
  std::string file = kHeader;
  // A line comes to 31 bytes, so 190650 of them make about 5.9 million bytes. Stops no more than
  // about a megabyte apart then leave at least five positions inside the file.
  const int lines = 6 * 1024 * 1024 / 33;
  file.reserve(static_cast<size_t>(lines) * 34 + 64);
  for (int i = 0; i < lines; ++i) {
    char line[48];
    // The time starts again from midnight after 86400 lines, so later lines repeat earlier stamps.
    // This test follows read positions and not stored values, so the repeats do not affect it.
    std::snprintf(line, sizeof line, "01/03/2026\t%02d:%02d:%02d\t1.0\t0.010\r\n", i / 3600 % 24,
                  i / 60 % 60, i % 60);
    file += line;
  }
  dir.Write("Pier Wind.txt", file);
  std::vector<int64_t> positions;
  scheduler.SetEventPump([&] {
    if (import.PassRunning()) positions.push_back(import.ReadPosition(3));
  });
  import.OpenRemote();
  // Seen at several points inside the file, each at most a little over a megabyte on.
  ASSERT_GE(positions.size(), 5u);
  int64_t previous = 1;
  int inside = 0;
  for (int64_t p : positions) {
    // Adds one for a position past the start and before the end, so a sighting at either edge does
    // not count.
    inside += p > 1 && p < static_cast<int64_t>(file.size()) + 1;
    EXPECT_LE(p - previous, (1 << 20) + 1024);
    previous = p;
  }
  EXPECT_GE(inside, 5);
  EXPECT_EQ(import.ReadPosition(3), static_cast<int64_t>(file.size()) + 1);
}

TEST(RemoteLine, ParsesTheDailyFileLayouts) {
  // The two digit year becomes 2026 with that year passed in, and value and spread stay as text.
  const auto line = ParseRemoteLine("14/12/26\t23:59:59\t-0.5\t0.001\r\n", 2026);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->date, EncodeDate(2026, 12, 14));
  EXPECT_EQ(line->time, EncodeTime(23, 59, 59));
  EXPECT_EQ(line->value, "-0.5");
  EXPECT_EQ(line->spread, "0.001");
  // Refused in turn are an empty line, a bare line end, a header, hour 25, an empty spread and a
  // spread after a comma that is no number. A header refused here is still not reported as invalid
  // by an import, as the HeaderOnly case shows.
  for (const char* bad :
       {"", "\r\n", "Date\tTime\tPier Tide;M\tSD\r\n", "14/12/2026\t25:00:00\t1\t0",
        "14/12/2026\t10:00:00\t1\t", "14/12/2026\t10:00:00\t1,x"})
    EXPECT_FALSE(ParseRemoteLine(bad, 2026)) << bad;
}

}  // namespace
}  // namespace hl
