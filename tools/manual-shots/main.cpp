// Takes the manual's pictures from the program itself: the main window on a copy of the demo
// root, on the virtual clock, with the simulated instrument on COM1, walked through the windows
// an operator meets. Every picture is made afresh at each build, so none goes stale.
//
//   harbourline-manual-shots DEMO_DIR OUTPUT_DIR

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/ui/FirstStartDialog.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TDirectorySelect.h"
#include "app/ui/TMainForm.h"
#include "base/DateTime.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument/ui/CommsWizardPages.h"
#include "instrument/ui/TWarning1.h"
#include "instrument/ui/WizardPage.h"

namespace {

// Set by main before the first picture is taken; Save builds each file's path from it.
QString out_dir;
// Failed pictures are counted instead of ending the run, so one run reports as many faults as it
// can; main turns a count above 0 into exit code 1.
int failures = 0;

// Takes null as a failed picture, so callers can pass the result of a lookup unchecked.
void Save(QWidget* widget, const char* name) {
  if (!widget) {
    std::fprintf(stderr, "harbourline-manual-shots: no window for %s\n", name);
    ++failures;
    return;
  }
  QCoreApplication::processEvents();
  // processEvents() leaves deleteLater() requests pending when no event loop is running. They are
  // carried out here, or widgets already replaced could still be in the picture.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QString file = out_dir + "/" + name + ".png";
  if (!widget->grab().save(file)) {
    std::fprintf(stderr, "harbourline-manual-shots: cannot write %s\n", qPrintable(file));
    ++failures;
  }
}

// A modal dialog is pictured and closed from inside its own event loop.
void SaveModalThen(const char* name, std::function<void()> open) {
  // The timer has to be set first: open() does not return until the dialog is closed. It fires
  // inside the dialog's own loop after 50 ms of real time, not of the virtual clock, and close()
  // then lets open() return.
  QTimer::singleShot(50, [name] {
    QWidget* dialog = QApplication::activeModalWidget();
    Save(dialog, name);
    if (dialog) dialog->close();
  });
  open();
}

bool PrepareRoot(const std::string& demo, const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(demo, root, fs::copy_options::recursive, ec);
  if (ec) return false;
  // A folder that the demo already brought along is left as it is.
  for (const char* folder : {"Data", "Manuals"}) fs::create_directories(fs::path(root) / folder);
  const std::string ini_path = root + "/Setup/HARBOURLINE.INI";
  std::ifstream in(ini_path);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same path is opened again for writing; the whole text is in memory by then,
  // so truncating the file loses nothing.
  in.close();
  // Each pass replaces one mark, 6 characters long, until none is left: with root "/tmp/a/root",
  // "@ROOT@/Data" becomes "/tmp/a/root/Data".
  for (size_t at; (at = ini.find("@ROOT@")) != std::string::npos;) ini.replace(at, 6, root);
  std::ofstream(ini_path, std::ios::trunc) << ini;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform as it is constructed. A value set by
  // the caller wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: harbourline-manual-shots DEMO_DIR OUTPUT_DIR\n");
    return 2;
  }
  out_dir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out_dir);
  // Deletes the copied root when main returns, so the demo folder itself is never written to.
  QTemporaryDir temp;
  const std::string root = temp.path().toStdString() + "/root";
  if (!temp.isValid() || !PrepareRoot(argv[1], root)) {
    std::fprintf(stderr, "harbourline-manual-shots: cannot copy the demo from %s\n", argv[1]);
    return 1;
  }

  using namespace hl;
  // A fixed start instead of the PC's clock, so the pictures do not depend on when the build runs.
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  MemoryLinkPair& pair = ports.Add(1);
  sim::SimulatedInstrument sim(scheduler, pair.B());
  // The simulator holds end B of the pair, and that end is opened here; the program reaches the
  // port through the provider.
  pair.B().Open();
  auto form = std::make_unique<TMainForm>(scheduler, ports, root);
  form->resize(1100, 720);
  form->show();
  scheduler.AdvanceBy(1000);
  Save(form.get(), "main-window");

  // The wizard, from its warning to live data.
  CommsWizardPages& pages = form->WizardPages();
  // Looks up the page anew at each call, since a click may have changed it. A missing page or
  // button is passed over without counting a failure.
  const auto click = [&](const char* button) {
    if (WizardPage* page = pages.CurrentPage())
      if (QPushButton* b = page->Button(button)) b->click();
  };
  form->FindAction("CommsWizard")->trigger();
  Save(&pages.Warning(), "wizard-warning");
  // Clicked directly, because click() looks only at the current page.
  pages.Warning().findChild<QPushButton*>("Next")->click();
  Save(pages.CurrentPage(), "wizard-what-to-do");
  click("Communicate");
  if (WizardPage* page = pages.CurrentPage())
    if (QComboBox* port = page->Choice("ComPort")) port->setCurrentIndex(port->findData("COM1"));
  Save(pages.CurrentPage(), "wizard-setup-com-port");
  // The page between these two clicks gets no picture.
  click("Next");
  click("Next");
  Save(pages.CurrentPage(), "wizard-summary");
  pages.OpenInstrumentMonitor();
  scheduler.AdvanceBy(2500);
  Save(pages.CurrentPage(), "instrument-monitor");
  click("Next");
  click("Run");
  Save(pages.CurrentPage(), "wizard-prepare-to-run");
  click("Next");
  scheduler.AdvanceBy(180000);
  Save(form.get(), "live-data");

  SettingsWindow& settings = form->Settings();
  settings.Reload();
  settings.show();
  auto* tabs = settings.findChild<QTabWidget*>("SettingsTabs");
  const char* tab_shots[] = {"settings-general", "settings-stations", "settings-predictions",
                             "settings-quality", "settings-network",  "settings-web",
                             "settings-warning"};
  constexpr int kTabShots = static_cast<int>(std::size(tab_shots));
  // Names are matched to tabs by position. With 8 tabs the first 7 are still pictured, but the run
  // ends with 1.
  if (!tabs || tabs->count() != kTabShots) {
    std::fprintf(stderr, "harbourline-manual-shots: the Settings window's tabs changed\n");
    ++failures;
  }
  for (int i = 0; tabs && i < tabs->count() && i < kTabShots; ++i) {
    tabs->setCurrentIndex(i);
    Save(&settings, tab_shots[i]);
  }
  settings.hide();

  // The windows of quality control, the network, tides and export, each as it first opens.
  const auto top_level = [](const char* name) -> QWidget* {
    // Hidden windows are skipped, as a closed one may still exist under the same name.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  };
  const auto shoot = [&](const char* action, const char* window, const char* name) {
    form->FindAction(action)->trigger();
    scheduler.AdvanceBy(200);
    QWidget* shown = top_level(window);
    // Pictured whole, not scrolled to fit the offscreen screen.
    if (shown) shown->resize(shown->sizeHint().expandedTo(shown->size()));
    Save(shown, name);
    // Hidden so that a later lookup cannot find it: the next but one action after "Network" looks
    // for the same window name as the one before it.
    if (shown) shown->hide();
  };
  shoot("QualityControl", "QualityControlWindow", "quality-control");
  shoot("Alarms", "AlarmsWindow", "alarms");
  shoot("Network", "NetworkWindow", "network");
  shoot("MakePredictionFile", "MakePredictionFileDialog", "make-prediction-file");
  shoot("AnalyseTideRecords", "MakePredictionFileDialog", "analyse-tide-records");
  shoot("TideDatums", "TideDatumsDialog", "tide-datums");
  shoot("Export", "ExportDialog", "export");

  form->FindAction("DailyFileLocation")->trigger();
  Save(&form->DirectoryDialog(), "folder-dialog");
  form->DirectoryDialog().hide();

  SaveModalThen("first-start",
                [] { AskFirstStart(QDir::homePath() + "/.local/share/harbourline", true); });

  form->CloseWithoutQuestions();
  // Destroyed while the scheduler, the ports and the temporary root it was given still exist.
  form.reset();
  return failures == 0 ? 0 : 1;
}
