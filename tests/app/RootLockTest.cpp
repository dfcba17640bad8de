/*
 * Checks that a root folder has one holder at a time and that a lock file of the wrong kind is
 * refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "app/RootLock.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// Both locks live in this one process, so the refusal names the test's own process id, and a lock
// that merely kept other processes out would not pass.
TEST(RootLock, OneHolderAtATimeAndTheSecondIsToldWhichProcessHoldsIt) {
  test::TempDir dir;
  // Kept in an optional so that reset() can destroy the holder partway through the test.
  std::optional<RootLock> first;
  first.emplace();
  ASSERT_EQ(first->Acquire(dir.path()), std::nullopt);
  EXPECT_EQ(test::ReadFile(dir.File(RootLock::kFileName)), std::to_string(::getpid()) + "\n");

  RootLock second;
  const auto refusal = second.Acquire(dir.path());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, "the root folder " + dir.path() + " is in use by process " +
                          std::to_string(::getpid()));
  EXPECT_FALSE(second.Held());

  // Released with its holder: the next one takes it.
  first.reset();
  EXPECT_EQ(second.Acquire(dir.path()), std::nullopt);
  EXPECT_TRUE(second.Held());
}

TEST(RootLock, ALockFileThatIsNotARegularFileIsRefusedWithoutBlocking) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File(RootLock::kFileName).c_str(), 0644), 0);
  RootLock lock;
  const auto refusal = lock.Acquire(dir.path());
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("is not a regular file"), std::string::npos) << *refusal;
}

}  // namespace
}  // namespace hl
