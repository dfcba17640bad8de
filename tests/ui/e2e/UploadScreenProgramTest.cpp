// The upload screen of the program's window, offscreen, uploading from harbourline-sim over a
// real pseudo-terminal: the real serial stack, the real event loop and real time.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/SerialPortMap.h"
#include "app/ui/TMainForm.h"
#include "base/QtScheduler.h"
#include "instrument-sim/ZmodemSender.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TUploadScreen.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace {

namespace fs = std::filesystem;
using hl::test::ReadFile;
using SteadyClock = std::chrono::steady_clock;

// The expected bytes are generated again from each file's name and size, so the names and sizes
// given to the simulator must match those in the final comparisons.
TEST(UploadScreenProgram, UploadsFromTheSimulatedInstrumentByteIdentical) {
  hl::test::App();
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", "[Station 1]\nName=Quay\n");
  constexpr int64_t kBig = 4 * 1024 * 1024;
  hl::test::ChildProcess sim;
  // "--files 0" leaves just the two files named here, hence the two table rows expected later.
  // 1025 is one byte over 1 KiB, so the small file does not end on a 1024-byte boundary.
  ASSERT_TRUE(sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--files", "0", "--file",
                         "BIG.DAT:" + std::to_string(kBig), "--file", "SMALL.DAT:1025"},
                        dir.File("sim.out"), dir.File("sim.err")));
  // The simulator is a separate process: its COM1 link must exist before the window tries to open
  // the port.
  ASSERT_TRUE(hl::test::WaitForLinks({root + "/Ports/COM1"}, std::chrono::seconds(5)));

  hl::QtScheduler scheduler;
  hl::QtSerialLinkProvider ports(root);
  auto form = std::make_unique<hl::TMainForm>(scheduler, ports, root);
  form->show();
  scheduler.PauseWithEvents(1500);  // the start-up sequence
  hl::CommsWizardPages& pages = form->WizardPages();
  form->FindAction("CommsWizard")->trigger();
  pages.Warning().findChild<QPushButton*>("Next")->click();
  pages.CurrentPage()->Button("Communicate")->click();
  QComboBox* port = pages.CurrentPage()->Choice("ComPort");
  port->setCurrentIndex(port->findData("COM1"));
  // RS232 picked as a person does, which also switches the start-up's radio mode off.
  QComboBox* type = pages.CurrentPage()->Choice("Type");
  type->setCurrentIndex(0);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is raised
  // by hand.
  type->activated(0);
  pages.CurrentPage()->Button("Next")->click();
  // The click returns once the connection sequence has ended, so the page can be checked straight
  // after it.
  pages.CurrentPage()->Button("Next")->click();  // connects: about half a minute on RS232
  ASSERT_EQ(pages.CurrentPage()->objectName(), "TCommsEstablished");
  pages.CurrentPage()->Button("UploadScreen")->click();
  ASSERT_EQ(pages.CurrentPage()->objectName(), "TUploadScreen");
  auto* screen = pages.CurrentPage()->findChild<hl::TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->FileTable()->rowCount(), 2);
  screen->FileTable()->selectAll();

  // The upload runs inside the click, so the time around it is the whole transfer; it is printed,
  // not checked against a limit.
  const auto start = SteadyClock::now();
  pages.CurrentPage()->findChild<QPushButton*>("UploadFiles")->click();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  std::cout << "Upload of 4 MiB and 1025 bytes: " << seconds << " s\n";

  auto* done = pages.CurrentPage()->findChild<QMessageBox*>("UploadComplete");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->text().startsWith("Upload Complete !\n")) << done->text().toStdString();
  fs::path day;
  // The folder's name is taken from the listing. The loop keeps the last entry, which relies on
  // this one upload leaving a single folder.
  for (const auto& e : fs::directory_iterator(fs::path(root) / "Data/Logged/54321")) day = e.path();
  // Compared inside EXPECT_TRUE, a mismatch does not print 4 MiB of contents, as EXPECT_EQ would.
  EXPECT_TRUE(ReadFile((day / "BIG.DAT").string()) == hl::sim::LoggedFileContents("BIG.DAT", kBig));
  EXPECT_EQ(ReadFile((day / "SMALL.DAT").string()), hl::sim::LoggedFileContents("SMALL.DAT", 1025));
  form.reset();
}

}  // namespace
