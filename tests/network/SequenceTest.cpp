// Each channel's samples are numbered so a consumer sees a gap: the numbers go on across a clean
// restart, never repeat after a kill, and a backfilled sample carries none of its own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "base/MessageLog.h"
#include "base/VirtualScheduler.h"
#include "network/Network.h"
#include "network/SamplePayload.h"
#include "support/Broker.h"
#include "support/TestSupport.h"

namespace hl::net {
namespace {

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest()
      : scheduler(EncodeDate(2027, 1, 5) + EncodeTime(10, 0, 0)), log(scheduler.clock()) {
    std::filesystem::create_directories(dir.path() + "/Data");
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = 1;  // nobody listens there: everything stays in the spool
    settings.site = "north";
  }
  std::unique_ptr<Network> Start() {
    auto n = std::make_unique<Network>(scheduler, log, dir.path());
    EXPECT_TRUE(n->Configure(settings));
    return n;
  }
  static SampleMessage Sample(const std::string& channel, int second) {
    SampleMessage m;
    m.station = 1;
    m.station_name = "Pier";
    m.slot = 2;
    m.channel = channel;
    m.time = EncodeDate(2027, 1, 5) + EncodeTime(10, 0, second);
    m.value = 1.0;
    return m;
  }
  // The sequence numbers of what the spool holds for the channel, in order.
  static std::vector<std::optional<uint64_t>> Spooled(Network& n, const std::string& channel) {
    std::vector<std::optional<uint64_t>> numbers;
    n.spool()->Rewind();
    while (const SpoolRecord* r = n.spool()->Next()) {
      auto m = DecodeSample(r->payload);
      if (auto* s = std::get_if<SampleMessage>(&m); s && s->channel == channel)
        numbers.push_back(s->seq);
    }
    return numbers;
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MessageLog log;
  NetworkSettings settings;
};

TEST_F(SequenceTest, EachChannelCountsItsOwnSamplesAndACleanRestartGoesOnWithoutAGap) {
  {
    auto n = Start();
    for (int i = 0; i < 3; ++i) n->PublishSample(Sample("Tide", i));
    n->PublishSample(Sample("Air Pressure", 0));
    EXPECT_EQ(Spooled(*n, "Tide"), (std::vector<std::optional<uint64_t>>{1, 2, 3}));
    EXPECT_EQ(Spooled(*n, "Air Pressure"), (std::vector<std::optional<uint64_t>>{1}));
    n->Stop();
  }
  auto n = Start();
  n->PublishSample(Sample("Tide", 3));
  EXPECT_EQ(n->LastSequence(Sample("Tide", 0)), 4u);
  EXPECT_EQ(n->LastSequence(Sample("Air Pressure", 0)), 1u);
}

TEST_F(SequenceTest, AfterAKillTheNumbersJumpAndNeverRepeat) {
  auto killed = Start();
  for (int i = 0; i < 5; ++i) killed->PublishSample(Sample("Tide", i));
  // No stop: the next program starts on what the killed one left on the disk.
  auto next = Start();
  next->PublishSample(Sample("Tide", 5));
  const uint64_t after = next->LastSequence(Sample("Tide", 0));
  EXPECT_GT(after, 5u);
  EXPECT_LE(after, 5u + Network::kSequenceBlock + 1);
}

// A pipe where the numbers are kept must not hold the first publication: it is reported, the
// numbers start again, and the next save puts a file in its place.
TEST_F(SequenceTest, APipeInPlaceOfTheNumbersHoldsNothingAndIsReplaced) {
  std::filesystem::create_directories(dir.path() + "/Data/Spool");
  const std::string path = dir.path() + "/Data/Spool/sequence";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto n = Start();
  n->PublishSample(Sample("Tide", 0));
  EXPECT_EQ(n->LastSequence(Sample("Tide", 0)), 1u);
  bool reported = false;
  for (const LogMessage& m : log.Recent())
    reported = reported || m.text.find("sequence: not a regular file") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(SequenceTest, ABackfilledSampleIsMarkedAndUnnumberedAndLeavesTheCountAlone) {
  auto n = Start();
  n->PublishSample(Sample("Tide", 0));
  n->PublishBackfill(Sample("Tide", 1));
  n->PublishSample(Sample("Tide", 2));
  EXPECT_EQ(Spooled(*n, "Tide"), (std::vector<std::optional<uint64_t>>{1, std::nullopt, 2}));
  n->spool()->Rewind();
  int backfilled = 0;
  while (const SpoolRecord* r = n->spool()->Next()) {
    auto m = std::get<SampleMessage>(DecodeSample(r->payload));
    if (m.backfill) {
      ++backfilled;
      EXPECT_FALSE(r->retain);
    }
  }
  EXPECT_EQ(backfilled, 1);
  // The numbers survive the payload's round trip.
  SampleMessage m = Sample("Tide", 0);
  m.seq = 9007199254740991ULL;
  EXPECT_EQ(std::get<SampleMessage>(DecodeSample(EncodeSample(m))).seq, m.seq);
  EXPECT_TRUE(
      std::holds_alternative<std::string>(DecodeSample(R"({"station":1,"slot":2,"seq":-4})")));
}

}  // namespace
}  // namespace hl::net
