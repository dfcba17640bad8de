#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>

#include "base/Clock.h"
#include "network/Spool.h"
#include "support/TestSupport.h"

namespace hl::net {
namespace {

std::vector<uint64_t> HandOutAll(Spool& spool, std::vector<std::string>* payloads = nullptr) {
  std::vector<uint64_t> numbers;
  while (const SpoolRecord* r = spool.Next()) {
    numbers.push_back(r->number);
    if (payloads) payloads->push_back(r->payload);
  }
  return numbers;
}

bool Contains(const MessageLog& log, const std::string& text) {
  for (const LogMessage& m : log.Recent())
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

TEST(Spool, HandsOutInOrderAndResumesAfterARestartWithoutWhatWasAcknowledged) {
  test::TempDir dir;
  FixedClock clock(0);
  MessageLog log(clock);
  {
    Spool spool(dir.path(), 1 << 20, &log);
    ASSERT_FALSE(spool.Open());
    for (int i = 1; i <= 5; ++i)
      spool.Append("hl/s/p/c", "{\"n\":" + std::to_string(i) + "}", true);
    EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    // Acknowledged out of order: only 1 and 2 are done in order.
    spool.Acknowledge(2);
    spool.Acknowledge(1);
    spool.Acknowledge(4);
    EXPECT_EQ(spool.Pending(), 2u);
    spool.Rewind();
    EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{3, 5}));
    if (auto job = spool.Sync()) job();  // the acknowledged position reaches the disk
    // No goodbye: the program is killed here.
  }
  Spool again(dir.path(), 1 << 20, &log);
  ASSERT_FALSE(again.Open());
  std::vector<std::string> payloads;
  // 4 was acknowledged out of order and goes again: a duplicate, as QoS 1 allows.
  EXPECT_EQ(HandOutAll(again, &payloads), (std::vector<uint64_t>{3, 4, 5}));
  EXPECT_EQ(payloads.front(), "{\"n\":3}");
  again.Append("hl/s/p/c", "{\"n\":6}", false);
  EXPECT_EQ(HandOutAll(again), (std::vector<uint64_t>{6}));
}

TEST(Spool, SegmentsGoWhenAcknowledgedAndTheOldestIsDroppedPastTheBoundAndReported) {
  test::TempDir dir;
  FixedClock clock(0);
  MessageLog log(clock);
  const std::string payload(1000, 'x');
  {
    Spool spool(dir.path(), 64 * 1024, &log);  // the smallest bound: 16 KiB segments
    ASSERT_FALSE(spool.Open());
    for (int i = 0; i < 40; ++i) spool.Append("t", payload, false);
    const auto numbers = HandOutAll(spool);
    for (uint64_t n : numbers) spool.Acknowledge(n);
    EXPECT_EQ(spool.Pending(), 0u);
    // Only the segment still appended to stays.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files += e.path().extension() == ".spool";
    EXPECT_EQ(files, 1u);

    // The broker is away: 200 messages of 1 KB do not fit in 64 KiB.
    for (int i = 0; i < 200; ++i) spool.Append("t", payload, false);
    EXPECT_LE(spool.Bytes(), 64u * 1024);
    EXPECT_GT(spool.DroppedTotal(), 0u);
    EXPECT_EQ(spool.Pending() + spool.DroppedTotal(), 200u);
    EXPECT_TRUE(Contains(log, "oldest messages dropped"));
    // What is left is the newest, still in order, ending with the last appended.
    const auto left = HandOutAll(spool);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), 240u);
    EXPECT_EQ(left.size(), spool.Pending());
    for (size_t i = 1; i < left.size(); ++i) EXPECT_EQ(left[i], left[i - 1] + 1);
  }
}

TEST(Spool, AFullDiskIsReportedOnceAndMessagesStayInMemoryInOrder) {
  test::TempDir dir;
  FixedClock clock(0);
  MessageLog log(clock);
  bool full = false;
  Spool spool(dir.path(), 1 << 20, &log, [&](int fd, const void* data, size_t size) -> ssize_t {
    if (full) {
      // Half a line reaches the disk before it is full.
      if (size > 4) ::write(fd, data, size / 2);
      errno = ENOSPC;
      return size > 4 ? static_cast<ssize_t>(size / 2) : -1;
    }
    return ::write(fd, data, size);
  });
  ASSERT_FALSE(spool.Open());
  EXPECT_TRUE(spool.Append("t", "a", false));
  full = true;
  EXPECT_FALSE(spool.Append("t", "b", false));
  EXPECT_FALSE(spool.Append("t", "c", false));
  EXPECT_TRUE(spool.WriteFailing());
  int reports = 0;
  for (const LogMessage& m : log.Recent())
    reports += m.text.find("No space left on device") != std::string::npos;
  EXPECT_EQ(reports, 1);
  full = false;
  EXPECT_TRUE(spool.Append("t", "d", false));
  EXPECT_TRUE(Contains(log, "Spool written again"));
  std::vector<std::string> payloads;
  HandOutAll(spool, &payloads);
  EXPECT_EQ(payloads, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The half lines were taken back: a restart reads the two lines on disk and nothing damaged.
  Spool again(dir.path(), 1 << 20, &log);
  ASSERT_FALSE(again.Open());
  payloads.clear();
  HandOutAll(again, &payloads);
  EXPECT_EQ(payloads, (std::vector<std::string>{"a", "d"}));
  EXPECT_FALSE(Contains(log, "damaged"));
}

// Writes five messages, all handed out and none acknowledged, and syncs them.
void FiveUnsent(const std::string& folder) {
  Spool spool(folder, 1 << 20, nullptr);
  ASSERT_FALSE(spool.Open());
  for (int i = 1; i <= 5; ++i) spool.Append("t", "m" + std::to_string(i), false);
  if (auto job = spool.Sync()) job();
}

TEST(Spool, ADamagedAcknowledgedPositionIsRepairedAndReportedNeverTakenOnTrust) {
  const struct {
    const char* acked;
    size_t pending;
    bool reported;
  } cases[] = {
      {"18446744073709551614\n", 5, true},  // beyond every message: nothing would ever be sent
      {"7\n", 5, true},                     // beyond the last message too
      {"a3\n", 5, true},
      {"", 5, true},
      {"3\n", 2, false},  // a good position
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acked);
    test::TempDir dir;
    FixedClock clock(0);
    MessageLog log(clock);
    FiveUnsent(dir.path());
    dir.Write("acked", c.acked);
    {
      Spool spool(dir.path(), 1 << 20, &log);
      ASSERT_FALSE(spool.Open());
      EXPECT_EQ(spool.Pending(), c.pending);
      EXPECT_EQ(Contains(log, "is repaired and every message the spool holds is sent again"),
                c.reported);
      const auto numbers = HandOutAll(spool);
      ASSERT_EQ(numbers.size(), c.pending);
      EXPECT_EQ(numbers.back(), 5u);
      spool.Append("t", "m6", false);
      EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{6}));
      spool.Acknowledge(numbers.front());
      if (auto job = spool.Sync()) {
        EXPECT_EQ(job(), "");
      }
    }
    // Repaired on disk: the next start reads it without a word.
    MessageLog later(clock);
    Spool again(dir.path(), 1 << 20, &later);
    ASSERT_FALSE(again.Open());
    EXPECT_FALSE(Contains(later, "repaired"));
    EXPECT_EQ(again.Pending(), c.pending);
  }
  // An empty spool whose position is damaged starts its numbers again.
  test::TempDir dir;
  dir.Write("acked", "18446744073709551614\n");
  Spool spool(dir.path(), 1 << 20, nullptr);
  ASSERT_FALSE(spool.Open());
  spool.Append("t", "m", false);
  EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{1}));
}

TEST(Spool, PipesInTheSpoolFolderAreReportedAndNeverOpened) {
  test::TempDir dir;
  FixedClock clock(0);
  MessageLog log(clock);
  FiveUnsent(dir.path());
  const std::string acked = dir.File("acked");
  const std::string segment = dir.File("0000000000000009.spool");
  ::unlink(acked.c_str());
  ASSERT_EQ(::mkfifo(acked.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(segment.c_str(), 0600), 0);
  Spool spool(dir.path(), 1 << 20, &log);
  auto open = std::async(std::launch::async, [&] { return spool.Open(); });
  if (open.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Blocked on a pipe: writers that come and go release it, and the test fails.
    do {
      for (const std::string& p : {acked, segment}) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    } while (open.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    FAIL() << "the spool's start blocked on a pipe";
  }
  EXPECT_FALSE(open.get());
  EXPECT_TRUE(Contains(log, segment + " is not a regular file"));
  EXPECT_TRUE(Contains(log, "acked is not a regular file"));
  EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  // New messages go to a segment of their own, past the pipe's name.
  EXPECT_TRUE(spool.Append("t", "m10", false));
  EXPECT_FALSE(spool.WriteFailing());
  EXPECT_EQ(HandOutAll(spool), (std::vector<uint64_t>{10}));
  spool.Acknowledge(1);
  if (auto job = spool.Sync()) {
    EXPECT_EQ(job(), "");
  }
  struct stat st {};
  ASSERT_EQ(::stat(acked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace hl::net
