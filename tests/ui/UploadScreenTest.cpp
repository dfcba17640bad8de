// The upload screen's wiring: opened from the summary page, it uploads the highlighted files
// from the simulated instrument on the virtual clock and reopens the summary when closed.

#ifdef HL_WITH_SIM

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TUploadScreen.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"
#include "ui/WizardWindowTest.h"

namespace hl {
namespace {

using test::App;

class UploadScreenTest : public test::WizardWindowTest {
 protected:
  UploadScreenTest() : WizardWindowTest("[Station 1]\nName=Pier\n") {
    sim.state().files = {{"UNNAMED", EncodeDate(2026, 2, 27), 0},
                         {"A.DAT", EncodeDate(2026, 2, 28), 4000},
                         {"UNNAMED", EncodeDate(2026, 3, 1), 2000}};
  }

  // The wizard walked to the summary page on COM1, as an operator does.
  void WalkToSummary() {
    ToThePortPage();
    Click("Next");
    Click("Next");
  }
};

TEST_F(UploadScreenTest, UploadsTheHighlightedFilesAndReturnsToTheSummary) {
  WalkToSummary();
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  ASSERT_FALSE(Page()->Button("UploadScreen")->isHidden());
  Page()->Button("UploadScreen")->click();

  ASSERT_EQ(Page()->objectName(), "TUploadScreen");
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  QTableWidget* table = screen->FileTable();
  ASSERT_EQ(table->rowCount(), 3);
  // "UNNAMED" entries count down from the number of entries.
  EXPECT_EQ(table->item(0, 0)->text(), "FILE3");
  EXPECT_EQ(table->item(1, 0)->text(), "A.DAT");
  EXPECT_EQ(table->item(2, 0)->text(), "FILE1");
  EXPECT_EQ(table->item(1, 1)->text(), "4000");
  EXPECT_EQ(Page()->findChild<QLabel*>("MemoryFitted")->text(), "4194304");
  EXPECT_EQ(Page()->findChild<QComboBox*>("TranslateFileSize")->currentText(),
            "Default 16360 Lines");

  // The instrument knows the renamed entry by the name the screen shows.
  sim.state().files[2].name = "FILE1";
  table->selectAll();
  Page()->findChild<QPushButton*>("UploadFiles")->click();

  const std::string day = dir.path() + "/Data/Logged/54321/01032026/";
  EXPECT_EQ(test::ReadFile(day + "A.DAT"), sim::LoggedFileContents("A.DAT", 4000));
  EXPECT_EQ(test::ReadFile(day + "FILE1"), sim::LoggedFileContents("FILE1", 2000));
  EXPECT_FALSE(std::filesystem::exists(day + "FILE3"));  // size 0: never requested
  EXPECT_EQ(Page()->findChild<QProgressBar*>("Progress")->value(), 100);
  auto* done = Page()->findChild<QMessageBox*>("UploadComplete");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->text().toStdString(),
            "Upload Complete !\nData Saved in " + day.substr(0, day.size() - 1));
  EXPECT_EQ(done->windowTitle(), "Upload Complete !");
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Upload Complete !");
  done->close();

  Page()->close();
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
}

// Closing the program while a question about an existing copy waits answers it "Cancel": the
// upload ends, the earlier copy is kept, and the program shuts down.
TEST_F(UploadScreenTest, ClosingTheProgramAtAQuestionEndsTheUploadAndShutsDown) {
  const std::string day = dir.path() + "/Data/Logged/54321/01032026/";
  std::filesystem::create_directories(day);
  dir.Write("Data/Logged/54321/01032026/A.DAT", "the earlier copy");
  WalkToSummary();
  ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
  Page()->Button("UploadScreen")->click();
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  screen->FileTable()->selectRow(1);

  bool asked = false;
  test::WhenModal([&](QWidget* dialog) {
    asked = dialog != nullptr;
    test::ConfirmExitWhenAsked();
    form->close();
  });
  Page()->findChild<QPushButton*>("UploadFiles")->click();
  scheduler.AdvanceBy(200);

  EXPECT_TRUE(asked);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(test::ReadFile(day + "A.DAT"), "the earlier copy");
}

// The close box during a transfer: the upload ends as cancelled and the summary comes back.
TEST_F(UploadScreenTest, ClosingTheScreenDuringATransferReturnsToTheSummary) {
  sim.state().files = {{"BIG.DAT", EncodeDate(2026, 2, 28), 400000}};
  WalkToSummary();
  Page()->Button("UploadScreen")->click();
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  screen->FileTable()->selectAll();
  scheduler.CallAfter(3000, [this] { Page()->close(); });
  Page()->findChild<QPushButton*>("UploadFiles")->click();
  scheduler.AdvanceBy(200);
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Upload Cancelled!");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Data/Logged/54321/01032026/BIG.DAT"));
}

// The close box at every moment of an upload: the transfer ends with the screen (or has ended),
// nothing of the deleted screen is touched afterwards, the summary comes back, and the instrument
// is held at its prompt for the wizard to go on. Run under AddressSanitizer by the test script.
TEST_F(UploadScreenTest, ClosingTheScreenAtAnyMomentOfAnUploadEndsItCleanly) {
  struct Case {
    const char* moment;
    std::function<void(sim::Faults&)> fault;
    // Polled every 10 ms of virtual time from the click, with the ms elapsed.
    std::function<bool(int64_t)> close_when;
    const char* status;
  };
  const auto sender = [this] { return sim.Sender(); };
  const Case cases[] = {
      {"before the request", [](sim::Faults&) {}, [](int64_t ms) { return ms >= 500; },
       "Upload Cancelled!"},
      {"mid-stream", [](sim::Faults&) {},
       [sender](int64_t) { return sender() && sender()->BytesSent() > 100000; },
       "Upload Cancelled!"},
      {"while the sender stalls", [](sim::Faults& f) { f.transfer.stall_at = 2000; },
       [sender](int64_t ms) { return sender() && sender()->BytesSent() >= 2000 && ms >= 8000; },
       "Upload Cancelled!"},
      {"while the receiver gives up", [](sim::Faults& f) { f.transfer.stall_at = 2000; },
       // The receiver's abort has reached the sender: the cancel bursts are under way.
       [sender](int64_t) { return sender() && !sender()->Running() && !sender()->Completed(); },
       "Upload Cancelled!"},
      {"while \"Upload Failed!\" is shown", [](sim::Faults& f) { f.transfer.abort_at = 2000; },
       [this](int64_t) { return Page()->findChild<QMessageBox*>("UploadComplete") != nullptr; },
       "Upload Failed!"},
  };
  sim.state().files = {{"BIG.DAT", EncodeDate(2026, 2, 28), 400000}};
  WalkToSummary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    sim.faults().transfer = {};
    c.fault(sim.faults());
    ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
    Page()->Button("UploadScreen")->click();
    auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
    ASSERT_NE(screen, nullptr);
    screen->FileTable()->selectAll();

    const int64_t start = scheduler.ElapsedMs();
    bool closed = false;
    std::function<void()> poll = [&] {
      if (closed) return;
      if (Page() && Page()->objectName() == "TUploadScreen" &&
          c.close_when(scheduler.ElapsedMs() - start)) {
        closed = true;
        Page()->close();
        return;
      }
      scheduler.CallAfter(10, poll);
    };
    scheduler.CallAfter(10, poll);
    Page()->findChild<QPushButton*>("UploadFiles")->click();
    // Past the failed upload's dialog to the close, and the summary's return.
    for (int i = 0; i < 100 && !closed; ++i) scheduler.AdvanceBy(100);
    scheduler.AdvanceBy(500);

    ASSERT_TRUE(closed);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
    EXPECT_EQ(form->status().Text(StatusSink::kActivity), c.status);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Data/Logged/54321/01032026/BIG.DAT"));
    EXPECT_EQ(sim.mode(), sim::SimulatedInstrument::Mode::Command);
    EXPECT_FALSE(sim.Sender() && sim.Sender()->Running());
  }
}

// The close box while the question about an existing copy is open: the question is answered,
// the earlier copy kept, and the summary comes back.
TEST_F(UploadScreenTest, ClosingTheScreenAtAQuestionKeepsTheEarlierCopy) {
  const std::string day = dir.path() + "/Data/Logged/54321/01032026/";
  std::filesystem::create_directories(day);
  dir.Write("Data/Logged/54321/01032026/A.DAT", "the earlier copy");
  WalkToSummary();
  Page()->Button("UploadScreen")->click();
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  screen->FileTable()->selectRow(1);
  bool asked = false;
  test::WhenModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    asked = box != nullptr;
    Page()->close();
    // Whatever the operator then answers, nothing is requested of a screen that is gone.
    if (box) box->button(QMessageBox::Yes)->click();
  });
  Page()->findChild<QPushButton*>("UploadFiles")->click();
  scheduler.AdvanceBy(500);

  EXPECT_TRUE(asked);
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
  EXPECT_EQ(test::ReadFile(day + "A.DAT"), "the earlier copy");
  EXPECT_FALSE(std::filesystem::exists(day + "A.DAT.BAK"));
}

TEST_F(UploadScreenTest, EraseMemoryAsksTwiceErasesAndReturnsToTheSummary) {
  WalkToSummary();
  Page()->Button("UploadScreen")->click();
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  QStringList asked;
  screen->confirm = [&](const QString& q) {
    asked << q;
    return true;
  };
  Page()->findChild<QPushButton*>("EraseMemory")->click();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(sim.state().files.empty());
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
}

// A file already in the day folder, answered through the screen's own questions: "Yes" keeps the
// earlier copy as .BAK, "No" then "Yes" appends, "Yes to All" replaces, "No" twice asks again and
// "Cancel" then leaves everything as it was. One upload a test, each from a fresh connection.
struct EarlierCopyCase {
  std::vector<QMessageBox::StandardButton> answers;
  bool kept_in_front;  // A.DAT starts with the earlier copy (appended to, or left alone)
  bool uploaded;
  bool bak;
};

class UploadOverAnEarlierCopyTest : public UploadScreenTest {
 protected:
  void Run(const EarlierCopyCase& c) {
    const std::string earlier = "the earlier copy";
    const std::string day = dir.path() + "/Data/Logged/54321/01032026/";
    std::filesystem::create_directories(day);
    dir.Write("Data/Logged/54321/01032026/A.DAT", earlier);
    WalkToSummary();
    Page()->Button("UploadScreen")->click();
    auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
    ASSERT_NE(screen, nullptr);
    screen->FileTable()->selectRow(1);
    // Every question box that opens is answered in turn, once: a box answered stays "last" until
    // it is gone.
    QStringList asked;
    QPointer<QMessageBox> last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == last || asked.size() >= static_cast<qsizetype>(c.answers.size())) return;
      last = box;
      const QMessageBox::StandardButton choice = c.answers[static_cast<size_t>(asked.size())];
      asked << box->text();
      box->button(choice)->click();
    });
    watch.start(0);
    Page()->findChild<QPushButton*>("UploadFiles")->click();
    scheduler.AdvanceBy(500);
    ASSERT_EQ(asked.size(), static_cast<qsizetype>(c.answers.size()))
        << asked.join("|").toStdString();
    EXPECT_EQ(asked[0], "Do you really want to overwrite file A.DAT?");
    if (c.answers.size() > 1) {
      EXPECT_EQ(asked[1], "Do you really want to append to file A.DAT?");
    }
    const std::string now = test::ReadFile(day + "A.DAT");
    const size_t front = c.kept_in_front ? earlier.size() : 0;
    EXPECT_EQ(now.substr(0, front), earlier.substr(0, front));
    EXPECT_EQ(now.size(), front + (c.uploaded ? 4000u : 0u));
    EXPECT_EQ(std::filesystem::exists(day + "A.DAT.BAK"), c.bak);
    if (c.bak) {
      EXPECT_EQ(test::ReadFile(day + "A.DAT.BAK"), earlier);
    }
    EXPECT_FALSE(std::filesystem::exists(day + "A.DAT.part"));
  }
};

TEST_F(UploadOverAnEarlierCopyTest, YesKeepsTheEarlierCopyAsBak) {
  Run({{QMessageBox::Yes}, false, true, true});
}
TEST_F(UploadOverAnEarlierCopyTest, NoThenYesAppends) {
  Run({{QMessageBox::No, QMessageBox::Yes}, true, true, false});
}
TEST_F(UploadOverAnEarlierCopyTest, YesToAllKeepsTheEarlierCopyAsBakToo) {
  Run({{QMessageBox::YesToAll}, false, true, true});
}
TEST_F(UploadOverAnEarlierCopyTest, NoTwiceAsksAgainAndCancelLeavesItAsItWas) {
  Run({{QMessageBox::No, QMessageBox::No, QMessageBox::Cancel}, true, false, false});
}

// The erase through its own dialogs, as the operator meets them: two questions, each answered in
// its box; "No" at either erases nothing; two "Yes" erase once.
TEST_F(UploadScreenTest, TheEraseDialogsAskTwiceAndOnlyTwoYesErase) {
  struct Case {
    std::vector<QMessageBox::StandardButton> answers;
    bool erased;
  };
  const QStringList kQuestions = {
      "This will erase all data from instrument, Do you wish to continue ?",
      "Memory erase final confirmation"};
  int erases = 0;
  sim.on_command = [&](const std::string& line) { erases += line == "$CLR"; };
  WalkToSummary();
  for (const Case& c :
       {Case{{QMessageBox::No}, false}, Case{{QMessageBox::Yes, QMessageBox::No}, false},
        Case{{QMessageBox::Yes, QMessageBox::Yes}, true}}) {
    SCOPED_TRACE(c.answers.size());
    ASSERT_EQ(Page()->objectName(), "TCommsEstablished");
    Page()->Button("UploadScreen")->click();
    ASSERT_EQ(Page()->objectName(), "TUploadScreen");
    QStringList asked, titles;
    std::function<void(size_t)> answer = [&](size_t i) {
      test::WhenModal([&, i](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box) return;
        asked << box->text();
        titles << box->windowTitle();
        if (i + 1 < c.answers.size()) answer(i + 1);
        box->button(c.answers[i])->click();
      });
    };
    answer(0);
    Page()->findChild<QPushButton*>("EraseMemory")->click();
    scheduler.AdvanceBy(100);
    EXPECT_EQ(asked, kQuestions.mid(0, static_cast<qsizetype>(c.answers.size())));
    for (const QString& title : titles) EXPECT_EQ(title, "Erase Memory");
    EXPECT_EQ(sim.state().files.empty(), c.erased);
    EXPECT_EQ(erases, c.erased ? 1 : 0);
    // The summary comes back either way, its memory figure read again.
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
  }
}

// The close box while the instrument erases (a full memory answers after 25 s): the one "$CLR"
// runs to its end, the screen's parts are not touched once it is gone, and the summary returns.
// An erase the instrument refused is said in a dialog, not only in the status bar.
TEST_F(UploadScreenTest, TheEraseOutlivesTheClosedScreenAndARefusalIsShownInADialog) {
  int erases = 0;
  sim.on_command = [&](const std::string& line) { erases += line == "$CLR"; };
  WalkToSummary();
  Page()->Button("UploadScreen")->click();
  auto* screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  screen->confirm = [](const QString&) { return true; };
  sim.SetReplyDelayMs(25000);
  scheduler.CallAfter(3000, [this] {
    sim.SetReplyDelayMs(20);
    Page()->close();
  });
  Page()->findChild<QPushButton*>("EraseMemory")->click();
  scheduler.AdvanceBy(200);
  EXPECT_EQ(erases, 1);
  EXPECT_TRUE(sim.state().files.empty());
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->objectName(), "TCommsEstablished");
  // Said as it is: erased.
  EXPECT_EQ(form->findChild<QMessageBox*>("MemoryNotErased"), nullptr);
  EXPECT_EQ(form->status().Text(StatusSink::kActivity), "Memory Erased");

  sim.AddDemoFiles(2);
  sim.faults().error_first_sends["$CLR"] = 1;
  Page()->Button("UploadScreen")->click();
  screen = Page()->findChild<TUploadScreen*>("UploadScreen");
  ASSERT_NE(screen, nullptr);
  screen->confirm = [](const QString&) { return true; };
  Page()->findChild<QPushButton*>("EraseMemory")->click();
  scheduler.AdvanceBy(200);
  EXPECT_EQ(sim.state().files.size(), 2u);
  auto* refused = form->findChild<QMessageBox*>("MemoryNotErased");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->isVisible());
  EXPECT_TRUE(refused->text().startsWith("Memory not erased")) << refused->text().toStdString();
  refused->close();
}

}  // namespace
}  // namespace hl

#endif  // HL_WITH_SIM
