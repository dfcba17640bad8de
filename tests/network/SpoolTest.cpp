#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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
    if (auto job = spool.Sync()) job();  // records the acknowledged position, durably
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

}  // namespace
}  // namespace hl::net
