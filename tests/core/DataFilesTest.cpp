#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// The backup files of station 1 in the folder.
std::vector<std::string> Station1Files(const std::string& folder) {
  std::vector<std::string> names = FileNames(folder);
  std::erase_if(names, [](const std::string& n) { return !n.ends_with("_1.txt"); });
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
  void SampleLogged(LoggedSample& sample) override { files_.SaveDailyData(sample); }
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
  MessageLog messages{clock};
  LoggingState logging{&messages};
  DataFiles files{store, app, instrument, clock, status, &logging, &messages};
  FileLogger logger{files};

  // Makes every write fail with the given errno from now on (0: writes work again).
  void FailWrites(int error) {
    if (error == 0) {
      files.SetWriteCall([](int fd, const char* data, std::size_t size) -> long {
        return ::write(fd, data, size);
      });
      return;
    }
    files.SetWriteCall([error](int, const char*, std::size_t) -> long {
      errno = error;
      return -1;
    });
  }
  bool Logged(std::string_view text) const {
    for (const LogMessage& m : messages.Recent())
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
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
  files.SaveDailyData(store.SampleAt(1));
  files.SaveDailyData(store.SampleAt(-1));
  files.SaveDailyData(store.SampleAt(99));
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
    files.SaveDailyData(store.SampleAt(2));
  };
  files.CreateBackupFile();
  const auto start_over_notes = [&] {
    return std::count_if(
        messages.Recent().begin(), messages.Recent().end(),
        [](const LogMessage& m) { return m.text.find("starts over") != m.text.npos; });
  };
  for (int i = 1; i <= 1439; ++i) save(i);
  std::string text = ReadFile(name);
  EXPECT_EQ(CountLines(text), 1440);
  EXPECT_EQ(text.rfind(kPierTideHeader, 0), 0u);
  EXPECT_EQ(files.DailyLineCount(2), 1440);
  EXPECT_EQ(start_over_notes(), 0);

  save(1440);
  EXPECT_EQ(ReadFile(name), "01/03/2026\t00:24:00\t1440\t9999.999\r\n");
  EXPECT_EQ(files.DailyLineCount(2), 1);
  // The message log says so once, and names the backup file that keeps every sample.
  EXPECT_EQ(start_over_notes(), 1);
  EXPECT_TRUE(Logged("\"" + files.BackupFileName(1) + "\""));
  save(1441);
  EXPECT_EQ(CountLines(ReadFile(name)), 2);

  // Without a header the next start-over comes after 1440 data lines.
  for (int i = 1442; i <= 2879; ++i) save(i);
  EXPECT_EQ(CountLines(ReadFile(name)), 1440);
  save(2880);
  EXPECT_EQ(CountLines(ReadFile(name)), 1);
  EXPECT_EQ(start_over_notes(), 2);
}

TEST_F(DataFilesTest, BackupFilesOfAStationAreFoundOldestFirst) {
  for (const char* name : {"260302_080000_1.txt", "260301_080000_1.txt", "260301_080000_2.txt",
                           "260301_08000_1.txt", "notes_080000_1.txt", "260301_080000_1.csv"})
    dir.Write(std::string("backup/") + name, "x");
  fs::create_directory(backup_dir + "/260303_080000_1.txt");  // a folder, not a file
  EXPECT_EQ(DataFiles::BackupFilesIn(backup_dir + "/", 1),
            (std::vector<std::string>{backup_dir + "/260301_080000_1.txt",
                                      backup_dir + "/260302_080000_1.txt"}));
  EXPECT_EQ(DataFiles::BackupFilesIn(backup_dir, 2),
            (std::vector<std::string>{backup_dir + "/260301_080000_2.txt"}));
  EXPECT_TRUE(DataFiles::BackupFilesIn(dir.File("none"), 1).empty());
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
  for (int i = 0; i < 1436; ++i) restarted.SaveDailyData(store2.SampleAt(2));
  EXPECT_EQ(CountLines(ReadFile(daily_dir + "/Pier Tide.txt")), 1440);
  restarted.SaveDailyData(store2.SampleAt(2));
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
      // The file of station 1 names station 1, whichever station was heard last.
      {"last heard station 4", [](InstrumentSettings& s) { s.StationId = 4; }, nine,
       "Station ID:\t1\r\n", "", 20},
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

TEST_F(DataFilesTest, EveryStationWithChannelsHasABackupFileOfItsOwn) {
  files.CreateBackupFile();
  // Station 1's file lists every channel, station 2's its own; stations 3 to 5 have no channels.
  EXPECT_EQ(FileNames(backup_dir),
            (std::vector<std::string>{"260301_080000_1.txt", "260301_080000_2.txt"}));
  EXPECT_EQ(files.BackupFileName(1), backup_dir + "/260301_080000_1.txt");
  EXPECT_EQ(files.BackupFileName(2), backup_dir + "/260301_080000_2.txt");
  EXPECT_EQ(files.BackupFileName(3), "");
  const std::string header1 = ReadFile(files.BackupFileName(1));
  const std::string header2 = ReadFile(files.BackupFileName(2));
  EXPECT_NE(header1.find("Station ID:\t1\r\n"), std::string::npos);
  EXPECT_NE(header1.find("Timestamp\tPier Predicted;M\tstddev\tPier Surge;M\tstddev\tPier "
                         "Tide;M\tstddev\tQuay Predicted;M\tstddev\tQuay Tide;M\tstddev\t\r\n"),
            std::string::npos);
  EXPECT_NE(header2.find("Station ID:\t2\r\n"), std::string::npos);
  EXPECT_NE(header2.find("Timestamp\tQuay Predicted;M\tstddev\tQuay Tide;M\tstddev\t\r\n"),
            std::string::npos);
  // Station 2's instrument is not station 1's: its header never names station 1's serial
  // number or firmware, and says what it does not know.
  const std::string serial1 =
      "Brinestaff S/N:\t" + std::to_string(instrument.SerialNumber) + "\r\n";
  EXPECT_NE(header1.find(serial1), std::string::npos);
  EXPECT_EQ(header2.find(serial1), std::string::npos);
  EXPECT_NE(header2.find("Brinestaff S/N:\tunknown\r\nStation ID:\t2\r\n"), std::string::npos);
  EXPECT_EQ(header2.rfind("Firmware version:\tunknown\r\n", 0), 0u);

  Sentence(1, 10, 0, 0, 1.2345);
  Sentence(1, 10, 1, 0, 2.0);
  Sentence(2, 10, 0, 30, 0.5);
  Sentence(2, 10, 1, 30, 0.75);  // logs station 2's previous sample into its own file
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(ReadFile(files.BackupFileName(1)),
            header1 +
                "01/03/2026 10:00:00\t0.000\t0.000\t1.235\t0.000\t1.235\t0.010\t"
                "9999.999\t9999.999\t9999.999\t9999.999\t\r\n"
                "01/03/2026 10:01:00\t0.000\t0.000\t2.000\t0.000\t2.000\t0.010\t"
                "0.000\t0.000\t0.750\t0.010\t\r\n");
  EXPECT_EQ(ReadFile(files.BackupFileName(2)),
            header2 + "01/03/2026 10:00:30\t0.000\t0.000\t0.500\t0.010\t\r\n");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");

  // Backup save off: nothing more.
  app.BackupSave = 0;
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName())), 22);
  app.BackupSave = 1;

  // A row asked for from a later channel stops at the last channel instead of reading past it.
  const std::string before = ReadFile(files.BackupFileName(2));
  files.SaveBackupData(4);
  EXPECT_EQ(ReadFile(files.BackupFileName(2)), before + "01/03/2026 10:01:30\t0.750\t0.010\t\r\n");
  files.SaveBackupData(5);
  files.SaveBackupData(-1);
  EXPECT_EQ(ReadFile(files.BackupFileName(2)), before + "01/03/2026 10:01:30\t0.750\t0.010\t\r\n");
}

TEST_F(DataFilesTest, ABackupFileIsNeverReplaced) {
  // A start in the same second as an earlier one (a clock set back, or a clock battery that
  // boots to the same time): the file with the same header is continued, rows and all.
  files.CreateBackupFile();
  const std::string name = files.BackupFileName();
  for (int m = 0; m < 20; ++m) Sentence(1, 10, m, 0, 1.0 + m);
  const std::string before = ReadFile(name);
  ASSERT_EQ(CountLines(before), 20 + 19);
  {
    std::ofstream cut(name, std::ios::binary | std::ios::app);
    cut << "01/03/2026 10:20:00\t0.0";  // a row cut short by a power cut
  }
  {
    Store store2;
    store2.BuildStore(3, Stations(), start);
    DataFiles again(store2, app, instrument, clock, status, &logging, &messages);
    again.CreateBackupFile();
    EXPECT_EQ(again.BackupFileName(), name);
    EXPECT_EQ(ReadFile(name), before);
  }

  // Another header under the same name (other settings): the new file takes a free name and the
  // old one keeps every row.
  {
    InstrumentSettings other = instrument;
    other.SiteInformation = "Moved";
    DataFiles again(store, app, other, clock, status, &logging, &messages);
    again.CreateBackupFile();
    EXPECT_EQ(again.BackupFileName(), backup_dir + "/260301_080000_1-2.txt");
    EXPECT_NE(ReadFile(again.BackupFileName()).find("Site info:\tMoved\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(name), before);
    EXPECT_TRUE(Logged("the backup file is " + again.BackupFileName()));
  }

  // Something that is not a regular file under the name is passed over, never opened.
  fs::remove_all(backup_dir);
  fs::create_directory(backup_dir);
  ASSERT_EQ(::mkfifo((backup_dir + "/260301_080000_1.txt").c_str(), 0644), 0);
  files.CreateBackupFile();
  EXPECT_EQ(files.BackupFileName(), backup_dir + "/260301_080000_1-2.txt");
  EXPECT_TRUE(fs::is_fifo(backup_dir + "/260301_080000_1.txt"));
}

TEST_F(DataFilesTest, AClockSetBackStartsNewBackupFiles) {
  app.Period = FilePeriod::kDaily;
  clock.Set(At(2028, 1, 3, 12, 0, 0), At(2028, 1, 3, 12, 0, 0));
  files.CreateBackupFile();
  EXPECT_EQ(fs::path(files.BackupFileName()).filename(), "280103_120000_1.txt");
  Tick(At(2028, 1, 3, 12, 0, 5));
  EXPECT_EQ(FileNames(backup_dir).size(), 2u);  // stations 1 and 2
  Tick(At(2026, 12, 14, 9, 0, 0));
  EXPECT_EQ(fs::path(files.BackupFileName()).filename(), "261214_090000_1.txt");
  EXPECT_EQ(fs::path(files.BackupFileName(2)).filename(), "261214_090000_2.txt");
  Tick(At(2026, 12, 14, 9, 0, 1));
  EXPECT_EQ(FileNames(backup_dir).size(), 4u);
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
    EXPECT_EQ(Station1Files(backup_dir), (std::vector<std::string>{first}));
    // Ticks from creation to an hour past the end: exactly one new file, at the first tick after
    // the end.
    const int64_t from = ToMilliseconds(c.created), to = ToMilliseconds(c.end) + 3600000;
    for (int64_t t = from + c.tick_ms; t <= to; t += c.tick_ms) Tick(FromMilliseconds(t));
    EXPECT_EQ(Station1Files(backup_dir), (std::vector<std::string>{first, c.next_file}));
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
  EXPECT_EQ(Station1Files(backup_dir).size(), 1u);
  // Choosing a period only changes the rule; the file in use carries on until that period ends.
  app.BackupSave = 1;
  Tick(At(2026, 3, 31, 23, 59, 59));
  EXPECT_EQ(Station1Files(backup_dir).size(), 1u);
  Tick(At(2026, 4, 1, 0, 0, 0));
  EXPECT_EQ(Station1Files(backup_dir).size(), 2u);
}

TEST_F(DataFilesTest, DailyFilesInAnUnwritableFolderAreReportedWithoutCrashing) {
  dir.Write("plain", "not a folder");
  for (const std::string& folder : {dir.File("plain") + "/", std::string("/sys/")}) {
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
    EXPECT_FALSE(logging.ok());
  }
}

// A station name that cannot be part of a file name (a hand-edited configuration) keeps its
// channels out of the daily files, says why as the name was typed, and never leads a path out of
// the data folder; the other station's files go on, and a mended name is logged again.
TEST_F(DataFilesTest, StationNamesThatCannotBeAFileNamePartAreRefused) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"Break/water;x", "holds \"/\", which cannot be in a file name"},
      {"../escape", "holds \"/\", which cannot be in a file name"},
      {"North;Pier", "holds \";\", which cannot be in a file name"},
      {"Pier\tA", "holds a control character, which cannot be in a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(daily_dir);
    status.writes.clear();
    std::array<StationRecord, kStations> stations = Stations();
    stations[0].name = c.name;
    store.BuildStore(3, stations, start);
    files.CreateDailyFile();
    for (const char* label : {"Predicted", "Tide"}) {
      const std::string shown = std::string(c.name) + " " + label;
      EXPECT_EQ(status.Count(StatusSink::kLine,
                             "Unable to create Daily File: \"" + shown + "\" " + c.why),
                1);
      EXPECT_TRUE(Logged("Daily file \"" + shown + "\": the name " + c.why));
    }
    EXPECT_EQ(files.DailyFileName(0), "");
    EXPECT_EQ(files.DailyFileName(2), "");
    EXPECT_FALSE(logging.ok());
    Sentence(1, 10, 0, 0, 1.0);
    Sentence(1, 10, 1, 0, 2.0);
    Sentence(2, 10, 0, 0, 1.0);
    Sentence(2, 10, 1, 0, 2.0);
    // Only Quay's file, and nothing beside the two data folders.
    EXPECT_EQ(FileNames(daily_dir), std::vector<std::string>{"Quay Tide.txt"});
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"backup", "daily"}));
    EXPECT_FALSE(logging.ok());
  }

  // The name mended: its files are made and written, and the failure ends.
  store.BuildStore(3, Stations(), start);
  files.CreateDailyFile();
  Sentence(1, 10, 2, 0, 3.0);
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"),
            std::string(kPierTideHeader) + "01/03/2026\t10:02:00\t3.000\t0.010\r\n");
  EXPECT_TRUE(logging.ok());
}

TEST_F(DataFilesTest, AFailedWriteIsReportedUntilAWriteSucceedsAgain) {
  files.CreateDailyFile();
  files.CreateBackupFile();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  const std::string name = daily_dir + "/Pier Tide.txt";
  const std::string daily = ReadFile(name);
  const std::string backup = ReadFile(files.BackupFileName());
  ASSERT_TRUE(logging.ok());

  // A full disk: every line is refused and reported, no success text is shown, the files keep
  // what they held, and the line count only counts what the file holds.
  clock.Set(At(2026, 3, 1, 10, 2, 0), At(2026, 3, 1, 10, 2, 0));
  FailWrites(ENOSPC);
  status.writes.clear();
  Sentence(1, 10, 2, 0, 3.0);
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Daily File Updated"), 0);
  EXPECT_EQ(status.Count(StatusSink::kActivity, "Backup File Updated"), 0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Backup File");
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to save to Daily File"), 4);
  EXPECT_FALSE(logging.ok());
  EXPECT_EQ(logging.Text(), "Logging failed since 10:02:00: No space left on device");
  EXPECT_EQ(files.counts().write_failures, 6);
  EXPECT_EQ(ReadFile(name), daily);
  EXPECT_EQ(ReadFile(files.BackupFileName()), backup);
  EXPECT_EQ(files.DailyLineCount(2), 2);
  EXPECT_TRUE(Logged("No space left on device"));

  // Space again: the next sample is written and the state clears.
  FailWrites(0);
  Sentence(1, 10, 4, 0, 5.0);
  EXPECT_TRUE(logging.ok());
  EXPECT_EQ(ReadFile(name), daily + "01/03/2026\t10:03:00\t4.000\t0.010\r\n");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");
  EXPECT_TRUE(Logged("Logging OK again"));
}

TEST_F(DataFilesTest, AFileThatIsNotARegularFileIsRefusedWithoutBlocking) {
  // A daily file linked to a device, another replaced by a pipe nobody reads: neither is opened
  // for writing (the pipe would block the thread, the device swallow the data).
  fs::create_symlink("/dev/zero", daily_dir + "/Pier Tide.txt");
  ASSERT_EQ(::mkfifo((daily_dir + "/Quay Tide.txt").c_str(), 0644), 0);
  files.CreateDailyFile();
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to create Daily File"), 2);
  EXPECT_FALSE(logging.ok());
  EXPECT_EQ(logging.Reason(), "not a regular file");
  status.writes.clear();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_EQ(status.Count(StatusSink::kLine, "Unable to save to Daily File"), 1);
  EXPECT_FALSE(logging.ok());  // Pier Predicted was written, Pier Tide still fails
  EXPECT_TRUE(fs::is_symlink(daily_dir + "/Pier Tide.txt"));

  // The link replaced by a real file: written again, and the state clears once no file fails.
  fs::remove(daily_dir + "/Pier Tide.txt");
  fs::remove(daily_dir + "/Quay Tide.txt");
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"),
            std::string(kPierTideHeader) + "01/03/2026\t10:01:00\t2.000\t0.010\r\n");
  EXPECT_FALSE(logging.ok());  // Quay Tide has not been written since
  Sentence(2, 10, 0, 0, 1.0);
  Sentence(2, 10, 1, 0, 1.0);
  EXPECT_TRUE(logging.ok());
}

TEST_F(DataFilesTest, RemovedDataFoldersAreCreatedAgainAndReported) {
  fs::remove_all(daily_dir);
  fs::remove_all(backup_dir);
  files.CreateDailyFile();
  files.CreateBackupFile();
  EXPECT_TRUE(fs::is_directory(daily_dir));
  EXPECT_TRUE(fs::is_directory(backup_dir));
  EXPECT_TRUE(Logged("The data folder " + daily_dir + "/ was missing"));
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);

  // Removed while logging: the next sample creates both again, each file with its header.
  fs::remove_all(dir.File("daily"));
  fs::remove_all(dir.File("backup"));
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(ReadFile(daily_dir + "/Pier Tide.txt"),
            std::string(kPierTideHeader) + "01/03/2026\t10:01:00\t2.000\t0.010\r\n");
  const std::string backup = ReadFile(files.BackupFileName());
  EXPECT_EQ(backup.rfind("Firmware version:", 0), 0u);
  EXPECT_NE(backup.find("\x03\r\n01/03/2026 10:01:00\t"), std::string::npos);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");
  EXPECT_TRUE(logging.ok());
  EXPECT_TRUE(Logged("The data folder " + backup_dir + "/ was missing"));
}

TEST_F(DataFilesTest, AFailedBackupCreationKeepsItsPeriodAndIsWrittenAtTheNextSample) {
  app.Period = FilePeriod::kDaily;
  const TDateTime created = At(2026, 3, 1, 10, 0, 0);
  clock.Set(created, created);
  FailWrites(EIO);
  files.CreateBackupFile();
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to create Backup File");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "");
  EXPECT_EQ(files.BackupCreationInstant(), created);
  EXPECT_TRUE(FileNames(backup_dir).empty());  // nothing half-written left behind
  // No new attempt before the period ends.
  const size_t writes = status.writes.size();
  Tick(At(2026, 3, 1, 10, 0, 1));
  Tick(At(2026, 3, 1, 23, 59, 59));
  EXPECT_EQ(status.writes.size(), writes);

  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to save to Backup File");
  FailWrites(0);
  Sentence(1, 10, 2, 0, 3.0);
  const std::string text = ReadFile(backup_dir + "/260301_100000_1.txt");
  EXPECT_EQ(
      text.rfind("Firmware version:\tunknown\r\nFile Creation Date:\t01/03/2026 10:00:00\r\n", 0),
      0u);
  EXPECT_EQ(CountLines(text), 21);
  EXPECT_NE(text.find("\x03\r\n01/03/2026 10:01:00\t"), std::string::npos);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Backup File Updated");

  Tick(At(2026, 3, 2, 0, 0, 0));
  EXPECT_EQ(FileNames(backup_dir),
            (std::vector<std::string>{"260301_100000_1.txt", "260302_000000_1.txt",
                                      "260302_000000_2.txt"}));
}

TEST_F(DataFilesTest, TheNewestSampleIsLoggedOnceAtTheEnd) {
  files.CreateDailyFile();
  files.CreateBackupFile();
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  Sentence(2, 10, 0, 30, 0.5);
  const std::string tide = daily_dir + "/Pier Tide.txt";
  ASSERT_EQ(CountLines(ReadFile(tide)), 2);
  store.LogPending();
  EXPECT_EQ(ReadFile(tide), std::string(kPierTideHeader) +
                                "01/03/2026\t10:00:00\t1.000\t0.010\r\n"
                                "01/03/2026\t10:01:00\t2.000\t0.010\r\n");
  EXPECT_EQ(CountLines(ReadFile(daily_dir + "/Quay Tide.txt")), 2);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName(1))), 20 + 2);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName(2))), 20 + 1);

  // Never twice: not by another call, nor when the program goes on after all.
  store.LogPending();
  Sentence(1, 10, 2, 0, 3.0);
  EXPECT_EQ(CountLines(ReadFile(tide)), 3);
  EXPECT_EQ(CountLines(ReadFile(files.BackupFileName(1))), 20 + 2);
  Sentence(1, 10, 3, 0, 4.0);
  EXPECT_EQ(ReadFile(tide), std::string(kPierTideHeader) +
                                "01/03/2026\t10:00:00\t1.000\t0.010\r\n"
                                "01/03/2026\t10:01:00\t2.000\t0.010\r\n"
                                "01/03/2026\t10:02:00\t3.000\t0.010\r\n");
}

TEST_F(DataFilesTest, DurabilityFailuresAreReported) {
  std::vector<bool> folders;
  int fail = 0;
  files.SetSyncer(std::make_unique<InlineSyncer>([&](int, bool folder) {
    folders.push_back(folder);
    if (fail == 0) return 0;
    errno = fail;
    return -1;
  }));
  files.SyncWritten();
  EXPECT_TRUE(folders.empty());  // nothing written, nothing synced
  files.CreateDailyFile();
  files.CreateBackupFile();
  files.SyncWritten();
  // Five files and the two folders whose entries changed.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), false), 5);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), true), 2);
  folders.clear();
  files.SyncWritten();
  EXPECT_TRUE(folders.empty());

  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  fail = EIO;
  files.SyncWritten();
  EXPECT_FALSE(logging.ok());
  EXPECT_EQ(logging.Reason(), "Input/output error");
  EXPECT_GT(files.counts().sync_failures, 0);
  fail = 0;
  Sentence(1, 10, 2, 0, 3.0);
  files.SyncWritten();
  EXPECT_TRUE(logging.ok());
}

TEST_F(DataFilesTest, TheThreadSyncerNeverHoldsUpTheCaller) {
  // The worker's sync stalls (a slow disk) until released; the caller goes on writing meanwhile
  // and learns the result through the poster.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> synced{0};
  std::vector<std::function<void()>> posted;
  std::mutex posted_mutex;
  files.SetSyncer(std::make_unique<ThreadSyncer>(
      [&](std::function<void()> fn) {
        std::lock_guard lock(posted_mutex);
        posted.push_back(std::move(fn));
      },
      [&](int, bool) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        ++synced;
        errno = EIO;
        return -1;
      }));
  files.CreateDailyFile();
  files.SyncWritten();  // returns at once, the worker is stuck
  Sentence(1, 10, 0, 0, 1.0);
  Sentence(1, 10, 1, 0, 2.0);
  files.SyncWritten();  // still busy: kept for the next one
  EXPECT_EQ(CountLines(ReadFile(daily_dir + "/Pier Tide.txt")), 2);
  EXPECT_TRUE(logging.ok());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(posted_mutex);
      if (!posted.empty()) {
        fn = std::move(posted.front());
        posted.erase(posted.begin());
      }
    }
    if (fn) {
      fn();
      break;
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(synced.load(), 4);  // three files and their folder
  EXPECT_FALSE(logging.ok());
  EXPECT_EQ(logging.Reason(), "Input/output error");
  // The shutdown waits for the rest.
  files.FinishSync();
  EXPECT_EQ(synced.load(), 4 + 2);                    // the two files written since
  files.SetSyncer(std::make_unique<InlineSyncer>());  // the worker ends before what it uses here
}

}  // namespace
}  // namespace hl
