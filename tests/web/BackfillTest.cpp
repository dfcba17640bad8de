// Backfill on request through a real broker: a consumer asks for a period and gets the channel's
// samples of it again from the station's files, marked, then a count; requests that cannot be
// answered are refused with a word in the message log.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Station.h"
#include "app/StationBackfill.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "network/NetworkTestSupport.h"
#include "network/SamplePayload.h"
#include "support/Broker.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// Drives a whole station on a virtual clock against a real broker and follows backfill requests
// from topic to answer. Twenty samples go into the store and are logged, then a second client
// publishes four bad requests and one good one. The answers are read back from that client's
// recorded messages, and the refusals from the station's own message list. Samples must be logged,
// and both clients connected, before the first request goes out.
TEST(BackfillTest, AConsumerGetsThePeriodAgainFromTheFilesAndHostileRequestsAreRefused) {
  test::Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  std::filesystem::create_directories(dir.path() + "/Data");
  VirtualScheduler scheduler(EncodeDate(2027, 1, 5) + EncodeTime(10, 0, 0));
  test::RecordingStatusSink status;
  MemoryLinkProvider ports(scheduler);
  dir.Write("Setup/HARBOURLINE.INI",
            "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
            "[File]\nDaily Save Flag=1\nDaily File Directory=" +
                dir.path() + "/Data/\n[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" +
                std::to_string(broker.Port()) + "\nTopic Prefix=hl\nSite=north\n");
  Station station(scheduler, status, ports, dir.path());
  station.ReadIniFile();
  for (int i = 0; i < 20; ++i) {
    ParsedSample p;
    p.station = 1;
    p.instant = EncodeDate(2027, 1, 5) + EncodeTime(10, 0, 0) + FromMilliseconds(i * 1000.0);
    p.date = DatePart(p.instant);
    p.time = TimePart(p.instant);
    LatestValues latest;
    latest.pairs[0] = {1.0 + i / 100.0, 0.01};
    // Sample i carries 10:00:00 plus i seconds and the value 1.00 + i/100, so the store holds
    // 10:00:00 to 10:00:19.
    station.store().StoreSample(p, latest);
    scheduler.AdvanceBy(1000);
  }
  station.store().LogPending();
  ASSERT_TRUE(
      net::test::PumpAdvancingUntil(scheduler, [&] { return station.network().Connected(); }));

  // The wildcard also covers the $backfill levels: MQTT hides topics starting with a dollar sign
  // from wildcards just at the first level.
  net::test::Recorder consumer(scheduler, broker, "hl/north/Pier/#");
  ASSERT_TRUE(consumer.Connect());
  // Drops what arrived while connecting, so that the checks below see what follows the requests.
  consumer.messages.clear();
  const std::string request = "hl/north/Pier/$backfill";
  for (const char* hostile :
       {"not json", R"({"channel":"Tide","from":"2027-01-01","to":"2027-01-05"})",
        R"({"channel":"../../etc/passwd","from":"2027-01-05T10:00Z","to":"2027-01-05T11:00Z"})",
        R"({"channel":"Tide","from":"yesterday","to":"2027-01-05T11:00Z"})"}) {
    consumer.client().Publish(request, hostile, 1, false);
  }
  consumer.client().Publish(
      request, R"({"channel":"Tide","from":"2027-01-05T10:00:05Z","to":"2027-01-05T10:00:10Z"})", 1,
      false);
  // The good request is published last and nothing is pumped after this wait, so the refusal count
  // below relies on the four bad ones being handled before its done message.
  auto done = [&] {
    for (const auto& [t, p] : consumer.messages)
      if (t == "hl/north/Pier/$backfill/done") return true;
    return false;
  };
  ASSERT_TRUE(net::test::PumpAdvancingUntil(scheduler, done)) << station.backfill().Answered();
  std::vector<std::string> times;
  for (const auto& [t, p] : consumer.messages) {
    if (t != "hl/north/Pier/Tide") continue;
    const auto m = std::get<net::SampleMessage>(net::DecodeSample(p));
    // Live samples can arrive on the same topic; those without the mark are left out of the
    // comparison.
    if (!m.backfill) continue;
    EXPECT_FALSE(m.seq);
    times.push_back(FormatIsoUtc(m.time));
  }
  // The period is half open: 10:00:05 to 10:00:10 gives the five samples from :05 to :09, which is
  // also the count in the done message.
  EXPECT_EQ(times, (std::vector<std::string>{"2027-01-05T10:00:05Z", "2027-01-05T10:00:06Z",
                                             "2027-01-05T10:00:07Z", "2027-01-05T10:00:08Z",
                                             "2027-01-05T10:00:09Z"}));
  for (const auto& [t, p] : consumer.messages) {
    if (t == "hl/north/Pier/$backfill/done") {
      EXPECT_NE(p.find("\"count\":5"), std::string::npos) << p;
    }
  }
  int refused = 0;
  for (const auto& m : station.messages().Recent())
    refused += m.text.find("refused") != std::string::npos;
  // One refusal for each bad request; the good one alone counts as answered.
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(station.backfill().Answered(), 1);
}

}  // namespace
}  // namespace hl
