// Following a remote station through a real mosquitto: what another installation publishes is
// filed into a local station slot; what the broker delivers that does not belong there is
// ignored with a note in the message log.

#include <gtest/gtest.h>

#include "NetworkTestSupport.h"
#include "network/Follower.h"
#include "network/Network.h"
#include "network/Topics.h"

namespace hl::net {
namespace {

using test::Logged;
using test::PumpUntil;
using test::SettingsFor;

// What the store calls out to, recorded.
struct Calls final : StoreListener {
  void SampleLogged(LoggedSample& sample) override { daily.push_back(sample.channel); }
  void SaveBackupData(int) override { ++backup; }
  void Update_Data() override { ++updates; }
  std::vector<int> daily;
  int backup = 0;
  int updates = 0;
};

std::array<StationRecord, kStations> LocalStations() {
  std::array<StationRecord, kStations> s;
  s[0].name = "Home";
  s[0].slots[kSlotTide].fitted = "1";
  s[1].name = "Followed";
  for (int k : {0, 1, 2, 6}) s[1].slots[static_cast<size_t>(k)].fitted = "1";
  s[1].slots[2].label = "Tide";
  s[1].slots[6].label = "Air Pressure";
  return s;
}

SampleMessage Sample(TDateTime t, int slot, const std::string& channel, std::optional<double> v) {
  SampleMessage m;
  m.station = 1;
  m.station_name = "Pier";
  m.slot = slot;
  m.channel = channel;
  m.units = "M";
  m.time = t;
  m.value = v;
  m.spread = 0.002;
  return m;
}

class FollowTest : public ::testing::Test {
 protected:
  FollowTest() {
    store.BuildStore(10, LocalStations(), EncodeDate(2026, 12, 15));
    store.SetListener(&calls);
    settings.prefix = "hl";
    settings.follow[1] = {"north", "Pier", false};
  }
  int Column(int slot) const { return store.ColumnOf(2, slot); }

  VirtualScheduler vs{EncodeDate(2026, 12, 15) + EncodeTime(12, 0, 0)};
  MessageLog log{vs.clock()};
  hl::test::TempDir root;
  Store store;
  Calls calls;
  NetworkSettings settings;
  const TDateTime t0 = EncodeDate(2026, 12, 15) + EncodeTime(11, 0, 0);
};

TEST_F(FollowTest, SamplesPublishedElsewhereFillTheSlotThroughTheBroker) {
  if (hl::test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  hl::test::Broker broker;
  ASSERT_TRUE(broker.Start());
  hl::test::TempDir publisher_root;
  Network publisher(vs, log, publisher_root.path());
  ASSERT_TRUE(publisher.Configure(SettingsFor(broker, "north")));

  NetworkSettings s = SettingsFor(broker, "south");
  s.follow = settings.follow;
  s.follow[1].files = true;
  Network network(vs, log, root.path());
  Follower follower(network, store, calls, log, vs.clock());
  network.on_message = [&](const std::string& t, const std::string& p, bool) {
    follower.OnMessage(t, p);
  };
  ASSERT_TRUE(network.Configure(s));
  follower.Apply(s);
  ASSERT_TRUE(PumpUntil(vs, [&] { return network.Connected() && publisher.Connected(); }));
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.HealthOf(2) == Follower::Health::kOnline; }));
  ASSERT_TRUE(PumpUntil(vs, [&] { return network.SubscriptionsPending() == 0; }));

  for (int i = 0; i < 5; ++i) {
    const TDateTime t = t0 + FromMilliseconds(i * 60000);
    publisher.PublishSample(Sample(t, 2, "Tide", 1.5 + i * 0.1));
    publisher.PublishSample(
        Sample(t, 6, "Air Pressure", i == 3 ? std::nullopt : std::optional(1013.0)));
  }
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.Filed() == 10; })) << follower.Filed();
  // Row 0 is the newest sample, row 4 the first; predicted 0 without a prediction file, so the
  // surge is the tide itself.
  for (int row = 0; row < 5; ++row) {
    const int i = 4 - row;
    char tide[16];
    std::snprintf(tide, sizeof tide, "%.3f", 1.5 + i * 0.1);
    EXPECT_EQ(store.Text(row, Column(2)), tide) << row;
    EXPECT_EQ(store.Text(row, Column(2) + 1), "0.002");
    EXPECT_EQ(store.Text(row, Column(0)), "0.000");
    EXPECT_EQ(store.Text(row, Column(1)), tide);
    EXPECT_EQ(store.Text(row, Column(6)), i == 3 ? "9999.999" : "1013.000") << row;
    EXPECT_EQ(FormatDateTime(JoinDateTime(store.Date(row, Column(2)), store.Time(row, Column(2)))),
              FormatDateTime(t0 + FromMilliseconds(i * 60000)));
  }
  // The station's own channel is untouched; with files on, each finished sample was logged.
  EXPECT_EQ(store.Text(0, store.ColumnOf(1, 2)), "9999.999");
  EXPECT_EQ(calls.daily.size(), 4u * 4u);
  EXPECT_GT(calls.updates, 0);

  // The publishing installation says goodbye: the followed slot is lost.
  publisher.Stop();
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.HealthOf(2) == Follower::Health::kOffline; }));
  EXPECT_NE(follower.HealthText(2).find("lost"), std::string::npos) << follower.HealthText(2);
  EXPECT_TRUE(Logged(log, "Followed station 2 lost"));
  network.Stop();
}

TEST_F(FollowTest, AFollowerAwayGetsWhatWasPublishedMeanwhileFromItsKeptSession) {
  if (hl::test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  hl::test::Broker broker;
  ASSERT_TRUE(broker.Start());
  hl::test::TempDir publisher_root;
  Network publisher(vs, log, publisher_root.path());
  ASSERT_TRUE(publisher.Configure(SettingsFor(broker, "north")));
  ASSERT_TRUE(PumpUntil(vs, [&] { return publisher.Connected(); }));
  int published = 0;
  auto publish = [&](int count) {
    for (int i = 0; i < count; ++i, ++published)
      publisher.PublishSample(
          Sample(t0 + FromMilliseconds(published * 60000LL), 2, "Tide", published / 100.0));
    ASSERT_TRUE(PumpUntil(vs, [&] { return publisher.spool()->Pending() == 0; }));
  };

  for (const bool mqtt5 : {true, false}) {
    SCOPED_TRACE(mqtt5 ? "MQTT 5" : "MQTT 3.1.1");
    NetworkSettings s = SettingsFor(broker, mqtt5 ? "south5" : "south3");
    s.mqtt5 = mqtt5;
    s.follow = settings.follow;
    // A follower running, then away (stopped, as at a restart) while twenty samples come.
    {
      Network network(vs, log, root.path());
      Follower follower(network, store, calls, log, vs.clock());
      network.on_message = [&](const std::string& t, const std::string& p, bool) {
        follower.OnMessage(t, p);
      };
      ASSERT_TRUE(network.Configure(s));
      follower.Apply(s);
      ASSERT_TRUE(PumpUntil(vs, [&] { return follower.HealthOf(2) == Follower::Health::kOnline; }));
      // A new session is given the newest retained sample (in the second round).
      PumpUntil(
          vs, [] { return false; }, std::chrono::milliseconds(200));
      const int64_t before = follower.Filed();
      publish(3);
      ASSERT_TRUE(PumpUntil(vs, [&] { return follower.Filed() == before + 3; }))
          << follower.Filed();
      network.Stop();
    }
    publish(20);
    // Started again with the same settings: the broker kept the session and queued for it.
    Network network(vs, log, root.path());
    Follower follower(network, store, calls, log, vs.clock());
    network.on_message = [&](const std::string& t, const std::string& p, bool) {
      follower.OnMessage(t, p);
    };
    ASSERT_TRUE(network.Configure(s));
    follower.Apply(s);
    ASSERT_TRUE(PumpUntil(vs, [&] { return follower.Filed() >= 20; })) << follower.Filed();
    // Nothing more comes: no retained copy is filed again.
    PumpUntil(
        vs, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(follower.Filed(), 20);
    for (int row = 0; row < store.ViewPoints(); ++row)
      EXPECT_EQ(
          FormatDateTime(JoinDateTime(store.Date(row, Column(2)), store.Time(row, Column(2)))),
          FormatDateTime(t0 + FromMilliseconds((published - 1 - row) * 60000LL)))
          << row;
    network.Stop();
  }
  publisher.Stop();
}

TEST_F(FollowTest, AFollowerBackAfterMissingSamplesAsksForThemAndFilesThemIntoTheGap) {
  if (hl::test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  hl::test::Broker broker;
  ASSERT_TRUE(broker.Start());
  hl::test::TempDir publisher_root;
  Network publisher(vs, log, publisher_root.path());
  ASSERT_TRUE(publisher.Configure(SettingsFor(broker, "north")));
  test::Recorder requests(vs, broker, "hl/north/Pier/$backfill");
  ASSERT_TRUE(requests.Connect());
  ASSERT_TRUE(PumpUntil(vs, [&] { return publisher.Connected(); }));
  int published = 0;
  auto at = [&](int i) { return t0 + FromMilliseconds(i * 60000LL); };
  auto publish = [&](int count) {
    for (int i = 0; i < count; ++i, ++published)
      publisher.PublishSample(Sample(at(published), 2, "Tide", 1.0 + published / 100.0));
    ASSERT_TRUE(PumpUntil(vs, [&] { return publisher.spool()->Pending() == 0; }));
  };

  // A follower with a clean session: what is published while it is away is not queued for it.
  NetworkSettings s = SettingsFor(broker, "south");
  s.session_expiry_s = 0;
  s.follow = settings.follow;
  s.follow[1].files = true;
  Network network(vs, log, root.path());
  Follower follower(network, store, calls, log, vs.clock());
  std::vector<std::string> gap_lines;
  follower.file_gap_sample = [&](const LoggedSample& sample) {
    gap_lines.push_back(FormatTime(sample.time) + " " + sample.text + " " + sample.spread_text);
  };
  network.on_message = [&](const std::string& t, const std::string& p, bool) {
    follower.OnMessage(t, p);
  };
  ASSERT_TRUE(network.Configure(s));
  follower.Apply(s);
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.HealthOf(2) == Follower::Health::kOnline; }));
  ASSERT_TRUE(PumpUntil(vs, [&] { return network.SubscriptionsPending() == 0; }));
  publish(3);
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.Filed() == 3; })) << follower.Filed();

  network.Stop();
  publish(5);  // samples 3 to 7, never delivered to the follower
  vs.AdvanceBy(Follower::kBackfillEveryMs);
  ASSERT_TRUE(network.Configure(s));
  follower.Apply(s);
  ASSERT_TRUE(PumpUntil(vs, [&] { return network.Connected(); }));
  ASSERT_TRUE(PumpUntil(vs, [&] { return network.SubscriptionsPending() == 0; }));
  publish(1);  // sample 8: its number shows the gap

  // One request, for the period between the last sample it had and the first after the gap.
  ASSERT_TRUE(PumpUntil(vs, [&] { return !requests.messages.empty(); }));
  EXPECT_EQ(follower.BackfillRequests(), 1);
  const std::string request = requests.messages.front().second;
  EXPECT_NE(request.find("\"channel\":\"Tide\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"from\":\"" + FormatIsoUtc(at(2) + FromMilliseconds(1000)) + "\""),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("\"to\":\"" + FormatIsoUtc(at(7)) + "\""), std::string::npos) << request;
  // The new subscription brought the retained sample 7, then sample 8 came: the newest.
  ASSERT_TRUE(PumpUntil(vs, [&] {
    return FormatDateTime(JoinDateTime(store.Date(0, Column(2)), store.Time(0, Column(2)))) ==
           FormatDateTime(at(8));
  }));

  // Another consumer's backfill of a time this follower never asked for is not filed.
  publisher.PublishBackfill(Sample(at(-3), 2, "Tide", 0.5));
  // The publisher answers from its files: samples 2 to 8 again, marked as backfill.
  for (int i = 2; i <= 8; ++i) {
    SampleMessage m = Sample(at(i), 2, "Tide", 1.0 + i / 100.0);
    publisher.PublishBackfill(m);
  }
  ASSERT_TRUE(PumpUntil(vs, [&] { return follower.GapsFilled() == 4; })) << follower.GapsFilled();
  PumpUntil(
      vs, [] { return false; }, std::chrono::milliseconds(300));
  // Only the times it asked for and had no sample of, 3 to 6, each once, into the daily file; 2
  // and 7 are duplicates, and the store's newest sample is still sample 8.
  std::vector<std::string> expected;
  for (int i = 3; i <= 6; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %.3f 0.002", FormatTime(TimePart(at(i))).c_str(),
                  1.0 + i / 100.0);
    expected.push_back(line);
  }
  EXPECT_EQ(gap_lines, expected);
  EXPECT_EQ(FormatDateTime(JoinDateTime(store.Date(0, Column(2)), store.Time(0, Column(2)))),
            FormatDateTime(at(8)));
  EXPECT_GE(follower.Duplicates(), 2);
  EXPECT_EQ(follower.BackfillRequests(), 1);
  network.Stop();
  publisher.Stop();
}

TEST_F(FollowTest, BadInputFromTheBrokerIsIgnoredWithANoteAndNothingWrongFiled) {
  // No broker needed: these are the messages as the connection hands them over.
  Network network(vs, log, root.path());
  Follower follower(network, store, calls, log, vs.clock());
  follower.Apply(settings);
  const std::string topic = SampleTopic("hl", "north", "Pier", "Tide");
  follower.OnMessage(topic, EncodeSample(Sample(t0, 2, "Tide", 1.25)));
  ASSERT_EQ(follower.Filed(), 1);

  const std::string good = EncodeSample(Sample(t0 + FromMilliseconds(60000), 2, "Tide", 2.0));
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    return t.replace(t.find(from), from.size(), to);
  };
  const struct {
    std::string topic, payload, note;
  } cases[] = {
      {topic, "{\"station\":1,", "not JSON"},
      {topic, with("\"value\":2", "\"value\":\"2\""), "\"value\" is not a number"},
      {topic, with("\"value\":2", "\"value\":1e300"), "out of range"},
      {topic, good.substr(0, good.size() - 1) + ",\"x\":\"" + std::string(100000, 'a') + "\"}",
       "too long"},
      {SampleTopic("hl", "north", "Other", "Tide"), good, "no local station follows Other"},
      {SampleTopic("hl", "north", "Pier", "Wind"), good, "is not the topic's"},
      {SampleTopic("hl", "north", "Pier", "Air_Temperature"),
       EncodeSample(Sample(t0 + FromMilliseconds(60000), 7, "Air Temperature", 5.0)),
       "has no channel in slot 7"},
      {topic, EncodeSample(Sample(EncodeDate(2031, 1, 1), 2, "Tide", 9.0)), "in the future"},
      {topic, EncodeSample(Sample(EncodeDate(1970, 1, 1), 2, "Tide", 1.0)), "in the past"},
      {topic, with("\"value\":2", "\"value\":999999999"), "out of range for Tide"},
      {topic, with("\"spread\":0.002", "\"spread\":-0.5"), "spread -0.5 is out of range"},
      {SampleTopic("hl", "north", "Pier", "Air_Pressure"),
       EncodeSample(Sample(t0 + FromMilliseconds(60000), 6, "Air Pressure", -3.0)),
       "out of range for Air Pressure"},
      {"hl/north/$status", "maybe", "\"online\" or \"offline\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Notes about one topic come at most once a minute.
    vs.AdvanceBy(Follower::kReportEveryMs);
    follower.OnMessage(c.topic, c.payload);
    EXPECT_TRUE(Logged(log, c.note));
    EXPECT_EQ(follower.Filed(), 1);
    EXPECT_EQ(store.Text(0, Column(2)), "1.250");
    EXPECT_EQ(store.Text(1, Column(2)), "9999.999");
  }
  // A duplicate of a filed sample (QoS 1 may deliver one again) changes nothing either.
  follower.OnMessage(topic, EncodeSample(Sample(t0, 2, "Tide", 7.0)));
  EXPECT_EQ(store.Text(0, Column(2)), "1.250");
  EXPECT_EQ(store.Text(1, Column(2)), "9999.999");
  EXPECT_EQ(follower.Duplicates(), 1);
  // The same bad message again within the minute is counted, not noted again.
  follower.OnMessage(topic, "{\"station\":1,");
  const size_t notes = log.Recent().size();
  follower.OnMessage(topic, "{\"station\":1,");
  follower.OnMessage(topic, "[]");
  EXPECT_EQ(log.Recent().size(), notes);
  EXPECT_EQ(follower.Ignored(), static_cast<int64_t>(std::size(cases)) + 3);
  // Files stay untouched: the follow setting has them off.
  EXPECT_TRUE(calls.daily.empty());
}

TEST_F(FollowTest, ASampleAheadOfTheClockNeverHoldsTheFollowerUp) {
  Network network(vs, log, root.path());
  Follower follower(network, store, calls, log, vs.clock());
  follower.Apply(settings);
  const std::string tide = SampleTopic("hl", "north", "Pier", "Tide");
  const std::string air = SampleTopic("hl", "north", "Pier", "Air_Pressure");
  const TDateTime now = vs.clock().NowUtc();
  auto at = [&](int minutes) { return now + FromMilliseconds(minutes * 60000LL); };

  follower.OnMessage(tide, EncodeSample(Sample(at(-2), 2, "Tide", 1.0)));
  // A publisher's clock 50 minutes fast: inside the future bound, so it is filed...
  follower.OnMessage(tide, EncodeSample(Sample(at(50), 2, "Tide", 9.0)));
  ASSERT_EQ(follower.Filed(), 2);
  // ...but the samples on time that follow are filed too, each in a row of its own.
  follower.OnMessage(tide, EncodeSample(Sample(at(-1), 2, "Tide", 1.1)));
  follower.OnMessage(air, EncodeSample(Sample(at(-1), 6, "Air Pressure", 1010.0)));
  follower.OnMessage(tide, EncodeSample(Sample(at(0), 2, "Tide", 1.2)));
  EXPECT_EQ(follower.Filed(), 5);
  EXPECT_TRUE(Logged(log, "was ahead of the clock; following goes on from"));
  EXPECT_EQ(store.Text(0, Column(2)), "1.200");
  EXPECT_EQ(store.Text(1, Column(2)), "1.100");
  EXPECT_EQ(store.Text(1, Column(6)), "1010.000");
  EXPECT_EQ(store.Text(2, Column(2)), "9.000");
  EXPECT_EQ(store.Text(3, Column(2)), "1.000");

  // Duplicates are judged by channel and time against what was filed, whatever came between:
  // the fast sample and an earlier one come again and change nothing.
  for (const auto& [t, v] : {std::pair{at(50), 9.0}, std::pair{at(-1), 1.1}})
    follower.OnMessage(tide, EncodeSample(Sample(t, 2, "Tide", v)));
  EXPECT_EQ(follower.Duplicates(), 2);
  EXPECT_EQ(follower.Filed(), 5);
  EXPECT_EQ(store.Text(0, Column(2)), "1.200");

  // A channel's sample for a row already finished cannot be filed without splitting that row:
  // it is refused with a note, never filed as a row of its own.
  follower.OnMessage(air, EncodeSample(Sample(at(-2), 6, "Air Pressure", 1011.0)));
  EXPECT_TRUE(Logged(log, "came too late for its row"));
  EXPECT_EQ(follower.Filed(), 5);
  EXPECT_EQ(follower.Ignored(), 1);
  EXPECT_EQ(store.Text(0, Column(6)), "9999.999");
  // And it goes on: the next sample is filed.
  follower.OnMessage(tide, EncodeSample(Sample(at(1), 2, "Tide", 1.3)));
  EXPECT_EQ(store.Text(0, Column(2)), "1.300");
}

TEST(FollowSettingsTest, RangesAndPastLimitAreRead) {
  IniDocument ini;
  ini.WriteString(kNetworkSection, "Follow Range Tide", "-5, 12.5");
  ini.WriteString(kNetworkSection, "Follow Range Wind Direction", "not a range");
  ini.WriteInteger(kNetworkSection, "Follow Past Limit Hours", 6);
  const NetworkSettings s = ReadNetworkKeys(ini);
  EXPECT_EQ(s.follow_ranges[kSlotTide].min, -5.0);
  EXPECT_EQ(s.follow_ranges[kSlotTide].max, 12.5);
  // A range that does not read keeps the default.
  EXPECT_TRUE(s.follow_ranges[kSlotWindDirection] == DefaultFollowRanges()[kSlotWindDirection]);
  EXPECT_EQ(s.follow_past_limit_h, 6);
  IniDocument written;
  WriteNetworkKeys(written, s);
  EXPECT_EQ(written.ReadString(kNetworkSection, "Follow Range Tide", ""), "-5 12.5");
  EXPECT_TRUE(ReadNetworkKeys(written).follow_ranges == s.follow_ranges);
}

}  // namespace
}  // namespace hl::net
