// ZMODEM over real pseudo-terminals against lrzsz as the independent peer: sz into
// harbourline-tool receive, harbourline-sim's sender into rz, and harbourline-sim into the tool.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;

// Asks the shell whether the program is on the PATH. The shell's exit status is 0 only when
// command -v finds it.
bool Installed(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A file of `size` bytes in which every byte value occurs.
std::string EveryByteValue(size_t size) {
  // The first 256 bytes count from 0 to 255, and the rest come from bits 16 to 23 of a generator
  // with a fixed seed, so every run sends the same data. A size below 256 gets just the start of
  // the count: size 1 is a single zero byte.
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(i < 256 ? i : x >> 16);
  }
  return s;
}

// Runs a program to its end; its exit status, or -1 when it had to be stopped.
int RunToEnd(hl::test::ChildProcess& child, std::chrono::seconds limit) {
  int status = 0;
  if (!child.Wait(limit, status)) return -1;
  // A child ended by a signal has no exit status and gives -1 too, so a crash cannot pass for one
  // of the tool's own codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds a shell command that runs a program in the folder with the terminal as both input and
// output, since ZMODEM talks in both directions. Stderr is not redirected here, so it still goes
// where Start sends it. With exec the program replaces the shell, so signals and the exit status
// are its own.
std::string Shell(const std::string& folder, const std::string& command, const std::string& tty) {
  return "cd '" + folder + "' && exec " + command + " < '" + tty + "' > '" + tty + "'";
}

// Gives each test a temporary folder for device links, logs and received files. A test either
// joins two programs with StartPair or lets the simulator create the device itself, and then waits
// for the link before opening it.
class ReceiveProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. It applies to every test here, including
    // those that use only the simulator and the tool.
    if (!Installed("socat") || !Installed("sz") || !Installed("rz"))
      GTEST_SKIP() << "needs socat and lrzsz";
  }

  // A pseudo-terminal pair with its two ends at A and B.
  void StartPair() {
    // The loop in the first test calls this again and again with the same names. Links left from
    // the turn before are removed first, otherwise the wait below could end on them before socat
    // has made the new pair.
    a_ = dir_.File("a");
    b_ = dir_.File("b");
    fs::remove(a_);
    fs::remove(b_);
    // Raw mode without echo lets all byte values pass unchanged; a terminal in its usual mode
    // would translate line ends and act on control characters.
    ASSERT_TRUE(socat_.Start(
        {"/usr/bin/env", "socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}));
    ASSERT_TRUE(hl::test::WaitForLinks({a_, b_}, std::chrono::seconds(5)));
  }

  // Writes a command to the device as the upload does before the transfer.
  static void Request(const std::string& device, const std::string& name) {
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, where a hangup or
    // control character could signal the test.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Raw mode is set before the write so that the carriage returns and newlines go out as
    // written. After the write, tcdrain waits until the output has been sent before the descriptor
    // is closed.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::string text = "\r\n$EXTZ;" + name + "\r\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::tcdrain(fd);
    ::close(fd);
  }

  // Members are destroyed in reverse order, so socat_ goes before the folder that holds its links.
  hl::test::TempDir dir_;
  hl::test::ChildProcess socat_;
  std::string a_, b_;
};

// Twelve transfers, six sizes on two link types. The sizes take in the empty file and both sides
// of 1024, the usual ZMODEM subpacket length, and 2 MiB makes a transfer of many subpackets.
TEST_F(ReceiveProgramTest, FilesFromSzArriveByteIdenticalOnRs232AndRadioLinks) {
  const fs::path send_dir = fs::path(dir_.path()) / "send";
  fs::create_directory(send_dir);
  for (const char* link_type : {"rs232", "radio"}) {
    for (size_t size : {0, 1, 1023, 1024, 1025, 2 * 1024 * 1024}) {
      SCOPED_TRACE(std::string(link_type) + " " + std::to_string(size));
      StartPair();
      const std::string name = "F" + std::to_string(size) + ".DAT";
      const std::string contents = EveryByteValue(size);
      {
        // The file is closed within this block, which flushes it to disk before sz opens it.
        std::FILE* f = std::fopen((send_dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
      }
      const std::string out = dir_.File("received_" + name);
      hl::test::ChildProcess sz, tool;
      // sz takes the A end and the tool the B end. The shell's redirection to the terminal
      // replaces the /dev/null given here as stdout.
      ASSERT_TRUE(sz.Start({"/bin/sh", "-c", Shell(send_dir, "sz --zmodem --binary " + name, a_)},
                           "/dev/null", dir_.File("sz.err")));
      ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "receive", "--device", b_, "--link-type", link_type,
                              "--output", out, "--size", std::to_string(size)},
                             dir_.File("tool.out"), dir_.File("tool.err")));
      EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(60)), 0) << ReadFile(dir_.File("tool.err"));
      EXPECT_EQ(RunToEnd(sz, std::chrono::seconds(10)), 0) << ReadFile(dir_.File("sz.err"));
      EXPECT_TRUE(ReadFile(dir_.File("tool.out"))
                      .starts_with("received bytes=" + std::to_string(size) + " seconds="))
          << ReadFile(dir_.File("tool.out"));
      // Compared inside EXPECT_TRUE so that a mismatch prints one sentence and not two megabytes
      // of binary data.
      EXPECT_TRUE(ReadFile(out) == contents) << "the received file differs";
      EXPECT_FALSE(fs::exists(out + ".part"));
      // The same socat_ object is started again on the next turn, so its process has to be ended
      // first.
      socat_.Stop(std::chrono::seconds(5));
    }
  }
}

TEST_F(ReceiveProgramTest, TheSimulatedInstrumentSendsToRz) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  // Large enough for many subpackets, so that the damaged one in the second half of the test falls
  // inside the transfer.
  const int64_t size = 300000;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--file",
                         "BS010126.DAT:" + std::to_string(size)},
                        "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const fs::path into = fs::path(dir_.path()) / "rz";
  fs::create_directory(into);

  // The simulator sends only after it is asked, so the request comes first and rz then takes over
  // the same device.
  Request(link, "BS010126.DAT");
  hl::test::ChildProcess rz;
  ASSERT_TRUE(rz.Start({"/bin/sh", "-c", Shell(into, "rz --zmodem --binary", link)}, "/dev/null",
                       dir_.File("rz.err")));
  EXPECT_EQ(RunToEnd(rz, std::chrono::seconds(60)), 0) << ReadFile(dir_.File("rz.err"));
  const std::string got = ReadFile((into / "BS010126.DAT").string());
  // The size is settled first, because the indexing and substr below need at least 264 bytes.
  ASSERT_EQ(got.size(), static_cast<size_t>(size));
  // The simulator's contents start with every byte value, then the escapes' awkward cases.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<unsigned char>(got[i]), i);
  // 0x18 is ZMODEM's escape character, and five in a row cancel a session. Six of them in the data
  // can arrive only if each is escaped. The last two bytes are a carriage return straight after an
  // @, a pair that ZMODEM senders may escape as well.
  EXPECT_EQ(got.substr(256, 8), std::string("\x18\x18\x18\x18\x18\x18@\r"));

  // The same file into the tool, with a subpacket damaged on the way: byte-identical again.
  sim.Stop(std::chrono::seconds(5));
  hl::test::ChildProcess sim2;
  ASSERT_TRUE(sim2.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--file",
                          "BS010126.DAT:" + std::to_string(size), "--fault", "zmodem-corrupt=7"},
                         "/dev/null", dir_.File("sim2.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  Request(link, "BS010126.DAT");
  const std::string out = dir_.File("tool.dat");
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "receive", "--device", link, "--output", out, "--size",
                          std::to_string(size)},
                         dir_.File("tool.out"), dir_.File("tool.err")));
  EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(60)), 0) << ReadFile(dir_.File("tool.err"));
  // rz's copy is the reference, which works because the simulator gives the same contents for the
  // same name and size in both runs.
  EXPECT_TRUE(ReadFile(out) == got) << "the tool's copy differs from rz's";
}

TEST_F(ReceiveProgramTest, AnAbortedTransferLeavesTheOutputAloneAndSaysWhy) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--file", "A.DAT:100000",
                         "--fault", "zmodem-abort=40000"},
                        "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const std::string out = dir_.File("a.dat");
  // An older file already stands at the output path. The transfer must not touch it unless it
  // completes, so "earlier" has to be there afterwards, with the received bytes beside it in
  // a.dat.part.
  dir_.Write("a.dat", "earlier");
  Request(link, "A.DAT");
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "receive", "--device", link, "--output", out},
                         dir_.File("tool.out"), dir_.File("tool.err")));
  EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(60)), 1);
  EXPECT_EQ(ReadFile(dir_.File("tool.err")),
            "harbourline-tool: the sender cancelled the transfer\n");
  EXPECT_EQ(ReadFile(out), "earlier");
  // At least one full subpacket of 1024 bytes must have been kept. The exact amount is not fixed.
  EXPECT_GE(ReadFile(out + ".part").size(), 1024u);

  // Without --output the command is bad usage, status 2, as distinct from the 1 of a failed
  // transfer.
  hl::test::ChildProcess usage;
  ASSERT_TRUE(usage.Start({HL_TOOL_PROGRAM, "receive", "--device", link}));
  EXPECT_EQ(RunToEnd(usage, std::chrono::seconds(10)), 2);
}

// harbourline-tool upload against harbourline-sim: interrupt, file table, the named files into
// the day folder, a name the instrument does not list reported.
TEST_F(ReceiveProgramTest, UploadFetchesTheNamedFilesIntoTheDayFolder) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--serial", "777",
                         "--file", "A.DAT:200000", "--file", "B.DAT:5000", "--file", "C.DAT:10"},
                        "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const fs::path out = fs::path(dir_.path()) / "logged";
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "upload", "--device", link, "--output-dir", out.string(),
                          "A.DAT", "B.DAT", "NONE.DAT"},
                         dir_.File("tool.out"), dir_.File("tool.err")));
  // One failed name is enough for status 1, even though A.DAT and B.DAT arrive. The missing name
  // does not stop the others, and each gets its own line in the order asked.
  EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(240)), 1) << ReadFile(dir_.File("tool.err"));
  EXPECT_EQ(ReadFile(dir_.File("tool.out")),
            "A.DAT bytes=200000 ok\nB.DAT bytes=5000 ok\nNONE.DAT failed: not in the file table\n");
  // Files land in a folder named after the serial number, then one for the day, such as
  // 777/ddMMyyyy/A.DAT. C.DAT is in the instrument's table but was not asked for, so it must not
  // be there.
  std::vector<fs::path> days;
  for (const auto& e : fs::directory_iterator(out / "777")) days.push_back(e.path());
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].filename().string().size(), 8u);  // ddMMyyyy
  EXPECT_EQ(fs::file_size(days[0] / "A.DAT"), 200000u);
  EXPECT_EQ(fs::file_size(days[0] / "B.DAT"), 5000u);
  EXPECT_FALSE(fs::exists(days[0] / "C.DAT"));
}

// SIGTERM in the middle of a transfer: what arrived is kept as FILE.part, nothing hidden is left.
TEST_F(ReceiveProgramTest, ATerminatedReceiveKeepsWhatArrivedAsPart) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--file", "A.DAT:100000",
                         "--fault", "zmodem-stall=40000"},
                        "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  // The output gets a folder of its own, so that the listing at the end shows only what the
  // receive left behind.
  fs::create_directories(dir_.File("out"));
  const std::string out = dir_.File("out/a.dat");
  Request(link, "A.DAT");
  hl::test::ChildProcess tool;
  ASSERT_TRUE(tool.Start({HL_TOOL_PROGRAM, "receive", "--device", link, "--output", out},
                         dir_.File("tool.out"), dir_.File("tool.err")));
  // Long enough for the bytes before the stall to arrive.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(tool.Stop(std::chrono::seconds(10)), 1) << ReadFile(dir_.File("tool.err"));
  EXPECT_EQ(ReadFile(dir_.File("tool.err")), "harbourline-tool: the transfer was cancelled\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.File("out")))
    names.push_back(e.path().filename().string());
  // The iterator lists hidden files as well, so this exact match rules out a leftover temporary
  // file and also a finished a.dat.
  EXPECT_EQ(names, std::vector<std::string>{"a.dat.part"});
  EXPECT_GE(fs::file_size(out + ".part"), 1024u);
}

// SIGTERM in the middle of an upload's transfer: the transfer ends, what arrived is kept as
// NAME.part (no hidden file is left), the instrument is set logging, and the command says why
// with exit status 1.
TEST_F(ReceiveProgramTest, ATerminatedUploadKeepsThePartAndSetsTheInstrumentLogging) {
  // No file names are given to the upload, so it asks for what the table lists, here the single
  // A.DAT.
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(
      sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--serial", "777", "--file",
                 "A.DAT:100000", "--fault", "zmodem-stall=40000", "--log-commands"},
                "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const fs::path out = fs::path(dir_.path()) / "logged";
  hl::test::ChildProcess tool;
  ASSERT_TRUE(
      tool.Start({HL_TOOL_PROGRAM, "upload", "--device", link, "--output-dir", out.string()},
                 dir_.File("tool.out"), dir_.File("tool.err")));
  // Until the transfer has begun (its temporary file is there), and a little more for the bytes
  // before the stall.
  const auto files = [&out] {
    // Lists the regular files below the serial number's folder at any depth. The folder does not
    // exist until the upload makes it, so the calls take an error code and an absent folder gives
    // an empty list, not an exception.
    std::vector<fs::path> found;
    std::error_code ec;
    if (fs::exists(out / "777", ec))
      for (const auto& e : fs::recursive_directory_iterator(out / "777", ec))
        if (e.is_regular_file()) found.push_back(e.path());
    return found;
  };
  // Polls every 100 ms for at most 1200 turns, about two minutes, since the interrupt and the file
  // table come before the transfer.
  for (int i = 0; i < 1200 && files().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(files().empty()) << ReadFile(dir_.File("tool.err"));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  EXPECT_EQ(tool.Stop(std::chrono::seconds(20)), 1) << ReadFile(dir_.File("tool.err"));
  EXPECT_EQ(ReadFile(dir_.File("tool.out")), "A.DAT failed: the transfer was cancelled\n");
  EXPECT_EQ(ReadFile(dir_.File("tool.err")), "harbourline-tool: stopped by a signal\n");
  // The same listing now has to show one file only: the temporary file has become A.DAT.part.
  const std::vector<fs::path> left = files();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename(), "A.DAT.part");
  EXPECT_GE(fs::file_size(left[0]), 1024u);
  // The last thing the instrument was told: log.
  const std::string commands = ReadFile(dir_.File("sim.err"));
  // The last #028 is found from the end, then the search goes on one character later so as not to
  // find itself. Any further command in the log would mean that the instrument was not left
  // logging.
  const size_t run = commands.rfind("command: #028\n");
  ASSERT_NE(run, std::string::npos) << commands;
  EXPECT_EQ(commands.find("command: ", run + 1), std::string::npos) << commands.substr(run);
}

// Files without a name are asked for and kept under the names the upload screen gives them, so
// two of them never land in one file; an empty file is not asked for but still gets its line.
TEST_F(ReceiveProgramTest, UploadNamesUnnamedFilesAndListsEmptyOnes) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start(
      {HL_SIM_PROGRAM, "--link", link, "--files", "0", "--serial", "777", "--file", "UNNAMED:300",
       "--file", "E.DAT:0", "--file", "UNNAMED:500", "--file", "B.DAT:1000"},
      "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const fs::path out = fs::path(dir_.path()) / "logged";
  hl::test::ChildProcess tool;
  ASSERT_TRUE(
      tool.Start({HL_TOOL_PROGRAM, "upload", "--device", link, "--output-dir", out.string()},
                 dir_.File("tool.out"), dir_.File("tool.err")));
  EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(240)), 0) << ReadFile(dir_.File("tool.err"));
  // An unnamed file's number counts back from the end of the table. Of four entries the first
  // becomes FILE4 and the third FILE2. The empty E.DAT is reported after the transfers and does
  // not spoil the status, which stays 0.
  EXPECT_EQ(ReadFile(dir_.File("tool.out")),
            "FILE4 bytes=300 ok\nFILE2 bytes=500 ok\nB.DAT bytes=1000 ok\n"
            "E.DAT bytes=0 empty, not requested\n");
  std::vector<fs::path> days;
  for (const auto& e : fs::directory_iterator(out / "777")) days.push_back(e.path());
  ASSERT_EQ(days.size(), 1u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(days[0]))
    names.push_back(e.path().filename().string() + ":" + std::to_string(e.file_size()));
  // A folder is listed in no particular order, so the names are sorted before comparing. E.DAT is
  // absent because an empty file is not created.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.DAT:1000", "FILE2:500", "FILE4:300"}));
}

// The file table refused: nothing can be uploaded, and the exit status says so.
TEST_F(ReceiveProgramTest, UploadFailsWhenTheFileTableCannotBeRead) {
  const std::string link = dir_.File("instrument");
  hl::test::ChildProcess sim;
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--link", link, "--files", "0", "--file", "UNNAMED:300",
                         "--file", "UNNAMED:300", "--file", "E.DAT:0", "--fault", "error=$DIR:10"},
                        "/dev/null", dir_.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({link}, std::chrono::seconds(5)));
  const fs::path out = fs::path(dir_.path()) / "logged";
  hl::test::ChildProcess tool;
  ASSERT_TRUE(
      tool.Start({HL_TOOL_PROGRAM, "upload", "--device", link, "--output-dir", out.string()},
                 dir_.File("tool.out"), dir_.File("tool.err")));
  // The table holds files worth fetching, so the failure comes from the refused listing alone and
  // not from an empty instrument.
  EXPECT_EQ(RunToEnd(tool, std::chrono::seconds(240)), 1);
  EXPECT_NE(ReadFile(dir_.File("tool.err")).find("did not give its file table"), std::string::npos)
      << ReadFile(dir_.File("tool.err"));
}

}  // namespace
