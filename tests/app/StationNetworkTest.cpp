// The station and the network: every logged sample published through a real mosquitto, and no
// trace of the network in the configuration of a station that never had one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/Station.h"
#include "app/StationBackfill.h"
#include "base/MemoryLink.h"
#include "network/NetworkTestSupport.h"
#include "network/SamplePayload.h"
#include "support/StationRoot.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using test::ReadFile;

constexpr char kPier[] =
    "[Station 1]\nName=Pier\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
    "[Serial 6]\nFitted=1\nLabel=Air Pressure\nUnits=HPA\n";

class StationNetworkTest : public test::StationRootFixture {
 protected:
  static void File(Station& s, TDateTime t, double tide) { LogSample(s, t, tide, 1013.25); }
};

TEST_F(StationNetworkTest, WithoutANetworkTheConfigurationIsWrittenAsBefore) {
  auto station = Start(kPier);
  EXPECT_FALSE(station->network().Running());
  ASSERT_FALSE(station->WriteIniFile());
  EXPECT_EQ(ReadFile(dir.File("Setup/HARBOURLINE.INI")).find("[Network]"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Data/Spool")));
}

TEST_F(StationNetworkTest, EveryLoggedSampleOfEveryChannelIsPublished) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  net::test::Recorder recorder(scheduler, broker, "hl/north/Pier/+");
  ASSERT_TRUE(recorder.Connect());
  auto station =
      Start(std::string(kPier) + "[Network]\nEnabled=1\nBroker Host=127.0.0.1\n" +
            "Broker Port=" + std::to_string(broker.Port()) + "\nTopic Prefix=hl\nSite=north\n");
  ASSERT_TRUE(station->network().Running());
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return station->network().Connected(); }));

  const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(9, 59, 0);
  for (int i = 0; i < 3; ++i) File(*station, t0 + FromMilliseconds(i * 1000), 1.5 + i);
  // Two samples are logged (the third waits for the next one): two per channel.
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return recorder.messages.size() == 4; }))
      << recorder.messages.size();
  EXPECT_EQ(recorder.messages[0].first, "hl/north/Pier/Tide");
  EXPECT_EQ(recorder.messages[1].first, "hl/north/Pier/Air_Pressure");
  auto first = net::DecodeSample(recorder.messages[0].second);
  ASSERT_TRUE(std::holds_alternative<net::SampleMessage>(first));
  const auto& m = std::get<net::SampleMessage>(first);
  EXPECT_EQ(m.station, 1);
  EXPECT_EQ(m.station_name, "Pier");
  EXPECT_EQ(m.slot, 2);
  EXPECT_EQ(m.units, "M");
  EXPECT_EQ(FormatIsoUtc(m.time), "2026-03-01T09:59:00Z");
  EXPECT_EQ(m.value, 1.5);
  EXPECT_EQ(m.spread, 0.01);
  EXPECT_EQ(m.serial, station->instrument().SerialNumber);

  // The settings are written back with the rest of the configuration.
  ASSERT_FALSE(station->WriteIniFile());
  const std::string ini = ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(ini.find("Site=north"), std::string::npos);
  EXPECT_NE(ini.find("Broker Port=" + std::to_string(broker.Port())), std::string::npos);
  station->Shutdown();
}

TEST_F(StationNetworkTest, TheStationsCodesAreRetainedUnderItsStatus) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  auto station =
      Start(std::string(kPier) + "[Network]\nEnabled=1\nBroker Host=127.0.0.1\n" +
            "Broker Port=" + std::to_string(broker.Port()) + "\nTopic Prefix=hl\nSite=north\n" +
            "[Archive]\nSSC ID=PIER1\nGLOSS ID=999\nWIGOS ID=0-20000-0-12345\n"
            "Platform ID=pier\nLatitude=50.892\nLongitude=-1.395\nDatum=LAT\n");
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return station->network().Connected(); }));
  // A consumer that comes later still finds them.
  net::test::Recorder recorder(scheduler, broker, "hl/north/$status/station");
  ASSERT_TRUE(recorder.Connect());
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return !recorder.messages.empty(); }));
  EXPECT_EQ(recorder.messages[0].second,
            "{\"name\":\"Pier\",\"platform_id\":\"pier\",\"ssc_id\":\"PIER1\",\"gloss_id\":\"999\","
            "\"wigos_id\":\"0-20000-0-12345\",\"latitude\":50.892,\"longitude\":-1.395,"
            "\"datum\":\"LAT\"}");
  station->Shutdown();
}

// Two installations on one broker: Quay follows Pier and logs its tide to its own daily file.
// Quay is away (a clean session: nothing is queued for it) while Pier logs on; back, it sees the
// jump in the sequence numbers, asks Pier for the period, and Pier sends it again from its files.
// Quay's daily file then holds every sample Pier logged, once.
TEST_F(StationNetworkTest, AFollowerBackFromAwayGetsWhatItMissedFromThePublishersFiles) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  const std::string network =
      "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" + std::to_string(broker.Port()) +
      "\nTopic Prefix=hl\n";
  auto pier = Start(
      "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
      "Local Update=1\n[File]\nDaily Save Flag=1\nDaily File Directory=" +
      dir.path() + "/Data/\n" + network + "Site=north\n");
  test::TempDir quay_dir;
  std::filesystem::create_directories(quay_dir.File("Setup"));
  quay_dir.Write("Setup/HARBOURLINE.INI",
                 "[Station 1]\nName=Quay\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
                 "Local Update=1\n[File]\nDaily Save Flag=1\nDaily File Directory=" +
                     quay_dir.path() + "/Data/\n" + network +
                     "Site=south\nSession Expiry=0\nFollow 1=north/Pier\nFollow 1 Files=1\n");
  auto quay = std::make_unique<Station>(scheduler, status, ports, quay_dir.path());
  quay->ReadIniFile();
  ASSERT_TRUE(net::test::PumpUntil(
      scheduler, [&] { return pier->network().Connected() && quay->network().Connected(); }));
  ASSERT_TRUE(
      net::test::PumpUntil(scheduler, [&] { return quay->network().SubscriptionsPending() == 0; }));

  const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(9, 30, 0);
  int logged = 0;
  auto log_on = [&](int count) {
    for (int i = 0; i < count; ++i, ++logged)
      File(*pier, t0 + FromMilliseconds(logged * 60000LL), 1.0 + logged / 100.0);
    ASSERT_TRUE(
        net::test::PumpUntil(scheduler, [&] { return pier->network().spool()->Pending() == 0; }));
  };
  log_on(4);  // samples 0 to 2 logged and published; 3 waits for the next
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return quay->follower().Filed() == 3; }))
      << quay->follower().Filed();

  quay->network().Stop();
  log_on(5);  // 3 to 7 published while Quay is away
  ASSERT_TRUE(quay->ApplyNetwork(quay->network_settings()));
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] {
    return quay->network().Connected() && quay->network().SubscriptionsPending() == 0;
  }));
  log_on(2);  // 8 and 9 published: the numbers show the gap
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return quay->follower().GapsFilled() > 0; }))
      << quay->follower().BackfillRequests();
  EXPECT_EQ(quay->follower().BackfillRequests(), 1);
  EXPECT_EQ(pier->backfill().Answered(), 1);
  // Filed as they came: 0 to 2, 7 (the retained newest at the new subscription), 8 and 9.
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return quay->follower().Filed() >= 6; }));
  net::test::PumpUntil(
      scheduler, [] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(quay->Shutdown());
  EXPECT_TRUE(pier->Shutdown());

  // Every time Pier logged and published is in Quay's file once; the gap's lines come after the
  // rows logged live, as they arrived.
  const std::string file = ReadFile(quay_dir.File("Data/Quay Tide.txt"));
  std::vector<std::string> times;
  for (size_t at = file.find("01/03/2026\t"); at != std::string::npos;
       at = file.find("01/03/2026\t", at + 1))
    times.push_back(file.substr(at + 11, 8));
  std::sort(times.begin(), times.end());
  std::vector<std::string> expected;
  for (int i = 0; i <= 9; ++i)
    expected.push_back(FormatTime(TimePart(t0 + FromMilliseconds(i * 60000LL))));
  EXPECT_EQ(times, expected) << file;
  EXPECT_EQ(quay->follower().GapsFilled(), 4) << file;  // 3 to 6
}

TEST_F(StationNetworkTest, AFullDiskUnderTheSpoolIsReportedAndTheDataFilesGoOn) {
  // A real full disk: a small file system of its own under the spool (needs the right to mount).
  const std::string spool = dir.File("Data/Spool");
  std::filesystem::create_directories(spool);
  if (std::system(("mount -t tmpfs -o size=32k tmpfs '" + spool + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
  } unmount{spool};

  // The broker is away: every sample stays in the spool, which soon fills its file system.
  auto station = Start(std::string(kPier) + "Local Update=1\n[File]\nDaily Save Flag=1\n" +
                       "Daily File Directory=" + dir.path() + "/Data/\n[Network]\nEnabled=1\n" +
                       "Broker Host=127.0.0.1\nBroker Port=" + std::to_string(test::FreePort()) +
                       "\nSite=north\n");
  ASSERT_TRUE(station->network().Running());
  const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0);
  constexpr int kSamples = 400;
  for (int i = 0; i < kSamples; ++i) {
    File(*station, t0 + FromMilliseconds(i * 1000), 1.0 + i / 1000.0);
    scheduler.AdvanceBy(1000);
  }
  int reports = 0;
  for (const LogMessage& m : station->messages().Recent())
    reports += m.text.find("Spool cannot be written") != std::string::npos &&
               m.text.find("No space left on device") != std::string::npos;
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(station->network().spool()->WriteFailing());
  // The daily file has every logged sample; the logging state never failed.
  const std::string daily = ReadFile(dir.File("Data/Pier Air Pressure.txt"));
  EXPECT_EQ(std::count(daily.begin(), daily.end(), '\n'), kSamples);  // header + 399 logged
  EXPECT_TRUE(station->logging().ok()) << station->logging().Text();
  station->Shutdown();
}

}  // namespace
}  // namespace hl
