/*
 * Makes the wizard's pages and links them into a path: each Open method builds a new WizardPage,
 * gives its buttons their handlers and passes it to Show, which places it, makes it current_ and
 * closes the page before. The handlers call the wizard and choose the next page from what it
 * returns; a refusal usually leaves the page standing. Connecting lets events run before it
 * returns, so a page can go away in the middle of its own handler, and QPointers guard what is
 * touched afterwards. Set-up and calibration pages come from setup_host_, which is null until
 * UseSetupPages has been called.
 */
#include "instrument/ui/CommsWizardPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "app/SetupPagesHost.h"
#include "base/ui/StatusPanels.h"
#include "instrument/ui/SetupPageView.h"
#include "instrument/ui/TCommunicate5.h"
#include "instrument/ui/TUploadScreen.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/TerminalView.h"
#include "instrument/ui/WizardPage.h"
#include "instrument/ui/WizardTexts.h"

namespace hl {
namespace {

constexpr char kTypeHint[] =
    "Standard Communications use RS232, only select one of the other options if you are using the "
    "relevant adaptor supplied with the instrument.";

}  // namespace

// Both dialogs are children of the main window, as this object is, so Qt deletes them with it.
// They are made once and opened again when needed, unlike the pages.
CommsWizardPages::CommsWizardPages(CommsWizard& wizard, QMdiArea* workspace, StatusPanels& status,
                                   QWidget* main_window)
    : QObject(main_window),
      wizard_(wizard),
      workspace_(workspace),
      status_(status),
      warning_(new TWarning1(main_window)),
      error_dialog_(new TCommunicate5(main_window)) {
  warning_->on_next = [this] {
    // Any page still open goes first. The first page follows only when the wizard reports that
    // live mode was left.
    ClosePage();
    if (wizard_.LeaveLiveMode()) OpenWhatToDo();
  };
  warning_->on_back = [this] { wizard_.ResumeLiveMode(); };
  // Escape or the close box leaves the program in live mode, as it was.
  connect(warning_, &QDialog::rejected, this, [this] {
    // The main window's hooks may be unset, and calling an empty std::function throws, so each is
    // tested before use.
    if (wizard_closed) wizard_closed();
  });
  // The wizard needs the answer as a return value, so this box runs its own event loop with exec
  // and does not return before the user has chosen.
  wizard_.restore_earlier = [this](const std::string& question) {
    QMessageBox box(QMessageBox::Question, "Setup Cut Short", QString::fromStdString(question),
                    QMessageBox::NoButton, current_);
    QPushButton* restore = box.addButton("Restore Earlier Settings", QMessageBox::YesRole);
    box.addButton("Keep Instrument Settings", QMessageBox::NoRole);
    box.exec();
    // Only a click on the restore button gives true. Escape counts as the box's "No" button, so
    // dismissing the question keeps the instrument's settings.
    return box.clickedButton() == restore;
  };
}

// Defined here because the header only forward-declares SetupPagesHost, and unique_ptr needs the
// complete type to delete it.
CommsWizardPages::~CommsWizardPages() = default;

// Sets station_ and setup_host_ together; OpenSetupPage tests the host alone and then uses both.
void CommsWizardPages::UseSetupPages(Station& station, LinkControl& link_control) {
  station_ = &station;
  setup_host_ = std::make_unique<SetupPagesHost>(station, wizard_, link_control);
  // current_ is read when the question is asked, so the box belongs to the page open at that
  // moment. Anything but "Yes", Escape included, is a refusal.
  setup_host_->Environment().confirm = [this](const std::string& question) {
    return QMessageBox::question(current_, "Confirm", QString::fromStdString(question)) ==
           QMessageBox::Yes;
  };
}

// Turns a page id into an open page. The summary and the monitor are dealt with before the host is
// tested, so they also work without set-up pages; any other id then does nothing. An id for which
// the host makes no model leads to the summary.
void CommsWizardPages::OpenSetupPage(PageId id) {
  if (id == PageId::kStay) return;
  if (id == PageId::kSummary) return OpenCommsEstablished();
  if (id == PageId::kInstrumentMonitor) return OpenInstrumentMonitor();
  if (!setup_host_) return;
  std::unique_ptr<SetupPage> model = setup_host_->Open(id);
  if (!model) return OpenCommsEstablished();
  SetupPageActions actions;
  actions.next = [this](SetupPage& page) { return setup_host_->Next(page); };
  actions.back = [this](SetupPage& page) { return setup_host_->Back(page); };
  // The view passes the id that next or back returned to this action, so moving from one set-up
  // page to another comes through this method again.
  actions.go = [this](PageId to) { OpenSetupPage(to); };
  actions.busy = [this] { return wizard_.Running(); };
  // The id has to be read before the model is moved into the view, because the pointer is null
  // afterwards.
  const auto [step, steps] = setup_host_->StepOf(model->id);
  WizardPage* page = MakeSetupPageView(std::move(model), std::move(actions), station_->scheduler());
  // A step of 0 or less leaves the page without a step count.
  if (step > 0) page->SetStep(step, steps);
  Show(page);
}

void CommsWizardPages::StartWizard() {
  // Modal without a nested event loop: the buttons carry on from here.
  warning_->open();
}

// current_ is a QPointer, so a page that has already been deleted reads as null and nothing is
// closed twice.
void CommsWizardPages::ClosePage() {
  if (current_) current_->CloseForNavigation();
}

// Puts a finished page into the workspace in place of the current one. The page's on_user_close
// must be set before this call: it is wrapped here, and setting it later would discard the part
// that cancels a running sequence.
void CommsWizardPages::Show(WizardPage* page) {
  // While a sequence runs, a page's close box cancels it (it ends at its next pause); otherwise
  // the page's own close action applies.
  page->on_user_close = [this, own = std::move(page->on_user_close)] {
    if (wizard_.Running()) {
      wizard_.Cancel();
      return;
    }
    if (own) own();
  };
  // The next page is made before the current one closes.
  WizardPage* previous = current_;
  // The subwindow becomes the page's parent, which is how the frame of the previous page is found
  // again below.
  QMdiSubWindow* sub = workspace_->addSubWindow(page);
  // Closing the frame deletes it together with its page, and that is what clears the QPointers to
  // the page and its widgets.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->adjustSize();
  // Wide enough for the caption and the title bar's buttons.
  const int caption = sub->fontMetrics().horizontalAdvance(page->windowTitle()) + 130;
  // A title 200 pixels wide asks for a window of at least 330; a window already wider keeps its
  // size.
  if (sub->width() < caption) sub->resize(caption, sub->height());
  const QRect area = workspace_->viewport()->rect();
  auto* before = previous ? qobject_cast<QMdiSubWindow*>(previous->parentWidget()) : nullptr;
  if (before && before->isVisible()) {
    // "Back" and "Next" stand at the foot on the right of every page: a page of another size
    // keeps that corner where the page before had it, so the buttons stay under the pointer.
    const QRect was = before->geometry();
    // QRect::right() is the left edge plus the width minus 1, hence the + 1. A previous page at x
    // 100 and 400 wide has right() 499, so a new page 300 wide goes to x 200. If the new page is
    // too large for that, the position stops at 0 and the title bar stays inside the workspace.
    sub->move(std::max(0, was.right() + 1 - sub->width()),
              std::max(0, was.bottom() + 1 - sub->height()));
  } else {
    // With no page to line up with, the window is centred: 400 wide in a 1000 wide area gives x
    // 300. One larger than the area starts at 0.
    sub->move(std::max(0, (area.width() - sub->width()) / 2),
              std::max(0, (area.height() - sub->height()) / 2));
  }
  // A page deleted on its own would leave an empty frame behind; closing the frame deletes that
  // too.
  connect(page, &QObject::destroyed, sub, [sub] { sub->close(); });
  sub->show();
  workspace_->setActiveSubWindow(sub);
  // current_ moves on before the old page closes, so whatever runs during that close already finds
  // the new page as the current one.
  current_ = page;
  if (previous) previous->CloseForNavigation();
}

// The first page after the warning, and the one that "Back" on the port page and "Cancel" on the
// summary return to.
void CommsWizardPages::OpenWhatToDo() {
  auto* page = new WizardPage("TWhatToDo", "What Would You Like To Do?");
  page->AddLabel("Use this to setup, extract / translate data or view data in real time.");
  page->AddButton(
          "Communicate", "Communicate", [this] { OpenSetupComPort(); },
          "Click this button to establish communications with your instrument.")
      ->setDefault(true);
  page->AddButton(
      "About", "About",
      [this] {
        if (show_about) show_about();
      },
      "Click this button to see the software version number.");
  page->AddButton(
      "Exit", "Exit",
      [this] {
        if (exit_program) exit_program();
      },
      "Click this button to exit Harbourline now.");
  // Closing the first page leaves the wizard as the warning's "Back" does: live mode resumes and
  // an instrument held at its prompt is set logging again.
  page->on_user_close = [this] { wizard_.ResumeLiveMode(); };
  Show(page);
}

// Expects the page to have its "BaudRate" list already. Each rate is stored as item data as well
// as text, so the handlers read a number back without parsing the caption. findData gives -1 for a
// rate not in the list, which becomes entry 0: with 9600 and 19200 listed, 19200 selects the
// second and 4800 falls back to 9600.
void CommsWizardPages::FillRates(WizardPage* page, const std::vector<int>& rates, int preselected) {
  QComboBox* rate = page->Choice("BaudRate");
  // The list is filled again when the link type changes, so the old rates have to go first.
  rate->clear();
  for (int r : rates) rate->addItem(QString::number(r), r);
  rate->setCurrentIndex(std::max(0, rate->findData(preselected)));
}

// The port list, link type and rates are read from the wizard each time the page is made, so going
// back to it shows the ports as they are then.
void CommsWizardPages::OpenSetupComPort() {
  auto* page = new WizardPage("TSetupComPort", "Setup Com Port");
  page->SetStep(1, 3);
  QComboBox* port = page->AddChoice("Com Port", "ComPort");
  QComboBox* type = page->AddChoice("Type", "Type");
  page->AddChoice("Baud Rate", "BaudRate");
  type->setToolTip(kTypeHint);

  const CommsWizard::PortPage model = wizard_.ShowPortPage();
  for (const std::string& name : model.ports) {
    const std::string device = device_shown_for ? device_shown_for(name) : std::string();
    const QString shown = QString::fromStdString(device.empty() ? name : name + "   " + device);
    // The device description is for display only. The bare port name travels as item data, and
    // that is what "Next" hands to the wizard.
    port->addItem(shown, QString::fromStdString(name));
  }
  port->setCurrentIndex(-1);  // the user picks a port each time
  for (LinkType t : {LinkType::Rs232, LinkType::Bluetooth, LinkType::Radio, LinkType::Rs485})
    type->addItem(LinkTypeLabel(t), static_cast<int>(t));
  // A position in this list is cast to and from LinkType here, in the handler below and in "Next".
  // The order of the loop above must therefore follow the enum's numeric values, starting at 0.
  type->setCurrentIndex(static_cast<int>(model.type));
  FillRates(page, model.rates, model.rate);
  // activated comes from the user's choice and not from setCurrentIndex, so the preselection above
  // does not call PickLinkType.
  connect(type, &QComboBox::activated, page, [this, page](int index) {
    const auto choice = wizard_.PickLinkType(static_cast<LinkType>(index));
    FillRates(page, choice.rates, choice.preselected);
  });

  page->AddButton("Back", "Back", [this] { OpenWhatToDo(); });
  page->on_user_close = [this] { OpenWhatToDo(); };
  page->AddButton("Next", "Next", [this, page] {
    // With no port picked, currentData is invalid and the name comes out empty; it is left to
    // ChooseMainPort to judge.
    const std::string name = page->Choice("ComPort")->currentData().toString().toStdString();
    const auto link_type = static_cast<LinkType>(page->Choice("Type")->currentIndex());
    const int rate = page->Choice("BaudRate")->currentData().toInt();
    // A returned text means the choice was refused: it is shown, and the page stays open with the
    // user's entries.
    if (auto error = wizard_.ChooseMainPort(name, link_type, rate)) {
      QMessageBox::warning(page, "Setup Com Port", QString::fromStdString(*error));
      return;
    }
    OpenCommunicate();
  });
  Show(page);
}

// "Next" runs the whole connection inside its click handler: Connect reports through the waking
// and progress callbacks and returns when the sequence is over, and its result picks the next
// page.
void CommsWizardPages::OpenCommunicate() {
  auto* page = new WizardPage("TCommunicate", "Communicate");
  page->SetStep(2, 3);
  page->AddLabel("1) Connect Cable.");
  page->AddLabel("2) Apply external power or use internal batteries.");
  page->AddLabel("3) Click 'Next'");
  QLabel* progress = page->AddLabel("", "Progress");
  // The label is deleted with its page, perhaps while the sequence still reports; the callbacks
  // then find null and write nothing.
  QPointer<QLabel> shown(progress);
  page->AddButton("Back", "Back", [this] {
    wizard_.AbandonConnect();
    OpenSetupComPort();
  });
  // While connecting, "Cancel" ends the sequence at its next pause; closing the page does too.
  QPushButton* cancel = page->AddButton("Cancel", "Cancel", [this] { wizard_.Cancel(); });
  cancel->setEnabled(false);
  page->on_user_close = [this] {
    wizard_.AbandonConnect();
    OpenSetupComPort();
  };
  QPushButton* next = page->AddButton("Next", "Next", [this, page, shown] {
    // From here until the sequence ends "Cancel" is the one button of the three that works, so
    // neither a second connection nor a step back can start from this page.
    page->Button("Next")->setEnabled(false);
    page->Button("Back")->setEnabled(false);
    page->Button("Cancel")->setEnabled(true);
    wizard_.waking = [shown](int seconds_left) {
      if (shown)
        shown->setText(
            QString("Waking the instrument: %1 s left before giving up").arg(seconds_left));
    };
    wizard_.progress = [shown](int done, int total) {
      // The question being asked now, counted from 1.
      if (shown)
        shown->setText(QString("Question %1 of %2").arg(std::min(done + 1, total)).arg(total));
    };
    // Connect lets events run, so the page may have gone by the time it returns; its buttons are
    // touched afterwards only through this pointer.
    QPointer<WizardPage> alive(page);
    const auto result = wizard_.Connect();
    // Both callbacks serve this page's label, so they are dropped whatever the result, ahead of
    // the early return.
    wizard_.progress = nullptr;
    wizard_.waking = nullptr;
    // Neither case opens a page: nothing new was established, and a stopping program should not
    // get another window.
    if (result == CommsWizard::ConnectResult::kBusy || wizard_.ProgramStopping()) return;
    if (alive) alive->Button("Cancel")->setEnabled(false);
    // A cancelled connection goes back to the choice of port. Results not named here count as
    // failures and show the list of things to check.
    if (result == CommsWizard::ConnectResult::kEstablished)
      OpenCommsEstablished();
    else if (result == CommsWizard::ConnectResult::kCancelled)
      OpenSetupComPort();
    else
      OpenCommsFailed();
  });
  // "Next" stays disabled until Show has placed the page and made it current_.
  next->setEnabled(false);
  Show(page);
  next->setEnabled(true);
}

// Shows either four things to check or a single line asking the user to wait. The choice is made
// once, while the page is built.
void CommsWizardPages::OpenCommsFailed() {
  auto* page = new WizardPage("TCommsFailed", "Communications Failed!");
  page->AddLabel("Harbourline could not communicate with your instrument.", "Line0");
  page->AddLabel(
      "1. Check that the com port, link type and baud rate chosen are the "
      "instrument's.",
      "Line1");
  page->AddLabel("2. Check the cable and its connections at both ends.", "Line2");
  page->AddLabel("3. Check that the instrument has power: external supply or charged batteries.",
                 "Line3");
  page->AddLabel("4. Check that no other program holds the port, then try again with 'Back'.",
                 "Line4");
  QLabel* power = page->AddLabel(
      "1. New power source. Instrument initialising please wait 2 minutes.", "PowerSource");
  power->hide();
  // Two signs are accepted: the wizard's own state, or a power source message still standing in
  // the status panel's line.
  if (wizard_.InstrumentInitialising() ||
      CommsWizard::PowerSourceReported(status_.Text(StatusSink::kLine).toStdString())) {
    for (const char* line : {"Line1", "Line2", "Line3", "Line4"}) page->Label(line)->hide();
    power->show();
  }
  page->AddButton("Back", "Back", [this] { OpenSetupComPort(); });
  // Leaves the wizard as the first page's close box does: live mode resumes.
  page->AddButton("Close", "Close", [this] {
    ClosePage();
    // The pointer clears itself only when the page is deleted, which can come later than the
    // close. Clearing it by hand makes CurrentPage report none before live mode resumes.
    current_ = nullptr;
    wizard_.ResumeLiveMode();
  });
  page->on_user_close = [this] { OpenSetupComPort(); };
  Show(page);
}

// The summary is worked out afresh from the instrument and link data at each opening, so returning
// here after a change shows the new values.
void CommsWizardPages::OpenCommsEstablished() {
  const WizardSummary s = CommsWizard::Summary(wizard_.Instrument(), wizard_.Links());
  auto* page = new WizardPage("TCommsEstablished", "Communications Established!");
  page->SetStep(3, 3);
  page->AddLabel("Communications established with:");
  page->AddLabel(QString::fromStdString(s.established_with), "EstablishedWith");
  page->AddLabel(QString::fromStdString(s.link), "Link");
  page->AddLabel(QString::fromStdString(s.mode), "Mode");
  // The three burst lines are made in either case and share one flag, so they appear or vanish
  // together.
  page->AddLabel(QString::fromStdString(s.sampling_rate), "SamplingRate")
      ->setVisible(s.burst_lines_visible);
  page->AddLabel(QString::fromStdString(s.burst_period), "BurstPeriod")
      ->setVisible(s.burst_lines_visible);
  page->AddLabel(QString::fromStdString(s.burst_interval), "BurstInterval")
      ->setVisible(s.burst_lines_visible);
  page->AddLabel(QString::fromStdString(s.volts), "Volts");
  page->AddLabel(QString::fromStdString(s.memory), "Memory");
  page->AddLabel(QString::fromStdString(s.sensor1), "Sensor1");
  page->AddLabel(QString::fromStdString(s.sensor2), "Sensor2");

  page->AddButton(
      "Change Setup", "ChangeSetup",
      [this] {
        // A set-up page must not open on top of a running sequence. The host is not tested here
        // because without it the button is hidden below.
        if (!wizard_.Running()) OpenSetupPage(setup_host_->ChangeSetup());
      },
      "Change the way the instrument operates\n(The current settings are listed above)");
  page->AddButton(
      "Upload Screen", "UploadScreen", [this] { OpenUploadScreen(); },
      "Extract data from instrument to PC");
  page->AddButton(
      "Calibration", "Calibration",
      [this] {
        if (!wizard_.Running()) OpenSetupPage(setup_host_->Calibration());
      },
      "Set User or Site Calibration");
  // Decided when the page is made: a host set later shows up on the next summary page, not on this
  // one.
  if (!setup_host_) {
    page->HideButton("ChangeSetup");
    page->HideButton("Calibration");
  }
  page->AddButton(
      "Run", "Run", [this] { OpenPrepareToRun(); }, "Prepare to deploy instrument.");
  page->AddButton(
      "Cancel", "Cancel", [this] { OpenWhatToDo(); }, "Return to opening Harbourline screen");
  page->on_user_close = [this] { OpenWhatToDo(); };
  page->AddButton(
      "Change Baud Rate", "ChangeBaudRate", [this] { OpenChangeBaudRate(); },
      "Change the instrument baud rate.");
  if (!s.change_baud_visible) page->HideButton("ChangeBaudRate");
  page->AddButton("Pair Bluetooth", "PairBluetooth", [this] {
    // The monitor opens only when pairing reports success; otherwise the summary stays.
    if (wizard_.PairBluetooth()) OpenInstrumentMonitor();
  });
  Show(page);

  // Comes after Show so that the dialog appears over the finished page. open() returns at once, so
  // no nested event loop holds up the caller.
  if (s.instrument_error) {
    error_dialog_->SetErrorText(QString::fromStdString(
        CommsWizard::InstrumentErrorText(wizard_.Instrument().InstrumentErrors)));
    error_dialog_->open();
  }
}

// Connects a terminal to the wizard in both directions: typed keys go to MonitorKeys, and bytes
// from the instrument come back through the function given to ShowMonitor at the end.
void CommsWizardPages::OpenInstrumentMonitor() {
  auto* page = new WizardPage("TInstrumentMonitor", "Instrument Monitor");
  auto* terminal = new TerminalView(page);
  terminal->setObjectName("Terminal");
  page->AddWidget(terminal);
  terminal->on_keys = [this](std::string_view keys) { wizard_.MonitorKeys(keys); };
  // Local echo for an instrument that does not echo; the whole scrollback can be kept in a file.
  auto* echo = new QCheckBox("&Local Echo", page);
  echo->setObjectName("LocalEcho");
  echo->setToolTip("Show what you type here as well as sending it to the instrument.");
  // A click on the box must not take the keyboard from the terminal, or the next keys typed would
  // not reach the instrument.
  echo->setFocusPolicy(Qt::NoFocus);
  connect(echo, &QCheckBox::toggled, terminal, [terminal](bool on) {
    terminal->Screen().SetLocalEcho(on);
    terminal->setFocus();
  });
  page->AddWidget(echo);
  page->AddButton("Save…", "SaveMonitor", [page, terminal] {
    const QString path = QFileDialog::getSaveFileName(page, "Save Monitor", QString(),
                                                      "Text Files (*.txt);;All Files (*)");
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty()) return;
    // SaveTo returns the reason for a failure, and an empty string on success.
    if (const QString failure = terminal->SaveTo(path); !failure.isEmpty())
      QMessageBox::warning(page, "Save Monitor", "The monitor could not be saved.\n" + failure);
  });
  // "Back" returns to the calibration that led here, or to the summary after pairing.
  const auto back = [this] {
    // No value means stay on this page. A calibration page can be reopened only with a set-up
    // host; without one the way back is the summary.
    const auto to = wizard_.MonitorBack();
    if (!to) return;
    if (*to == CommsWizard::MonitorReturn::kUserCalibration && setup_host_)
      OpenSetupPage(PageId::kUserCalibration);
    else if (*to == CommsWizard::MonitorReturn::kSiteCalibration && setup_host_)
      OpenSetupPage(PageId::kSiteCalibration);
    else
      OpenCommsEstablished();
  };
  page->AddButton("Back", "Back", back);
  page->AddButton("Next", "Next", [this] {
    // "Next" leaves the monitor only when the wizard agrees; otherwise the page stays as it is.
    if (wizard_.MonitorNext()) OpenCommsEstablished();
  });
  page->on_user_close = back;
  Show(page);
  terminal->setFocus();
  // The page may go before the port is handed back; bytes for a page gone are dropped.
  QPointer<TerminalView> view(terminal);
  // Handed over last, when the terminal is already in its window, so the first bytes have
  // somewhere to appear.
  wizard_.ShowMonitor([view](std::string_view bytes) {
    if (view) view->Feed(bytes);
  });
}

// Offers the instrument's rates with the link's present rate preselected, or the first one if that
// rate is not in the list.
void CommsWizardPages::OpenChangeBaudRate() {
  auto* page = new WizardPage("TChangeBaudRate", "Change Baud Rate");
  page->AddLabel(
      "Select the new baud rate for the instrument and click Next. This will set the instrument to "
      "the new baud rate and change the baud rate of the software to match. ");
  page->AddChoice("Baud Rate", "BaudRate");
  FillRates(page, std::vector<int>(kInstrumentRates.begin(), kInstrumentRates.end()),
            wizard_.Links().BaudRate);
  page->AddButton("Back", "Back", [this] { OpenCommsEstablished(); });
  page->on_user_close = [this] { OpenCommsEstablished(); };
  page->AddButton("Next", "Next", [this, page] {
    // When the change is not made the page stays open, so another rate can be tried.
    if (!wizard_.ChangeBaudRate(page->Choice("BaudRate")->currentData().toInt())) return;
    OpenCommsEstablished();
  });
  Show(page);
}

// The page gets no buttons here: the upload screen brings its own controls, and its on_done leads
// to the summary just as the close box does.
void CommsWizardPages::OpenUploadScreen() {
  auto* page = new WizardPage("TUploadScreen", "Upload Screen");
  auto* screen = new TUploadScreen(wizard_);
  page->AddWidget(screen);
  page->on_user_close = [this] { OpenCommsEstablished(); };
  screen->on_done = [this] { OpenCommsEstablished(); };
  Show(page);
}

// The last step of the wizard. "Next" opens no further page but closes this one, runs the
// instrument and reports the wizard as closed.
void CommsWizardPages::OpenPrepareToRun() {
  auto* page = new WizardPage("TPrepareToRun", "Prepare to Run");
  page->AddLabel("Set instrument into run mode");
  page->AddButton("Back", "Back", [this] { OpenCommsEstablished(); });
  page->on_user_close = [this] { OpenCommsEstablished(); };
  page->AddButton("Next", "Next", [this] {
    // Starting the run while another sequence is under way would mix the two, so the click is
    // ignored.
    if (wizard_.Running()) return;
    ClosePage();
    // Cleared before Run, so that during the run the wizard already counts as having no page open.
    current_ = nullptr;
    wizard_.Run();
    // Told only after Run has returned, so the main window does not take over while the wizard is
    // still working.
    if (wizard_closed) wizard_closed();
  });
  Show(page);
}

}  // namespace hl
