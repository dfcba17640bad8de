#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/DataFiles.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Channels: 0 Pier Predicted, 1 Pier Surge, 2 Pier Tide, 3 Quay Predicted, 4 Quay Tide. The daily
// flag is set on Pier Predicted, Pier Tide and Quay Tide.
std::array<StationRecord, kStations> Stations() {
  std::array<StationRecord, kStations> stations;
  const char* labels[] = {"Predicted", "Surge", "Tide"};
  stations[0].name = "Pier";
  stations[1].name = "Quay";
  for (int s : {0, 1})
    for (int i : {0, 1, 2}) {
      if (s == 1 && i == 1) continue;
      SensorSlot& slot = stations[s].slots[i];
      slot.fitted = "1";
      slot.label = labels[i];
      slot.units = "M";
      slot.local_update = (i == 2 || (s == 0 && i == 0)) ? 1 : 0;
    }
  return stations;
}

// Hands the store's log calls to the files, as the acquisition cycle does.
class FileLogger final : public StoreListener {
 public:
  explicit FileLogger(DataFiles& files) : files_(files) {}
  void SaveDailyData(int channel) override { files_.SaveDailyData(channel); }
  void SaveBackupData(int channel) override { files_.SaveBackupData(channel); }
  void Update_Data() override {}

 private:
  DataFiles& files_;
};

constexpr char kPierTideHeader[] = "Date\tTime\tPier Tide;M\tSD\r\n";

class DataFilesTest : public ::testing::Test {
 protected:
  DataFilesTest() {
    fs::create_directory(daily_dir);
    fs::create_directory(backup_dir);
    app.DailySave = 1;
    app.DailyDirectory = daily_dir + "/";
    app.BackupSave = 1;
    app.BackupDirectory = backup_dir + "/";
    store.BuildStore(3, Stations(), start);
    store.SetListener(&logger);
  }

  // Files one sentence of the station as the acquisition cycle does: its station number becomes
  // the current StationId first.
  void Sentence(int station, int h, int m, int s, double tide) {
    latest.pairs[0] = {tide, 0.01};
    instrument.StationId = station;
    ParsedSample p;
    p.station = station;
    p.date = EncodeDate(2026, 3, 1);
    p.time = EncodeTime(h, m, s);
    p.instant = p.date + p.time;
    store.StoreSample(p, latest);
  }

  void Tick(TDateTime t) {
    clock.Set(t, t);
    files.CheckBackupPeriod(t);
  }

  test::TempDir dir;
  std::string daily_dir = dir.File("daily");
  std::string backup_dir = dir.File("backup");
  TDateTime start = At(2026, 3, 1, 8, 0, 0);
  FixedClock clock{start};
  AppSettings app;
  InstrumentSettings instrument;
  Store store;
  LatestValues latest;
  test::RecordingStatusSink status;
  DataFiles files{store, app, instrument, clock, status};
  FileLogger logger{files};
};

TEST_F(DataFilesTest, DailyFilesHoldAHeaderThenOneLinePerSampleOfFlaggedChannels) {
  files.CreateDailyFile();
  EXPECT_EQ(files.DailyFileName(0), daily_dir + "/Pier Predicted.txt");
  EXPECT_EQ(files.DailyFileName(1), "");
  EXPECT_EQ(files.DailyFileName(2), daily_dir + "/Pier Tide.txt");
  EXPECT_EQ(files.DailyFileName(4), daily_dir + "/Quay Tide.txt");
  EXPECT_EQ(FileNames(daily_dir),
            (std::vector<std::string>{"Pier Predicted.txt", "Pier Tide.txt", "Quay Tide.txt"}));
  EXPECT_EQ(ReadFile(files.DailyFileName(2)), kPierTideHeader);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Daily File created");
  EXPECT_EQ(status.writes.back().panel, StatusSink::kLine);
  EXPECT_EQ(status.writes.back().text, "");

  Sentence(1, 10, 0, 0, 1.2345);
  Sentence(1, 10, 0, 0, 1.2345);  // a second sentence of the same sample adds no line
  Sentence(1, 10, 1, 0, 2.0);
  Sentence(2, 10, 0, 30, 0.5);
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(ReadFile(files.DailyFileName(2)), std::string(kPierTideHeader) +
                                                  "01/03/2026\t10:00:00\t1.235\t0.010\r\n"
                                                  "01/03/2026\t10:01:00\t2.000\t0.010\r\n");
  EXPECT_EQ(ReadFile(files.DailyFileName(0)),
            "Date\tTime\tPier Predicted;M\tSD\r\n"
            "01/03/2026\t10:00:00\t0.000\t0.000\r\n"
            "01/03/2026\t10:01:00\t0.000\t0.000\r\n");
  // Station 2's first sample found only the filling values in its row 0: nothing to log.
  EXPECT_EQ(ReadFile(files.DailyFileName(4)), "Date\tTime\tQuay Tide;M\tSD\r\n");
  EXPECT_EQ(FileNames(daily_dir).size(), 3u);  // the surge channel never got a file
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Daily File Updated");

  // A channel without the flag, or out of range, writes nothing and says nothing.
  const size_t writes = status.writes.size();
  files.SaveDailyData(1);
  files.SaveDailyData(-1);
  files.SaveDailyData(99);
  EXPECT_EQ(status.writes.size(), writes);

  // Daily save off: nothing is appended.
  app.DailySave = 0;
  const std::string before = ReadFile(files.DailyFileName(2));
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(ReadFile(files.DailyFileName(2)), before);
  EXPECT_EQ(status.writes.size(), writes);
}

TEST_F(DataFilesTest, DailyFileStartsOverWithThe1440thDataLine) {
  files.CreateDailyFile();
  const std::string& name = files.DailyFileName(2);
  const auto save = [&](int i) {
    store.SetCell(0, 5, std::to_string(i), EncodeDate(2026, 3, 1), FromMilliseconds(i * 1000LL));
    files.SaveDailyData(2);
  };
  for (int i = 1; i <= 1439; ++i) save(i);
  std::string text = ReadFile(name);
  EXPECT_EQ(CountLines(text), 1440);
  EXPECT_EQ(text.rfind(kPierTideHeader, 0), 0u);
  EXPECT_EQ(files.DailyLineCount(2), 1440);

  save(1440);
  EXPECT_EQ(ReadFile(name), "01/03/2026\t00:24:00\t1440\t9999.999\r\n");
  EXPECT_EQ(files.DailyLineCount(2), 1);
  save(1441);
  EXPECT_EQ(CountLines(ReadFile(name)), 2);

  // Without a header the next start-over comes after 1440 data lines.
  for (int i = 1442; i <= 2879; ++i) save(i);
  EXPECT_EQ(CountLines(ReadFile(name)), 1440);
  save(2880);
  EXPECT_EQ(CountLines(ReadFile(name)), 1);
}

TEST_F(DataFilesTest, ARestartContinuesTheDailyFilesOfTheSameChannels) {
  files.CreateDailyFile();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  Sentence(1, 10, 2, 0, 3.0);
  const std::string tide = ReadFile(daily_dir + "/Pier Tide.txt");
  const std::string predicted = ReadFile(daily_dir + "/Pier Predicted.txt");
  ASSERT_EQ(CountLines(tide), 3);

  // Another run on the same folder: the store starts again from its filling values.
  Store store2;
  store2.BuildStore(3, Stations(), At(2026, 3, 1, 11, 0, 0));
  DataFiles restarted(store2, app, instrument, clock, status);
  FileLogger logger2(restarted);
  store2.SetListener(&logger2);
  restarted.CreateDailyFile();
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"), tide);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Predicted.txt"), predicted);
  EXPECT_EQ(restarted.DailyLineCount(2), 3);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Daily File created");

  latest.pairs[0] = {4.0, 0.01};
  ParsedSample p{1, EncodeDate(2026, 3, 1), EncodeTime(11, 0, 0), At(2026, 3, 1, 11, 0, 0)};
  store2.StoreSample(p, latest);
  p.time = EncodeTime(11, 1, 0);
  store2.StoreSample(p, latest);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"),
            tide + "01/03/2026\t11:00:00\t4.000\t0.010\r\n");
  EXPECT_EQ(restarted.DailyLineCount(2), 4);

  // The lines found count towards the start-over: 1436 more make 1440, the next starts over.
  for (int i = 0; i < 1436; ++i) restarted.SaveDailyData(2);
  EXPECT_EQ(CountLines(ReadFile(daily_dir + "/Pier Tide.txt")), 1440);
  restarted.SaveDailyData(2);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"), "01/03/2026\t11:01:00\t4.000\t0.010\r\n");
}

TEST_F(DataFilesTest, ARestartKeepsWhatItCanOfEachKindOfLeftFile) {
  const std::string data = "01/03/2026\t09:00:00\t1.000\t0.010\r\n";
  struct Case {
    const char* why;
    std::string left;   // what the earlier run left
    std::string after;  // the file after the restart
    int lines;          // its line count
  };
  const Case cases[] = {
      {"header and data", std::string(kPierTideHeader) + data, std::string(kPierTideHeader) + data,
       2},
      {"data only, after a start-over", data + data, data + data, 2},
      {"last line cut short", std::string(kPierTideHeader) + data + "01/03/2026\t09:0",
       std::string(kPierTideHeader) + data, 2},
      {"another channel's header", "Date\tTime\tPier Tide;FT\tSD\r\n" + data, kPierTideHeader, 1},
      {"not a daily file", "something else\r\n" + data, kPierTideHeader, 1},
      {"empty", "", kPierTideHeader, 1},
      {"no complete line", "Date\tTi", kPierTideHeader, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    {
      std::ofstream out(daily_dir + "/Pier Tide.txt", std::ios::binary | std::ios::trunc);
      out << c.left;
    }
    DataFiles restarted(store, app, instrument, clock, status);
    restarted.CreateDailyFile();
    EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"), c.after);
    EXPECT_EQ(restarted.DailyLineCount(2), c.lines);
  }
}

void SetUpInstrument(InstrumentSettings& s) {
  s.SoftwareVersion = "V3";
  s.SoftwareIssue = ".2";
  s.SoftwareRelease = "b";
  s.PsuVolts = "12.6";
  s.SerialNumber = 40123;
  s.StationId = 1;
  s.SiteInformation = "North Pier";
  s.Doi = "07";
  s.Moi = "11";
  s.Yoi = "23";
  s.RunMode = "CONT";
  s.BurstPreset = 3;
  s.SamplingRateCode = 4;
  s.TideUnits = 1;
  s.OutputFormat = 2;
  s.UserCalGain = 1.0;
  s.UserCalOffset = -0.0125;
  s.PressureCalibration = "0.998;12.5;-0.0031";
  s.WindSpeedUnits = 0;
}

constexpr char kBackupHeader[] =
    "Firmware version:\tV3.2b\r\n"
    "File Creation Date:\t15/03/2024 09:30:00\r\n"
    "Battery Level:\t12.6\r\n"
    "Brinestaff S/N:\t40123\r\n"
    "Station ID:\t1\r\n"
    "Site info:\tNorth Pier\r\n"
    "Calibrated:\t07/11/2023\r\n"
    "Mode:\tM4\r\n"
    "Pressure units:\tM\r\n"
    "output format:\tSeries 1 TIDE\r\n"
    "User Pressure cal:\r\n"
    "Gain:\t1\r\n"
    "Offset:\t-0.0125\r\n"
    "Corv Pressure cal:\r\n"
    "P0:\t0.998\r\n"
    "P1:\t12.5\r\n"
    "P2:\t-0.0031\r\n"
    "Wind speed units:\tKNOTS\r\n"
    "Timestamp\tPier Predicted;M\tstddev\tPier Surge;M\tstddev\tPier Tide;M\tstddev\t"
    "Quay Predicted;M\tstddev\tQuay Tide;M\tstddev\t\r\n"
    "\x03\r\n";

TEST_F(DataFilesTest, BackupFileIsNamedFromTheClockAndStationAndStartsWithTheSettingsHeader) {
  SetUpInstrument(instrument);
  clock.Set(At(2024, 3, 15, 9, 30, 0), At(2024, 3, 15, 9, 30, 0));
  files.CreateBackupFile();
  EXPECT_EQ(files.BackupFileName(), backup_dir + "/240315_093000_1.txt");
  EXPECT_EQ(ReadFile(files.BackupFileName()), kBackupHeader);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File created");
  EXPECT_EQ(status.writes.back().panel, StatusSink::kLine);
  EXPECT_EQ(status.writes.back().text, "");
}

TEST_F(DataFilesTest, BackupHeaderLinesFollowTheSettings) {
  struct Case {
    const char* what;
    void (*edit)(InstrumentSettings&);
    TDateTime now;
    const char* present;  // a whole line, or "" for none
    const char* absent;   // the start of a line that must be missing, or ""
    int lines;
  };
  const TDateTime nine = At(2024, 3, 15, 9, 30, 0);
  const Case cases[] = {
      {"midnight", [](InstrumentSettings&) {}, At(2026, 3, 2, 0, 0, 0),
       "File Creation Date:\t02/03/2026\r\n", "", 20},
      {"half a second after midnight", [](InstrumentSettings&) {}, At(2026, 3, 2, 0, 0, 0, 500),
       "File Creation Date:\t02/03/2026 00:00:00\r\n", "", 20},
      {"burst", [](InstrumentSettings& s) { s.RunMode = "BURST"; }, nine, "Mode:\tB3\r\n", "", 20},
      {"dbar", [](InstrumentSettings& s) { s.TideUnits = 0; }, nine, "Pressure units:\tDBAR\r\n",
       "", 20},
      {"feet", [](InstrumentSettings& s) { s.TideUnits = 2; }, nine, "Pressure units:\tFEET\r\n",
       "", 20},
      {"pressure unit 3", [](InstrumentSettings& s) { s.TideUnits = 3; }, nine, "",
       "Pressure units", 19},
      {"negative pressure unit", [](InstrumentSettings& s) { s.TideUnits = -1; }, nine, "",
       "Pressure units", 19},
      {"Brinestaff format", [](InstrumentSettings& s) { s.OutputFormat = 0; }, nine,
       "output format:\tBrinestaff\r\n", "", 20},
      {"LED format", [](InstrumentSettings& s) { s.OutputFormat = 4; }, nine,
       "output format:\tSeries 1 LED\r\n", "", 20},
      {"format 5", [](InstrumentSettings& s) { s.OutputFormat = 5; }, nine, "", "output format",
       19},
      {"mph", [](InstrumentSettings& s) { s.WindSpeedUnits = 2; }, nine,
       "Wind speed units:\tMPH\r\n", "", 20},
      {"wind unit 3",
       [](InstrumentSettings& s) {
         s.WindSpeedUnits = 3;
         s.TideUnits = 7;
       },
       nine, "", "Wind speed units", 18},
      {"gain in general form", [](InstrumentSettings& s) { s.UserCalGain = 1.025; }, nine,
       "Gain:\t1.025\r\n", "", 20},
      {"zero offset", [](InstrumentSettings& s) { s.UserCalOffset = 0; }, nine, "Offset:\t0\r\n",
       "", 20},
      {"a third", [](InstrumentSettings& s) { s.UserCalGain = 1.0 / 3; }, nine,
       "Gain:\t0.333333333333333\r\n", "", 20},
      {"calibration without separators",
       [](InstrumentSettings& s) { s.PressureCalibration = "1.5"; }, nine,
       "P0:\t1.5\r\nP1:\t\r\nP2:\t\r\n", "", 20},
      {"station 4", [](InstrumentSettings& s) { s.StationId = 4; }, nine, "Station ID:\t4\r\n", "",
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstrumentSettings settings;
    SetUpInstrument(settings);
    c.edit(settings);
    FixedClock at(c.now);
    DataFiles backup(store, app, settings, at, status);
    backup.CreateBackupFile();
    const std::string text = ReadFile(backup.BackupFileName());
    if (*c.present) {
      EXPECT_NE(text.find(c.present), std::string::npos) << text;
    }
    if (*c.absent) {
      EXPECT_EQ(text.find(std::string("\n") + c.absent), std::string::npos) << text;
    }
    EXPECT_EQ(CountLines(text), c.lines);
    EXPECT_EQ(text.substr(text.size() - 3), "\x03\r\n");
  }
}

TEST_F(DataFilesTest, BackupRowsComeFromStation1SamplesOnly) {
  files.CreateBackupFile();
  const std::string header = ReadFile(files.BackupFileName());
  EXPECT_EQ(files.BackupFileName(), backup_dir + "/260301_080000_1.txt");

  Sentence(1, 10, 0, 0, 1.2345);
  Sentence(1, 10, 1, 0, 2.0);
  Sentence(2, 10, 0, 30, 0.5);
  Sentence(2, 10, 1, 30, 0.75);  // logs station 2's previous sample: no backup row
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(ReadFile(files.BackupFileName()),
            header +
                "01/03/2026 10:00:00\t0.000\t0.000\t1.235\t0.000\t1.235\t0.010\t"
                "9999.999\t9999.999\t9999.999\t9999.999\t\r\n"
                "01/03/2026 10:01:00\t0.000\t0.000\t2.000\t0.000\t2.000\t0.010\t"
                "0.000\t0.000\t0.750\t0.010\t\r\n");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");

  // Backup save off: nothing more.
  app.BackupSave = 0;
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName())), 22);
}

TEST_F(DataFilesTest, OnlyStation1WritesToTheOneBackupFileWhateverStationItIsNamedFor) {
  // No backup file started yet: station 1's samples write nothing anywhere.
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_TRUE(FileNames(backup_dir).empty());

  // Created while the last station heard was 3: the file carries that number, but it is still
  // the one backup file, and station 1's rows go into it while station 3 has none.
  instrument.StationId = 3;
  files.CreateBackupFile();
  EXPECT_EQ(files.BackupFileName(), backup_dir + "/260301_080000_3.txt");
  const std::string header = ReadFile(files.BackupFileName());
  EXPECT_NE(header.find("Station ID:\t3\r\n"), std::string::npos);
  instrument.StationId = 3;
  files.SaveBackupData(0);
  instrument.StationId = 11;
  files.SaveBackupData(0);
  EXPECT_EQ(ReadFile(files.BackupFileName()), header);
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName())), CountLines(header) + 1);

  // A row asked for from a later channel stops at the last channel instead of reading past it.
  files.SaveBackupData(4);
  const std::string text = ReadFile(files.BackupFileName());
  EXPECT_EQ(text.substr(text.rfind("\r\n", text.size() - 3) + 2),
            "01/03/2026 08:00:00\t9999.999\t9999.999\t\r\n");
  files.SaveBackupData(5);
  files.SaveBackupData(-1);
  EXPECT_EQ(ReadFile(files.BackupFileName()), text);
}

TEST_F(DataFilesTest, ANewBackupFileStartsOnceAtTheFirstTickAfterThePeriodEnds) {
  struct Case {
    const char* what;
    FilePeriod period;
    TDateTime created;
    TDateTime end;
    int tick_ms;
    const char* next_file;
  };
  const Case cases[] = {
      {"daily, created at 23:59:59", FilePeriod::kDaily, At(2026, 3, 1, 23, 59, 59),
       At(2026, 3, 1, 23, 59, 59, 999), 1000, "260302_000000_1.txt"},
      {"weekly, created on a Wednesday", FilePeriod::kWeekly, At(2026, 3, 4, 12, 0, 0),
       At(2026, 3, 8, 23, 59, 59, 999), 60000, "260309_000000_1.txt"},
      {"weekly, created on the Sunday", FilePeriod::kWeekly, At(2026, 3, 8, 23, 0, 0),
       At(2026, 3, 8, 23, 59, 59, 999), 60000, "260309_000000_1.txt"},
      {"monthly, leap February", FilePeriod::kMonthly, At(2024, 2, 15, 6, 0, 0),
       At(2024, 2, 29, 23, 59, 59, 999), 60000, "240301_000000_1.txt"},
      {"monthly, December", FilePeriod::kMonthly, At(2025, 12, 31, 6, 0, 0),
       At(2025, 12, 31, 23, 59, 59, 999), 60000, "260101_000000_1.txt"},
      // Around New Year the week belongs to the neighbouring ISO year.
      {"weekly, 30/12/2024 in week 1 of 2025", FilePeriod::kWeekly, At(2024, 12, 30, 10, 0, 0),
       At(2025, 1, 5, 23, 59, 59, 999), 60000, "250106_000000_1.txt"},
      {"weekly, 01/01/2021 in week 53 of 2020", FilePeriod::kWeekly, At(2021, 1, 1, 10, 0, 0),
       At(2021, 1, 3, 23, 59, 59, 999), 60000, "210104_000000_1.txt"},
      {"weekly, 31/12/2026 in week 53 of 2026", FilePeriod::kWeekly, At(2026, 12, 31, 10, 0, 0),
       At(2027, 1, 3, 23, 59, 59, 999), 60000, "270104_000000_1.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(backup_dir);
    fs::create_directory(backup_dir);
    app.Period = c.period;
    clock.Set(c.created, c.created);
    files.CreateBackupFile();
    const std::string first = fs::path(files.BackupFileName()).filename().string();
    ASSERT_TRUE(files.BackupPeriodEnd().has_value());
    EXPECT_EQ(ToMilliseconds(*files.BackupPeriodEnd()), ToMilliseconds(c.end));

    Tick(c.end);  // the last instant of the period still belongs to it
    EXPECT_EQ(FileNames(backup_dir), (std::vector<std::string>{first}));
    // Ticks from creation to an hour past the end: exactly one new file, at the first tick after
    // the end.
    const int64_t from = ToMilliseconds(c.created), to = ToMilliseconds(c.end) + 3600000;
    for (int64_t t = from + c.tick_ms; t <= to; t += c.tick_ms) Tick(FromMilliseconds(t));
    EXPECT_EQ(FileNames(backup_dir), (std::vector<std::string>{first, c.next_file}));
  }
}

TEST_F(DataFilesTest, NoPeriodCheckWhenContinuousOffOrNoFileStarted) {
  const TDateTime later = At(2026, 6, 1, 0, 0, 0);
  app.Period = FilePeriod::kDaily;
  Tick(later);  // no backup file started: no period to end
  EXPECT_TRUE(FileNames(backup_dir).empty());
  EXPECT_FALSE(files.BackupPeriodEnd().has_value());

  clock.Set(start, start);
  files.CreateBackupFile();
  app.Period = FilePeriod::kContinuous;
  Tick(later);
  app.Period = FilePeriod::kMonthly;
  app.BackupSave = 0;
  Tick(later);
  EXPECT_EQ(FileNames(backup_dir).size(), 1u);
  // Choosing a period only changes the rule; the file in use carries on until that period ends.
  app.BackupSave = 1;
  Tick(At(2026, 3, 31, 23, 59, 59));
  EXPECT_EQ(FileNames(backup_dir).size(), 1u);
  Tick(At(2026, 4, 1, 0, 0, 0));
  EXPECT_EQ(FileNames(backup_dir).size(), 2u);
}

TEST_F(DataFilesTest, DailyFilesInAnUnwritableFolderAreReportedWithoutCrashing) {
  dir.Write("plain", "not a folder");
  for (const std::string& folder :
       {dir.File("nowhere") + "/", dir.File("plain") + "/", std::string("/sys/")}) {
    SCOPED_TRACE(folder);
    status.writes.clear();
    app.DailyDirectory = folder;
    files.CreateDailyFile();
    ASSERT_EQ(status.writes.size(), 3u);  // one per flagged channel
    for (const auto& w : status.writes) {
      EXPECT_EQ(w.panel, StatusSink::kLine);
      EXPECT_EQ(w.text, "Unable to create Daily File");
    }
    status.writes.clear();
    Sentence(1, 11, 0, 0, 1.0);
    Sentence(1, 11, 1, 0, 2.0);
    EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Daily File");
    EXPECT_EQ(status.Last(StatusSink::kActivity), "");
  }
}

TEST_F(DataFilesTest, AFailedFileIsWrittenAtTheNextSampleAndKeepsWhatItHeld) {
  // The daily folder does not exist yet when the files are created.
  fs::remove_all(daily_dir);
  files.CreateDailyFile();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Daily File");
  fs::create_directory(daily_dir);
  Sentence(1, 10, 2, 0, 3.0);
  const std::string name = daily_dir + "/Pier Tide.txt";
  EXPECT_EQ(ReadFile(name),
            std::string(kPierTideHeader) + "01/03/2026\t10:01:00\t2.000\t0.010\r\n");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Daily File Updated");
  EXPECT_EQ(files.DailyLineCount(2), 2);

  // A full disk: the line is refused and reported, the earlier lines stay, and the line count
  // only counts what the file holds.
  fs::rename(name, name + ".kept");
  fs::create_symlink("/dev/full", name);
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Daily File");
  EXPECT_EQ(files.DailyLineCount(2), 2);
  fs::remove(name);
  fs::rename(name + ".kept", name);
  Sentence(1, 10, 4, 0, 5.0);
  EXPECT_EQ(ReadFile(name), std::string(kPierTideHeader) +
                                "01/03/2026\t10:01:00\t2.000\t0.010\r\n"
                                "01/03/2026\t10:03:00\t4.000\t0.010\r\n");
  EXPECT_EQ(status.Last(StatusSink::kLine), "");
}

TEST_F(DataFilesTest, AFailedBackupCreationKeepsItsPeriodAndIsWrittenAtTheNextSample) {
  fs::remove_all(backup_dir);
  app.Period = FilePeriod::kDaily;
  const TDateTime created = At(2026, 3, 1, 10, 0, 0);
  clock.Set(created, created);
  files.CreateBackupFile();
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to create Backup File");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "");
  EXPECT_EQ(files.BackupCreationInstant(), created);
  // No new attempt before the period ends.
  const size_t writes = status.writes.size();
  Tick(At(2026, 3, 1, 10, 0, 1));
  Tick(At(2026, 3, 1, 23, 59, 59));
  EXPECT_EQ(status.writes.size(), writes);

  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Backup File");
  fs::create_directory(backup_dir);
  Sentence(1, 10, 2, 0, 3.0);
  const std::string text = ReadFile(backup_dir + "/260301_100000_1.txt");
  EXPECT_EQ(text.rfind("Firmware version:\t\r\nFile Creation Date:\t01/03/2026 10:00:00\r\n", 0),
            0u);
  EXPECT_EQ(CountLines(text), 21);
  EXPECT_NE(text.find("\x03\r\n01/03/2026 10:01:00\t"), std::string::npos);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");

  Tick(At(2026, 3, 2, 0, 0, 0));
  EXPECT_EQ(FileNames(backup_dir),
            (std::vector<std::string>{"260301_100000_1.txt", "260302_000000_1.txt"}));
}

TEST_F(DataFilesTest, SyncWrittenReportsAFolderThatCannotBeSynced) {
  EXPECT_TRUE(files.SyncWritten());  // nothing written
  files.CreateDailyFile();
  files.CreateBackupFile();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_TRUE(files.SyncWritten());
  Sentence(1, 10, 2, 0, 3.0);
  fs::remove_all(daily_dir);
  EXPECT_FALSE(files.SyncWritten());
  EXPECT_TRUE(files.SyncWritten());  // what failed is not tried again every second
}

}  // namespace
}  // namespace hl
