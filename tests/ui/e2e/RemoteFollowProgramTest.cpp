// Following another installation in real time: harbourline-sim logs on a pseudo-terminal, the
// harbourline program (A, offscreen) connects to it through the communications wizard, runs it
// and writes its daily files, and a main window on another root (B, offscreen, in this process
// so that its display can be read) follows A's data folder into a simple display.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/SerialPortMap.h"
#include "app/ui/TMainForm.h"
#include "base/QtScheduler.h"
#include "displays/ui/TMDIFont.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

constexpr char kStation[] =
    "[Station 1]\nName=Quay\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n";

// The value of the data line that ends just before the 1-based position.
std::string ValueOfLineBefore(const std::string& file, int64_t position) {
  const std::string text = ReadFile(file);
  if (position < 2 || static_cast<size_t>(position - 1) > text.size()) return {};
  const size_t end = static_cast<size_t>(position - 2);  // its LF
  const size_t start = text.rfind('\n', end - 1) + 1;
  const std::string line = text.substr(start, end - start);
  const size_t value_start = line.find('\t', line.find('\t') + 1) + 1;
  return line.substr(value_start, line.find('\t', value_start) - value_start);
}

bool PumpUntil(QtScheduler& scheduler, std::chrono::seconds limit,
               const std::function<bool()>& done) {
  const auto until = SteadyClock::now() + limit;
  while (SteadyClock::now() < until) {
    if (done()) return true;
    scheduler.PauseWithEvents(100);
  }
  return done();
}

TEST(RemoteFollowProgram, ASecondStationShowsTheFirstProgramsLoggedValues) {
  const auto start = SteadyClock::now();
  int argc = 1;
  char name[] = "ui_e2e_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  test::TempDir dir;
  const std::string root_a = dir.File("A"), root_b = dir.File("B");
  for (const std::string& folder : {root_a + "/Setup", root_a + "/Data", root_b + "/Setup"})
    fs::create_directories(folder);
  // A: the tide logged daily; the instrument is the one the wizard finds on COM1.
  dir.Write("A/Setup/HARBOURLINE.INI",
            "[File]\nDaily Save Flag=1\nDaily File Directory=" + root_a + "/Data/\n" + kStation);
  // B: follows A's data folder; its preset shows the tide in a simple display.
  dir.Write("B/Setup/HARBOURLINE.INI",
            "[File]\nRemote Open Flag=1\nRemote File Directory=" + root_a + "/Data/\n" + kStation +
                "[Display 1]\nForm Screens=1\nForm Style 1=MDIFont\nAction Flag 01=1\n"
                "Form Width 1=300\nForm Height 1=130\n");

  // The instrument logs on A's COM1, a line every 2 s.
  test::ChildProcess sim;
  ASSERT_TRUE(sim.Start(
      {HL_SIM_PROGRAM, "--root", root_a, "--com", "1", "--run", "--period", "2000", "--files", "1"},
      dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(test::WaitForLinks({root_a + "/Ports/COM1"}, std::chrono::seconds(5)))
      << ReadFile(dir.File("sim.err"));

  // A walks the wizard to the instrument and on through "Run"; its live lines reach the daily
  // file only once it is running.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  test::ChildProcess a;
  ASSERT_TRUE(a.Start({HL_PROGRAM, "--root", root_a, "--connect", "1", "--run"}, dir.File("a.out"),
                      dir.File("a.err")));
  QtScheduler scheduler;
  const std::string daily = root_a + "/Data/Quay Tide.txt";
  ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(90),
                        [&] {
                          const std::string text = ReadFile(daily);
                          return std::count(text.begin(), text.end(), '\n') >= 3;
                        }))
      << "A's daily file: " << ReadFile(daily) << "\nA's errors: " << ReadFile(dir.File("a.err"));
  std::cout << "A live after " << std::chrono::duration<double>(SteadyClock::now() - start).count()
            << " s\n";

  {
    QtSerialLinkProvider ports_b(root_b);
    TMainForm b(scheduler, ports_b, root_b);
    b.resize(800, 600);
    b.show();
    ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(5), [&] {
      return b.station().remote().counts().passes >= 1 && b.DisplayWindows().size() == 1;
    }));
    auto* tide = dynamic_cast<TMDIFont*>(b.DisplayWindows().front());
    ASSERT_TRUE(tide);
    // The pass read A's file to its end: the display shows the last line A had written.
    const int64_t first_position = b.station().remote().ReadPosition(0);
    const std::string first = ValueOfLineBefore(daily, first_position);
    ASSERT_FALSE(first.empty()) << ReadFile(daily);
    EXPECT_EQ(tide->LabelText().toStdString(), first);
    EXPECT_EQ(b.station().store().Text(0, 1), first);

    // A minute later the next pass has filed what A logged since.
    const auto before = SteadyClock::now();
    ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(75),
                          [&] { return b.station().remote().counts().passes >= 2; }));
    std::cout << "next pass after "
              << std::chrono::duration<double>(SteadyClock::now() - before).count() << " s\n";
    const int64_t later_position = b.station().remote().ReadPosition(0);
    EXPECT_GT(later_position, first_position);
    const std::string later = ValueOfLineBefore(daily, later_position);
    ASSERT_FALSE(later.empty()) << ReadFile(daily);
    EXPECT_GT(b.station().remote().counts().filed, 3);
    EXPECT_EQ(tide->LabelText().toStdString(), later);
    EXPECT_EQ(b.station().store().Text(0, 1), later);
    EXPECT_EQ(b.station().remote().counts().invalid, 0);
    b.close();
  }

  // A ends on SIGTERM as "Exit" does.
  EXPECT_EQ(a.Stop(std::chrono::seconds(5)), 0) << ReadFile(dir.File("a.err"));
  EXPECT_EQ(sim.Stop(std::chrono::milliseconds(2000)), 0);
  std::cout << "wall " << std::chrono::duration<double>(SteadyClock::now() - start).count()
            << " s\n";
}

}  // namespace
}  // namespace hl
