// Uploading logged files from the simulated instrument on the virtual clock: the day folder,
// byte-identical files, the questions about existing copies applied only after a whole file has
// arrived, and names from the instrument that are never used.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"
#include "instrument/LoggedUpload.h"
#include "support/StationFixture.h"
#include "support/TestSupport.h"

namespace hl::sim {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// Answers from a script and records the questions.
class ScriptedPrompter final : public UploadPrompter {
 public:
  OverwriteAnswer AskOverwrite(const std::string& name) override {
    asked.push_back("overwrite " + name);
    const OverwriteAnswer a = overwrite.empty() ? OverwriteAnswer::kYes : overwrite.front();
    if (!overwrite.empty()) overwrite.pop_front();
    return a;
  }
  bool AskAppend(const std::string& name) override {
    asked.push_back("append " + name);
    const bool a = !append.empty() && append.front();
    if (!append.empty()) append.pop_front();
    return a;
  }
  std::deque<OverwriteAnswer> overwrite;
  std::deque<bool> append;
  std::vector<std::string> asked;
};

class LoggedUploadTest : public test::CommandDialogueFixture {
 protected:
  LoggedUploadTest()
      : CommandDialogueFixture(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 0)),
        sim(scheduler, pair.B()),
        upload(ctx, link_control, prompter) {
    pair.B().Open();
    EXPECT_TRUE(link_control.OpenMainPort());
    ctx.links.RadioMode = false;  // RS232: the header prefixes go out
    sim.state().files = {{"A.DAT", EncodeDate(2026, 3, 4), 3000},
                         {"B.DAT", EncodeDate(2026, 3, 5), 2500},
                         {"EMPTY.DAT", EncodeDate(2026, 3, 5), 0}};
  }

  // What the wizard's connect step does: interrupt, then interrogate with the file table.
  void Connect() {
    link_control.InterruptInstrument();
    ASSERT_TRUE(station.link_state().InterruptAnswered);
    controls.ReadVersion = 1;
    controls.QuestionScope = 0;
    controls.ReadFileTable = 1;
    interrogation.Interrogate();
    ASSERT_EQ(ctx.instrument.FileTable.size(), sim.state().files.size());
  }

  std::string Root() const { return dir.File("Data/Logged"); }
  std::string DayFolder() const { return Root() + "/54321/05032026"; }
  std::string Day(const std::string& name) const { return DayFolder() + "/" + name; }
  std::vector<FileLogEntry> Entries(std::vector<std::string> names) const {
    std::vector<FileLogEntry> out;
    for (const FileLogEntry& e : ctx.instrument.FileTable)
      for (const std::string& n : names)
        if (e.Name == n) out.push_back(e);
    return out;
  }

  SimulatedInstrument sim;
  ScriptedPrompter prompter;
  LoggedUpload upload;
};

TEST_F(LoggedUploadTest, FilesArriveByteIdenticalInTheDayFolder) {
  Connect();
  const UploadReport report = upload.Upload(ctx.instrument.FileTable, Root());
  ASSERT_TRUE(report.error.empty()) << report.error;
  EXPECT_EQ(report.save_folder, DayFolder());
  ASSERT_EQ(report.files.size(), 2u);  // the empty file is never requested
  EXPECT_TRUE(report.AllArrived()) << report.files[0].reason << report.files[1].reason;
  EXPECT_EQ(ReadFile(Day("A.DAT")), LoggedFileContents("A.DAT", 3000));
  EXPECT_EQ(ReadFile(Day("B.DAT")), LoggedFileContents("B.DAT", 2500));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(DayFolder())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "B.DAT"}));
  EXPECT_TRUE(prompter.asked.empty());
  EXPECT_FALSE(ctx.link.UploadInProgress);
  EXPECT_TRUE(ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
}

// Each answer about an existing copy, after a good and after a failed transfer: the earlier copy
// survives every failure, and the answer is applied only to a file that arrived whole.
TEST_F(LoggedUploadTest, AnswersAreAppliedOnlyAfterTheFileArrived) {
  struct Case {
    const char* what;
    std::deque<OverwriteAnswer> overwrite;
    std::deque<bool> append;
    bool fail;
    std::string expect_a;    // A.DAT afterwards
    std::string expect_bak;  // A.DAT.BAK afterwards
  };
  const std::string fresh = LoggedFileContents("A.DAT", 3000);
  const std::vector<Case> cases = {
      {"yes", {OverwriteAnswer::kYes}, {}, false, fresh, "older"},
      {"yes, failed", {OverwriteAnswer::kYes}, {}, true, "old", "older"},
      {"no then append", {OverwriteAnswer::kNo}, {true}, false, "old" + fresh, "older"},
      {"no then append, failed", {OverwriteAnswer::kNo}, {true}, true, "old", "older"},
      {"no, no, yes to all",
       {OverwriteAnswer::kNo, OverwriteAnswer::kYesToAll},
       {false},
       false,
       fresh,
       "older"},
      {"yes to all, failed", {OverwriteAnswer::kYesToAll}, {}, true, "old", "older"},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Root());
    fs::create_directories(DayFolder());
    dir.Write("Data/Logged/54321/05032026/A.DAT", "old");
    dir.Write("Data/Logged/54321/05032026/A.DAT.BAK", "older");
    dir.Write("Data/Logged/54321/05032026/B.DAT", "old b");
    prompter.overwrite = c.overwrite;
    prompter.append = c.append;
    prompter.asked.clear();
    sim.faults().transfer = {};
    if (c.fail) sim.faults().transfer.abort_at = 1024;
    const UploadReport report = upload.Upload(Entries({"A.DAT", "B.DAT"}), Root());
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_EQ(report.files[0].ok, !c.fail) << report.files[0].reason;
    EXPECT_EQ(ReadFile(Day("A.DAT")), c.expect_a);
    EXPECT_EQ(ReadFile(Day("A.DAT.BAK")), c.expect_bak);
    // "Yes" and "Yes to All" keep the earlier copy beside the older one, never over it.
    const bool to_all = c.overwrite.back() == OverwriteAnswer::kYesToAll;
    const bool kept = !c.fail && (to_all || c.overwrite.back() == OverwriteAnswer::kYes);
    EXPECT_EQ(fs::exists(Day("A.DAT.2.BAK")), kept);
    if (fs::exists(Day("A.DAT.2.BAK"))) {
      EXPECT_EQ(ReadFile(Day("A.DAT.2.BAK")), "old");
    }
    EXPECT_EQ(fs::exists(Day("A.DAT.part")), c.fail);
    // Yes to All answers for B.DAT too, and keeps its earlier copy; the other answers ask again.
    EXPECT_EQ(prompter.asked.back() == "overwrite B.DAT", !to_all);
    if (to_all && report.files[1].ok) {
      EXPECT_EQ(ReadFile(Day("B.DAT.BAK")), "old b");
    }
  }
}

TEST_F(LoggedUploadTest, TheCompletionTextNamesEachFileThatFailed) {
  Connect();
  sim.faults().transfer.abort_at = 2048;
  const UploadReport report = upload.Upload(Entries({"A.DAT"}), Root());
  // What arrived is kept, and the text says so and where.
  EXPECT_EQ(CompletionText(report),
            "Upload Failed!\nA.DAT: the sender cancelled the transfer; what arrived is kept as "
            "A.DAT.part\nPartial data kept in " +
                DayFolder());
  EXPECT_FALSE(fs::exists(Day("A.DAT")));
  EXPECT_EQ(ReadFile(Day("A.DAT.part")).size(), 2048u);

  UploadReport cancelled;
  cancelled.cancelled = true;
  cancelled.save_folder = "F";
  EXPECT_EQ(CompletionText(cancelled), "Upload Cancelled!\nNo data saved");
  cancelled.files.push_back({"A.DAT", true, 10, "", ""});
  EXPECT_EQ(CompletionText(cancelled), "Upload Cancelled!\nData Saved in F");
}

// Files of one name with different extensions keep copies of their own, a file already named
// X.BAK keeps its copy too, and a later success takes away the .part an earlier failure left.
TEST_F(LoggedUploadTest, EveryEarlierCopyIsKept) {
  sim.state().files = {{"DATA.TXT", EncodeDate(2026, 3, 5), 1500},
                       {"DATA.CSV", EncodeDate(2026, 3, 5), 1600},
                       {"X.BAK", EncodeDate(2026, 3, 5), 1700}};
  Connect();
  fs::create_directories(DayFolder());
  for (const char* name : {"DATA.TXT", "DATA.CSV", "X.BAK"})
    dir.Write(std::string("Data/Logged/54321/05032026/") + name, std::string("old ") + name);
  dir.Write("Data/Logged/54321/05032026/DATA.TXT.part", "left by a failure");
  const UploadReport report = upload.Upload(ctx.instrument.FileTable, Root());
  ASSERT_TRUE(report.AllArrived());
  EXPECT_EQ(ReadFile(Day("DATA.TXT.BAK")), "old DATA.TXT");
  EXPECT_EQ(ReadFile(Day("DATA.CSV.BAK")), "old DATA.CSV");
  EXPECT_EQ(ReadFile(Day("X.BAK.BAK")), "old X.BAK");
  EXPECT_EQ(ReadFile(Day("X.BAK")), LoggedFileContents("X.BAK", 1700));
  EXPECT_FALSE(fs::exists(Day("X.BAK.part")));
  EXPECT_FALSE(fs::exists(Day("DATA.TXT.part")));
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Upload Complete !");
}

// A file the instrument does not have is answered in words; the request is given up at once.
// "Append" puts the new bytes after the earlier file's; when the disk refuses part way (here the
// process's file size limit, as a full disk would), the earlier file stays exactly as it was and
// the arrived file is still there to be kept.
TEST(PlaceArrivedFileTest, AnAppendIsWholeOrLeavesTheEarlierFileAsItWas) {
  for (const bool disk_full : {false, true}) {
    SCOPED_TRACE(disk_full ? "disk full" : "room enough");
    test::TempDir dir;
    const std::string earlier(60 * 1024, 'a'), arrived(8 * 1024, 'b');
    dir.Write("A.DAT", earlier);
    dir.Write(".A.DAT.incoming", arrived);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = 64 * 1024;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (disk_full) {
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    std::string error;
    const bool placed = PlaceArrivedFile(dir.File(".A.DAT.incoming"), dir.File("A.DAT"),
                                         ExistingFile::kAppend, error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(placed, !disk_full) << error;
    const std::string now = test::ReadFile(dir.File("A.DAT"));
    EXPECT_EQ(now.size(), disk_full ? earlier.size() : earlier.size() + arrived.size());
    EXPECT_TRUE(now == (disk_full ? earlier : earlier + arrived));
    EXPECT_EQ(std::filesystem::exists(dir.File(".A.DAT.incoming")), disk_full);
    if (disk_full) {
      EXPECT_EQ(error.rfind(dir.File("A.DAT") + ": cannot append", 0), 0u) << error;
    }
    // Nothing else is left beside them.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
      ++entries;
    EXPECT_EQ(entries, disk_full ? 2u : 1u);
  }
}

TEST_F(LoggedUploadTest, FileNotFoundEndsTheRequestAtOnce) {
  Connect();
  const TDateTime before = scheduler.clock().NowUtc();
  const UploadReport report = upload.Upload({{"GONE.DAT", "", "", "", "100"}}, Root());
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].reason, "the instrument answered ERROR FILE NOT FOUND");
  EXPECT_LT(ToMilliseconds(scheduler.clock().NowUtc()) - ToMilliseconds(before), 10000);
  EXPECT_EQ(CompletionTitle(report), "Upload Failed!");
  EXPECT_EQ(CompletionText(report),
            "Upload Failed!\nGONE.DAT: the instrument answered ERROR FILE NOT FOUND\n"
            "No data saved");
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Upload Failed!");
}

// A refused request, answered at once or late: the receiver's header never reaches the
// instrument's prompt as a command line.
TEST_F(LoggedUploadTest, NoHeaderGoesToAnInstrumentThatRefusedTheRequest) {
  Connect();
  for (const int64_t delay : {20, 600}) {
    SCOPED_TRACE(delay);
    sim.SetReplyDelayMs(delay);
    std::vector<std::string> heard;
    sim.on_command = [&heard](const std::string& line) { heard.push_back(line); };
    const UploadReport report = upload.Upload({{"GONE.DAT", "", "", "", "100"}}, Root());
    scheduler.AdvanceBy(2000);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].reason, "the instrument answered ERROR FILE NOT FOUND");
    EXPECT_EQ(heard, std::vector<std::string>{"$EXTZ;GONE.DAT"});
  }
  // A request the instrument takes still gets its file.
  sim.on_command = nullptr;
  const UploadReport report = upload.Upload(Entries({"A.DAT"}), Root());
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_TRUE(report.files[0].ok) << report.files[0].reason;
}

TEST(UploadScreenRows, UnnamedEntriesCountDown) {
  const std::vector<FileLogEntry> table = {
      {"UNNAMED", "", "", "", "1"}, {"X.DAT", "", "", "", "2"}, {"UNNAMED", "", "", "", "3"}};
  const std::vector<FileLogEntry> rows = UploadScreenRows(table);
  EXPECT_EQ(rows[0].Name, "FILE3");
  EXPECT_EQ(rows[1].Name, "X.DAT");
  EXPECT_EQ(rows[2].Name, "FILE1");
}

TEST_F(LoggedUploadTest, CancelAtTheQuestionRequestsNothing) {
  Connect();
  fs::create_directories(DayFolder());
  dir.Write("Data/Logged/54321/05032026/A.DAT", "old");
  prompter.overwrite = {OverwriteAnswer::kCancel};
  const int commands_before = sim.CommandsReceived();
  const UploadReport report = upload.Upload(ctx.instrument.FileTable, Root());
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(report.files.empty());
  EXPECT_EQ(sim.CommandsReceived(), commands_before);
  EXPECT_EQ(ReadFile(Day("A.DAT")), "old");
}

TEST_F(LoggedUploadTest, NamesThatAreNotSafeAreRefusedWithTheirReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"../x", "the name holds a path separator"},
      {"..x", "the name holds \"..\""},
      {"/etc/x", "the name holds a path separator"},
      {"a\\b", "the name holds a path separator"},
      {"BAD\x01NAME", "the name holds a control character"},
      {".hidden", "the name starts with \".\""},
      {"A;B", "the name would change the request"},
      {"", "the name is empty"},
      {"   ", "the name is only spaces"},
      {"DATA.TXT ", "the name ends with a space"},
      {"BS050326.DAT", ""},
  };
  for (const auto& [name, reason] : cases) EXPECT_EQ(UnsafeNameReason(name), reason) << name;

  Connect();
  std::vector<FileLogEntry> entries = {
      {"../x", "", "", "", "10"}, {"A;B", "", "", "", "10"}, {"BAD\x1B[2JNAME", "", "", "", "10"}};
  const UploadReport report = upload.Upload(entries, Root());
  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_FALSE(report.files[0].ok);
  EXPECT_EQ(report.files[1].reason, "the name would change the request");
  // A refused name is reported without its control characters reaching a terminal or dialog.
  EXPECT_EQ(report.files[2].name, "BAD\\x1B[2JNAME");
  EXPECT_EQ(report.files[2].reason, "the name holds a control character");
  EXPECT_FALSE(report.AllArrived());

  entries = {{"A.DAT", "", "", "", "12x"}};
  EXPECT_EQ(upload.Upload(entries, Root()).error, "'12x' is not a valid integer value");
}

// Exit during a transfer ends it at the next pause: the file is not under its name, what arrived
// is kept as NAME.part, and the next file is not requested.
TEST_F(LoggedUploadTest, AStopDuringATransferEndsTheUpload) {
  sim.state().files = {{"BIG.DAT", EncodeDate(2026, 3, 5), 400000},
                       {"B.DAT", EncodeDate(2026, 3, 5), 2500}};
  Connect();
  upload.SetOnProgress([&](int64_t done, int64_t) {
    if (done > 0) scheduler.RequestStop();
  });
  const UploadReport report = upload.Upload(ctx.instrument.FileTable, Root());
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_FALSE(report.files[0].ok);
  EXPECT_LT(report.files[0].bytes, 400000);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(fs::exists(Day("BIG.DAT")));
  EXPECT_TRUE(fs::exists(Day("BIG.DAT.part")));
  EXPECT_FALSE(fs::exists(Day("B.DAT")));
  EXPECT_FALSE(ctx.link.UploadInProgress);
}

}  // namespace
}  // namespace hl::sim
