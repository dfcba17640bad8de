// harbourline-tool archive between a real broker and a real PostgreSQL: every sample stored
// once, a gap in a channel's numbers asked for again and accounted for, and what was published
// while the archiver was killed delivered when it comes back.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "archive/PgArchive.h"
#include "base/VirtualScheduler.h"
#include "network/MqttClient.h"
#include "network/NetworkTestSupport.h"
#include "network/SamplePayload.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

namespace hl::archive {
namespace {

using namespace std::chrono_literals;

const int64_t kT0 = 1799150400;  // 2027-01-05T12:00:00Z

std::string Sample(int seq, bool backfill = false) {
  net::SampleMessage m;
  m.station = 1;
  m.station_name = "Pier";
  m.slot = 2;
  m.channel = "Tide";
  m.units = "M";
  m.time = FromUnixSeconds(static_cast<double>(kT0 + seq));
  m.value = 1.0 + seq / 1000.0;
  if (backfill) {
    m.backfill = true;
  } else {
    m.seq = seq;
  }
  return net::EncodeSample(m);
}

class ArchiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::Postgres::BinDir().empty()) GTEST_SKIP() << "PostgreSQL is not installed";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(pg.Start()) << pg.Log();
  }
  bool StartArchiver(test::ChildProcess& p) {
    return p.Start({HL_TOOL_PROGRAM, "archive", "--broker", broker.Address(), "--database",
                    pg.ConnInfo(), "--prefix", "hl", "--client-id", "archive-test"},
                   dir.File("archive.out"), dir.File("archive.err"));
  }
  ChannelReport Tide() {
    PgArchive store(pg.ConnInfo());
    auto report = store.Report();
    if (auto* rows = std::get_if<std::vector<ChannelReport>>(&report)) {
      for (const ChannelReport& c : *rows)
        if (c.channel == "Tide") return c;
    }
    return {};
  }
  // Publishes until the archive has stored the probe (the archiver's subscription is in place).
  bool Publish(net::MqttClient& client, const std::string& payload) {
    return client.Publish("hl/north/Pier/Tide", payload, 1, false) >= 0;
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return net::test::PumpUntil(
        vs,
        [&] {
          if (done()) return true;
          std::this_thread::sleep_for(20ms);
          return false;
        },
        limit);
  }

  test::TempDir dir;
  test::Broker broker;
  test::Postgres pg;
  VirtualScheduler vs;
};

TEST_F(ArchiverTest, EverySampleOnceAGapBackfilledAndAKilledArchiverMissesNothing) {
  test::ChildProcess archiver;
  ASSERT_TRUE(StartArchiver(archiver));
  net::MqttClient station(vs);
  net::BrokerOptions options;
  options.host = "127.0.0.1";
  options.port = broker.Port();
  options.client_id = "station";
  std::vector<std::string> requests;
  station.on_connected = [&] { station.Subscribe("hl/north/Pier/$backfill", 1); };
  station.on_message = [&](const std::string&, const std::string& payload, bool) {
    requests.push_back(payload);
  };
  int acknowledged = 0;
  station.on_published = [&](int) { ++acknowledged; };
  station.Connect(options);
  ASSERT_TRUE(net::test::PumpUntil(vs, [&] { return station.Connected(); }));
  // The first sample again and again until the archiver's subscription has it.
  ASSERT_TRUE(WaitFor([&] {
    Publish(station, Sample(1));
    return Tide().received == 1;
  })) << test::ReadFile(dir.File("archive.err"));

  // 2 to 10, a duplicate, then 16 to 20: 11 to 15 never came.
  for (int seq = 2; seq <= 10; ++seq) Publish(station, Sample(seq));
  Publish(station, Sample(5));
  for (int seq = 16; seq <= 20; ++seq) Publish(station, Sample(seq));
  ASSERT_TRUE(WaitFor([&] { return !requests.empty() && Tide().received == 15; }))
      << Tide().received << " " << test::ReadFile(dir.File("archive.err"));
  EXPECT_EQ(
      requests.front(),
      "{\"channel\":\"Tide\",\"from\":\"2027-01-05T12:00:11Z\",\"to\":\"2027-01-05T12:00:16Z\"}");
  ChannelReport before = Tide();
  EXPECT_EQ(before.expected, 20);
  EXPECT_EQ(before.missing, 5);

  // The station answers the request from its files.
  for (int seq = 11; seq <= 15; ++seq) Publish(station, Sample(seq, true));
  station.Publish(
      "hl/north/Pier/$backfill/done",
      R"({"channel":"Tide","from":"2027-01-05T12:00:11Z","to":"2027-01-05T12:00:16Z","count":5})",
      1, false);
  ASSERT_TRUE(WaitFor([&] { return Tide().backfilled == 5 && Tide().missing == 0; }));
  EXPECT_EQ(Tide().expected, 20);

  // Killed: what is published meanwhile waits in the broker's session for the next start.
  ASSERT_EQ(::kill(archiver.Pid(), SIGKILL), 0);
  int status = 0;
  archiver.Wait(5s, status);
  const int before_down = acknowledged;
  for (int seq = 21; seq <= 25; ++seq) Publish(station, Sample(seq));
  // All five are with the broker before the archiver comes back.
  ASSERT_TRUE(net::test::PumpUntil(vs, [&] { return acknowledged >= before_down + 5; }));
  test::ChildProcess again;
  ASSERT_TRUE(StartArchiver(again));
  ASSERT_TRUE(WaitFor([&] { return Tide().received == 20; })) << Tide().received;
  const ChannelReport after = Tide();
  EXPECT_EQ(after.expected, 25);
  EXPECT_EQ(after.missing, 0);
  EXPECT_EQ(again.Stop(10s), 0);

  // The report from the command line.
  std::string out;
  if (FILE* p = popen(
          (std::string(HL_TOOL_PROGRAM) + " archive --report --database '" + pg.ConnInfo() + "'")
              .c_str(),
          "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(
      out,
      "site,station,channel,expected,received,backfilled,missing\nnorth,Pier,Tide,25,20,5,0\n");
}

TEST_F(ArchiverTest, AnUnreachableDatabaseIsSaidAndTheExitIsOne) {
  test::ChildProcess archiver;
  ASSERT_TRUE(
      archiver.Start({HL_TOOL_PROGRAM, "archive", "--broker", broker.Address(), "--database",
                      "host=" + dir.path() + " port=1 dbname=none", "--timeout", "1"},
                     dir.File("archive.out"), dir.File("archive.err")));
  int status = 0;
  ASSERT_TRUE(archiver.Wait(20s, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(test::ReadFile(dir.File("archive.err")).find("the database cannot be reached"),
            std::string::npos);
}

}  // namespace
}  // namespace hl::archive
