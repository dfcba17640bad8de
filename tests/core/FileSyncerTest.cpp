/*
 * Checks that files marked by two writers are synced once per path and that results are split by
 * writer. A recording callback stands in for the real sync and counts calls by path, while the
 * fixture wires it to a service and collects what each writer hears. Each test marks paths,
 * triggers a sync, then compares the counts with the results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/FileSyncer.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// The files a sync call was given, by name, and the names it fails.
struct SyncLog {
  std::map<std::string, int> files;
  std::map<std::string, int> folders;
  std::string failing;
  // The returned callback holds this object's address, so the log must outlive it and stay in
  // place; a later change to `failing` takes effect at once.
  SyncCall Call() {
    return [this](int fd, bool folder) {
      // A descriptor carries no name, so Linux's /proc link gives its resolved path, which must
      // equal the path the test expects.
      const std::string name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
      // Counted before the failure check, so a failed sync still shows as 1.
      ++(folder ? folders : files)[name];
      if (!failing.empty() && name == failing) {
        errno = EIO;
        return -1;
      }
      return 0;
    };
  }
};

class SyncServiceTest : public ::testing::Test {
 protected:
  SyncServiceTest() : service(std::make_unique<InlineSyncer>(log.Call())) {
    for (const char* name : {"a.txt", "b.txt", "q.csv"}) dir.Write(name, "x");
    data = service.AddWriter([this](const SyncResult& r) { data_results.push_back(r); });
    qc = service.AddWriter([this](const SyncResult& r) { qc_results.push_back(r); });
  }
  test::TempDir dir;
  // Declared before `service`, whose initializer calls `log.Call()`; members are constructed in
  // declaration order.
  SyncLog log;
  SyncService service;
  int data = 0, qc = 0;
  std::vector<SyncResult> data_results, qc_results;
};

TEST_F(SyncServiceTest, OneJobServesEveryWriterAndEachHearsOnlyOfItsOwnPaths) {
  service.MarkFile(data, dir.File("a.txt"));
  service.MarkFile(data, dir.File("b.txt"));
  service.MarkFolder(data, dir.path());
  service.MarkFile(qc, dir.File("q.csv"));
  service.MarkFolder(qc, dir.path());  // the same folder is synced once for both
  log.failing = dir.File("b.txt");
  service.SyncWritten();
  EXPECT_EQ(log.files,
            (std::map<std::string, int>{
                {dir.File("a.txt"), 1}, {dir.File("b.txt"), 1}, {dir.File("q.csv"), 1}}));
  EXPECT_EQ(log.folders, (std::map<std::string, int>{{dir.path(), 1}}));
  ASSERT_EQ(data_results.size(), 1u);
  ASSERT_EQ(data_results[0].failures.size(), 1u);
  EXPECT_EQ(data_results[0].failures[0].path, dir.File("b.txt"));
  // The job lists both of this writer's files, including the one that failed.
  EXPECT_EQ(data_results[0].job.files.size(), 2u);
  ASSERT_EQ(qc_results.size(), 1u);
  EXPECT_TRUE(qc_results[0].failures.empty());
  EXPECT_EQ(qc_results[0].job.files, std::vector<std::string>{dir.File("q.csv")});

  // Nothing marked since: nothing synced, nobody called.
  service.SyncWritten();
  EXPECT_EQ(log.files.size(), 3u);
  EXPECT_EQ(data_results.size(), 1u);
}

TEST_F(SyncServiceTest, HeldSyncsWaitForTheEndAndSyncEachFileOnce) {
  service.HoldUntilFinish(true);
  for (int second = 0; second < 100; ++second) {
    service.MarkFile(data, dir.File("a.txt"));
    service.MarkFile(qc, dir.File("q.csv"));
    service.SyncWritten();
  }
  EXPECT_TRUE(log.files.empty());
  // Pending counts distinct paths: 200 marks over 100 rounds leave 2.
  EXPECT_EQ(service.Pending(), 2u);
  service.Finish();
  EXPECT_EQ(log.files,
            (std::map<std::string, int>{{dir.File("a.txt"), 1}, {dir.File("q.csv"), 1}}));
  EXPECT_EQ(service.Pending(), 0u);
  EXPECT_TRUE(service.Held());  // still a replay after the hand-over
}

}  // namespace
}  // namespace hl
