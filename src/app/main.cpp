// harbourline: the program's window on the real clock, event loop and serial ports.

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/Configuration.h"
#include "app/MessageLogFile.h"
#include "app/RootLock.h"
#include "app/ui/Artwork.h"
#include "app/ui/CommandLine.h"
#include "app/ui/FirstStartDialog.h"
#include "app/ui/PortProvider.h"
#include "app/ui/SignalWatcher.h"
#include "app/ui/StartupConnect.h"
#include "app/ui/TMainForm.h"
#include "base/QtScheduler.h"
#include "base/ui/ScreenFit.h"
#include "core/FileSyncer.h"

int main(int argc, char** argv) {
  // A write to a pipe whose reader went away fails with EPIPE and is reported like any other
  // failed write; it must never end the program before it has saved its configuration.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const hl::CommandLine cl = hl::ParseCommandLine(args);
  if (!cl.error.empty()) {
    std::fprintf(stderr, "harbourline: %s\n\n%s", cl.error.c_str(), hl::Usage().c_str());
    return 2;
  }
  if (cl.help) {
    std::printf("%s", hl::Usage().c_str());
    return 0;
  }
  if (cl.version) {
    std::printf("harbourline %s\n", HL_VERSION);
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("harbourline");
  QApplication::setApplicationDisplayName("Harbourline");
  QApplication::setWindowIcon(hl::ProgramIcon());
  const char* env_root = std::getenv("HARBOURLINE_ROOT");
  const std::string root = hl::ResolveRoot(
      cl, env_root,
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
          "/harbourline");
  if (hl::FirstStart(cl, env_root, root)) {
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    const std::string demo = hl::FindDemoRoot(bin, HL_SOURCE_DEMO);
    switch (hl::AskFirstStart(QString::fromStdString(root), !demo.empty())) {
      case hl::FirstStartChoice::kQuit:
        return 0;
      case hl::FirstStartChoice::kEmpty:
        break;  // made below
      case hl::FirstStartChoice::kDemo: {
        // The manual installed with the program, else the one the build typeset.
        std::string manual = bin + "/../share/doc/harbourline/Harbourline.pdf";
        if (!QFileInfo::exists(QString::fromStdString(manual))) manual = HL_BUILD_MANUAL;
        const int year = QDate::currentDate().year();  // the local year the slots serve
        if (auto failure = hl::CreateRootFromDemo(demo, root, manual, year)) {
          std::fprintf(stderr, "harbourline: %s\n", failure->c_str());
          return 1;
        }
        break;
      }
    }
  }
  if (auto refusal = hl::PrepareRoot(cl, env_root, root)) {
    std::fprintf(stderr, "harbourline: %s\n", refusal->c_str());
    return 2;
  }
  // Nothing in the root is touched before the lock is held: a second program on the same root
  // leaves it as it found it.
  hl::RootLock lock;
  if (auto refusal = lock.Acquire(root)) {
    std::fprintf(stderr, "harbourline: %s\n", refusal->c_str());
    return 1;
  }
  QDir().mkpath(QString::fromStdString(root + "/Setup"));
  // A configuration that is there but cannot be read at all is no first start: the program would
  // run on its defaults and log nothing while the station looks set up.
  if (auto refusal = hl::ConfigurationRefusal(root + "/Setup/" + hl::kIniFileName)) {
    std::fprintf(stderr, "harbourline: %s\n", refusal->c_str());
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal")
      QMessageBox::critical(nullptr, "Harbourline", QString::fromStdString(*refusal));
    return 1;
  }

  hl::QtScheduler scheduler;
  auto ports = hl::CreatePortProvider(root);
  hl::TMainForm form(scheduler, *ports, root);
  // Warnings and errors also reach standard error, each once as it happens.
  form.station().messages().AddListener(hl::PrintToStandardError);
  // The data files are made durable on a worker thread; its results come back through the loop.
  form.station().files().SetSyncer(std::make_unique<hl::ThreadSyncer>([](std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
  }));
  ports->SetMainPortNumber([&form] { return form.station().links().MainPort; });
  if (cl.web_port > 0) form.station().SetWebPortOverride(cl.web_port);
  // Every top-level window stays inside the screen it is shown on.
  hl::ScreenFit screen_fit;
  app.installEventFilter(&screen_fit);
  // The remembered place, fitted to this screen; without one the screen's size, maximised
  // (without a window manager "maximised" means nothing, the size holds anyway).
  if (form.PlaceOnScreen())
    form.showMaximized();
  else
    form.show();

  // SIGTERM and SIGINT end the program as "Exit" does. A close waits for a running instrument
  // sequence to end (it ends at its next pause), so the loop is left only once the shutdown ran.
  form.on_closed = [&form] { QApplication::exit(form.ExitStatus()); };
  // The exit status is the one on_closed gives: the quit Qt would post once the last window has
  // closed could otherwise be handled after it and end the loop with 0.
  QApplication::setQuitOnLastWindowClosed(false);
  hl::SignalWatcher watcher([&form] { form.CloseWithoutQuestions(); });

  if (cl.connect > 0) hl::ConnectAtStart(form, cl.connect, cl.run);

  if (!cl.screenshot.empty()) {
    const QString file = QString::fromStdString(cl.screenshot);
    QTimer::singleShot(3000, &form, [&form, file] {
      if (!form.grab().save(file))
        std::fprintf(stderr, "harbourline: cannot save %s\n", qPrintable(file));
      form.CloseWithoutQuestions();
    });
  }
  return QApplication::exec();
}
