// The settings window's logic: field checks with their ranges, and what an applied draft changes
// in the station and writes to the configuration file.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/SettingsDraft.h"
#include "app/Station.h"
#include "base/DateTime.h"
#include "base/IniDocument.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// The comment line and the Custom section are there to prove that a save keeps what the settings
// do not cover. The text "300000" must occur only once, because the last test finds the period by
// it and replaces it.
constexpr char kConfig[] =
    "; kept by hand\n"
    "[Display]\nView Points=60\nOld Data Period=300000\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\nPort=2\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n"
    "[Custom]\nOperator Note=calibrated 2026-02-01\n";

// The checks return the problem found, or nothing when the text is accepted, so EXPECT_FALSE below
// means a valid field and EXPECT_TRUE a refused one.
TEST(SettingsChecks, EachFieldSaysItsRange) {
  int v = 0;
  struct Case {
    const char* text;
    bool ok;
  };
  // Both ends of the range are included and blanks around the number are ignored, but trailing
  // letters, a fraction or an empty text are refused.
  for (const Case& c :
       {Case{"1", true}, Case{" 100000 ", true}, Case{"0", false}, Case{"100001", false},
        Case{"12x", false}, Case{"", false}, Case{"-5", false}, Case{"1.5", false}}) {
    // An accepted text becomes an empty string here, so one comparison covers both outcomes and
    // the exact wording.
    const auto problem = CheckWhole("View Points", c.text, kViewPointsRange, v);
    EXPECT_EQ(problem.value_or(""), c.ok ? "" : "View Points: a whole number from 1 to 100000")
        << c.text;
  }
  EXPECT_FALSE(CheckWhole("View Points", "250", kViewPointsRange, v));
  // The number is handed back through the last argument.
  EXPECT_EQ(v, 250);

  // Zero is a valid limit; only values below it are out of range.
  EXPECT_FALSE(CheckSpreadLimit("Max", "0.05"));
  EXPECT_FALSE(CheckSpreadLimit("Max", "0.0"));
  EXPECT_EQ(CheckSpreadLimit("Max", "-0.1").value_or(""), "Max: a number from 0 to 100000");
  EXPECT_TRUE(CheckSpreadLimit("Max", "abc"));
  // A semicolon separates name and units in a channel's full name, as in "North Pier Tide;m", so
  // it cannot be part of either.
  EXPECT_TRUE(CheckNamePart("Units", "M;x"));
  EXPECT_TRUE(CheckNamePart("Units", "M\tx"));
  EXPECT_FALSE(CheckNamePart("Units", "m/s"));

  test::TempDir dir;
  // An existing entry that is not a folder: CheckFolder must refuse it, while CheckPredictionFile
  // further down accepts it and refuses the folder.
  dir.Write("file.kp04", "");
  EXPECT_FALSE(CheckFolder("Daily", ""));
  EXPECT_FALSE(CheckFolder("Daily", dir.path()));
  EXPECT_TRUE(CheckFolder("Daily", dir.File("file.kp04")));
  EXPECT_TRUE(CheckFolder("Daily", dir.File("absent")));
  // A relative folder is looked for in the root, not where the program was started.
  std::filesystem::create_directories(dir.File("Data/Daily"));
  EXPECT_FALSE(CheckFolder("Daily", "Data/Daily/", dir.path()));
  EXPECT_TRUE(CheckFolder("Daily", "Data/Elsewhere/", dir.path()));
  EXPECT_FALSE(CheckPredictionFile("P", dir.File("file.kp04")));
  EXPECT_TRUE(CheckPredictionFile("P", dir.path()));
}

class SettingsDraftTest : public ::testing::Test {
 protected:
  // The configuration has to be on disk before ReadIniFile runs.
  SettingsDraftTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0)), ports(scheduler) {
    std::filesystem::create_directories(dir.path() + "/Setup");
    std::filesystem::create_directories(dir.path() + "/Data");
    dir.Write("Setup/HARBOURLINE.INI", kConfig);
    station = std::make_unique<Station>(scheduler, status, ports, dir.path());
    station->ReadIniFile();
  }
  // Parses the file afresh at each call, so the tests compare what reached the disk and not what
  // the station holds in memory.
  IniDocument Written() {
    IniDocument ini;
    ini.Parse(test::ReadFile(dir.File("Setup/HARBOURLINE.INI")));
    return ini;
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
  // Declared last and so destroyed first, while the scheduler, status sink and links it was built
  // with still exist.
  std::unique_ptr<Station> station;
};

TEST_F(SettingsDraftTest, AnAppliedDraftIsWrittenAndUnknownKeysSurvive) {
  SettingsDraft d = SettingsDraft::From(*station);
  EXPECT_EQ(d.view_points, 60);
  // The file counts in milliseconds and the draft in seconds: 300000 becomes 300, and 120 is
  // written back as 120000.
  EXPECT_EQ(d.old_data_seconds, 300);
  EXPECT_EQ(d.stations[0].name, "Pier");
  // Stations count from 0 in the draft and from 1 in the file, whereas slot 2 of the first station
  // is section "Serial 2".
  EXPECT_EQ(d.stations[0].slots[2].label, "Tide");

  d.old_data_seconds = 120;
  d.stations[0].name = "North Pier";
  d.stations[0].slots[2].units = "m";
  d.stations[0].slots[2].max = "0.05";
  d.stations[0].slots[2].min = "0.001";
  // Given without a closing slash; the file is expected to hold it with one.
  d.daily_directory = dir.path() + "/Data";
  ASSERT_TRUE(Problems(d).empty());
  const SettingsApplied applied = ApplySettings(d, *station);
  EXPECT_EQ(applied.write_failure, std::nullopt);
  // New names, units and limits take effect in the running station, unlike a change of the fitted
  // channels.
  EXPECT_FALSE(applied.needs_restart);
  EXPECT_TRUE(applied.daily_changed);

  const IniDocument ini = Written();
  EXPECT_EQ(ini.Get("Station 1", "Name"), "North Pier");
  EXPECT_EQ(ini.Get("Serial 2", "Units"), "m");
  EXPECT_EQ(ini.Get("Serial 2", "Max"), "0.05");
  EXPECT_EQ(ini.Get("Serial 2", "Min"), "0.001");
  EXPECT_EQ(ini.Get("File", "Daily File Directory"), dir.path() + "/Data/");
  // Where the next start reads it, and where the program has always written it.
  EXPECT_EQ(ini.Get("Display", "Old Data Period"), "120000");
  EXPECT_EQ(ini.Get("Site", "Old Data Period"), "120000");
  // The silent-station alarm took the new period too, not only the file.
  EXPECT_EQ(station->quality().OldDataPeriodMs(), 120000);
  EXPECT_EQ(ini.Get("Custom", "Operator Note"), "calibrated 2026-02-01");
  EXPECT_NE(test::ReadFile(dir.File("Setup/HARBOURLINE.INI")).find("; kept by hand"),
            std::string::npos);

  // The store took the new names and limits at once.
  bool found = false;
  // Looks the channel up by its full name, which is put together from the new station name, the
  // unchanged label and the new units. Finding it shows that both edits arrived, and its position
  // need not be known.
  for (int k = 0; k < station->store().ChannelCount(); ++k)
    if (station->store().Channel(k).full_name == "North Pier Tide;m") {
      found = true;
      EXPECT_EQ(station->store().Channel(k).max, "0.05");
    }
  EXPECT_TRUE(found);

  // Read again, the program starts on what was written.
  auto again = std::make_unique<Station>(scheduler, status, ports, dir.path());
  again->ReadIniFile();
  EXPECT_EQ(again->app().OldDataPeriodMs, 120000);
  EXPECT_EQ(again->stations()[0].name, "North Pier");
}

TEST_F(SettingsDraftTest, FittedChannelsAndViewPointsWaitForLiveModeToStartAgain) {
  SettingsDraft d = SettingsDraft::From(*station);
  // Counted before the draft is applied, to show below that the running store keeps its channels
  // although the file already names the new one.
  const int channels = station->store().ChannelCount();
  d.view_points = 120;
  // Slot 5 has no section in the starting file, so applying the draft has to create "Serial 5".
  d.stations[0].slots[5].fitted = "1";
  d.stations[0].slots[5].label = "Wind";
  const SettingsApplied applied = ApplySettings(d, *station);
  EXPECT_TRUE(applied.needs_restart);
  EXPECT_EQ(station->store().ChannelCount(), channels);
  EXPECT_EQ(Written().Get("Serial 5", "Fitted"), "1");
  EXPECT_EQ(Written().Get("Display", "View Points"), "120");
}

TEST_F(SettingsDraftTest, ProblemsNameTheFieldAndAFailedWriteIsReported) {
  SettingsDraft d = SettingsDraft::From(*station);
  // Each of the three edits breaks a different rule: limits the wrong way round, a slash in a
  // station name and a folder that does not exist.
  d.stations[0].slots[2].max = "0.01";
  d.stations[0].slots[2].min = "0.02";
  d.stations[1].name = "a/b";
  d.remote_directory = dir.File("absent");
  const std::vector<std::string> problems = Problems(d);
  // Stops the test here on a wrong count, since the lines below index the list. The folder comes
  // first, then the stations in order, and slot 2 is called channel 3 in the message.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "Remote Data File Location: an existing folder, or empty for none");
  EXPECT_EQ(problems[1], "Station 1 channel 3: Min must not be above Max");
  EXPECT_EQ(problems[2].rfind("Station 2 name: ", 0), 0u) << problems[2];

  // A folder in the way of the file's replacement: the failure is said, as the station says it.
  d = SettingsDraft::From(*station);
  // The fresh draft has dropped the three bad values, so only the blocked write can fail.
  d.stations[0].name = "Quay";
  std::filesystem::create_directories(dir.File("Setup/HARBOURLINE.INI.tmp"));
  const SettingsApplied applied = ApplySettings(d, *station);
  ASSERT_TRUE(applied.write_failure);
  EXPECT_NE(applied.write_failure->find("HARBOURLINE.INI.tmp"), std::string::npos);
  EXPECT_EQ(status.Last(1), "Failed to write Ini File");
  // The old file is still whole after the failure, with the name it had before.
  EXPECT_EQ(Written().Get("Station 1", "Name"), "Pier");
}

// A period the settings window would refuse is refused from the file too: a negative one would
// call the station silent at every tick.
TEST_F(SettingsDraftTest, AnOldDataPeriodOutOfRangeInTheFileIsRefusedWithAMessage) {
  // The accepted range runs from 1000 to 86400000, both included. Outside it the station takes
  // 300000, which must be its own default, because the file no longer holds that number.
  const struct {
    const char* period;
    int taken_ms;
  } cases[] = {{"-1000", 300000}, {"0", 300000},          {"999", 300000},
               {"1000", 1000},    {"86400000", 86400000}, {"86400001", 300000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    std::string config = kConfig;
    config.replace(config.find("300000"), 6, c.period);
    dir.Write("Setup/HARBOURLINE.INI", config);
    auto again = std::make_unique<Station>(scheduler, status, ports, dir.path());
    again->ReadIniFile();
    EXPECT_EQ(again->app().OldDataPeriodMs, c.taken_ms);
    // The alarm must hold the same period as the application settings, not the refused one.
    EXPECT_EQ(again->quality().OldDataPeriodMs(), c.taken_ms);
    bool said = false;
    for (const LogMessage& m : again->messages().Recent())
      said = said || m.text.find("The Old Data Period " + std::string(c.period) + " ms") == 0;
    // A message is due exactly when the period taken differs from the one written: 999 becomes
    // 300000 and is reported, 1000 is kept and passes silently.
    EXPECT_EQ(said, c.taken_ms != std::stoi(c.period));
  }
}

}  // namespace
}  // namespace hl
