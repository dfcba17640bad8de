/*
 * Runs whole stations against a temporary folder, a virtual clock, in-memory serial ports and a
 * recording status sink, and checks what the configuration, data, QC and prediction files hold
 * afterwards. A test usually writes an INI text, lets a station read it, feeds it instrument
 * sentences or operator commands, moves the clock by hand, and then reads the files and the
 * message log back. A sample is logged when the next one from its station arrives or at shutdown,
 * so the expected rows lag one sentence behind the input. Stations started one after another in a
 * test share the folder and clock, which is how restarts are played.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Configuration.h"
#include "app/SerialPortMap.h"
#include "app/SettingsDraft.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "quality/QcConfig.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using test::ReadFile;

// The fixture fixes local time at 2026-03-01 10:00:00. Expected values depend on that moment, for
// example the backup file name 260301_100000_1.txt and the prediction year 2026, so moving the
// start time breaks tests far from here.
class StationTest : public ::testing::Test {
 protected:
  // Setup and Data exist before a station does. A test about an unusable folder therefore has to
  // remove Setup first and put something else in its place.
  StationTest() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0)), ports(scheduler) {
    std::filesystem::create_directories(dir.path() + "/Setup");
    std::filesystem::create_directories(dir.path() + "/Data");
  }
  // An empty text writes nothing, so the station reads whatever is on disk: no file at all in a
  // fresh test, or the file an earlier station of the same test left behind. Tests use Start("")
  // in both senses. The read here counts as a full one, after which the station may write its
  // configuration.
  std::unique_ptr<Station> Start(const std::string& ini_text) {
    if (!ini_text.empty()) dir.Write("Setup/HARBOURLINE.INI", ini_text);
    auto station = std::make_unique<Station>(scheduler, status, ports, dir.path());
    station->ReadIniFile();
    return station;
  }
  // Parses the file on disk afresh, so a check on the result proves what was saved and not what a
  // station holds in memory.
  IniDocument Written() {
    IniDocument ini;
    ini.Parse(ReadFile(dir.path() + "/Setup/HARBOURLINE.INI"));
    return ini;
  }

  // Order matters here: ports is constructed from scheduler, so scheduler has to be declared
  // before it. Stations live in the test bodies and refer to these members, which outlive them.
  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
};

TEST_F(StationTest, MissingFileGivesDefaultsAndTheWriteKeepsTheFileQuirks) {
  auto station = Start("");
  EXPECT_EQ(station->app().ViewPoints, 60);
  EXPECT_EQ(station->app().OldDataPeriodMs, 300000);
  EXPECT_EQ(station->instrument().SerialNumber, 12345);
  EXPECT_EQ(station->instrument().StationId, 1);
  EXPECT_EQ(station->links().BaudRate, 115200);
  EXPECT_EQ(station->links().RadioBaud, 9);
  EXPECT_EQ(station->store().ChannelCount(), 0);
  EXPECT_EQ(station->cycle().Gate(), DisplayGate::kOpen);

  // The station ID and the software version compete for the key "Software Version". With ID 3 and
  // version 0562301 the key gets 3, and the version goes to "Software Version Text", from which
  // the next start recovers it.
  station->instrument().SoftwareVersion = "0562301";
  station->instrument().StationId = 3;
  station->app().OldDataPeriodMs = 120000;
  station->instrument().UserCalGain = 1.025;
  // WriteIniFile returns the reason for a failure, or nothing when the file was written, so
  // ASSERT_FALSE means success here and in the other tests.
  ASSERT_FALSE(station->WriteIniFile());
  IniDocument ini = Written();
  EXPECT_EQ(ini.Get("Header", "Software Version"), "3");  // the station ID wins
  EXPECT_EQ(ini.Get("Header", "Software Version Text"), "0562301");
  // The period is written under "Site" but read from "Display". The 120000 set above is therefore
  // in the file and still does not come back: the next start gives the default 300000.
  EXPECT_EQ(ini.Get("Site", "Old Data Period"), "120000");
  EXPECT_FALSE(ini.Get("Display", "Old Data Period"));
  EXPECT_EQ(ini.Get("Header", "User Pressure Gain"), "1.025");
  EXPECT_EQ(ini.Get("SerialNo", "Harbourline"), "12345");
  EXPECT_EQ(ini.Get("Serial 74", "Port"), "1");
  // The comparison is of ordered lists, so the sequence of the keys in the section is pinned as
  // well as their names.
  EXPECT_EQ(ini.Keys("Comm Port 1"),
            (std::vector<std::string>{"Port Number", "Baud Rate", "Comms Mode", "Open"}));

  // The next start reads the station ID and the version back, and the old period from "Display"
  // (absent).
  auto again = Start("");
  EXPECT_EQ(again->instrument().StationId, 3);
  EXPECT_EQ(again->instrument().SoftwareVersion, "0562301");
  EXPECT_EQ(again->app().OldDataPeriodMs, 300000);
  EXPECT_EQ(again->instrument().UserCalGain, 1.025);
}

TEST_F(StationTest, FullReadBuildsTheStoreOpensPortsLoadsPredictionsAndCreatesFiles) {
  std::string prediction = "header\r\n";
  // 730 lines of 12 values make 8760, the number of hours in 365 days. Every value is 2000 and
  // reads back as a height of 2.0, so the check below gives the same answer for whatever date it
  // asks.
  for (int i = 0; i < 730; ++i)
    prediction += " 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000\r\n";
  dir.Write("tide.kp04", prediction);
  // The far end of port 4 must exist before the start, because the read itself opens the ports.
  // "Comm Port 2" names port 4 and opens; "Comm Port 3" names port 9, which was never added.
  ports.Add(4, 19200).B().Open();
  const std::string data = dir.path() + "/Data/";
  auto station = Start(
      "[Display]\nView Points=10\nOld Data Period=60000\n"
      "[File]\nDaily Save Flag=1\nDaily File Directory=" +
      data + "\nData Save Flag=1\nBackup File Directory=" + data +
      "\nPeriod=1\nPrediction File Name 1=" + dir.File("tide.kp04") +
      "\nUser Defined=kept\n"
      "[Header]\nSoftware Version=1\nUser Pressure Gain=not a number\n"
      "[Comm Port 2]\nPort Number=4\nOpen=1\n[Comm Port 3]\nPort Number=9\nOpen=1\n"
      "[Station 1]\nName=Pier\n"
      "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\n"
      "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\n"
      "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\nMax=\nMin=-1\n");
  EXPECT_EQ(station->store().ViewPoints(), 10);
  ASSERT_EQ(station->store().ChannelCount(), 3);
  EXPECT_EQ(station->store().Channel(2).full_name, "Pier Tide;M");
  // An empty "Max=" is replaced by 0.0, while "Min=-1" is kept as the text that was typed.
  EXPECT_EQ(station->store().Channel(2).max, "0.0");
  EXPECT_EQ(station->store().Channel(2).min, "-1");
  EXPECT_EQ(station->app().OldDataPeriodMs, 60000);
  EXPECT_EQ(station->app().Period, FilePeriod::kDaily);
  EXPECT_EQ(station->instrument().UserCalGain, 1.0);  // unreadable: the default
  EXPECT_EQ(station->predictions().PredictedHeightAt(1, EncodeDate(2026, 5, 5)), 2.0);
  EXPECT_EQ(station->predictions().prediction_year, 2026);
  EXPECT_TRUE(station->cycle().Port(PortId::Radio).IsOpen());
  EXPECT_TRUE(station->cycle().Capture(PortId::Radio).IsEnabled());
  EXPECT_FALSE(station->cycle().Port(PortId::Gprs).IsOpen());  // no such port: skipped silently
  // The read alone creates the daily file with its header line; no sample has arrived yet.
  EXPECT_EQ(ReadFile(data + "Pier Tide.txt"), "Date\tTime\tPier Tide;M\tSD\r\n");
  EXPECT_EQ(station->files().BackupFileName(), data + "260301_100000_1.txt");

  // A live sentence on the radio port, then the next one: the first sample reaches the files.
  station->cycle().StartLiveMode();
  // This sentence carries 10:00:00 and 2.5. It is held until the 10:01:00 sentence arrives, so the
  // daily file below has a row for 2.500 and none for 2.600. Moving the clock on after each write
  // lets the station collect the line.
  ports.Find(4)->B().Write("$PKRN,1,010326,100000,2.5,0.01,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(1000);
  ports.Find(4)->B().Write("$PKRN,1,010326,100100,2.6,0.01,x,,,,x,,,0*00\r");
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(ReadFile(data + "Pier Tide.txt"),
            "Date\tTime\tPier Tide;M\tSD\r\n01/03/2026\t10:00:00\t2.500\t0.010\r\n");
  // The measured 2.5 less the predicted 2.0 leaves 0.500.
  EXPECT_EQ(station->store().Text(1, 3), "0.500");  // surge of the first sample

  // The write keeps keys the program does not know.
  ASSERT_FALSE(station->WriteIniFile());
  EXPECT_EQ(Written().Get("File", "User Defined"), "kept");
}

TEST_F(StationTest, AFileWithoutTheVersionTextKeyStillGivesTheVersion) {
  // One key serves two reads when "Software Version Text" is absent: the version takes the text as
  // it is, while the station ID needs a whole number and falls back to 1.
  auto station = Start("[Header]\nSoftware Version=V05.6\n");
  EXPECT_EQ(station->instrument().SoftwareVersion, "V05.6");
  EXPECT_EQ(station->instrument().StationId, 1);  // not a whole number: the default
}

TEST_F(StationTest, DamagedFileNeverStopsTheStartAndIsNeverWrittenOver) {
  std::string junk;
  // The bytes are the same on every run. As 7919 is odd, the products modulo 256 go through all
  // 256 byte values, beginning with a zero byte at i = 0, so the junk holds control characters and
  // line breaks too.
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
  const std::string damaged = "[Display]\nView Points=abc\n[Station 1]\nName=Pier\n" + junk;
  auto station = Start(damaged);
  EXPECT_EQ(station->app().ViewPoints, 60);
  EXPECT_EQ(station->stations()[0].name, "Pier");  // what could be read is used
  EXPECT_EQ(station->cycle().Gate(), DisplayGate::kOpen);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to read Ini File");
  // The reason is an error of the message log (the program prints those on standard error).
  ASSERT_FALSE(station->messages().Recent().empty());
  const LogMessage& said = station->messages().Recent().back();
  EXPECT_EQ(said.level, MessageLevel::kError);
  EXPECT_NE(said.text.find("HARBOURLINE.INI"), std::string::npos) << said.text;
  ASSERT_TRUE(station->WriteRefusal());

  // Neither a command's write nor the exit replaces it; the exit still ends everything else.
  int layouts_written = 0;
  // The hook counts how far a preset save gets. It has to stay at 0: the refusal comes before the
  // windows are asked for their layout.
  station->SetWindowHooks({.layout_write = [&](IniDocument&) { ++layouts_written; }});
  station->SavePreset(1);
  EXPECT_EQ(layouts_written, 0);
  EXPECT_EQ(status.Last(StatusSink::kLine), "Failed to write Ini File");
  EXPECT_TRUE(station->WriteIniFile());
  station->cycle().StartLiveMode();
  // A refused write does not hold up the exit: Shutdown still returns true and switches the
  // collectors off. A write that is attempted and fails is treated differently, as the shutdown
  // test further down shows.
  EXPECT_TRUE(station->Shutdown());
  // Said in the message log, which the program also prints on standard error.
  const auto& recent = station->messages().Recent();
  // The message is searched for and not taken from the end of the log, so the check does not
  // depend on what else the shutdown reports after it.
  const auto at_exit = std::find_if(recent.begin(), recent.end(), [](const LogMessage& m) {
    return m.text.starts_with("configuration not written: ");
  });
  ASSERT_NE(at_exit, recent.end());
  EXPECT_EQ(at_exit->level, MessageLevel::kWarning);
  EXPECT_FALSE(station->cycle().LineCollector().IsEnabled());
  // A comparison of the entire content, junk included, so even a rewrite that kept the readable
  // settings would fail here.
  EXPECT_EQ(ReadFile(dir.path() + "/Setup/HARBOURLINE.INI"), damaged);
}

// A file that is there but of which nothing can be read: the first read says it runs on the
// defaults (the program refuses to start on such a file), and a later read keeps what is in force
// instead of building a store without channels.
TEST_F(StationTest, AFileOfWhichNothingCanBeReadNeverReplacesTheSettingsInForce) {
  const std::string text = "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nUnits=M\n";
  auto station = Start(text);
  ASSERT_EQ(station->store().ChannelCount(), 1);
  EXPECT_FALSE(station->WriteRefusal());

  // Larger than any configuration can be: 16 MiB of comment after the settings.
  dir.Write("Setup/HARBOURLINE.INI", text + ";" + std::string(17 << 20, 'x') + "\n");
  // 17 << 20 is 17,825,792 bytes, above 16 MiB (16,777,216). The settings at the head of the file
  // are well formed, yet the file is turned down as a whole because of its size.
  EXPECT_TRUE(ConfigurationRefusal(station->IniPath()));
  // A full read normally rebuilds the store from the file. Here the station still has its one
  // channel from the first start, which shows that the refusal comes before anything in force is
  // given up.
  station->ReadIniFile(Station::kFullRead);
  EXPECT_EQ(station->store().ChannelCount(), 1);
  EXPECT_EQ(station->stations()[0].name, "Pier");
  ASSERT_FALSE(station->messages().Recent().empty());
  const std::string said = station->messages().Recent().back().text;
  EXPECT_NE(said.find("larger than a configuration file can be"), std::string::npos) << said;
  EXPECT_NE(said.find("the settings in force are kept"), std::string::npos) << said;

  // A fresh start on it runs on the defaults and says exactly that.
  auto fresh = Start("");
  EXPECT_EQ(fresh->store().ChannelCount(), 0);
  EXPECT_NE(fresh->messages().Recent().back().text.find("running on the defaults"),
            std::string::npos)
      << fresh->messages().Recent().back().text;
  // A station running on defaults because its file was unreadable must not save them, or the
  // defaults would take the place of the operator's file.
  EXPECT_TRUE(fresh->WriteRefusal());

  // A damaged file that still gives settings, and a missing one, are no reason to refuse.
  dir.Write("Setup/HARBOURLINE.INI", text + std::string(64, '\0'));
  // ConfigurationRefusal and WriteRefusal answer different questions. A file with settings
  // followed by 64 zero bytes is good enough to start on, but it counts as damaged when it comes
  // to writing over it.
  EXPECT_FALSE(ConfigurationRefusal(station->IniPath()));
  EXPECT_FALSE(ConfigurationRefusal(dir.path() + "/Setup/none.ini"));
}

TEST_F(StationTest, NothingIsWrittenBeforeAFullReadHasSucceeded) {
  const std::string text = "[File]\nDaily Save Flag=1\nUser Defined=kept\n";
  dir.Write("Setup/HARBOURLINE.INI", text);
  // Built directly, because Start would do the full read at once and the state before it could not
  // be examined.
  Station station(scheduler, status, ports, dir.path());
  // An exit in the second before the start-up read.
  EXPECT_TRUE(station.WriteRefusal());
  EXPECT_TRUE(station.WriteIniFile());
  EXPECT_TRUE(station.Shutdown());
  // Shutdown without any earlier read still has to stop the timers, although it may not write the
  // file.
  EXPECT_FALSE(station.cycle().GetTimer(AcquisitionCycle::kClockTimer).IsActive());
  EXPECT_EQ(ReadFile(dir.path() + "/Setup/HARBOURLINE.INI"), text);

  // A layout read is no full read either; the full read then allows the write.
  station.ReadIniFile(Station::kLayoutRead);
  // A layout read takes in window layouts and not the settings, so a write after it would still
  // save values that never came from the file.
  EXPECT_TRUE(station.WriteIniFile());
  station.ReadIniFile(Station::kFullRead);
  EXPECT_FALSE(station.WriteRefusal());
  ASSERT_FALSE(station.WriteIniFile());
  EXPECT_EQ(Written().Get("File", "User Defined"), "kept");
  EXPECT_EQ(Written().Get("File", "Daily Save Flag"), "1");
}

TEST_F(StationTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder where the file should be cannot be read: the start runs on defaults.
  std::filesystem::create_directories(dir.path() + "/Setup/HARBOURLINE.INI");
  // The text has to be empty: with any other, Start would try to write a file where the folder
  // stands.
  auto station = Start("");
  EXPECT_EQ(status.Last(StatusSink::kLine), "Unable to read Ini File");
  EXPECT_TRUE(station->WriteIniFile());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/Setup/HARBOURLINE.INI"));

  // A file that reads at start but is damaged by the time of a write is not written over.
  std::filesystem::remove(dir.path() + "/Setup/HARBOURLINE.INI");
  auto good = Start("[Station 1]\nName=Pier\n");
  ASSERT_FALSE(good->WriteRefusal());
  const std::string zeroed = "[Station 1]\nName=Pier\n" + std::string(64, '\0');
  dir.Write("Setup/HARBOURLINE.INI", zeroed);
  // The station read a good file, and WriteRefusal was clear a moment ago. That the damage is
  // noticed now means the write looks at the file on disk again and does not rely on what the
  // start found.
  const auto failure = good->WriteIniFile();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("damaged"), std::string::npos) << *failure;
  EXPECT_EQ(ReadFile(dir.path() + "/Setup/HARBOURLINE.INI"), zeroed);
}

TEST_F(StationTest, ViewPointsAreHeldWithinTheirLimits) {
  // The limits are 1 and 100000. The pairs test the upper limit itself, one above it, the largest
  // 32-bit signed number, and 0, which is raised to 1. Both the setting and the store must show
  // the limited value, since the store is sized from it.
  for (const auto& [text, rows] : std::vector<std::pair<std::string, int>>{
           {"100000", 100000}, {"100001", 100000}, {"2147483647", 100000}, {"0", 1}}) {
    auto station = Start("[Display]\nView Points=" + text + "\n[Serial 2]\nFitted=1\n");
    EXPECT_EQ(station->app().ViewPoints, rows) << text;
    EXPECT_EQ(station->store().ViewPoints(), rows) << text;
  }
}

TEST_F(StationTest, ALayoutReadLeavesTheDisplayGateAsItWas) {
  auto station = Start("");
  // After a start the gate is kOpen; Update_Data moves it to kRunning. A layout read that treated
  // the gate as a full start does would put it back to kOpen and fail the check below.
  station->cycle().Update_Data();
  ASSERT_EQ(station->cycle().Gate(), DisplayGate::kRunning);
  station->ReadIniFile(Station::kLayoutRead);
  EXPECT_EQ(station->cycle().Gate(), DisplayGate::kRunning);
}

TEST_F(StationTest, PassesCloseAllAndTheLayoutHooks) {
  auto station = Start("[Display 1]\nForm Screens=2\n");
  int closed = 0, layouts_read = 0, layouts_written = 0;
  // The hooks stand in for the main window. The read hook checks that it is handed the parsed file
  // (Form Screens=2), and the write hook changes the value to 3, so the file shows whether the
  // hook's change was saved.
  station->SetWindowHooks({.close_all_windows = [&] { ++closed; },
                           .layout_read =
                               [&](const IniDocument& ini) {
                                 ++layouts_read;
                                 EXPECT_EQ(ini.ReadInteger("Display 1", "Form Screens", 0), 2);
                               },
                           .layout_write =
                               [&](IniDocument& ini) {
                                 ++layouts_written;
                                 ini.WriteInteger("Display 1", "Form Screens", 3);
                               }});
  station->cycle().StartLiveMode();

  // With kNoRead nothing is read; the second argument asks for the windows to be closed, and the
  // line collector goes off with them. The layout read that follows leaves out the argument, so
  // closed stays at 1.
  station->ReadIniFile(Station::kNoRead, true);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(layouts_read, 0);
  EXPECT_FALSE(station->cycle().LineCollector().IsEnabled());

  station->ReadIniFile(Station::kLayoutRead);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(layouts_read, 1);
  station->LoadPreset(1);
  EXPECT_EQ(layouts_read, 2);

  // A plain write does not ask the windows for their layout. SavePreset does, which is why the
  // counter moves there and nowhere else.
  ASSERT_FALSE(station->WriteIniFile());
  EXPECT_EQ(layouts_written, 0);
  station->SavePreset(1);
  EXPECT_EQ(layouts_written, 1);
  EXPECT_EQ(Written().Get("Display 1", "Form Screens"), "3");
  // The next plain write leaves the layout as it is.
  ASSERT_FALSE(station->WriteIniFile());
  EXPECT_EQ(layouts_written, 1);
}

TEST_F(StationTest, ShutdownWritesTheFileSwitchesCollectorsOffAndStopsTimers) {
  auto station = Start("");
  station->cycle().StartLiveMode();
  ASSERT_TRUE(station->Shutdown());
  EXPECT_FALSE(station->cycle().LineCollector().IsEnabled());
  EXPECT_FALSE(station->cycle().GetTimer(AcquisitionCycle::kClockTimer).IsActive());
  EXPECT_FALSE(station->cycle().GetTimer(AcquisitionCycle::kDailyMinimiseTimer).IsActive());
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Closed Packet 4");
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Setup/HARBOURLINE.INI"));

  // A configuration that cannot be written ends the sequence with the message.
  auto blocked = Start("");
  // With an ordinary file in the place of the Setup folder, no configuration file can be created
  // under it. The station was started before the change, so its own read was in order and it is
  // the write that fails.
  std::filesystem::remove_all(dir.path() + "/Setup");
  dir.Write("Setup", "a file where the folder should be");
  blocked->cycle().StartLiveMode();
  EXPECT_FALSE(blocked->Shutdown());
  EXPECT_EQ(status.Last(StatusSink::kLine), "Failed to write Ini File");
  // With its reason in the message log.
  const LogMessage& said = blocked->messages().Recent().back();
  EXPECT_EQ(said.level, MessageLevel::kError);
  // rfind with position 0 asks whether the text begins with the prefix. The message has to name
  // the path that could not be written.
  EXPECT_EQ(said.text.rfind("Failed to write Ini File: " + dir.path() + "/Setup/", 0), 0u)
      << said.text;
  // The failed write ends the shutdown early: the collectors are still on, so the station goes on
  // taking data.
  EXPECT_TRUE(blocked->cycle().LineCollector().IsEnabled());
}

}  // namespace
}  // namespace hl

namespace hl {
namespace {

TEST_F(StationTest, LoggedSamplesGoToQcFilesThatShutdownCompletesAndARestartContinues) {
  const std::string config =
      "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n"
      "[QC Pier Tide]\nGross Range Fail=0,5\nSpike=0.2,0.5\n";
  // Puts the minute into the time field and hands the line straight to the station, without a
  // serial port or the clock. For example, minute 4 gives 100400, which is 10:04:00.
  const auto tide = [](Station& s, int minute, const char* value) {
    char line[96];
    std::snprintf(line, sizeof line, "$PKRN,1,010326,10%02d00,%s,0.010,x,,,,x,,,0*00", minute,
                  value);
    s.cycle().OnDataPortLine(PortId::Radio, line);
  };
  const std::string qc_file = dir.path() + "/Data/QC/Pier Tide_20260301.csv";
  {
    auto station = Start(config);
    // What the network publishes of each logged sample carries the flags it was logged with.
    std::vector<std::string> published;
    Station* s = station.get();
    // The consumer is called when a sample is logged, so it records the flags as they are at that
    // moment. The QC file is checked separately because a flag there can still be decided later.
    s->cycle().AddSampleConsumer([s, &published](const LoggedSample& sample) {
      const net::SampleMessage m = s->SampleOf(sample);
      std::string text = FormatIsoUtc(m.time) + " " + m.channel;
      for (const auto& [test, flag] : m.qc) text += " " + test + "=" + std::to_string(flag);
      published.push_back(text);
    });
    station->cycle().StartLiveMode();
    tide(*station, 1, "1.000");
    tide(*station, 2, "1.100");
    tide(*station, 3, "9.000");        // logs 10:02, whose spike is now decided
    ASSERT_TRUE(station->Shutdown());  // logs 10:03, the newest, with its spike undecided
    // The aggregate is 4 if a test gave 4, otherwise 1 if one gave 1; tests left at 2 do not pull
    // it down. At 10:01 gross=1 with the rest at 2 gives 1; at 10:03 the value 9.000 is outside 0
    // to 5, so gross=4 gives 4.
    EXPECT_EQ(published,
              (std::vector<std::string>{"2026-03-01T10:01:00Z Tide gross=1 spike=2 rate=2 flat=2 "
                                        "gap=2 residual_range=2 residual_rate=2 shift=2 timing=2 "
                                        "attenuation=2 difference=2 aggregate=1",
                                        "2026-03-01T10:02:00Z Tide gross=1 spike=2 rate=2 flat=2 "
                                        "gap=2 residual_range=2 residual_rate=2 shift=2 timing=2 "
                                        "attenuation=2 difference=2 aggregate=1",
                                        "2026-03-01T10:03:00Z Tide gross=4 spike=2 rate=2 flat=2 "
                                        "gap=2 residual_range=2 residual_rate=2 shift=2 timing=2 "
                                        "attenuation=2 difference=2 aggregate=4"}));
  }
  // For 10:02 the file differs from what was published. Its spike needs the sample after it: 1.100
  // between 1.000 and 9.000 gets 4 in the file, and the aggregate follows, while the published
  // message had already gone out with 2 and 1.
  EXPECT_EQ(
      ReadFile(qc_file),
      "time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,attenuation,"
      "aggregate,lag,difference\n"
      "2026-03-01T10:01:00Z,1.000,1,2,2,2,2,2,2,2,2,2,1,,2\n"
      "2026-03-01T10:02:00Z,1.100,1,4,2,2,2,2,2,2,2,2,4,,2\n"
      "2026-03-01T10:03:00Z,9.000,4,2,2,2,2,2,2,2,2,2,4,,2\n");
  auto station = Start(config);
  station->cycle().StartLiveMode();
  tide(*station, 4, "6.000");
  tide(*station, 5, "1.300");  // logs 10:04, which follows 10:03 in the same series
  ASSERT_TRUE(station->Shutdown());
  // The restart adds rows under the same header. The spike for 10:04 can be decided because 9.000
  // from before the restart counts as its neighbour; as the first of a new series it would have
  // stayed at 2. The row for 10:03 keeps its 2, since the shutdown completed it and the restart
  // does not go back.
  EXPECT_EQ(
      ReadFile(qc_file),
      "time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,attenuation,"
      "aggregate,lag,difference\n"
      "2026-03-01T10:01:00Z,1.000,1,2,2,2,2,2,2,2,2,2,1,,2\n"
      "2026-03-01T10:02:00Z,1.100,1,4,2,2,2,2,2,2,2,2,4,,2\n"
      "2026-03-01T10:03:00Z,9.000,4,2,2,2,2,2,2,2,2,2,4,,2\n"
      "2026-03-01T10:04:00Z,6.000,4,4,2,2,2,2,2,2,2,2,4,,2\n"
      "2026-03-01T10:05:00Z,1.300,1,2,2,2,2,2,2,2,2,2,1,,2\n");
}

// The instrument's sentences say in which units its values are. A configuration that says
// otherwise (wind in m/s while the instrument sends knots) gives way at the first sentence:
// labels, the daily file's header, the published units, the backup header and the alarm limits
// all say knots, the limits converted so they mean what the operator set.
TEST_F(StationTest, UnitsTheSentencesCarryAreInForceEverywhereAtOnce) {
  const std::string data = dir.path() + "/Data/";
  auto station =
      Start("[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
            "\nData Save Flag=1\nBackup File Directory=" + data +
            "\nPeriod=0\n[Header]\nWind Speed Units=1\n"
            "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
            "[Serial 3]\nFitted=1\nLabel=Wind Speed\nUnits=m/s\nLocal Update=1\n"
            "[QC Pier Wind Speed]\nGross Range Fail=0,50\nSpike=2,3\nAlarm High=16,14,1\n");
  // The wind speed is followed by KN, which contradicts the m/s of the configuration above. That
  // contradiction is what sets off the change of units.
  const auto line = [&](int minute, const char* wind) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "$PKRN,1,010326,10%02d00,1.000,0.010,M,%s,0.5,6.0,KN,180,10,0*00", minute, wind);
    station->cycle().OnDataPortLine(PortId::Radio, text);
  };
  std::vector<std::string> published_units;
  station->cycle().AddSampleConsumer([&](const LoggedSample& sample) {
    if (sample.channel == 1) published_units.push_back(station->SampleOf(sample).units);
  });
  station->cycle().StartLiveMode();
  int renamed = 0;
  // The hook tells the windows to redraw their labels. It must be called once for the change and
  // not again for later sentences in the same units, which the second check of renamed confirms.
  station->SetWindowHooks({.units_changed = [&] { ++renamed; }});
  line(1, "20.0");
  const int k = 1;  // the wind channel
  ASSERT_EQ(station->store().Channel(k).full_name, "Pier Wind Speed;kn");
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(station->stations()[0].slots[3].units, "kn");
  EXPECT_EQ(station->instrument().WindSpeedUnits, 0);  // KNOTS in the backup header
  const ChannelQcConfig* qc = station->quality().Config(k);
  ASSERT_TRUE(qc && qc->high && qc->gross && qc->gross->fail && qc->spike);
  // A knot is 1852 m in an hour, so m/s become knots by 3600/1852, about 1.94384. The limit of 16
  // becomes 31.1015 and its clearing value of 14 becomes 27.2138. Both must be converted, or the
  // alarm would clear at the wrong level.
  EXPECT_NEAR(qc->high->threshold, 16 * 3600.0 / 1852.0, 1e-9);
  EXPECT_NEAR(qc->high->clear, 14 * 3600.0 / 1852.0, 1e-9);
  EXPECT_NEAR(qc->gross->fail->second, 50 * 3600.0 / 1852.0, 1e-9);
  EXPECT_NEAR(qc->spike->fail, 3 * 3600.0 / 1852.0, 1e-9);
  // The daily file was created at the start, when the channel was still in m/s. Its header has to
  // be replaced before the first row is logged, or the rows in knots would stand under the wrong
  // units.
  EXPECT_EQ(test::ReadFile(data + "Pier Wind Speed.txt"), "Date\tTime\tPier Wind Speed;kn\tSD\r\n");

  line(2, "25.0");  // logs 10:01: 20 kn is below the converted 31.1 kn, no alarm
  EXPECT_EQ(renamed, 1);
  // This check catches limits left unconverted: 20 kn is above the bare number 16 and would have
  // raised the alarm at once.
  EXPECT_TRUE(station->quality().alarms().Current().empty());
  EXPECT_EQ(published_units, std::vector<std::string>{"kn"});
  line(3, "33.0");  // logs 10:02: 25 kn
  line(4, "5.0");   // logs 10:03: 33 kn, above 31.1 kn
  ASSERT_EQ(station->quality().alarms().Current().size(), 1u);
  EXPECT_EQ(station->quality().alarms().Current()[0].text,
            "Pier Wind Speed above 31.1015 kn: 33.000 kn");
  ASSERT_TRUE(station->Shutdown());
  EXPECT_NE(test::ReadFile(data + "Pier Wind Speed.txt")
                .find("Pier Wind Speed;kn\tSD\r\n01/03/2026\t10:01:00\t20.000\t0.500\r\n"),
            std::string::npos);
  const std::string backup = test::ReadFile(station->files().BackupFileName(1));
  EXPECT_NE(backup.find("Wind speed units:\tKNOTS"), std::string::npos) << backup;
  // What the next start reads says knots too, so the limits are not converted a second time.
  EXPECT_EQ(Written().ReadString("Serial 3", "Units", ""), "kn");
}

// Each station's published samples and backup header name its own instrument, whichever station
// sent the last sentence.
TEST_F(StationTest, EachStationsSamplesAndBackupHeaderNameItsOwnInstrument) {
  const std::string data = dir.path() + "/Data/";
  // Pier takes its serial number from "Header", while Breakwater has a key of its own in "Station
  // 2". "Serial 17" is Breakwater's tide, as "Serial 2" is Pier's.
  auto station = Start("[File]\nData Save Flag=1\nBackup File Directory=" + data +
                       "\nPeriod=0\n[Header]\nSerial Number=54321\n"
                       "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
                       "[Station 2]\nName=Breakwater\nSerial Number=54322\n"
                       "[Serial 17]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n");
  std::vector<std::string> published;
  station->cycle().AddSampleConsumer([&](const LoggedSample& sample) {
    const net::SampleMessage m = station->SampleOf(sample);
    published.push_back(m.station_name + " " + std::to_string(m.serial));
  });
  station->cycle().StartLiveMode();
  for (int minute = 1; minute <= 3; ++minute)
    for (int s : {1, 2}) {
      char text[96];
      std::snprintf(text, sizeof text, "$PKRN,%d,010326,10%02d00,1.000,0.010,M,,,,x,,,0*00", s,
                    minute);
      station->cycle().OnDataPortLine(PortId::Radio, text);
    }
  // Three minutes from two stations are six sentences but four logged samples, because the newest
  // of each station waits for that station's own next sentence. By the time a Pier sample is
  // logged, Breakwater was the last to send, which would show a number taken from the latest
  // sender.
  EXPECT_EQ(published, (std::vector<std::string>{"Pier 54321", "Breakwater 54322", "Pier 54321",
                                                 "Breakwater 54322"}));
  const std::string header2 = test::ReadFile(station->files().BackupFileName(2));
  EXPECT_NE(header2.find("Brinestaff S/N:\t54322\r\nStation ID:\t2\r\n"), std::string::npos)
      << header2;
  EXPECT_NE(test::ReadFile(station->files().BackupFileName(1)).find("Brinestaff S/N:\t54321\r\n"),
            std::string::npos);
  // Kept in the configuration as the last known value.
  ASSERT_TRUE(station->Shutdown());
  EXPECT_EQ(Written().ReadString("Station 2", "Serial Number", ""), "54322");
}

// Limits set in units that cannot become the channel's are never applied to its values.
TEST_F(StationTest, LimitsInUnitsThatCannotBeConvertedSwitchTheTestsOff) {
  auto station = Start(
      "[Station 1]\nName=Pier\n[Serial 3]\nFitted=1\nLabel=Wind Speed\nUnits=kn\n"
      "[QC Pier Wind Speed]\nUnits=hPa\nGross Range Fail=0,50\nAlarm High=16,14\n");
  // The start alone decides this, from the two units in the configuration; no sentence has
  // arrived. Knots and hPa measure different things, so the QC record stays but none of its tests
  // or alarms is active.
  const ChannelQcConfig* qc = station->quality().Config(0);
  ASSERT_TRUE(qc);
  EXPECT_FALSE(qc->AnyTest() || qc->AnyAlarm());
  bool said = false;
  for (const LogMessage& m : station->messages().Recent())
    said = said || m.text.find("Pier Wind Speed: values arrive in kn but its limits are in hPa") !=
                       std::string::npos;
  EXPECT_TRUE(said);
}

// The clock starts two minutes before the New Year of 2027, so advancing it by three minutes
// crosses the change of year. Unlike the fixture above, this one creates no Data folder, and the
// station has to do so.
class StationFilesTest : public ::testing::Test {
 protected:
  StationFilesTest()
      : scheduler(EncodeDate(2026, 12, 31) + EncodeTime(23, 58, 0)), ports(scheduler) {
    std::filesystem::create_directories(dir.path() + "/Setup");
  }
  // The extra keys land at the end of the "File" section, directly before "Station 1". They
  // therefore have to end with a line break, or the section header would run into the last value.
  std::unique_ptr<Station> Start(const std::string& extra_file_keys) {
    dir.Write("Setup/HARBOURLINE.INI",
              "[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
                  "\nData Save Flag=1\nBackup File Directory=" + data + "\nPeriod=0\n" +
                  extra_file_keys +
                  "[Station 1]\nName=Pier\n"
                  "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
    auto station = std::make_unique<Station>(scheduler, status, ports, dir.path());
    station->ReadIniFile();
    return station;
  }
  bool Logged(const Station& station, std::string_view text) const {
    for (const LogMessage& m : station.messages().Recent())
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }

  test::TempDir dir;
  // Initialised from dir, so it must be declared after it. The closing slash is needed because
  // file names are simply added to the end.
  std::string data = dir.path() + "/Data/";
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
};

TEST_F(StationFilesTest, TheShutdownLogsTheNewestSampleOnceAndARemovedFolderIsCreatedAgain) {
  auto station = Start("");
  EXPECT_TRUE(std::filesystem::is_directory(data));  // missing at the start: created, and said
  EXPECT_TRUE(Logged(*station, "The data folder " + data + " was missing"));
  station->cycle().StartLiveMode();
  station->cycle().OnInstrumentLine("$PKRN,1,311226,235800,2.5,0.01,x,,,,x,,,0*00");
  station->cycle().OnInstrumentLine("$PKRN,1,311226,235900,2.6,0.01,x,,,,x,,,0*00");
  // The 23:58 sample was logged when 23:59 arrived; the shutdown logs 23:59 itself, which has no
  // successor. Repeating the shutdown must not log it a second time, and the file below has each
  // row once.
  ASSERT_TRUE(station->Shutdown());
  ASSERT_TRUE(station->Shutdown());  // a second shutdown logs nothing more
  EXPECT_EQ(ReadFile(data + "Pier Tide.txt"),
            "Date\tTime\tPier Tide;M\tSD\r\n"
            "31/12/2026\t23:58:00\t2.500\t0.010\r\n"
            "31/12/2026\t23:59:00\t2.600\t0.010\r\n");
  const std::string backup = ReadFile(station->files().BackupFileName());
  // Two sample rows on top of the 20 lines that come before them. A newest sample logged twice
  // would give 23.
  EXPECT_EQ(std::count(backup.begin(), backup.end(), '\n'), 20 + 2);
}

TEST_F(StationFilesTest, PredictionFilesThatCannotBeUsedAreReported) {
  // Missing, far too short, and naming another year: each is said at the start.
  std::filesystem::create_directories(dir.File("Prediction"));
  // The header line names the year, and that is what the station compares with the year the slot
  // serves. The twelve fields of each value line are all 1000.
  std::string year_2026 = "Pier, year 2026\r\n";
  std::string thousands;
  for (int i = 0; i < 12; ++i) thousands += " 1000";
  for (int i = 0; i < 730; ++i) year_2026 += thousands + "\r\n";
  dir.Write("Prediction/pier.kp04", year_2026);
  dir.Write("Prediction/short.kp04", "not a prediction file\n");
  auto station = Start("Prediction File Name 1=" + dir.File("Prediction/missing.kp04") +
                       "\nPrediction File Name 2=" + dir.File("Prediction/short.kp04") +
                       "\nPrediction File Name 3=" + dir.File("Prediction/pier.kp04") + "\n");
  EXPECT_TRUE(Logged(*station, "Cannot open file \"" + dir.File("Prediction/missing.kp04")));
  EXPECT_TRUE(Logged(*station, "holds 0 of the 730 value lines"));
  EXPECT_FALSE(Logged(*station, "pier.kp04"));  // for this year: nothing to say

  // New Year: the same names are loaded again. The file for 2026 is not taken for 2027: the
  // slot predicts nothing rather than last year's tide; the one naming no year is reloaded with
  // a warning.
  EXPECT_NE(station->predictions().PredictedHeightAt(3, scheduler.clock().NowLocal()), 0.0);
  const size_t before = station->messages().Recent().size();
  // 23:58 plus three minutes is 00:01 on 1 January 2027. The timers that run on the virtual clock
  // notice the new year by themselves; the test calls no reload.
  scheduler.AdvanceBy(3 * 60000);
  EXPECT_EQ(station->predictions().prediction_year, 2027);
  EXPECT_TRUE(Logged(*station,
                     "is for 2026 (its header says so), but prediction slot 3 serves "
                     "2027: it is not loaded"));
  EXPECT_EQ(station->predictions().PredictedHeightAt(3, scheduler.clock().NowLocal()), 0.0);
  EXPECT_GT(station->messages().Recent().size(), before + 2);
  // Keeps the value lines but swaps the first line for one without a year, so the station cannot
  // tell which year the file is for.
  dir.Write("Prediction/noyear.kp04", "Pier\r\n" + year_2026.substr(year_2026.find('\n') + 1));
  station->predictions().SetFileName(4, dir.File("Prediction/noyear.kp04"));
  station->predictions().LoadPredictionFile(4);
  // The same successful load is reported or passed over depending on the last argument: with true
  // the file carried into a new year gets a warning, with false there is nothing to say and the
  // result is false.
  EXPECT_TRUE(station->ReportPredictionLoad(4, std::nullopt, true));
  EXPECT_TRUE(Logged(*station, "the file used last year; it names no year"));
  EXPECT_FALSE(station->ReportPredictionLoad(4, std::nullopt, false));
}

// A file made for next year waits in its slot, kept across a restart, and takes the slot at the
// New Year; until then the slot runs on this year's file.
TEST_F(StationFilesTest, AFileForNextYearWaitsForTheNewYear) {
  std::filesystem::create_directories(dir.File("Prediction"));
  // Each file has one constant height, so a height tells which file is in use: 1000 reads as 1.0
  // for 2026, 2000 as 2.0 for 2027. The "%5d" format puts a space before each four-digit value.
  // With 732 lines the file is longer than the 730 value lines a slot asks for.
  const auto file_for = [](int year, int mm) {
    std::string text = "Predictions for year " + std::to_string(year) + ", station Pier\r\n";
    char field[8];
    std::snprintf(field, sizeof field, "%5d", mm);
    std::string line;
    for (int i = 0; i < 12; ++i) line += field;
    for (int i = 0; i < 732; ++i) text += line + "\r\n";
    return text;
  };
  dir.Write("Prediction/2026.kp04", file_for(2026, 1000));
  dir.Write("Prediction/2027.kp04", file_for(2027, 2000));
  dir.Write("Prediction/2025.kp04", file_for(2025, 3000));
  auto station = Start("Prediction File Name 1=" + dir.File("Prediction/2026.kp04") + "\n");

  using Verdict = Station::PredictionOffer::Verdict;
  // The verdict depends on the file's year against the 2026 the slot serves: the same year may be
  // loaded, the next one is offered for waiting, and a past one is refused.
  const struct {
    const char* file;
    Verdict verdict;
  } offers[] = {{"2026.kp04", Verdict::kLoad},
                {"2027.kp04", Verdict::kAskToWait},
                {"2025.kp04", Verdict::kRefuse}};
  for (const auto& o : offers)
    EXPECT_EQ(station->JudgePredictionFile(1, dir.File("Prediction/") + o.file).verdict, o.verdict)
        << o.file;
  // Judging changes nothing in the slot. After all three files have been judged, the question
  // still says that the slot is on 2026.kp04.
  const auto ask = station->JudgePredictionFile(1, dir.File("Prediction/2027.kp04"));
  EXPECT_EQ(ask.text,
            "\"2027.kp04\" holds the predictions for 2027, but prediction slot 1 serves 2026 (now "
            "on \"2026.kp04\"). Keep prediction slot 1 as it is and switch it to \"2027.kp04\" at "
            "the New Year, on 1 January 2027?");
  ASSERT_FALSE(station->WaitForYear(1, dir.File("Prediction/2027.kp04"), 2027));
  EXPECT_EQ(station->predictions().SlotSummary(1),
            "2026.kp04, station Pier, 2026; from 1 January 2027: 2027.kp04");

  // Kept in the configuration across a restart, still waiting.
  station->Shutdown();
  // Built without Start, which would write the original text over the file and lose the waiting
  // entry the shutdown has just saved.
  station = std::make_unique<Station>(scheduler, status, ports, dir.path());
  station->ReadIniFile();
  ASSERT_TRUE(station->predictions().Next(1));
  EXPECT_EQ(station->predictions().Next(1)->year, 2027);
  EXPECT_NEAR(station->predictions().PredictedHeightAt(1, scheduler.clock().NowLocal()), 1.0, 1e-9);

  scheduler.AdvanceBy(3 * 60000);  // past midnight: 2027
  // Taking over the file also empties the waiting place. If the entry stayed, the slot would still
  // promise a switch that has already happened.
  EXPECT_EQ(station->predictions().FileName(1), dir.File("Prediction/2027.kp04"));
  EXPECT_FALSE(station->predictions().Next(1));
  EXPECT_NEAR(station->predictions().PredictedHeightAt(1, scheduler.clock().NowLocal()), 2.0, 1e-9);
  EXPECT_TRUE(Logged(*station, "Prediction slot 1 now runs on"));
  IniDocument ini;
  // The test has asked for no write since the New Year, so the station saved the change itself.
  // Without that, a restart in 2027 would read the old name again.
  ASSERT_FALSE(ini.Load(dir.File("Setup/HARBOURLINE.INI")));
  EXPECT_EQ(ini.Get("File", "Prediction File Name 1"), dir.File("Prediction/2027.kp04"));
  EXPECT_FALSE(ini.Get("File", "Prediction Next File 1"));
}

}  // namespace
}  // namespace hl

namespace hl {
namespace {

// The operator's commands that the main window forwards to the station.
constexpr char kPierTide[] =
    "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n";

// Looks for a part of a message anywhere in the recent log, so a test does not depend on the full
// wording or on which message came last.
bool Said(const Station& station, std::string_view text) {
  for (const LogMessage& m : station.messages().Recent())
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(StationTest, ALimitEditedInAWindowIsKeptInTheRecordTheStoreAndTheFile) {
  auto station = Start(kPierTide);
  ASSERT_EQ(station->store().ChannelCount(), 1);
  // One call has to reach three places: the station's record, the store the windows show, and the
  // file. The limits are kept as text, so "-1.25" comes back exactly as entered.
  station->SetChannelLimits(0, "3.5", "-1.25");
  EXPECT_EQ(station->stations()[0].slots[kSlotTide].max, "3.5");
  EXPECT_EQ(station->stations()[0].slots[kSlotTide].min, "-1.25");
  EXPECT_EQ(station->store().Channel(0).max, "3.5");
  EXPECT_EQ(Written().Get("Serial 2", "Max"), "3.5");
  EXPECT_EQ(Written().Get("Serial 2", "Min"), "-1.25");

  // A file that cannot be written is said; the limits are in force anyway.
  std::filesystem::remove_all(dir.path() + "/Setup");
  dir.Write("Setup", "a file where the folder should be");
  // The new limits are applied although saving fails, so the operator sees them at work together
  // with the message that they were not saved.
  station->SetChannelLimits(0, "4", "-2");
  EXPECT_EQ(status.Last(StatusSink::kLine), "Failed to write Ini File");
  EXPECT_EQ(station->store().Channel(0).min, "-2");
}

TEST_F(StationTest, AChosenFolderGetsItsFileAtOnceAndItsSavingSwitchedOn) {
  auto station = Start(kPierTide);
  const std::string daily = dir.path() + "/Daily/";
  const std::string backup = dir.path() + "/Backup/";
  const std::string remote = dir.path() + "/Remote/";
  for (const std::string& d : {daily, backup, remote}) std::filesystem::create_directories(d);
  ASSERT_EQ(station->app().DailySave, 0);

  // Saving was off because the configuration has no "File" section. Choosing a folder switches it
  // on and makes the file right away, so the header is there before the first sample.
  station->ChooseFolder(Station::DataFolder::kDaily, daily);
  EXPECT_EQ(station->app().DailySave, 1);
  EXPECT_EQ(ReadFile(daily + "Pier Tide.txt"), "Date\tTime\tPier Tide;M\tSD\r\n");

  station->ChooseFolder(Station::DataFolder::kBackup, backup);
  EXPECT_EQ(station->app().BackupSave, 1);
  EXPECT_EQ(station->files().BackupFileName().rfind(backup, 0), 0u)
      << station->files().BackupFileName();
  EXPECT_TRUE(std::filesystem::is_regular_file(station->files().BackupFileName()));

  station->ChooseFolder(Station::DataFolder::kRemote, remote);
  EXPECT_EQ(station->app().RemoteOpen, 1);
  EXPECT_EQ(station->remote().RemoteFileName(0), remote + "Pier Tide.txt");
  // For the remote folder no file is made here; the folder is read from, and the timer is what
  // starts the loading.
  EXPECT_TRUE(station->cycle().GetTimer(AcquisitionCycle::kRemoteLoadTimer).IsActive());

  // The choices are kept with the configuration.
  ASSERT_FALSE(station->WriteIniFile());
  EXPECT_EQ(Written().Get("File", "Daily File Directory"), daily);
  EXPECT_EQ(Written().Get("File", "Daily Save Flag"), "1");
}

TEST_F(StationTest, AppliedSettingsRemakeTheFilesOfChangedFoldersAndReloadChangedPredictions) {
  std::string prediction = "header\r\n";
  for (int i = 0; i < 730; ++i)
    prediction += " 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000 2000\r\n";
  dir.Write("tide.kp04", prediction);
  const std::string before = dir.path() + "/Before/";
  const std::string after = dir.path() + "/After/";
  for (const std::string& d : {before, after}) std::filesystem::create_directories(d);
  auto station =
      Start(std::string(kPierTide) + "[File]\nDaily Save Flag=1\nDaily File Directory=" + before +
            "\nData Save Flag=0\nBackup File Directory=" + before + "\n");
  ASSERT_TRUE(std::filesystem::exists(before + "Pier Tide.txt"));

  // What the settings window put into the station: new folders and three prediction slots.
  station->app().DailyDirectory = after;
  station->app().BackupDirectory = after;
  station->predictions().SetFileName(1, dir.File("tide.kp04"));
  station->predictions().SetFileName(2, dir.File("missing.kp04"));
  SettingsApplied applied;
  // The flags tell the station what changed, in place of a comparison with the old values. The
  // fields set above would have no effect on the files without them.
  applied.daily_changed = true;
  applied.backup_changed = true;
  applied.prediction_slots = {1, 2, 3};  // slot 3 has no file
  // The result lists the slots that were really loaded. Slot 1 has a good file; slot 2 names one
  // that does not exist and is reported in the log; slot 3 has no name and is left out.
  EXPECT_EQ(station->TakeAppliedSettings(applied), std::vector<int>{1});

  EXPECT_EQ(ReadFile(after + "Pier Tide.txt"), "Date\tTime\tPier Tide;M\tSD\r\n");
  // The backup file is not saved: none is made in its new folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(after),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(station->predictions().PredictedHeightAt(1, EncodeDate(2026, 5, 5)), 2.0);
  EXPECT_TRUE(Said(*station, "missing.kp04"));

  // Nothing changed: nothing is made again.
  std::filesystem::remove(after + "Pier Tide.txt");
  // The daily file was deleted first, so that making it again would be visible. With no flag set
  // it has to stay away, even though daily saving is still on.
  EXPECT_TRUE(station->TakeAppliedSettings(SettingsApplied{}).empty());
  EXPECT_FALSE(std::filesystem::exists(after + "Pier Tide.txt"));
}

TEST_F(StationTest, TheStartUpTimerStartsAcquisitionWithTheFullRead) {
  ports.Add(4, 19200).B().Open();
  dir.Write("Setup/HARBOURLINE.INI",
            std::string(kPierTide) + "[Comm Port 2]\nPort Number=4\nOpen=1\n");
  Station station(scheduler, status, ports, dir.path());
  // The callback is set before ArmStartup, and acquisition begins only when the timer calls it.
  // Until then the station has read no settings and WriteRefusal stands.
  station.cycle().on_startup = [&] { station.StartAcquisition(); };
  station.ArmStartup();
  EXPECT_TRUE(station.links().RadioMode);
  ASSERT_TRUE(station.cycle().GetTimer(AcquisitionCycle::kStartUpTimer).IsActive());
  EXPECT_TRUE(station.WriteRefusal());

  // Ten seconds are enough for the start-up timer to fire. It then stops, so the full read and the
  // start of acquisition are not repeated.
  scheduler.AdvanceBy(10000);
  EXPECT_FALSE(station.cycle().GetTimer(AcquisitionCycle::kStartUpTimer).IsActive());
  EXPECT_FALSE(station.WriteRefusal());
  EXPECT_EQ(station.store().ChannelCount(), 1);
  EXPECT_TRUE(station.cycle().LineCollector().IsEnabled());
  EXPECT_TRUE(station.cycle().Capture(PortId::Radio).IsEnabled());
  EXPECT_EQ(station.cycle().Gate(), DisplayGate::kOpen);
}

TEST_F(StationTest, PortListsShowTheDeviceOnlyOnRealSerialPorts) {
  auto on_memory = Start("");
  EXPECT_EQ(on_memory->DeviceLabel("COM3"), "");
  std::filesystem::create_directories(dir.path() + "/Ports");
  // A symbolic link may be created whether or not its target exists, so the test does not need a
  // device called /dev/ttyS7.
  std::filesystem::create_symlink("/dev/ttyS7", dir.path() + "/Ports/COM3");
  QtSerialLinkProvider serial(dir.path());
  Station on_serial(scheduler, status, serial, dir.path());
  // The link in the Ports folder decides the device for COM3. COM12 has no link and gets its
  // device from the built-in mapping, and COM51 has neither, so its label is empty.
  EXPECT_EQ(on_serial.DeviceLabel("COM3"), "/dev/ttyS7");
  EXPECT_EQ(on_serial.DeviceLabel("COM12"), "/dev/ttyUSB1");
  EXPECT_EQ(on_serial.DeviceLabel("COM51"), "");
}

}  // namespace
}  // namespace hl
