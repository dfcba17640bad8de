// Publishing through a real mosquitto on 127.0.0.1: the broker away for a minute while samples
// flow, a program that ends without its shutdown and finds its spool again, credentials.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "NetworkTestSupport.h"
#include "network/Network.h"
#include "network/SamplePayload.h"

namespace hl::net {
namespace {

using test::Logged;
using test::PumpAdvancingUntil;
using test::PumpUntil;
using test::Recorder;
using test::SettingsFor;

// Station, slot name and units stay fixed so that two samples differ only in what a test passes
// in. The station name and the channel become the last two topic levels: "Tide" published for the
// site "north" arrives on hl/north/Pier/Tide.
SampleMessage SampleAt(TDateTime t, const std::string& channel, int slot, double value) {
  SampleMessage m;
  m.station = 1;
  m.station_name = "Pier";
  m.slot = slot;
  m.channel = channel;
  m.units = "M";
  m.time = t;
  m.value = value;
  m.spread = 0.001;
  m.serial = 54321;
  return m;
}

// Per topic, the sample times in the order they arrived, duplicates (same topic and time) dropped
// as a consumer does.
std::map<std::string, std::vector<std::string>> TimesPerTopic(
    const std::vector<std::pair<std::string, std::string>>& messages, int* duplicates = nullptr) {
  std::map<std::string, std::vector<std::string>> times;
  // Keyed by topic as well as time, because two channels sampled in the same second are not
  // duplicates of each other.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [topic, payload] : messages) {
    auto decoded = DecodeSample(payload);
    // Payloads that are no sample are passed over, so the "online" on a status topic adds no entry
    // to the map. Tests that look at times.begin() depend on that.
    if (!std::holds_alternative<SampleMessage>(decoded)) continue;
    const std::string t = FormatIsoUtc(std::get<SampleMessage>(decoded).time);
    // The first arrival fixes a sample's place, and a redelivery counts as a duplicate without
    // disturbing the order: arrivals 1, 2, 3, 2, 3, 4 become 1, 2, 3, 4.
    if (!seen.insert({topic, t}).second) {
      if (duplicates) ++*duplicates;
      continue;
    }
    times[topic].push_back(t);
  }
  return times;
}

class PublishTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in SetUp keeps the test body from running, so every test of this
  // fixture begins with a started broker.
  void SetUp() override {
    if (hl::test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
    ASSERT_TRUE(broker.Start()) << broker.Log();
  }
  hl::test::Broker broker;
  hl::test::TempDir root;
  VirtualScheduler vs{EncodeDate(2026, 12, 15)};
  // Takes its clock from vs, so it has to stay declared after it: members are built in this order
  // and destroyed in reverse.
  MessageLog log{vs.clock()};
};

TEST_F(PublishTest, BrokerAwayForAMinuteWhileSamplesFlowLosesNothingAndKeepsTheOrder) {
  // Each + stands for exactly one level, so the filter takes the channels' topics and leaves out
  // hl/north/$status, which is a level shorter.
  Recorder recorder(vs, broker, "hl/north/+/+");
  ASSERT_TRUE(recorder.Connect());
  Network net(vs, log, root.path());
  ASSERT_TRUE(net.Configure(SettingsFor(broker, "north")));
  ASSERT_TRUE(PumpUntil(vs, [&] { return net.Connected(); }));

  const TDateTime t0 = EncodeDate(2026, 12, 15) + EncodeTime(10, 0, 0);
  constexpr int kSeconds = 150;
  for (int i = 0; i < kSeconds; ++i) {
    if (i == 30) {
      ASSERT_TRUE(broker.Stop());
      // Waiting for the loss to be noticed makes sample 30 the first one published with the
      // connection known to be down.
      ASSERT_TRUE(PumpUntil(vs, [&] { return !net.Connected(); }));
      EXPECT_TRUE(Logged(log, "Broker away"));
    }
    // Samples 30 to 89 on two channels are 60 * 2 = 120 messages. The check is "at least", since
    // earlier ones may still lack their acknowledgement.
    if (i == 90) {
      // A minute of samples went to the spool meanwhile.
      EXPECT_GE(net.spool()->Pending(), 120u);
      ASSERT_TRUE(broker.Start());
      // The recorder has to be subscribed again before the spool drains: a broker hands a message
      // that is not retained only to those subscribed when it comes in. Connect() pumps without
      // moving the virtual clock.
      ASSERT_TRUE(recorder.Connect());
    }
    // The time is worked out from i and not read from the virtual clock, so the expected list can
    // be rebuilt from t0 alone.
    const TDateTime t = t0 + FromMilliseconds(i * 1000);
    net.PublishSample(SampleAt(t, "Tide", 2, 1.0 + i / 1000.0));
    net.PublishSample(SampleAt(t, "Air Pressure", 6, 1013.0));
    // The predicate below never holds, which turns PumpUntil into a fixed wait in real time: 2 ms
    // a round with the broker away, 5 ms otherwise. Its false result is expected and ignored.
    vs.AdvanceBy(1000);
    // The retry timer's attempts get their answers before the clock moves on.
    PumpUntil(
        vs, [] { return false; }, std::chrono::milliseconds(i >= 30 && i < 90 ? 2 : 5));
  }
  // PumpUntil leaves the virtual clock standing, so the drain, which that clock paces, must have
  // had its time in the 60 rounds since the broker came back. Pending() reaches 0 only when the
  // messages are acknowledged, not merely sent.
  ASSERT_TRUE(PumpUntil(
      vs, [&] { return net.Connected() && net.spool()->Pending() == 0; }, std::chrono::seconds(20)))
      << net.StateText();
  EXPECT_TRUE(Logged(log, "Broker back"));

  // Everything published while the recorder listened arrives in order per topic.
  ASSERT_TRUE(PumpUntil(vs, [&] {
    const auto times = TimesPerTopic(recorder.messages);
    return times.size() == 2 && times.begin()->second.size() >= kSeconds - 30 &&
           times.rbegin()->second.size() >= kSeconds - 30;
  })) << recorder.messages.size();
  int duplicates = 0;
  const auto times = TimesPerTopic(recorder.messages, &duplicates);
  for (const auto& [topic, list] : times) {
    SCOPED_TRACE(topic);
    // The recorder was away with the broker for samples 30 to 89; the spool brought them all,
    // and those before 30 it had already.
    std::vector<std::string> expected;
    for (int i = 0; i < kSeconds; ++i)
      expected.push_back(FormatIsoUtc(t0 + FromMilliseconds(i * 1000)));
    // Comparing whole lists catches a lost sample, a swapped pair and a stray one alike.
    // Duplicates are only printed, because QoS 1 permits them.
    EXPECT_EQ(list, expected);
  }
  std::printf("messages received: %zu, duplicates: %d\n", recorder.messages.size(), duplicates);
  net.Stop();
}

TEST_F(PublishTest, ASpoolLeftByAProgramThatDidNotShutDownDrainsAfterTheRestart) {
  ASSERT_TRUE(broker.Stop());
  const TDateTime t0 = EncodeDate(2026, 12, 15) + EncodeTime(10, 0, 0);
  constexpr int kSamples = 2000;
  {
    // The inner scope ends this Network before the second one opens the same root folder. That
    // folder is all that carries the samples over.
    Network net(vs, log, root.path());
    ASSERT_TRUE(net.Configure(SettingsFor(broker, "north")));
    for (int i = 0; i < kSamples; ++i)
      net.PublishSample(SampleAt(t0 + FromMilliseconds(i * 1000), "Tide", 2, i));
    EXPECT_EQ(net.spool()->Pending(), static_cast<size_t>(kSamples));
    // Destroyed without Stop(): no goodbye, nothing flushed beyond what was written.
  }
  ASSERT_TRUE(broker.Start());
  // The # also reaches $status, since MQTT withholds from wildcards only topics whose first level
  // begins with $. Subscribing before the second Network starts lets the recorder see its
  // "online".
  Recorder recorder(vs, broker, "hl/north/#");
  ASSERT_TRUE(recorder.Connect());
  Network net(vs, log, root.path());
  ASSERT_TRUE(net.Configure(SettingsFor(broker, "north")));
  // The clock has to advance here or the paced drain would stand still. An empty spool means the
  // broker has the messages, not that the recorder does, hence the second wait.
  ASSERT_TRUE(PumpAdvancingUntil(vs, [&] { return net.spool()->Pending() == 0; }));
  ASSERT_TRUE(PumpUntil(vs, [&] {
    const auto times = TimesPerTopic(recorder.messages);
    return !times.empty() && times.begin()->second.size() == kSamples;
  })) << recorder.messages.size();
  const auto times = TimesPerTopic(recorder.messages);
  const auto& list = times.at("hl/north/Pier/Tide");
  for (int i = 0; i < kSamples; ++i)
    ASSERT_EQ(list[static_cast<size_t>(i)], FormatIsoUtc(t0 + FromMilliseconds(i * 1000)));
  // The status topic says the station is online.
  bool online = false;
  for (const auto& [t, p] : recorder.messages) online |= t == "hl/north/$status" && p == "online";
  EXPECT_TRUE(online);
  net.Stop();
}

TEST_F(PublishTest, TheSpoolDrainsAtItsRateSoAConsumersQueueAtTheBrokerIsNotOverrun) {
  ASSERT_TRUE(broker.Stop());
  NetworkSettings s = SettingsFor(broker, "north");
  s.drain_rate = 100;
  // What may have been sent by a given moment is this allowance plus the rate times the seconds
  // passed.
  const double burst = s.drain_rate * Network::kDrainBurstSeconds;
  Network net(vs, log, root.path());
  ASSERT_TRUE(net.Configure(s));
  const TDateTime t0 = EncodeDate(2026, 12, 15) + EncodeTime(10, 0, 0);
  constexpr int kSamples = 600;
  for (int i = 0; i < kSamples; ++i)
    net.PublishSample(SampleAt(t0 + FromMilliseconds(i * 1000), "Tide", 2, i));
  ASSERT_TRUE(broker.Start());
  Recorder recorder(vs, broker, "hl/north/Pier/Tide");
  ASSERT_TRUE(recorder.Connect());
  ASSERT_TRUE(PumpAdvancingUntil(
      vs, [&] { return net.Connected(); }, 100));
  // The allowance is measured from the moment the connection is seen, because nothing can drain
  // before it.
  const int64_t start_ms = ToMilliseconds(vs.clock().NowUtc());
  // Each tenth of a second of the clock lets the broker deliver all it was given.
  for (int step = 0; step <= 20; ++step) {
    PumpUntil(
        vs, [] { return false; }, std::chrono::milliseconds(30));
    const double elapsed_s = (ToMilliseconds(vs.clock().NowUtc()) - start_ms) / 1000.0;
    // With a rate of 100, the bound is burst + 1 at step 0, burst + 101 at step 10 (1 s) and burst
    // + 201 at step 20 (2 s). Only the virtual clock counts; the 30 ms waits add nothing to it.
    ASSERT_LE(recorder.messages.size(), burst + s.drain_rate * elapsed_s + 1) << step;
    vs.AdvanceBy(100);
  }
  // The lower bound keeps a stalled drain from passing: two seconds at 100 a second allow 200, and
  // half of that must have arrived.
  EXPECT_GE(recorder.messages.size(), 100u);
  // It goes on to the end, in order.
  ASSERT_TRUE(PumpAdvancingUntil(
      vs, [&] { return recorder.messages.size() >= kSamples; }, 100))
      << recorder.messages.size();
  const auto times = TimesPerTopic(recorder.messages);
  const auto& list = times.at("hl/north/Pier/Tide");
  ASSERT_EQ(list.size(), static_cast<size_t>(kSamples));
  for (int i = 0; i < kSamples; ++i)
    ASSERT_EQ(list[static_cast<size_t>(i)], FormatIsoUtc(t0 + FromMilliseconds(i * 1000)));
  net.Stop();
}

TEST_F(PublishTest, TwoInstallationsUnderOneClientIdAreToldSoAndBackOff) {
  NetworkSettings s = SettingsFor(broker, "north");
  s.client_id = "harbourline-twin";
  // An MQTT broker closes the existing connection when another client connects with the same id.
  // Separate folders and logs leave the two installations nothing in common but the broker and
  // this id.
  hl::test::TempDir other_root;
  MessageLog other_log{vs.clock()};
  Network a(vs, log, root.path());
  Network b(vs, other_log, other_root.path());
  ASSERT_TRUE(a.Configure(s));
  ASSERT_TRUE(PumpUntil(vs, [&] { return a.Connected(); }));
  ASSERT_TRUE(b.Configure(s));
  // Each connection takes the id from the other, which tries again and takes it back.
  ASSERT_TRUE(PumpAdvancingUntil(
      vs, [&] { return a.ClientIdClash() && b.ClientIdClash(); }, 100, std::chrono::seconds(30)))
      << a.StateText() << " / " << b.StateText();
  for (const MessageLog* l : {&log, &other_log}) {
    EXPECT_TRUE(Logged(*l, "another client uses the id harbourline-twin"));
    int notes = 0;
    for (const LogMessage& m : l->Recent())
      notes += m.text.starts_with("Broker away") || m.text.starts_with("Broker back");
    // Each short connection may leave one "Broker back" and one "Broker away", so the notes are
    // bounded by two for each connection it takes to recognise the clash.
    EXPECT_LE(notes, 2 * Network::kShortConnectionsForClash);
  }
  EXPECT_NE(a.StateText().find("another client uses the id"), std::string::npos);
  // While the clash lasts, nothing more is noted: the log is not filled twice a second.
  const size_t before = log.Recent().size() + other_log.Recent().size();
  // Runs for 1200 ms of real time. Each round sleeps at least 1 ms and moves the clock by 500 ms,
  // so many retries fall due while the log must not grow.
  PumpAdvancingUntil(
      vs, [] { return false; }, 500, std::chrono::milliseconds(240 * 5));
  EXPECT_EQ(log.Recent().size() + other_log.Recent().size(), before);
  EXPECT_TRUE(a.ClientIdClash() && b.ClientIdClash());
  a.Stop();
  b.Stop();
}

TEST(ClientIdTest, EachNewInstallationGetsAnIdOfItsOwn) {
  NetworkSettings s;
  s.site = "Pier Head";
  const std::string one = MakeClientId(s);
  EXPECT_TRUE(one.starts_with("harbourline-Pier_Head-")) << one;
  // The same settings give a different id at each call, so the id does not follow from the
  // settings alone. The space in the site comes out as an underscore.
  EXPECT_NE(one, MakeClientId(s));
}

TEST_F(PublishTest, AGoodbyeSaysOfflineOnTheStatusTopicAfterOnline) {
  Recorder recorder(vs, broker, "hl/north/$status");
  ASSERT_TRUE(recorder.Connect());
  auto net = std::make_unique<Network>(vs, log, root.path());
  ASSERT_TRUE(net->Configure(SettingsFor(broker, "north")));
  ASSERT_TRUE(PumpUntil(vs, [&] {
    return !recorder.messages.empty() && recorder.messages.back().second == "online";
  }));
  net->Stop();
  // back() may be used without an emptiness check because the wait above ended with at least one
  // message, and the recorder never removes any.
  ASSERT_TRUE(PumpUntil(vs, [&] { return recorder.messages.back().second == "offline"; }));
}

TEST_F(PublishTest, CredentialsFileReadableByOthersIsRefusedAndThePasswordNeverLogged) {
  const std::string secret = "s3cret-Word";
  hl::test::TempDir conf;
  const std::string passwords = conf.File("passwords");
  // The -b option takes the password from the command line, so the tool does not stop to ask for
  // it.
  ASSERT_EQ(
      std::system(
          ("mosquitto_passwd -c -b " + passwords + " pier " + secret + " >/dev/null 2>&1").c_str()),
      0);
  hl::test::Broker secured("allow_anonymous false\npassword_file " + passwords + "\n");
  ASSERT_TRUE(secured.Start()) << secured.Log();

  const std::string creds = root.File("creds");
  root.Write("creds", "username=pier\npassword=wrong\n");
  ::chmod(creds.c_str(), 0644);
  NetworkSettings s = SettingsFor(secured, "north");
  s.credentials_file = creds;
  Network net(vs, log, root.path());
  // Mode 0644 lets group and others read the file, and Configure() refuses it before anything
  // starts, so no connection is attempted.
  EXPECT_FALSE(net.Configure(s));
  EXPECT_FALSE(net.Running());
  EXPECT_TRUE(Logged(log, "may be read by others"));

  // A wrong password: the broker refuses, and the program says so and keeps trying.
  ::chmod(creds.c_str(), 0600);
  // True means the settings were accepted, not that the broker let the program in. The refusal
  // comes later, while events are pumped.
  EXPECT_TRUE(net.Configure(s));
  ASSERT_TRUE(PumpUntil(vs, [&] {
    return Logged(log, "the broker refused the connection: not authorised");
  })) << net.StateText();
  EXPECT_FALSE(net.Connected());

  root.Write("creds", "username=pier\npassword=" + secret + "\n");
  // The settings are unchanged and only the file's content differs, so this works only if
  // Configure() reads the file again.
  EXPECT_TRUE(net.Configure(s));
  ASSERT_TRUE(PumpUntil(vs, [&] { return net.Connected(); })) << net.StateText();
  EXPECT_TRUE(Logged(log, "as user pier"));
  // Goes through all the log still holds, including what the earlier attempts left. The user's
  // name may appear there, the password may not.
  for (const LogMessage& m : log.Recent()) EXPECT_EQ(m.text.find(secret), std::string::npos);
  net.Stop();
}

}  // namespace
}  // namespace hl::net
