// harbourline-tool replay as a program, where the operating system's own behaviour matters: a
// data file replaced by a pipe must neither block the replay nor end it by SIGPIPE.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

using hl::test::ReadFile;

TEST(ReplayProgram, APipeInPlaceOfADailyFileIsRefusedAndReported) {
  hl::test::TempDir dir;
  std::filesystem::create_directories(dir.File("Setup"));
  std::filesystem::create_directories(dir.File("Data"));
  const std::string data = dir.File("Data") + "/";
  // Two channels share one station, so the file for Tide can be refused while the one for Wind
  // shows that the rest still works. Both directory settings name the same folder.
  dir.Write("Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + data +
                "\nData Save Flag=1\nBackup File Directory=" + data +
                "\nPeriod=0\n[Station 1]\nName=Pier\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
                "[Serial 3]\nFitted=1\nLabel=Wind\nUnits=kn\nLocal Update=1\n");
  dir.Write("capture.txt",
            "14/12/2026 10:00:00.000\t1\t$PKRN,1,141226,100000,1.5,0.1,x,,,,x,,,0*00\n"
            "14/12/2026 10:01:00.000\t1\t$PKRN,1,141226,100100,1.6,0.1,x,,,,x,,,0*00\n");
  // Nobody reads this pipe. A plain open for writing would wait for a reader for ever, and a write
  // after a reader had left would raise SIGPIPE. The name is the one the replay gives the Tide
  // file.
  ASSERT_EQ(::mkfifo((data + "Pier Tide.txt").c_str(), 0644), 0);

  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "replay", "--root", dir.path(), dir.File("capture.txt")},
                         dir.File("out.txt"), dir.File("err.txt")));
  int status = 0;
  ASSERT_TRUE(tool.Wait(std::chrono::seconds(30), status)) << "the replay blocked on the pipe";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = ReadFile(dir.File("err.txt"));
  EXPECT_NE(err.find(data + "Pier Tide.txt: not a regular file"), std::string::npos) << err;
  EXPECT_NE(err.find("data files incomplete"), std::string::npos) << err;
  // The other files were written in full, the pending sample included.
  const std::string wind = ReadFile(data + "Pier Wind.txt");
  // rfind with position 0 can match only at the very start, so this tests the beginning of the
  // file without searching the rest.
  EXPECT_EQ(wind.rfind("Date\tTime\tPier Wind;kn\tSD\r\n14/12/2026\t10:00:00\t", 0), 0u) << wind;
  EXPECT_NE(wind.find("\r\n14/12/2026\t10:01:00\t"), std::string::npos) << wind;
  struct stat st {};
  // stat does not open the pipe and so cannot block. The type is checked to show that the tool did
  // not put an ordinary file in its place.
  ASSERT_EQ(::stat((data + "Pier Tide.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
