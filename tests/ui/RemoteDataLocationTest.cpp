// The main window following another installation's daily files: from the start-up and from
// "Remote Data File Location", into a simple display.

#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>

#include "app/ui/TDirectorySelect.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIFont.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

// Preset 1: a simple display of Pier's tide.
constexpr char kPreset[] =
    "[Display 1]\nForm Name=Harbour\nForm Screens=1\n"
    "Form Style 1=MDIFont\nAction Flag 01=4\nForm Top 1=10\nForm Left 1=20\n"
    "Form Width 1=300\nForm Height 1=130\n";

// One row of the daily file, day first and tab-separated. The minute is appended to a fixed
// "10:0", so it must be 0 to 9: TideLine(3, "2.360") gives 10:03:00.
std::string TideLine(int minute, const char* value) {
  return "01/03/2026\t10:0" + std::to_string(minute) + ":00\t" + value + "\t0.012\r\n";
}

class RemoteDataLocationTest : public ::testing::Test {
 protected:
  // The clock starts at 10:05:30, later than every row the tests write.
  RemoteDataLocationTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 5, 30)), ports(scheduler) {
    test::App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.File("Setup"));
    std::filesystem::create_directories(dir.File("Other/Data"));
    dir.Write("Other/Data/Pier Tide.txt",
              "Date\tTime\tPier Tide;M\tSD\r\n" + TideLine(1, "2.345") + TideLine(2, "2.351"));
    // Nothing is written to this port, so the tide values checked below come from the file.
    ports.Add(4, 19200).B().Open();
  }
  // The configuration must be on disk before the main window is built on the folder. The virtual
  // second afterwards lets the start-up work run.
  void Start(const std::string& file_keys) {
    dir.Write("Setup/HARBOURLINE.INI",
              std::string(test::kPierConfig) + "[File]\n" + file_keys + "\n" + kPreset);
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->show();
    scheduler.AdvanceBy(1000);
  }
  // Null unless exactly one display window is open and it is a TMDIFont. Looked up afresh on each
  // call, since choosing a folder closes the windows.
  TMDIFont* Tide() {
    const auto windows = form->DisplayWindows();
    return windows.size() == 1 ? dynamic_cast<TMDIFont*>(windows[0]) : nullptr;
  }
  void Append(const std::string& line) {
    // Binary mode keeps the row's "\r\n" as written, and closing flushes it before the clock is
    // advanced.
    std::FILE* f = std::fopen(dir.File("Other/Data/Pier Tide.txt").c_str(), "ab");
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  // Declared last, so it is destroyed first, while the scheduler and ports it uses still exist.
  std::unique_ptr<TMainForm> form;
};

TEST_F(RemoteDataLocationTest, StartUpFollowsTheFolderIntoTheDisplays) {
  Start("Remote Open Flag=1\nRemote File Directory=" + dir.File("Other/Data/"));
  ASSERT_TRUE(Tide());
  // The later of the two rows, 10:02, is the one shown.
  EXPECT_EQ(Tide()->LabelText(), "2.351");
  EXPECT_EQ(form->status().Text(0), "Data Loading Complete");

  Append(TideLine(3, "2.360"));
  scheduler.AdvanceBy(60000);
  EXPECT_EQ(Tide()->LabelText(), "2.360");
}

TEST_F(RemoteDataLocationTest, ChoosingTheFolderFollowsItAndKeepsTheChoice) {
  Start("Remote Open Flag=0\nRemote File Directory=");
  ASSERT_TRUE(Tide());
  // With following off the file's value must not show, otherwise the checks after the choice would
  // prove nothing.
  EXPECT_NE(Tide()->LabelText(), "2.351");

  form->FindAction("RemoteDataFileLocation")->trigger();
  ASSERT_TRUE(form->DirectoryDialog().isVisible());
  form->DirectoryDialog().SelectFolder(QString::fromStdString(dir.File("Other/Data")));
  form->DirectoryDialog().Accept();
  // The folder was chosen without a final slash and is kept with one.
  EXPECT_EQ(form->station().app().RemoteDirectory, dir.File("Other/Data/"));
  EXPECT_EQ(form->station().app().RemoteOpen, 1);
  // The folder is written at once; the display windows were closed for the new histories.
  IniDocument ini;
  ini.Load(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_EQ(ini.Get("File", "Remote File Directory"), dir.File("Other/Data/"));
  EXPECT_TRUE(form->DisplayWindows().empty());
  EXPECT_EQ(form->station().store().Text(0, 5), "2.351");

  // Loading the preset opens the display again, now on the followed data.
  form->FindAction("Load1")->trigger();
  ASSERT_TRUE(Tide());
  EXPECT_EQ(Tide()->LabelText(), "2.351");
}

}  // namespace
}  // namespace hl
