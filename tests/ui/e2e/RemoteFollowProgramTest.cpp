// Following another installation in real time: harbourline-sim logs on a pseudo-terminal, station
// A receives its live lines with the real serial stack and writes its daily files, and a main
// window on another root, offscreen, follows A's data folder into a simple display.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/SerialPortMap.h"
#include "app/Station.h"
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

TEST(RemoteFollowProgram, ASecondStationShowsTheFirstOnesLoggedValues) {
  int argc = 1;
  char name[] = "ui_e2e_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  test::TempDir dir;
  const std::string root_a = dir.File("A"), root_b = dir.File("B");
  for (const std::string& folder : {root_a + "/Setup", root_a + "/Data", root_b + "/Setup"})
    fs::create_directories(folder);
  // A: the simulated instrument's live lines on COM2 as a data port, the tide logged daily.
  dir.Write("A/Setup/HARBOURLINE.INI",
            "[Instrument]\nVersion=2\n[File]\nDaily Save Flag=1\n"
            "Daily File Directory=" +
                root_a +
                "/Data/\n[Comm Port 2]\nPort Number=2\n"
                "Baud Rate=13\nOpen=1\n" +
                kStation);
  // B: follows A's data folder; its preset shows the tide in a simple display.
  dir.Write("B/Setup/HARBOURLINE.INI",
            "[File]\nRemote Open Flag=1\nRemote File Directory=" + root_a + "/Data/\n" + kStation +
                "[Display 1]\nForm Screens=1\nForm Style 1=MDIFont\nAction Flag 01=1\n"
                "Form Width 1=300\nForm Height 1=130\n");

  test::ChildProcess sim;
  ASSERT_TRUE(
      sim.Start({HL_SIM_PROGRAM, "--root", root_a, "--com", "2", "--run", "--period", "2000"},
                dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(test::WaitForLinks({root_a + "/Ports/COM2"}, std::chrono::seconds(5)))
      << ReadFile(dir.File("sim.err"));

  QtScheduler scheduler;
  {
    QtSerialLinkProvider ports_a(root_a);
    test::RecordingStatusSink status_a;
    Station a(scheduler, status_a, ports_a, root_a);
    a.ReadIniFile();
    ASSERT_TRUE(a.cycle->Port(PortId::Radio).IsOpen());
    // What the wizard's "Run" does.
    a.cycle->StartLiveMode();
    const std::string daily = root_a + "/Data/Quay Tide.txt";
    ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(15),
                          [&] {
                            const std::string text = ReadFile(daily);
                            return std::count(text.begin(), text.end(), '\n') >= 3;
                          }))
        << "A logged " << a.cycle->counts().accepted << " lines, rejected "
        << a.cycle->counts().rejected << ": " << ReadFile(daily);

    QtSerialLinkProvider ports_b(root_b);
    TMainForm b(scheduler, ports_b, root_b);
    b.resize(800, 600);
    b.show();
    ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(5), [&] {
      return b.station().remote->counts().passes >= 1 && b.DisplayWindows().size() == 1;
    }));
    auto* tide = dynamic_cast<TMDIFont*>(b.DisplayWindows().front());
    ASSERT_TRUE(tide);
    const std::string first = ValueOfLineBefore(daily, b.station().remote->ReadPosition(0));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(tide->LabelText().toStdString(), first);
    EXPECT_EQ(b.station().store->Text(0, 1), first);

    // A minute later the next pass has filed what A logged since.
    const auto before = SteadyClock::now();
    ASSERT_TRUE(PumpUntil(scheduler, std::chrono::seconds(75),
                          [&] { return b.station().remote->counts().passes >= 2; }));
    std::cout << "next pass after "
              << std::chrono::duration<double>(SteadyClock::now() - before).count() << " s\n";
    const std::string later = ValueOfLineBefore(daily, b.station().remote->ReadPosition(0));
    EXPECT_GT(b.station().remote->counts().filed, 3);
    EXPECT_EQ(tide->LabelText().toStdString(), later);
    EXPECT_EQ(b.station().remote->counts().invalid, 0);
    b.close();
    EXPECT_TRUE(a.Shutdown());
  }
  EXPECT_EQ(sim.Stop(std::chrono::milliseconds(2000)), 0);
}

}  // namespace
}  // namespace hl
