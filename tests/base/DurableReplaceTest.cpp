#include <gtest/gtest.h>

#include <filesystem>

#include "base/DurableReplace.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

TEST(DurableReplace, TheTargetIsReplacedWholeOrLeftAsItWas) {
  test::TempDir dir;
  dir.Write("export.csv", "old\n");
  dir.Write("export.csv.part", "new\n");
  EXPECT_EQ(ReplaceDurably(dir.File("export.csv.part"), dir.File("export.csv")), std::nullopt);
  EXPECT_EQ(test::ReadFile(dir.File("export.csv")), "new\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("export.csv.part")));

  // A target that cannot be replaced (a folder): the reason, the old target kept, no leftover.
  std::filesystem::create_directories(dir.File("folder/inside"));
  dir.Write("other.part", "new\n");
  const auto failure = ReplaceDurably(dir.File("other.part"), dir.File("folder"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("cannot rename"), std::string::npos) << *failure;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder/inside")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.part")));

  // A received file is kept for its caller when it cannot be put in place.
  dir.Write("received.tmp", "bytes\n");
  EXPECT_TRUE(
      ReplaceDurably(dir.File("received.tmp"), dir.File("folder"), TemporaryOnFailure::kKeep));
  EXPECT_EQ(test::ReadFile(dir.File("received.tmp")), "bytes\n");
}

}  // namespace
}  // namespace hl
