// The station's warnings end to end: the anomaly detector on the logged samples, its files, and
// the alarms leaving the station as CAP messages on the retained alert topic of a real
// mosquitto, each valid against the CAP 1.2 schema.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "network/NetworkTestSupport.h"
#include "support/StationRoot.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using test::ReadFile;

constexpr char kPier[] =
    "[Station 1]\nName=Pier\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n";

// Whether xmllint finds the message valid against the CAP 1.2 schema; its complaint otherwise.
std::string CapProblems(const test::TempDir& dir, const std::string& xml) {
  static int n = 0;
  const std::string path = dir.File("cap" + std::to_string(++n) + ".xml");
  std::ofstream(path) << xml;
  const std::string out = path + ".out";
  const std::string command = "xmllint --noout --schema '" + std::string(HL_WARNING_FIXTURES) +
                              "/CAP-v1.2.xsd' '" + path + "' >'" + out + "' 2>&1";
  return std::system(command.c_str()) == 0 ? std::string() : ReadFile(out);
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

class StationAlertTest : public test::StationRootFixture {
 protected:
  std::string NetworkKeys(int port) const {
    return "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" + std::to_string(port) +
           "\nTopic Prefix=hl\nSite=north\n";
  }
  // One sample a minute from 09:00, the instrument's time; the clock moves on a minute too.
  void File(Station& s, int minute, double tide) {
    LogSample(s, EncodeDate(2026, 3, 1) + EncodeTime(9, 0, 0) + minute / 1440.0, tide);
    scheduler.AdvanceBy(60000);
  }
};

TEST_F(StationAlertTest, AnAnomalyIsDetectedLoggedAndPublishedAsAlertCancelAndUpdate) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  net::test::Recorder recorder(scheduler, broker, "hl/north/Pier/$alert");
  ASSERT_TRUE(recorder.Connect());
  auto station = Start(std::string(kPier) + NetworkKeys(broker.Port()) +
                       "[Warning Pier Tide]\nLong Window=20\nShort Window=5\nRatio=0\nAdd=0\n"
                       "Threshold=0.05\n[Alerts]\nArea=Pier harbour entrance\nLatitude=50.1\n"
                       "Longitude=-5.05\n");
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return station->network().Connected(); }));
  ASSERT_TRUE(station->warning().Watched(0));

  int minute = 0;
  for (; minute < 40; ++minute) File(*station, minute, 1.5);
  EXPECT_FALSE(station->quality().alarms().IsActive("anomaly:Pier Tide"));
  // A sudden rise of 0.4 m that stays: the short fit leaves the long one at once.
  for (int k = 0; k < 3; ++k, ++minute) File(*station, minute, 1.9);
  ASSERT_TRUE(station->quality().alarms().IsActive("anomaly:Pier Tide"));
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return recorder.messages.size() == 1; }));
  const std::string alert = recorder.messages[0].second;
  EXPECT_EQ(CapProblems(dir, alert), "");
  EXPECT_EQ(Between(alert, "<msgType>", "</msgType>"), "Alert");
  EXPECT_EQ(Between(alert, "<event>", "</event>"), "Sea-level anomaly");
  EXPECT_EQ(Between(alert, "<severity>", "</severity>"), "Severe");
  EXPECT_EQ(Between(alert, "<urgency>", "</urgency>"), "Immediate");
  // The onset is the sample that crossed: 09:40 (the newest sample waits for the next one).
  EXPECT_EQ(Between(alert, "<onset>", "</onset>"), "2026-03-01T09:40:00+00:00");
  EXPECT_EQ(Between(alert, "<areaDesc>", "</areaDesc>"), "Pier harbour entrance");
  EXPECT_EQ(Between(alert, "<circle>", "</circle>"), "50.10000,-5.05000 5.000");
  const std::string identifier = Between(alert, "<identifier>", "</identifier>");

  // The long fit comes to the new level: the alarm clears and a Cancel refers to the Alert.
  for (int k = 0; k < 40; ++k, ++minute) File(*station, minute, 1.9);
  EXPECT_FALSE(station->quality().alarms().IsActive("anomaly:Pier Tide"));
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return recorder.messages.size() == 2; }));
  const std::string cancel = recorder.messages[1].second;
  EXPECT_EQ(CapProblems(dir, cancel), "");
  EXPECT_EQ(Between(cancel, "<msgType>", "</msgType>"), "Cancel");
  EXPECT_NE(Between(cancel, "<references>", "</references>").find(identifier), std::string::npos);

  // Acknowledged at the station: an Update says so.
  station->quality().alarms().Acknowledge("anomaly:Pier Tide");
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return recorder.messages.size() == 3; }));
  const std::string ack = recorder.messages[2].second;
  EXPECT_EQ(CapProblems(dir, ack), "");
  EXPECT_NE(Between(ack, "<note>", "</note>").find("Acknowledged"), std::string::npos);

  // The detector's own channels, one line per logged sample after the header.
  const std::string log = ReadFile(dir.File("Data/Warning/Pier Tide_20260301.csv"));
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "time,level_m,long_forecast_m,short_forecast_m,signal_m,rms_m,alert_level");
  // The first sample only gives the interval; the newest waits for the next one to be logged.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + (minute - 2));
  EXPECT_NE(log.find("2026-03-01T09:40:00Z,1.9000,"), std::string::npos);
  station->Shutdown();
}

TEST_F(StationAlertTest, AFlappingAlarmIsSentOncePerHoldOffAndNothingIsLostWhileTheBrokerIsAway) {
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  auto station =
      Start(std::string(kPier) + NetworkKeys(broker.Port()) +
            // No off-delay: the alarm is to flap, so that the hold-off has raises to gather.
            "[QC Pier Tide]\nAlarm High=2.0,1.9\nAlarm Delays=0,0\n[Alerts]\nHold Off=600\n"
            "MQTT Kinds=high\n");
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return station->network().Connected(); }));
  ASSERT_TRUE(broker.Stop());
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return !station->network().Connected(); }));

  // While the broker is away: raised, cleared, and raised and cleared three times more within
  // ten minutes.
  int minute = 0;
  for (double v : {1.5, 2.1, 1.5, 2.1, 1.5, 2.1, 1.5, 2.1, 1.5, 1.5}) {
    File(*station, minute++, v);
  }
  EXPECT_EQ(station->alerts().MqttSent(), 2u) << "the first Alert and its Cancel";
  scheduler.AdvanceBy(600000);
  // One message for the three raised meanwhile (the silent-station alarm the wait raises is not
  // a kind this route takes).
  EXPECT_EQ(station->alerts().MqttSent(), 3u);

  ASSERT_TRUE(broker.Start());
  net::test::Recorder recorder(scheduler, broker, "hl/north/Pier/$alert");
  ASSERT_TRUE(recorder.Connect());
  // The station's next attempt (virtual time) finds the broker: the spool's three in order.
  scheduler.AdvanceBy(net::Network::kRetryMaxMs);
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return recorder.messages.size() >= 3; }))
      << recorder.messages.size();
  const std::string types[] = {"Alert", "Cancel", "Cancel"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(CapProblems(dir, recorder.messages[i].second), "") << i;
    EXPECT_EQ(Between(recorder.messages[i].second, "<msgType>", "</msgType>"), types[i]) << i;
    EXPECT_EQ(Between(recorder.messages[i].second, "<event>", "</event>"), "High sea level");
  }
  const std::string repeat = recorder.messages[2].second;
  EXPECT_NE(repeat.find("<valueName>raisedInHoldOff</valueName>\n      <value>3</value>"),
            std::string::npos)
      << repeat;
  EXPECT_NE(Between(repeat, "<note>", "</note>").find("Cleared"), std::string::npos) << repeat;
  station->Shutdown();
}

}  // namespace
}  // namespace hl
