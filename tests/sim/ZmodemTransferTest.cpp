// The ZMODEM receiver against the simulated instrument's sender on the memory line, on virtual
// time: whole files, recovery, and every way a transfer can go wrong ending in time.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimOptions.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ZmodemReceiver.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// The receiver on end A and the instrument on end B share one virtual clock, so nothing moves
// until a test advances the scheduler. The finished callback fills result_, and Receive waits only
// while that is empty, so a test running several transfers resets it before each one.
class ZmodemTransferTest : public ::testing::Test {
 protected:
  ZmodemTransferTest()
      : line_(scheduler_, 115200),
        sim_(scheduler_, line_.B()),
        receiver_(scheduler_, [this](std::string_view b) {
          // Keeps a copy of what the receiver itself sends, for tests that look for a header or
          // the abort sequence. Requests written straight to line_.A() don't pass here and never
          // show up in sent_.
          sent_ += b;
          return line_.A().Write(b);
        }) {
    line_.A().Open();
    line_.B().Open();
    line_.A().SetOnBytes([this](std::string_view b) { receiver_.Feed(b); });
    receiver_.SetOnFinished([this](const ZmodemResult& r) {
      result_ = r;
      // Taken inside the callback because Receive polls in 50 ms steps; Duration() is then exact
      // rather than rounded up to the next step.
      finished_at_ms_ = scheduler_.ElapsedMs();
    });
  }

  void AddFile(const std::string& name, int64_t size) {
    // Only name and size are registered. The bytes to expect come from LoggedFileContents with the
    // same two values.
    sim_.state().files.push_back({name, EncodeDate(2026, 1, 1), size});
  }

  // Requests `name` as the upload does and receives it into OUT, for at most `limit_ms`. The
  // line end first ends whatever the instrument heard after the last transfer, as the upload's
  // cancel bursts do.
  void Receive(const std::string& name, ZmodemLimits limits = {}, int64_t limit_ms = 600000) {
    line_.A().Write("\r\n$EXTZ;" + name + "\r\n");
    // Lets the request cross the line and be acted on before the receiver starts. These 100 ms are
    // not part of Duration().
    scheduler_.AdvanceBy(100);
    started_at_ms_ = scheduler_.ElapsedMs();
    receiver_.StartReceive(sink_, limits);
    while (!result_ && scheduler_.ElapsedMs() - started_at_ms_ < limit_ms) scheduler_.AdvanceBy(50);
    ASSERT_TRUE(result_.has_value()) << "the transfer did not end";
  }

  int64_t Duration() const { return finished_at_ms_ - started_at_ms_; }

  // Every name in the folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }

  // Members are built in this order: the line, instrument and receiver all take the scheduler, and
  // sink_ takes its path from dir_, so those two must stay ahead of their users.
  VirtualScheduler scheduler_;
  MemoryLinkPair line_;
  SimulatedInstrument sim_;
  test::TempDir dir_;
  TempFileSink sink_{dir_.File("OUT")};
  ZmodemReceiver receiver_;
  std::string sent_;
  std::optional<ZmodemResult> result_;
  int64_t started_at_ms_ = 0;
  int64_t finished_at_ms_ = 0;
};

TEST_F(ZmodemTransferTest, FilesOfEverySizeArriveByteIdentical) {
  // The sizes sit around the 1024-byte subpacket: empty, a single byte, one short, exactly full,
  // one over, and 40000, which is 39 full subpackets (39936 bytes) and a last one of 64.
  for (int64_t size : {0, 1, 1023, 1024, 1025, 40000}) {
    SCOPED_TRACE(size);
    result_.reset();
    const std::string name = "F" + std::to_string(size) + ".DAT";
    AddFile(name, size);
    // The first limit is the size the file should have, the second the most that is accepted
    // before the transfer is stopped.
    Receive(name, {size, ZmodemSizeLimitFor(size)});
    EXPECT_TRUE(result_->ok) << result_->reason;
    EXPECT_EQ(result_->bytes, size);
    EXPECT_EQ(result_->sender_name, name);
    EXPECT_EQ(ReadFile(dir_.File("OUT")), LoggedFileContents(name, size));
    // OUT alone means that no OUT.part is left behind after a success.
    EXPECT_EQ(Names(), std::set<std::string>{"OUT"});
    EXPECT_TRUE(sim_.Sender()->Completed());
  }
}

TEST_F(ZmodemTransferTest, ACorruptedSubpacketIsAskedForAgain) {
  AddFile("A.DAT", 20000);
  // Subpackets count from 0, so 3 is the fourth: three good ones of 1024 bytes come before it, and
  // the repeat starts at 3 * 1024 = 3072.
  sim_.faults().transfer.corrupt_subpacket = 3;
  Receive("A.DAT", {20000, ZmodemSizeLimitFor(20000)});
  ASSERT_TRUE(result_->ok) << result_->reason;
  EXPECT_EQ(ReadFile(dir_.File("OUT")), LoggedFileContents("A.DAT", 20000));
  // The receiver asked for the rest again from the bad subpacket: ZRPOS at 3072.
  EXPECT_NE(sent_.find(zmodem::EncodeHexHeader(zmodem::Header::AtPosition(zmodem::kZrpos, 3072))),
            std::string::npos);
  // Bytes sent a second time count too, so the total passes the file's size once anything is
  // repeated.
  EXPECT_GT(sim_.Sender()->BytesSent(), 20000);
}

// Each failure leaves the earlier file under the real name, keeps what arrived as OUT.part (when
// anything did), says why, and ends within the time-outs.
TEST_F(ZmodemTransferTest, FailuresKeepTheEarlierFileAndEndInTime) {
  struct Case {
    const char* what;
    TransferFaults faults;
    // Matched as a prefix, so the receiver's message may go on after this text.
    std::string reason;
    // Virtual milliseconds from StartReceive to the finished callback. The stall's 20000 + 5000 is
    // a 20 s silence with 5 s to spare.
    int64_t max_duration_ms;
    bool part_kept;
  };
  const int64_t listed = 30000;
  const std::vector<Case> cases = {
      {"abort", {.abort_at = 8192}, "the sender cancelled the transfer", 5000, true},
      {"stall", {.stall_at = 8192}, "the sender stopped sending at byte 8192", 20000 + 5000, true},
      {"bad block forever",
       {.corrupt_subpacket = 2, .corrupt_forever = true},
       "too many errors in a row at byte 2048",
       30000,
       true},
      {"runaway", {.extra_bytes = 10'000'000}, "the sender sent more than the limit", 60000, true},
      {"a little long",
       {.extra_bytes = 100},
       "received 30100 bytes where 30000 were expected",
       10000,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    result_.reset();
    sent_.clear();
    dir_.Write("OUT", "the earlier copy");
    // Removing a file that isn't there is no error, so the first case needs no special handling.
    fs::remove(dir_.File("OUT.part"));
    // Replaces the whole set, so no fault of the previous case carries over into this one.
    sim_.faults().transfer = c.faults;
    const std::string name = std::string("F_") + c.what;
    AddFile(name, listed);
    Receive(name, {listed, ZmodemSizeLimitFor(listed)});
    EXPECT_FALSE(result_->ok);
    EXPECT_TRUE(result_->reason.starts_with(c.reason)) << result_->reason;
    EXPECT_LE(Duration(), c.max_duration_ms);
    EXPECT_EQ(ReadFile(dir_.File("OUT")), "the earlier copy");
    const std::set<std::string> expected =
        c.part_kept ? std::set<std::string>{"OUT", "OUT.part"} : std::set<std::string>{"OUT"};
    EXPECT_EQ(Names(), expected);
    if (c.part_kept) {
      const std::string part = ReadFile(dir_.File("OUT.part"));
      // Holds for the runaway as well: of its ten million extra bytes, nothing past the limit
      // reaches the disk.
      EXPECT_LE(static_cast<int64_t>(part.size()), ZmodemSizeLimitFor(listed));
      // The part must match the generated contents at its own length, so a corrupted or repeated
      // block written to disk would show here.
      EXPECT_EQ(part, LoggedFileContents(name, static_cast<int64_t>(part.size())));
    }
    // The instrument is back at its prompt for the next request.
    scheduler_.AdvanceBy(130000);
    // The sender has to be idle before the next case sends its request. The long wait costs
    // virtual time only.
    EXPECT_FALSE(sim_.Sender()->Running());
  }
}

TEST_F(ZmodemTransferTest, ASilentSenderEndsAfterTheHandshakeRetries) {
  Receive("NOT.THERE");  // the instrument answers with an error and sends nothing
  EXPECT_FALSE(result_->ok);
  EXPECT_EQ(result_->reason, "no file came from the sender");
  // The invitation goes out three times, 20 s apart, and the wait after the last one ends it.
  EXPECT_EQ(Duration(), 60000);
  const std::string zrinit = zmodem::EncodeHexHeader(zmodem::Header::WithFlags(
      zmodem::kZrinit, zmodem::kCanFdx | zmodem::kCanOvio | zmodem::kCanFc32));
  size_t count = 0;
  // Searches again from one character past each match. Only headers with exactly these flags are
  // counted.
  for (size_t at = sent_.find(zrinit); at != std::string::npos; at = sent_.find(zrinit, at + 1))
    ++count;
  EXPECT_EQ(count, 3u);
  // Even when nothing came, the receiver tells the other end to stop.
  EXPECT_TRUE(sent_.ends_with(zmodem::kAbortSequence));
  // With no file offered, neither OUT nor an empty OUT.part is created.
  EXPECT_TRUE(Names().empty());
}

TEST_F(ZmodemTransferTest, CancelStopsTheSenderAndKeepsThePartial) {
  AddFile("C.DAT", 200000);
  // Requested by hand, because Receive would run the transfer to its end and leave no moment to
  // cancel it.
  line_.A().Write("$EXTZ;C.DAT\r\n");
  scheduler_.AdvanceBy(100);
  receiver_.StartReceive(sink_, {200000, ZmodemSizeLimitFor(200000)});
  while (receiver_.BytesReceived() < 50000) scheduler_.AdvanceBy(10);
  receiver_.CancelTransfer();
  // The clock has not moved since the cancel, so the callback must have run within CancelTransfer
  // itself.
  ASSERT_TRUE(result_.has_value());
  EXPECT_EQ(result_->reason, "the transfer was cancelled");
  EXPECT_TRUE(sent_.ends_with(zmodem::kAbortSequence));
  // The abort sequence needs time to cross the line before the sender can react to it.
  scheduler_.AdvanceBy(2000);
  EXPECT_FALSE(sim_.Sender()->Running());
  // Tells a sender that was stopped from one that had simply finished: both are no longer running.
  EXPECT_FALSE(sim_.Sender()->Completed());
  EXPECT_EQ(Names(), std::set<std::string>{"OUT.part"});
}

TEST_F(ZmodemTransferTest, AClosedPortEndsTheTransfer) {
  AddFile("P.DAT", 200000);
  line_.A().Write("$EXTZ;P.DAT\r\n");
  scheduler_.AdvanceBy(100);
  receiver_.StartReceive(sink_, {200000, ZmodemSizeLimitFor(200000)});
  while (receiver_.BytesReceived() < 20000) scheduler_.AdvanceBy(10);
  line_.A().SetDeviceGone(true);
  // The receiver learns of the loss through a failed write, as the reason below shows, and it may
  // be a while before it next has something to send. Hence up to 60 s.
  const int64_t gone_at = scheduler_.ElapsedMs();
  while (!result_ && scheduler_.ElapsedMs() - gone_at < 60000) scheduler_.AdvanceBy(10);
  ASSERT_TRUE(result_.has_value());
  EXPECT_FALSE(result_->ok);
  EXPECT_EQ(result_->reason, "the port could not be written to");
  EXPECT_FALSE(fs::exists(dir_.File("OUT")));
  EXPECT_TRUE(fs::exists(dir_.File("OUT.part")));
}

// The sender's name goes nowhere: hostile names from the file table still land in OUT only.
TEST_F(ZmodemTransferTest, HostileNamesAreNeverUsedAsPaths) {
  for (const LoggedFile& f : HostileFiles(EncodeDate(2026, 1, 1))) {
    SCOPED_TRACE(f.name);
    result_.reset();
    sim_.state().files.push_back(f);
    Receive(f.name, {f.size, ZmodemSizeLimitFor(f.size)});
    ASSERT_TRUE(result_->ok) << result_->reason;
    // A NUL ends the name in the ZMODEM file header, so only the part before it arrives. Without
    // one, find gives npos and substr keeps the whole name.
    EXPECT_EQ(result_->sender_name, f.name.substr(0, f.name.find('\0')));
    // The contents are generated from the full table name, including whatever follows a NUL.
    EXPECT_EQ(ReadFile(dir_.File("OUT")), LoggedFileContents(f.name, f.size));
    EXPECT_EQ(Names(), std::set<std::string>{"OUT"});
  }
}

// All options go into the same Faults, so the checks also show that a later option leaves the
// earlier ones in place.
TEST(SimTransferFaults, ParseFromTheCommandLine) {
  Faults f;
  std::string error;
  EXPECT_TRUE(ApplyFault("zmodem-abort=4096", f, &error));
  // One option sets two fields: which subpacket is corrupted, and that it stays corrupted on every
  // repeat.
  EXPECT_TRUE(ApplyFault("zmodem-corrupt-forever=2", f, &error));
  EXPECT_TRUE(ApplyFault("zmodem-stall=100", f, &error));
  EXPECT_TRUE(ApplyFault("zmodem-long=7", f, &error));
  EXPECT_TRUE(ApplyFault("hostile-names", f, &error));
  EXPECT_EQ(f.transfer.abort_at, 4096);
  EXPECT_EQ(f.transfer.corrupt_subpacket, 2);
  EXPECT_TRUE(f.transfer.corrupt_forever);
  EXPECT_EQ(f.transfer.stall_at, 100);
  EXPECT_EQ(f.transfer.extra_bytes, 7);
  EXPECT_TRUE(f.transfer.hostile_names);
  // A known fault with a value that is no number is refused, and so is an unknown fault name
  // below.
  EXPECT_FALSE(ApplyFault("zmodem-abort=x", f, &error));
  EXPECT_FALSE(ApplyFault("zmodem-sideways=1", f, &error));
}

}  // namespace
}  // namespace hl::sim
