/*
 * Runs the main window: it builds the menus and long-lived dialogs, hosts the displays as MDI
 * children and passes commands to the station, which calls back through hooks. displays_ maps each
 * MDI frame to its display and is what refreshing, saving and closing work from. Saved layouts
 * travel through transfer_, which LayoutRead fills for each entry and OpenDisplay consumes. The
 * first showEvent arms the start-up, StartupSequence starts acquisition and enables the wizard,
 * and closeEvent reaches ShutdownSequence once no wizard sequence is running.
 */
#include "app/ui/TMainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <cmath>

#include "app/ChartHistory.h"
#include "app/CommsWizard.h"
#include "app/MessageLogFile.h"
#include "app/ui/Artwork.h"
#include "app/ui/LinkHealthFields.h"
#include "app/ui/MessageWindow.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TAboutBox.h"
#include "app/ui/TDirectorySelect.h"
#include "app/ui/TDisplayNameDlg.h"
#include "base/WindowPlace.h"
#include "base/ui/ScreenFit.h"
#include "displays/PresetLayout.h"
#include "displays/SensorMenuModel.h"
#include "displays/ui/ChartAxisDialogs.h"
#include "displays/ui/ChartFrame.h"
#include "displays/ui/DisplayWindow.h"
#include "displays/ui/TMDIFont.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDILastSD.h"
#include "displays/ui/TMDIPredict.h"
#include "displays/ui/TMDIRoseGraph.h"
#include "displays/ui/TMDIScroll.h"
#include "displays/ui/TMDISurgeGraph.h"
#include "export/ui/TExportDialog.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "instrument/ui/CommsWizardPages.h"
#include "network/ui/NetworkWindow.h"
#include "prediction/PredictionSeries.h"
#include "quality/ui/QualityUi.h"
#include "tides/ui/TPredictionFileDlg.h"
#include "tides/ui/TTideDatumsDlg.h"
#include "warning/ui/WarningUi.h"

namespace hl {
namespace {

constexpr char kCaption[] = "Harbourline";
constexpr char kVersion[] = HL_VERSION;

// The client area: the background picture, shaded from the workspace colour, stretched over the
// whole area whatever its size.
class Workspace final : public QMdiArea {
 public:
  using QMdiArea::QMdiArea;

 protected:
  // The picture is made again for the size carried by the resize event, so the brush matches the
  // viewport and does not repeat as tiles. The event still goes on to the base class, which
  // arranges the child windows from it.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::Resize)
      setBackground(BackgroundPicture(static_cast<QResizeEvent*>(event)->size(),
                                      palette().color(QPalette::Dark)));
    return QMdiArea::viewportEvent(event);
  }
};

}  // namespace

// The order of the body matters. Display kinds are registered before BuildMenus, which disables
// the entry of a kind without a factory, and the menus exist before the window hooks are set,
// because those hooks use period_items_ and preset_menus_.
TMainForm::TMainForm(Scheduler& scheduler, LinkProvider& ports, std::string root, QWidget* parent)
    : QMainWindow(parent),
      root_(std::move(root)),
      scheduler_(scheduler),
      status_(statusBar()),
      station_(scheduler, status_, ports, root_),
      context_{station_.store(),
               scheduler.clock(),
               station_.cycle(),
               table_,
               station_.predictions(),
               station_.app(),
               station_.status(),
               root_,
               &station_.quality(),
               {},
               nullptr,
               {}} {
  context_.reference_levels = &reference_levels_;
  chart_history_ = std::make_unique<ChartHistory>(scheduler, station_.app());
  context_.read_history = [this](const std::string& channel, TDateTime from, TDateTime to,
                                 std::function<void(std::vector<ChartPoint>)> done) {
    chart_history_->Read(channel, from, to, std::move(done));
  };
  // The bool result tells OpenManual whether to stop or to try its next candidate.
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  context_.set_limits = [this](int k, const std::string& max, const std::string& min) {
    station_.SetChannelLimits(k, max, min);
  };
  setWindowTitle(kCaption);
  setObjectName("MainForm");
  setFont(QFont("Arial", 8));
  setWindowIcon(ProgramIcon());
  mdi_ = new Workspace(this);
  mdi_->setBackground(palette().brush(QPalette::Dark));
  setCentralWidget(mdi_);
  // Activating a window changes the stacking order, and RefreshDisplays builds the cycle's
  // receiver list in that order. The list is therefore renewed here, together with the tick in the
  // Window menu.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    RefreshDisplays();
    UpdateWindowMenu();
  });

  // The dialogs that live for the whole run, in their order.
  about_box_ = new TAboutBox(this);
  directory_dialog_ = new TDirectorySelect(this);
  // One dialog serves three locations. directory_target_ is read when "OK" is pressed, not when
  // this callback is made, so ShowDirectoryDialog must set it before the dialog is shown.
  directory_dialog_->on_ok = [this](const std::string& dir) {
    station_.ChooseFolder(directory_target_, dir);
  };
  name_dialog_ = new TDisplayNameDlg(this);

  // Qt keeps override cursors on a stack, so each call with true needs one matching call with
  // false, or the wait cursor stays.
  instrument_context_ = std::make_unique<InstrumentContext>(station_.Instrument([](bool busy) {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }));
  link_control_ = std::make_unique<LinkControl>(*instrument_context_);
  link_health_ = std::make_unique<LinkHealthFields>(statusBar(), station_.port_watch(),
                                                    station_.logging(), station_.app());
  // The destructor raises tearing_down_ first, so a logging change during teardown no longer
  // reaches link_health_.
  station_.logging().AddListener([this](const LoggingState&) {
    if (!tearing_down_) link_health_->Refresh();
  });
  // The run's messages: a window of their own, and a bounded file under the root.
  message_window_ = new MessageWindow(station_.messages(), this);
  message_file_ = std::make_unique<MessageLogFile>(root_ + "/Data/" + MessageLogFile::kFileName);
  // The listener holds a plain pointer to the file. Its id is kept so that the destructor can
  // remove the listener while the file still exists.
  message_file_listener_ = station_.messages().AddListener(
      [file = message_file_.get()](const LogMessage& message) { file->Append(message); });
  axis_dialogs_ = std::make_unique<ChartAxisDialogs>(scheduler.clock(), this);
  wizard_ = std::make_unique<CommsWizard>(station_, *instrument_context_, *link_control_,
                                          available_ports_);
  wizard_->append_window_entry = [this] { table_.Append(); };
  wizard_pages_ = new CommsWizardPages(*wizard_, mdi_, status_, this);
  wizard_pages_->UseSetupPages(station_, *link_control_);
  wizard_pages_->show_about = [this] { ShowAbout(); };
  wizard_pages_->exit_program = [this] { close(); };
  // The start-up sequence switches it on again when the wizard is left through it.
  wizard_pages_->wizard_closed = [this] { comms_wizard_->setEnabled(true); };
  wizard_pages_->device_shown_for = [this](const std::string& port) {
    return station_.DeviceLabel(port);
  };

  RegisterDisplay(DisplayKind::kSimple,
                  [](DisplayType, DisplayContext& context) { return new TMDIFont(context); });
  RegisterDisplay(DisplayKind::kGraph,
                  [](DisplayType, DisplayContext& context) { return new TMDIGraph(context); });
  RegisterDisplay(DisplayKind::kPrediction, [](DisplayType type, DisplayContext& context) {
    return new TMDIPredict(type.number, context);
  });
  RegisterDisplay(DisplayKind::kScroll,
                  [](DisplayType, DisplayContext& context) { return new TMDIScroll(context); });
  RegisterDisplay(DisplayKind::kLastData,
                  [](DisplayType, DisplayContext& context) { return new TMDILastSD(context); });
  RegisterDisplay(DisplayKind::kSurgeGraph,
                  [](DisplayType, DisplayContext& context) { return new TMDISurgeGraph(context); });
  RegisterDisplay(DisplayKind::kRoseGraph, [](DisplayType type, DisplayContext& context) {
    return new TMDIRoseGraph(type.number, context);
  });
  BuildMenus();
  quality_ui_ = std::make_unique<QualityUi>(*this, station_);
  warning_ui_ = std::make_unique<WarningUi>(*this, station_);

  // The windows' part of the configuration is read and written through these hooks: the station
  // passes the document, and the form opens its windows from it or fills it in.
  station_.SetWindowHooks({
      .close_all_windows = [this] { CloseAllDisplays(); },
      .layout_read = [this](const IniDocument& ini) { LayoutRead(ini); },
      .layout_write = [this](IniDocument& ini) { LayoutWrite(ini); },
      .file_period_changed =
          [this](FilePeriod period) {
            period_items_[static_cast<size_t>(period)]->setChecked(true);
          },
      .units_changed = [this] { ChannelsRenamed(); },
      .window_write = [this](IniDocument& ini) { WindowWrite(ini); },
  });
  station_.cycle().on_startup = [this] { StartupSequence(); };
  station_.cycle().on_daily_minimise = [this] { DailyMinimise(); };
  // Comparing the whole DisplayType, kind and number together, is what makes the cast to
  // TMDIPredict valid. Several windows may show the same slot, and each of them is redrawn.
  station_.cycle().on_prediction_redraw = [this](int slot, PredictionRedraw action) {
    for (const auto& [sub, window] : displays_)
      if (window->Type() == DisplayType{DisplayKind::kPrediction, slot})
        static_cast<TMDIPredict*>(window)->Redraw(action);
  };
}

// Qt deletes remaining child widgets in the base class destructor, after station_ and the other
// members are gone. The message window, the export dialog and the workspace with its displays are
// therefore deleted in this body, while the station still exists.
TMainForm::~TMainForm() {
  tearing_down_ = true;
  station_.messages().RemoveListener(message_file_listener_);
  delete message_window_;
  message_window_ = nullptr;
  // An export still running is stopped before the station it reports to goes.
  delete export_dialog_;
  export_dialog_ = nullptr;
  station_.cycle().StopAllTimers();
  // The cycle holds plain pointers to the displays, so it gets an empty list before they are
  // deleted.
  station_.cycle().SetDisplays({});
  // The windows go before the station they read.
  for (auto& [sub, window] : displays_) window->on_destroyed = nullptr;
  // With on_destroyed cleared above, deleting the workspace no longer calls back into this map, so
  // it can be emptied first.
  displays_.clear();
  delete mdi_;
  // DisplayWindows, ActiveChart and UpdateWindowMenu test mdi_, so a call after this point finds
  // null and does not reach the deleted workspace.
  mdi_ = nullptr;
}

// The object name is the key that FindAction looks up, so it should stay unique among the form's
// actions; the caption is for display, with "&" marking its access key. The connection has the
// form as its context and drops the checked flag that triggered carries.
QAction* TMainForm::AddAction(QMenu* menu, const QString& caption, const QString& name,
                              std::function<void()> fn) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
  return action;
}

// The window is built on first use and then kept, so its callbacks are wired once. They lead back
// to the form because the quality windows and the network window are reached from here.
SettingsWindow& TMainForm::Settings() {
  if (!settings_window_) {
    settings_window_ = new SettingsWindow(station_, this);
    settings_window_->on_applied = [this](const SettingsApplied& applied) {
      SettingsChanged(applied);
    };
    settings_window_->show_quality_control = [this] { quality_ui_->ShowQualityControl(); };
    settings_window_->show_alarms = [this] { quality_ui_->ShowAlarms(); };
    settings_window_->show_network = [this] { ShowNetwork(); };
  }
  return *settings_window_;
}

// The window is kept between calls, and Load runs at each of them, also when the window is already
// visible.
void TMainForm::ShowNetwork() {
  if (!network_window_) network_window_ = new NetworkWindow(station_, this);
  network_window_->Load();
  network_window_->show();
  network_window_->raise();
}

// One model is built from the store and given to each window, so that their sensor menus agree
// with one another.
void TMainForm::ChannelsRenamed() {
  const SensorMenuModel model = SensorMenuModel::Build(station_.store());
  for (DisplayWindow* w : DisplayWindows()) w->ChannelsRenamed(model);
}

// The File Period tick follows the station's value, which the settings window may have changed.
// setChecked does not emit triggered, so the menu entry's own handler does not run. The numbers
// that TakeAppliedSettings returns are treated as freshly loaded prediction slots, whose windows
// are redrawn.
void TMainForm::SettingsChanged(const SettingsApplied& applied) {
  period_items_[static_cast<size_t>(station_.app().Period)]->setChecked(true);
  for (int n : station_.TakeAppliedSettings(applied)) PredictionSlotLoaded(n);
  // Names and units the settings changed show at once.
  ChannelsRenamed();
  RefreshDisplays();
}

TExportDialog& TMainForm::ExportDialog() {
  if (!export_dialog_) export_dialog_ = new TExportDialog(station_, this);
  return *export_dialog_;
}

// The order of these calls is the order of the menu bar from left to right. The last one adds keys
// to the form and no menu.
void TMainForm::BuildMenus() {
  BuildFileMenu();
  BuildCommsWizardCommand();
  BuildDisplayMenu();
  BuildPresetMenu();
  BuildWindowMenu();
  BuildHelpMenu();
  BuildManualsMenu();
  BuildWindowKeys();
}

void TMainForm::BuildFileMenu() {
  QMenu* file = menuBar()->addMenu("&File");
  file->menuAction()->setObjectName("FileMenu");
  QMenu* period = file->addMenu("File &Period");
  period_group_ = new QActionGroup(this);
  period_group_->setExclusive(true);
  const char* periods[] = {"Continuous", "Daily", "Weekly", "Monthly"};
  const char* period_captions[] = {"&Continuous", "&Daily", "&Weekly", "&Monthly"};
  // k is also the FilePeriod value, so both arrays must keep the order of that enumeration.
  // period_items_ is indexed the same way by SettingsChanged and by the file_period_changed hook.
  for (int k = 0; k < 4; ++k) {
    QAction* item = AddAction(period, period_captions[k], periods[k],
                              [this, k] { station_.app().Period = static_cast<FilePeriod>(k); });
    item->setCheckable(true);
    period_group_->addAction(item);
    period_items_[static_cast<size_t>(k)] = item;
  }
  period_items_[0]->setChecked(true);
  AddAction(file, "&Daily File Location", "DailyFileLocation",
            [this] { ShowDirectoryDialog(Station::DataFolder::kDaily); });
  AddAction(file, "&Backup File Location", "BackupFileLocation",
            [this] { ShowDirectoryDialog(Station::DataFolder::kBackup); });
  AddAction(file, "&Remote Data File Location", "RemoteDataFileLocation",
            [this] { ShowDirectoryDialog(Station::DataFolder::kRemote); });
  // The window is reloaded only while it is hidden. A visible one is just raised, so what has been
  // entered in it stays.
  AddAction(file, "Se&ttings…", "Settings", [this] {
    SettingsWindow& window = Settings();
    if (!window.isVisible()) window.Reload();
    window.show();
    window.raise();
  });
  QMenu* prediction = file->addMenu("Open Prediction &File");
  for (int n = 1; n <= 5; ++n) {
    QAction* item =
        AddAction(prediction, QString("Open Prediction File %1").arg(n),
                  QString("OpenPredictionFile%1").arg(n), [this, n] { OpenPredictionFile(n); });
    // Entries 2 to 5 start hidden, and StartupSequence shows them when MultiGauge is 1. The
    // numbered entries of the Display Type menu join the same list.
    if (n > 1) {
      item->setVisible(false);
      multi_gauge_items_.push_back(item);
    }
  }
  AddAction(file, "&Network", "Network", [this] { ShowNetwork(); });
  file->addSeparator();
  AddAction(file, "&Export...", "Export", [this] {
    TExportDialog& dialog = ExportDialog();
    // Refresh is skipped while an export runs, so bringing the dialog forward leaves that export
    // undisturbed.
    if (!dialog.Running()) dialog.Refresh();
    dialog.show();
    dialog.raise();
  });
  file->addSeparator();
  AddAction(file, "&Make Prediction File…", "MakePredictionFile",
            [this] { ShowMakePredictionFile(false); });
  AddAction(file, "&Analyse Tide Records…", "AnalyseTideRecords",
            [this] { ShowMakePredictionFile(true); });
  AddAction(file, "Tide &Datums…", "TideDatums", [this] { ShowTideDatums(); });
  // Exit goes through close(), so the questions and the shutdown order of closeEvent apply here as
  // they do for the close box.
  QAction* exit = AddAction(file, "E&xit", "Exit", [this] { close(); });
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void TMainForm::BuildCommsWizardCommand() {
  // The wizard is a command of the menu bar itself, not a menu.
  comms_wizard_ = menuBar()->addAction("&Comms Wizard");
  comms_wizard_->setObjectName("CommsWizard");
  // StartupSequence enables the command. ConnectAtStart looks it up by its object name and polls
  // this enabled state, so both the name and the moment of enabling matter to it.
  comms_wizard_->setEnabled(false);
  // One wizard at a time: a second warning's "Back" would run the start-up again mid-wizard.
  connect(comms_wizard_, &QAction::triggered, this, [this] {
    comms_wizard_->setEnabled(false);
    wizard_pages_->StartWizard();
  });
}

void TMainForm::BuildDisplayMenu() {
  QMenu* display = menuBar()->addMenu("&Display Type");
  // An entry whose kind has no factory stays in the menu but is greyed. Numbers above 1 are
  // entries for further gauges and start hidden; the unnumbered kinds pass 0, so they are shown
  // from the start.
  auto add_open = [&](QMenu* menu, DisplayType type) {
    QAction* item = AddAction(menu, QString::fromStdString(MenuCaption(type)),
                              QString::fromStdString(ActionName(type)),
                              [this, type] { OpenDisplay(type, true); });
    item->setEnabled(factories_.count(type.kind) > 0);
    if (type.number > 1) {
      item->setVisible(false);
      multi_gauge_items_.push_back(item);
    }
  };
  add_open(display, {DisplayKind::kSimple, 0});
  add_open(display, {DisplayKind::kScroll, 0});
  add_open(display, {DisplayKind::kGraph, 0});
  add_open(display, {DisplayKind::kSurgeGraph, 0});
  add_open(display, {DisplayKind::kLastData, 0});
  QMenu* predict = display->addMenu("Prediction Display");
  for (int n = 1; n <= 5; ++n) add_open(predict, {DisplayKind::kPrediction, n});
  QMenu* rose = display->addMenu("Wind Rose Display");
  for (int n = 1; n <= 5; ++n) add_open(rose, {DisplayKind::kRoseGraph, n});
}

void TMainForm::BuildPresetMenu() {
  QMenu* presets = menuBar()->addMenu("&Preset Display");
  // Presets count from 1, and p indexes preset_menus_ without a shift, so element 0 gets no menu.
  // The submenu titles also serve as the store of the preset names: PresetCaption and LayoutWrite
  // read them back from there.
  for (int p = 1; p <= kPresets; ++p) {
    QMenu* menu = presets->addMenu(QString::fromStdString(DefaultPresetName(p)));
    menu->menuAction()->setObjectName(QString("UserDisplay%1").arg(p));
    preset_menus_[static_cast<size_t>(p)] = menu;
    AddAction(menu, "Load", QString("Load%1").arg(p), [this, p] { LoadPreset(p); });
    AddAction(menu, "Save", QString("Save%1").arg(p), [this, p] { SavePreset(p); });
    AddAction(menu, "Rename", QString("Rename%1").arg(p), [this, p] { RenamePreset(p); });
  }
}

void TMainForm::BuildWindowMenu() {
  window_menu_ = menuBar()->addMenu("&Window");
  window_menu_->setObjectName("WindowMenu");
  QMenu* window = window_menu_;
  QAction* next =
      AddAction(window, "&Next Window", "WindowNext", [this] { mdi_->activateNextSubWindow(); });
  next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_F6)});
  QAction* previous = AddAction(window, "P&revious Window", "WindowPrevious",
                                [this] { mdi_->activatePreviousSubWindow(); });
  // Qt reports Shift+Tab as Key_Backtab, which is why the backward shortcut names that key and not
  // Key_Tab.
  previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)});
  window->addSeparator();
  // UpdateWindowMenu enables and disables this group together. Messages, the remembered place and
  // the layout reset stay outside it, since they are of use with no child window open.
  window_items_ = {
      next,
      previous,
      AddAction(window, "C&lose", "WindowClose", [this] { mdi_->closeActiveSubWindow(); }),
      AddAction(window, "&Cascade", "WindowCascade", [this] { mdi_->cascadeSubWindows(); }),
      AddAction(window, "&Tile", "WindowTile", [this] { TileGrid(); }),
      AddAction(window, "&Minimize All", "WindowMinimizeAll",
                [this] {
                  for (QMdiSubWindow* sub : mdi_->subWindowList()) sub->showMinimized();
                }),
  };
  AddAction(window, "M&essages", "Messages", [this] { ShowMessages(); });
  window->addSeparator();
  // Triggering the entry runs nothing. Its tick is itself the setting: WindowWrite reads it, and
  // ReadWindowPlace sets it from the file.
  remember_place_ = AddAction(window, "&Remember Size and Place", "RememberWindowPlace", [] {});
  remember_place_->setCheckable(true);
  remember_place_->setChecked(true);
  remember_place_->setToolTip(
      "Keeps the main window's size and place for the next start; a preset's windows keep "
      "their proportions on a screen of another size");
  AddAction(window, "Reset &Window Layout", "ResetWindowLayout", [this] { ResetWindowLayout(); })
      ->setToolTip(
          "Maximises the main window on its screen, forgets its remembered place and brings "
          "every window back inside the screen and the workspace");
  window_list_separator_ = window->addSeparator();
  // The list is rebuilt each time the menu opens, because a child window can change its title or
  // be hidden without this form being told.
  connect(window, &QMenu::aboutToShow, this, [this] { UpdateWindowMenu(); });
  // This first call sets the enabled states at once, so the shortcuts are right before the menu
  // has ever been opened.
  UpdateWindowMenu();
}

void TMainForm::BuildHelpMenu() {
  QMenu* help = menuBar()->addMenu("&Help");
  QAction* manual_key = AddAction(help, "&Manual", "HelpManual", [this] { OpenManual(); });
  // F1 is set on this entry alone, although the Manuals menu opens the same manual. Qt treats one
  // key on two active actions as ambiguous and triggers neither.
  manual_key->setShortcut(QKeySequence(Qt::Key_F1));
  AddAction(help, "&About", "About", [this] { ShowAbout(); });
}

void TMainForm::BuildManualsMenu() {
  QMenu* manuals = menuBar()->addMenu("&Manuals");
  QAction* manual = AddAction(manuals, "&Harbourline", "Manual", [this] { OpenManual(); });
  manual->setToolTip("Opens the operator's manual with the desktop's viewer");
}

void TMainForm::BuildWindowKeys() {
  // Keys that work wherever the focus is: F10 opens the first menu, Ctrl+P prints the active
  // chart.
  auto* menu_key = new QAction(this);
  menu_key->setObjectName("MenuKey");
  menu_key->setShortcut(QKeySequence(Qt::Key_F10));
  menu_key->setShortcutContext(Qt::WindowShortcut);
  // The action belongs to no menu, so it has to be added to the form for its shortcut to work; the
  // print action below needs the same.
  addAction(menu_key);
  connect(menu_key, &QAction::triggered, this, [this] {
    const QList<QAction*> menus = menuBar()->actions();
    if (!menus.isEmpty()) menuBar()->setActiveAction(menus.front());
  });
  auto* print = new QAction(this);
  print->setObjectName("PrintActiveChart");
  print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  addAction(print);
  connect(print, &QAction::triggered, this, [this] {
    if (ChartFrame* chart = ActiveChart()) chart->PrintPreview();
  });
}

// The result is null when no child is active, when the active child is no display (a wizard page,
// for instance) and when the display is no chart. Ctrl+P then does nothing.
ChartFrame* TMainForm::ActiveChart() const {
  QMdiSubWindow* sub = mdi_ ? mdi_->activeSubWindow() : nullptr;
  const auto found = sub ? displays_.find(sub) : displays_.end();
  return found == displays_.end() ? nullptr : dynamic_cast<ChartFrame*>(found->second);
}

void TMainForm::RegisterDisplay(DisplayKind kind, DisplayFactory factory) {
  factories_[kind] = std::move(factory);
}

QAction* TMainForm::FindAction(const QString& name) const {
  return findChild<QAction*>(name);
}

// Opens one display. With fresh, the place comes from the cascade; without it, place, text
// settings and chart file come from transfer_, which LayoutRead has filled. After the window is
// shown, the steps build on one another: screen number, sensor menus, selection, chart appearance
// and then FirstFill, which finds them all in place. The result is null for a kind without a
// factory.
DisplayWindow* TMainForm::OpenDisplay(DisplayType type, bool fresh) {
  const auto factory = factories_.find(type.kind);
  if (factory == factories_.end()) return nullptr;
  // The record is taken after the factory test, so a kind that cannot be opened uses up no screen
  // number.
  const int screen_number = table_.Append();

  // InstanceName gets the names now in use along with the type. The name it returns is also what
  // LayoutWrite saves as FormStyle.
  std::vector<std::string> open_names;
  for (const auto& [sub, window] : displays_)
    open_names.push_back(window->objectName().toStdString());
  DisplayWindow* window = factory->second(type, context_);
  if (auto* chart = dynamic_cast<ChartFrame*>(window)) chart->SetAxisDialogs(axis_dialogs_.get());
  window->setObjectName(QString::fromStdString(InstanceName(type, open_names)));
  window->setWindowTitle(QString::fromStdString(WindowCaption(type)));
  QMdiSubWindow* sub = mdi_->addSubWindow(window);
  // Closing the frame deletes it and the display inside it, so a closed window runs on_destroyed
  // and leaves the map instead of staying on hidden.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  displays_[sub] = window;
  // The entry leaves the map first, because the receiver list and the menu are then rebuilt from
  // it. sub serves as a key here and is not dereferenced, as the frame may itself be in the middle
  // of its destruction.
  window->on_destroyed = [this, sub](DisplayWindow*) {
    displays_.erase(sub);
    RefreshDisplays();
    UpdateWindowMenu();
  };

  if (fresh) {
    // A new window opens cascaded below and right of the last one, back at the corner once the
    // cascade would leave the workspace.
    const int step = 24;
    const int width = 320;
    const int height = type.kind == DisplayKind::kSimple ? 120 : 240;
    const QRect area = mdi_->viewport()->rect();
    // In a workspace of 800 by 600, a graph of 320 by 240 gives min(480 / 24, 360 / 24) = 15. The
    // places run from 0 to 15, the last at 360 pixels, where 360 + 240 just reaches the bottom,
    // and the next window starts at the corner again. The lower bound of 1 keeps the divisor at 2
    // or more when the workspace is smaller than the window.
    const int fit =
        std::max(1, std::min((area.width() - width) / step, (area.height() - height) / step));
    const int place = cascade_next_++ % (fit + 1);
    sub->setGeometry(place * step, place * step, width, height);
  } else {
    sub->setGeometry(static_cast<int>(std::lround(transfer_.FormLeft * layout_scale_x_)),
                     static_cast<int>(std::lround(transfer_.FormTop * layout_scale_y_)),
                     static_cast<int>(std::lround(transfer_.FormWidth * layout_scale_x_)),
                     static_cast<int>(std::lround(transfer_.FormHeight * layout_scale_y_)));
    // Text settings are applied to text kinds alone, matching LayoutWrite, which fills them in for
    // those kinds alone.
    if (IsTextKind(type.kind)) window->ApplySettings(transfer_);
  }
  sub->show();
  mdi_->setActiveSubWindow(sub);
  window->SetScreenNumber(screen_number);
  window->BuildSensorMenus(SensorMenuModel::Build(station_.store()));
  if (IsSelectable(type.kind))
    for (int n : SelectedChannels(transfer_.ActionFlags)) window->PerformAction(n);
  // The flags are cleared once used. A window opened from the menu passes through the same
  // selection step and would otherwise start with the sensors of the last saved layout.
  transfer_.ActionFlags.fill(0);
  if (IsChartKind(type.kind) && !fresh)
    window->LoadChartAppearance(
        ChartFileName(root_, station_.app().CurrentPreset, transfer_.ChartIndex));
  window->FirstFill();
  RefreshDisplays();
  UpdateWindowMenu();
  return window;
}

// Gives the displays from the bottom of the stack to the top and leaves out other children, such
// as the wizard's pages. Once the destructor has cleared mdi_, the list is empty.
std::vector<DisplayWindow*> TMainForm::DisplayWindows() const {
  std::vector<DisplayWindow*> windows;
  if (!mdi_) return windows;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    const auto found = displays_.find(sub);
    if (found != displays_.end()) windows.push_back(found->second);
  }
  return windows;
}

// The cycle is given a complete new list each time, so this must run whenever a display is opened
// or destroyed; otherwise the cycle would miss a window or keep a pointer to a deleted one.
void TMainForm::RefreshDisplays() {
  std::vector<DisplayReceiver*> receivers;
  for (DisplayWindow* w : DisplayWindows()) receivers.push_back(w);
  station_.cycle().SetDisplays(std::move(receivers));
}

// Rebuilds the numbered list at the end of the Window menu and sets which window commands are
// enabled. It is called when a display opens, goes or is activated and when the menu opens, so it
// copes with a missing menu or workspace.
void TMainForm::UpdateWindowMenu() {
  const bool any = mdi_ && !displays_.empty();
  const bool children = mdi_ && !mdi_->subWindowList().isEmpty();
  for (QAction* item : window_items_) item->setEnabled(any || children);
  if (!window_menu_) return;
  // The open windows by title, the active one ticked; choosing one brings it to the front.
  for (QAction* item : window_list_) {
    // Choosing an entry activates a window, and that activation calls this method while the entry
    // is still emitting its signal. Hence the entry leaves the menu at once, but its deletion
    // waits for the event loop.
    window_menu_->removeAction(item);
    item->setObjectName(QString());  // gone for FindAction at once, deleted once it is safe
    item->deleteLater();
  }
  window_list_.clear();
  if (!mdi_) return;
  int n = 0;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    if (sub->isHidden()) continue;  // a wizard page not shown now
    ++n;
    const QString title = sub->windowTitle().isEmpty() && sub->widget()
                              ? sub->widget()->windowTitle()
                              : sub->windowTitle();
    // The first nine windows get their digit as access key: the third, titled "Tide", reads "&3
    // Tide", while the tenth reads "10 Tide" and has none.
    const QString caption =
        n < 10 ? QString("&%1 %2").arg(n).arg(title) : QString("%1 %2").arg(n).arg(title);
    QAction* item = window_menu_->addAction(caption);
    item->setObjectName(QString("WindowEntry%1").arg(n));
    item->setCheckable(true);
    item->setChecked(sub == mdi_->activeSubWindow());
    // The window may have gone since the entry was made, so its address is looked up in the
    // current list before it is used. A minimised window is restored first, so that it comes
    // forward at its normal size.
    connect(item, &QAction::triggered, this, [this, sub] {
      if (mdi_ && mdi_->subWindowList().contains(sub)) {
        if (sub->isMinimized()) sub->showNormal();
        mdi_->setActiveSubWindow(sub);
      }
    });
    window_list_.push_back(item);
  }
  window_list_separator_->setVisible(!window_list_.empty());
}

// The list is a copy, so deleting windows does not disturb the loop, which runs from the newest to
// the oldest. delete is used in place of close() so that the windows and their map entries are
// gone on return, before LayoutRead opens new ones. Children that are not displays stay open.
void TMainForm::CloseAllDisplays() {
  const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (displays_.count(*it)) delete *it;
  RefreshDisplays();
  UpdateWindowMenu();
}

// Replaces the displays on screen with those of the current preset. The table is cleared before
// the new windows are opened, so that their screen numbers start afresh, and transfer_ is filled
// anew for each entry just before OpenDisplay uses it.
void TMainForm::LayoutRead(const IniDocument& ini) {
  table_.Clear();
  CloseAllDisplays();
  for (int p = 1; p <= kPresets; ++p)
    preset_menus_[static_cast<size_t>(p)]->setTitle(QString::fromStdString(ReadPresetName(ini, p)));
  // Window places are pixels of the workspace they were saved on: scaled to this one.
  const std::string section = PresetSection(station_.app().CurrentPreset);
  const int saved_width = ini.ReadInteger(section, "Area Width", 0);
  const int saved_height = ini.ReadInteger(section, "Area Height", 0);
  const QSize area = mdi_->viewport()->size();
  // Without a saved size, or while the workspace has none yet, the scale is 1 and the places are
  // used as saved. A layout saved at a width of 1000 and read at 1500 has a scale of 1.5: a
  // FormLeft of 101 becomes 151.5, which OpenDisplay rounds to 152.
  layout_scale_x_ = saved_width > 0 && area.width() > 0 ? double(area.width()) / saved_width : 1.0;
  layout_scale_y_ =
      saved_height > 0 && area.height() > 0 ? double(area.height()) / saved_height : 1.0;
  for (const LayoutEntry& entry : ReadLayout(ini, station_.app().CurrentPreset)) {
    transfer_ = entry.settings;
    std::vector<ChannelIdentity> not_fitted;
    // The saved selection is matched with the channels the store has now, and the sensors that are
    // missing are collected in not_fitted.
    transfer_.ActionFlags = ResolveSelection(entry.settings, station_.store(), &not_fitted);
    // This has to be worked out before the windows are opened, because OpenDisplay clears
    // transfer_.ActionFlags.
    const bool none_left = !AnyChannelSelected(transfer_.ActionFlags);
    for (const DisplayType& type : entry.opens) {
      DisplayWindow* window = OpenDisplay(type, false);
      if (!window || not_fitted.empty()) continue;
      // A sensor the layout was saved with and that is not fitted now is said, never replaced
      // by whichever channel has its number today.
      std::string names;
      for (const ChannelIdentity& id : not_fitted)
        names += (names.empty() ? "" : ", ") + SensorName(id);
      station_.messages().Warning("display", "\"" +
                                                 ReadPresetName(ini, station_.app().CurrentPreset) +
                                                 "\": " + names + " not fitted, not shown");
      // With nothing left to show, the window names the first missing sensor and keeps its
      // identity. LayoutWrite reads that back, so saving the preset meanwhile does not lose the
      // choice.
      if (none_left) window->ShowNotFitted(SensorName(not_fitted.front()), not_fitted.front());
    }
  }
}

// Gathers one record for each child window and hands the list to WriteLayout. The windows are
// taken in stacking order, so that reading them back in sequence puts the topmost one on top
// again.
void TMainForm::LayoutWrite(IniDocument& ini) {
  const int p = station_.app().CurrentPreset;
  // A CurrentPreset outside 1 to kPresets has no section to write to. The test also keeps the
  // index into preset_menus_ valid further down.
  if (p < 1 || p > kPresets) return;
  std::vector<SavedWindow> saved;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    SavedWindow s;
    // While a window is minimised or maximised, its current geometry is that of the state. The
    // normal geometry is saved instead, as this is the size it should reopen with.
    const QRect r =
        sub->isMinimized() || sub->isMaximized() ? sub->normalGeometry() : sub->geometry();
    s.settings.FormTop = r.top();
    s.settings.FormLeft = r.left();
    s.settings.FormWidth = r.width();
    s.settings.FormHeight = r.height();
    const auto found = displays_.find(sub);
    if (found != displays_.end()) {
      DisplayWindow* window = found->second;
      s.settings.FormStyle = window->objectName().toStdString();
      s.text_kind = IsTextKind(window->Type().kind);
      if (s.text_kind) window->FillSettings(s.settings);
      if (window->ScreenNumber() >= 1 && window->ScreenNumber() <= table_.Count())
        s.settings.ActionFlags = table_.Record(window->ScreenNumber());
      // The sensors are saved by identity as well as by flag, since a channel's number can change
      // when other sensors are fitted or removed.
      s.settings.Channels = IdentitiesOf(s.settings.ActionFlags, station_.store());
      // A window still waiting for its sensor keeps it for the next read.
      if (s.settings.Channels.empty() && window->NotFittedSensor())
        s.settings.Channels = {*window->NotFittedSensor()};
      // The chart's file name is not known at this point, so a callback is stored for WriteLayout
      // to use with the name it picks. The window must therefore stay open until the layout has
      // been written.
      if (IsChartKind(window->Type().kind))
        s.save_chart = [window](const std::string& file) { window->SaveChartAppearance(file); };
    } else {
      // Another child window (the wizard): only its name and place mean anything.
      s.settings.FormStyle =
          sub->widget() ? sub->widget()->objectName().toStdString() : std::string();
    }
    saved.push_back(std::move(s));
  }
  // Windows of kinds without a factory were never opened: the preset keeps them as they are.
  ReportWriteFailure(
      WriteLayout(ini, p, preset_menus_[static_cast<size_t>(p)]->title().toStdString(), saved,
                  root_, [this](DisplayKind kind) { return factories_.count(kind) > 0; }));
  // These are the sizes against which LayoutRead scales the saved places; they must come from the
  // same viewport that holds the windows saved above.
  ini.WriteInteger(PresetSection(p), "Area Width", mdi_->viewport()->width());
  ini.WriteInteger(PresetSection(p), "Area Height", mdi_->viewport()->height());
}

// id.station counts from 1, so station 2 is element 1, while id.slot is used as an index
// unchanged. Missing names fall back to numbers: station 2 without a name and slot 3 without a
// label give "Station 2 slot 3". The identity must lie within both arrays.
std::string TMainForm::SensorName(const ChannelIdentity& id) const {
  const StationRecord& station = station_.stations()[static_cast<size_t>(id.station - 1)];
  const std::string& label = station.slots[static_cast<size_t>(id.slot)].label;
  const std::string who =
      station.name.empty() ? "Station " + std::to_string(id.station) : station.name;
  return who + " " + (label.empty() ? "slot " + std::to_string(id.slot) : label);
}

QString TMainForm::PresetCaption(int p) const {
  return preset_menus_[static_cast<size_t>(p)]->title();
}

// Lets a caller pass on the result of a write directly; an empty optional means success and
// reports nothing.
void TMainForm::ReportWriteFailure(const std::optional<std::string>& failure) {
  if (failure) station_.ReportWriteFailure(*failure);
}

void TMainForm::LoadPreset(int p) {
  station_.LoadPreset(p);
}

void TMainForm::SavePreset(int p) {
  station_.SavePreset(p);
}

// One dialog serves every preset, so the callback is replaced at each call and carries the p of
// the latest command. The title it sets is also the name that a later LayoutWrite stores.
void TMainForm::RenamePreset(int p) {
  station_.app().CurrentPreset = p;
  name_dialog_->Edit()->setText(PresetCaption(p));
  // "OK" renames preset p and writes its name alone: the windows on screen may be another
  // preset's, and preset p's layout is not theirs to replace.
  name_dialog_->on_ok = [this, p](const QString& name) {
    preset_menus_[static_cast<size_t>(p)]->setTitle(name);
    ReportWriteFailure(WritePresetName(station_.IniPath(), p, name.toStdString()));
  };
  name_dialog_->show();
}

void TMainForm::TileGrid() {
  QList<QMdiSubWindow*> subs;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (!sub->isMinimized() && sub->isVisible()) subs.push_back(sub);
  if (subs.isEmpty()) return;
  const QRect area = mdi_->viewport()->rect();
  // As many columns as rows, or one more: two windows side by side, four in a square, six in
  // three columns of two.
  const int count = static_cast<int>(subs.size());
  // Finds the smallest square that holds all windows. For 5 windows, 2 x 2 is too few, so there
  // are 3 columns, and (5 + 3 - 1) / 3 gives 2 rows. The second row holds the remaining 2, each
  // half the workspace wide.
  int columns = 1;
  while (columns * columns < count) ++columns;
  const int rows = (count + columns - 1) / columns;
  for (int i = 0; i < count; ++i) {
    const int row = i / columns;
    // The last row's windows share its width among themselves.
    const int in_row = row == rows - 1 ? count - row * columns : columns;
    const int column = i % columns;
    // Each edge is computed from the full extent, and the sizes are differences of edges, so
    // integer division leaves no gaps. A width of 100 in three columns has edges at 0, 33, 66 and
    // 100, the last window being one pixel wider.
    const int left = area.width() * column / in_row;
    const int right = area.width() * (column + 1) / in_row;
    const int top = area.height() * row / rows;
    const int bottom = area.height() * (row + 1) / rows;
    // A maximised window goes back to its normal state first, so that the tile geometry takes
    // effect.
    subs[i]->showNormal();
    subs[i]->setGeometry(left, top, right - left, bottom - top);
  }
}

// The target is stored before the dialog opens because on_ok reads it. The dialog is not modal:
// choosing another location while it is open changes both what it shows and where its "OK" goes.
void TMainForm::ShowDirectoryDialog(Station::DataFolder target) {
  directory_target_ = target;
  const AppSettings& app = station_.app();
  switch (target) {
    case Station::DataFolder::kBackup:
      directory_dialog_->Choose("Backup File Location",
                                QString::fromStdString(app.BackupDirectory));
      break;
    case Station::DataFolder::kDaily:
      directory_dialog_->Choose("Daily File Location", QString::fromStdString(app.DailyDirectory));
      break;
    case Station::DataFolder::kRemote:
      directory_dialog_->Choose("Remote Data File Location",
                                QString::fromStdString(app.RemoteDirectory));
      break;
  }
}

// The file is judged before it is loaded, so a refused or postponed one does not touch the slot.
// An empty path means that the file dialog was cancelled.
void TMainForm::OpenPredictionFile(int n) {
  const QString path = QFileDialog::getOpenFileName(
      this, "Open", QString::fromStdString(root_ + "/Prediction"), "Prediction Files (*.kp04)");
  if (path.isEmpty()) return;
  if (!OfferPredictionFile(n, path.toStdString())) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto failure = LoadPredictionSlot(n, path.toStdString());
  // The cursor is restored before any message box opens, as the box would otherwise appear under
  // the wait cursor.
  QApplication::restoreOverrideCursor();
  // A file that cannot be read, or whose table is doubtful, is said in a dialog and logged.
  const auto problem = station_.ReportPredictionLoad(n, failure, false);
  if (failure)
    QMessageBox::critical(this, kCaption, QString::fromStdString(*failure));
  else if (problem)
    QMessageBox::warning(this, kCaption, QString::fromStdString(*problem));
}

// True tells the caller to load the file now. For the other verdicts, the message, the question or
// the arrangement to wait is dealt with here, and false means that the caller has nothing left to
// do.
bool TMainForm::OfferPredictionFile(int n, const std::string& path) {
  using Verdict = Station::PredictionOffer::Verdict;
  const Station::PredictionOffer offer = station_.JudgePredictionFile(n, path);
  const QString text = QString::fromStdString(offer.text);
  switch (offer.verdict) {
    case Verdict::kLoad:
      return true;
    case Verdict::kRefuse:
      station_.messages().Warning("prediction", offer.text);
      QMessageBox::warning(this, kCaption, text);
      return false;
    case Verdict::kAskToWait:
      if (QMessageBox::question(this, kCaption, text) == QMessageBox::Yes) {
        // file_year is dereferenced on both answers, so the station must set it together with this
        // verdict. After Yes, the file is left with the station for that year, and the slot's open
        // windows update their titles.
        station_.WaitForYear(n, path, *offer.file_year);
        for (DisplayWindow* window : DisplayWindows())
          if (window->Type() == DisplayType{DisplayKind::kPrediction, n})
            static_cast<TMDIPredict*>(window)->ShowSlotInTitle();
      } else {
        station_.messages().Info("prediction", "\"" + path + "\" was not loaded: it is for " +
                                                   std::to_string(*offer.file_year) +
                                                   " and prediction slot " + std::to_string(n) +
                                                   " serves " + std::to_string(offer.slot_year));
      }
      return false;
  }
  return false;
}

// Loads from the menu and from the make dialog both come through here, so the slot's windows are
// refreshed after either. A failure leaves them alone and goes back to the caller, which does the
// reporting.
std::optional<std::string> TMainForm::LoadPredictionSlot(int n, const std::string& path) {
  auto failure = station_.LoadPrediction(n, path);
  if (!failure) PredictionSlotLoaded(n);
  return failure;
}

void TMainForm::PredictionSlotLoaded(int n) {
  // The slot's windows show the new curve now, not at their next scheduled redraw.
  for (DisplayWindow* window : DisplayWindows())
    if (window->Type() == DisplayType{DisplayKind::kPrediction, n})
      static_cast<TMDIPredict*>(window)->PredictionLoaded();
}

// Serves both commands with one dialog, made on first use. The channels, the daily folder and the
// year are handed over at that moment; station names and record files are fetched through
// callbacks when they are needed.
void TMainForm::ShowMakePredictionFile(bool from_records) {
  if (!prediction_file_dlg_) {
    // A record to analyse is an observed tide: the predicted and surge channels are made from
    // a prediction, and the other channels are no water levels.
    std::vector<std::string> channels;
    for (int k = 0; k < station_.store().ChannelCount(); ++k)
      if (station_.store().Channel(k).slot == kSlotTide)
        channels.push_back(station_.store().Channel(k).full_name);
    const int utc_year = Decode(station_.scheduler().clock().NowUtc()).year;
    prediction_file_dlg_ =
        new TPredictionFileDlg(station_.scheduler(), channels, station_.app().DailyDirectory,
                               root_ + "/Prediction", utc_year, this);
    // Slot n takes the name of station n, which is element n - 1. A slot outside the range of
    // stations gets an empty name.
    prediction_file_dlg_->station_of = [this](int slot) {
      return slot >= 1 && slot <= kStations
                 ? station_.stations()[static_cast<size_t>(slot - 1)].name
                 : std::string();
    };
    prediction_file_dlg_->on_made = [this](int slot, const std::string& path) {
      // A file for another year than the slot serves never goes into it without a word.
      if (!OfferPredictionFile(slot, path)) return;
      if (const auto failure = LoadPredictionSlot(slot, path)) {
        station_.messages().Error("Prediction", *failure);
        QMessageBox::critical(this, kCaption, QString::fromStdString(*failure));
        return;
      }
      station_.messages().Info("Prediction",
                               "made " + path + " and loaded it into slot " + std::to_string(slot));
    };
  }
  // The record of a channel: its daily file (its last lines) and its station's backup files
  // (everything), as they are now.
  prediction_file_dlg_->record_files_of = [this](const std::string& name) {
    std::vector<std::string> files;
    for (int k = 0; k < station_.store().ChannelCount(); ++k) {
      const SensorChannel& ch = station_.store().Channel(k);
      if (ch.full_name != name) continue;
      // A channel without a daily file, or whose file does not exist yet, contributes its
      // station's backup files alone.
      if (!station_.files().DailyFileName(k).empty() &&
          QFileInfo::exists(QString::fromStdString(station_.files().DailyFileName(k))))
        files.push_back(station_.files().DailyFileName(k));
      for (std::string& f : DataFiles::BackupFilesIn(station_.app().BackupDirectory, ch.station))
        files.push_back(std::move(f));
    }
    return files;
  };
  // The other command leaves the source as it was last chosen in the dialog.
  if (from_records) prediction_file_dlg_->SelectSource(TPredictionFileDlg::Source::kRecords);
  prediction_file_dlg_->show();
  prediction_file_dlg_->raise();
}

void TMainForm::ShowTideDatums() {
  if (!tide_datums_dlg_) {
    // Datums come from the observed tide, as an analysis does.
    std::vector<std::string> channels;
    for (int k = 0; k < station_.store().ChannelCount(); ++k)
      if (station_.store().Channel(k).slot == kSlotTide)
        channels.push_back(station_.store().Channel(k).full_name);
    const int utc_year = Decode(station_.scheduler().clock().NowUtc()).year;
    tide_datums_dlg_ =
        new TTideDatumsDlg(station_.scheduler(), channels, station_.app().DailyDirectory, utc_year,
                           station_.tide_datums(), this);
    // The station takes the datums first, the configuration is written so that they last beyond
    // this run, and TideDatumsChanged then brings the open charts up to date. A failed write is
    // reported, but the datums stay in use until the program ends.
    tide_datums_dlg_->on_saved = [this](const tides::StationDatums& datums) {
      station_.SetTideDatums(datums);
      ReportWriteFailure(station_.WriteIniFile());
      station_.messages().Info("Tide datums", "datums of " + datums.source + " over " +
                                                  std::to_string(datums.datums.from_year) + "-" +
                                                  std::to_string(datums.datums.to_year) +
                                                  " kept with the station");
      TideDatumsChanged();
    };
  }
  tide_datums_dlg_->show();
  tide_datums_dlg_->raise();
}

// The list is refilled in place because context_.reference_levels points to it, and the charts are
// told once it is complete. Without datums it stays empty; the charts are still told, so that they
// can drop the former levels.
void TMainForm::TideDatumsChanged() {
  reference_levels_.clear();
  if (station_.tide_datums())
    for (const tides::ReferenceHeight& h : tides::ReferenceHeights(*station_.tide_datums()))
      reference_levels_.push_back({h.name, h.metres});
  for (DisplayWindow* window : DisplayWindows())
    if (auto* chart = dynamic_cast<ChartWindow*>(window)) chart->ReferenceLevelsChanged();
}

void TMainForm::ShowAbout() {
  about_box_->SetDirectories(station_.app().BackupDirectory, station_.app().DailyDirectory,
                             station_.app().RemoteDirectory);
  about_box_->exec();
}

void TMainForm::OpenManual() {
  // The HTML copy first (any browser shows it), then the PDF: the root's own copies, then the
  // ones installed with the program.
  const QString root = QString::fromStdString(root_) + "/Manuals/";
  // The path starts from the program's own folder, so it still holds when the whole installation
  // is placed elsewhere.
  const QString installed = QCoreApplication::applicationDirPath() + "/../share/doc/harbourline/";
  const QStringList candidates = {root + "html/index.html", root + "Harbourline.pdf",
                                  installed + "html/index.html", installed + "Harbourline.pdf"};
  // Collects the copies that exist but could not be opened. Whether it is empty decides between
  // the two messages below: no manual installed, or no program able to show it.
  QStringList found;
  for (const QString& path : candidates) {
    if (!QFileInfo(path).isFile()) continue;
    const QString clean = QDir::cleanPath(path);
    found.push_back(QDir::toNativeSeparators(clean));
    if (open_url(QUrl::fromLocalFile(clean))) return;
  }
  const QString problem =
      found.isEmpty()
          ? "No manual is installed: neither " + QDir::toNativeSeparators(candidates[0]) + " nor " +
                QDir::toNativeSeparators(candidates[1]) + " was found."
          : "No program could open the manual (" + found.join(", ") +
                "). Install a web browser (for example chromium or firefox-esr) or a PDF viewer "
                "(for example evince or okular), with xdg-utils so that the desktop finds them.";
  // open() returns at once, unlike exec(), so the box cannot live on the stack; it deletes itself
  // when it is closed.
  auto* box = new QMessageBox(QMessageBox::Information, "Manuals", problem, QMessageBox::Ok, this);
  box->setObjectName("ManualMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The window is minimised and restored, then minimised again if it was so before, which leaves it
// in the state it was found in. The masks change the minimised flag alone, so a maximised window
// stays maximised.
void TMainForm::DailyMinimise() {
  const bool was_minimised = isMinimized();
  setWindowState(windowState() | Qt::WindowMinimized);
  setWindowState(windowState() & ~Qt::WindowMinimized);
  if (was_minimised) setWindowState(windowState() | Qt::WindowMinimized);
}

// A window can receive this event more than once. shown_ is set before FirstShowing is called,
// because that method processes events and could otherwise be entered again from a further show
// event.
void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FirstShowing();
}

void TMainForm::FirstShowing() {
  comms_wizard_->setEnabled(false);
  // Pending events are handled now, so that the window can be painted before the ports are listed.
  scheduler_.ProcessEvents();
  about_box_->SetAboutTexts(kCaption, QString("Version %1").arg(kVersion),
                            QString("Serial Number %1").arg(station_.instrument().SerialNumber),
                            "The desktop program of a coastal monitoring station.");
  // The fixed number and date formats and the series palette are constants of the logic, and
  // floating-point exceptions are masked by default here: nothing to set up for them.
  available_ports_.clear();
  link_control_->ListSerialPorts(available_ports_);
  // Arming comes last, so the about texts and the port list are ready before on_startup can run
  // StartupSequence.
  station_.ArmStartup();
}

// With the tick off, only Remember = 0 is written. Numbers from an earlier save may stay in the
// document, but ReadWindowPlace tests Remember first and does not use them.
void TMainForm::WindowWrite(IniDocument& ini) const {
  constexpr char kSection[] = "Main Window";
  const bool remember = remember_place_ && remember_place_->isChecked();
  ini.WriteInteger(kSection, "Remember", remember ? 1 : 0);
  if (!remember) return;
  // For a maximised or minimised window, the size it returns to is stored; the maximised state is
  // kept separately in its own entry.
  const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (!r.isValid()) return;
  ini.WriteInteger(kSection, "Left", r.left());
  ini.WriteInteger(kSection, "Top", r.top());
  ini.WriteInteger(kSection, "Width", r.width());
  ini.WriteInteger(kSection, "Height", r.height());
  ini.WriteInteger(kSection, "Maximised", isMaximized() ? 1 : 0);
}

std::optional<TMainForm::RememberedPlace> TMainForm::ReadWindowPlace() {
  IniDocument ini;
  // Load returns a failure, so a true value here means that the file could not be read.
  if (ini.Load(station_.IniPath())) return std::nullopt;
  constexpr char kSection[] = "Main Window";
  // A file without this entry counts as remembering. The tick is set before the place is examined,
  // so it follows the file even when no usable place is found.
  const bool remember = ini.ReadInteger(kSection, "Remember", 1) != 0;
  if (remember_place_) remember_place_->setChecked(remember);
  // The presence of Width stands for the whole place: a file that has never stored one gives no
  // place, not a rectangle of zeros.
  if (!remember || !ini.Get(kSection, "Width")) return std::nullopt;
  const QRect r(ini.ReadInteger(kSection, "Left", 0), ini.ReadInteger(kSection, "Top", 0),
                ini.ReadInteger(kSection, "Width", 0), ini.ReadInteger(kSection, "Height", 0));
  if (r.width() < 200 || r.height() < 150) return std::nullopt;
  // A place on a screen that is no longer there is not restored.
  bool on_a_screen = false;
  // Any overlap with a screen's usable area is enough at this point, because Fitted then adjusts
  // the rectangle to the screen.
  for (QScreen* screen : QGuiApplication::screens())
    on_a_screen = on_a_screen || screen->availableGeometry().intersects(r);
  if (!on_a_screen) return std::nullopt;
  // Saved on a larger screen, or at a smaller display scale: as much of it as this screen holds.
  return RememberedPlace{ScreenFit::Fitted(*this, r),
                         ini.ReadInteger(kSection, "Maximised", 0) == 1};
}

// Sets the geometry and returns whether the window should be shown maximised, which is left to the
// caller. Without a remembered place, it takes the screen's whole usable area and returns true.
// Setting place_restored_ turns the later RestoreWindowPlace into a no-op.
bool TMainForm::PlaceOnScreen() {
  place_restored_ = true;
  const auto place = ReadWindowPlace();
  if (!place) {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) setGeometry(screen->availableGeometry());
    return true;
  }
  setGeometry(place->rect);
  return place->maximised;
}

// Places the window from StartupSequence if PlaceOnScreen has not done so. The flag also matters
// when the wizard's "Back" runs the start-up again: a window the operator has moved meanwhile is
// left where it is.
void TMainForm::RestoreWindowPlace() {
  if (place_restored_) return;
  place_restored_ = true;
  const auto place = ReadWindowPlace();
  if (!place) return;
  if (place->maximised) {
    // Already maximised, the window manager has sized it: a geometry set now would shrink the
    // window inside a maximised frame.
    if (isMaximized()) return;
    // The geometry is set before maximising, so that it becomes the size the window returns to.
    setGeometry(place->rect);
    showMaximized();
  } else {
    showNormal();
    setGeometry(place->rect);
  }
}

void TMainForm::ResetWindowLayout() {
  // The main window maximised on the screen it is on (the place the next start remembers),
  // every child window back inside the workspace, every other window inside the screen.
  QScreen* screen = ScreenFit::ScreenFor(frameGeometry(), this);
  if (screen) {
    // The window leaves the maximised state first so that the new geometry is accepted; that
    // rectangle then remains as the normal size behind the maximised one.
    showNormal();
    setGeometry(ScreenFit::Fitted(*this, screen->availableGeometry()));
    showMaximized();
  }
  // The workspace takes its new size while the resize events are handled, so its area is read
  // after this call and not before.
  QApplication::processEvents();
  const QRect area = mdi_->viewport()->rect();
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (sub->isMinimized() || sub->isMaximized() || sub->isHidden()) continue;
    const QRect fitted = FitToArea(sub->geometry(), area, {}, sub->minimumSizeHint());
    if (fitted != sub->geometry()) sub->setGeometry(fitted);
  }
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible()) ScreenFit::Fit(*window);
}

// The cycle calls this through on_startup, and it can run more than once, so each step has to bear
// repeating. The reference levels are built after StartAcquisition has returned, from the datums
// the station holds by then.
void TMainForm::StartupSequence() {
  RestoreWindowPlace();
  station_.StartAcquisition();
  TideDatumsChanged();
  if (station_.app().MultiGauge == 1)
    for (QAction* item : multi_gauge_items_) item->setVisible(true);
  // Enabling the command is also the signal on which ConnectAtStart begins its walk, so whatever
  // the wizard depends on has to be done above this line.
  comms_wizard_->setEnabled(true);
  scheduler_.ProcessEvents();
}

// Runs once. The flag is set before a question can open, and a repeated call returns the result
// according to exit_status_ without writing or shutting down again.
bool TMainForm::ShutdownSequence() {
  if (shut_down_) return exit_status_ == 0;
  shut_down_ = true;
  scheduler_.RequestStop();
  // The instrument is not left silent at its prompt when the program ends.
  wizard_->ReleaseInstrument();
  // Every failure is reported (standard error included) before the operator is asked.
  while (const auto failure = station_.WriteConfigurationAtExit()) {
    // Retry goes back to the loop condition, which writes again. If the operator gives up, or
    // questions are switched off, the exit status becomes 1 and the shutdown still goes on.
    if (questions_at_close_ && AskToRetryWrite(*failure)) continue;
    exit_status_ = 1;
    break;
  }
  station_.Shutdown(false);
  return exit_status_ == 0;
}

bool TMainForm::AskToRetryWrite(const std::string& failure) {
  QMessageBox box(QMessageBox::Critical, kCaption,
                  "The configuration could not be written, so the settings changed since the "
                  "start would be lost.",
                  QMessageBox::NoButton, this);
  box.setObjectName("ConfigurationNotWritten");
  box.setInformativeText(QString::fromStdString(failure));
  QPushButton* retry = box.addButton(QMessageBox::Retry);
  QPushButton* quit = box.addButton("Quit without saving", QMessageBox::DestructiveRole);
  quit->setObjectName("QuitWithoutSaving");
  box.setDefaultButton(retry);
  // Escape and the close box answer as "Quit without saving" does, so dismissing the box ends the
  // loop in ShutdownSequence and does not start another attempt.
  box.setEscapeButton(quit);
  box.exec();
  return box.clickedButton() == retry;
}

// One of three is enough: a running wizard sequence, a held instrument or an open port. The port
// alone counts even if nobody answered on it, which is why ConfirmExit has a text of its own for
// that case.
bool TMainForm::InstrumentInUse() const {
  return wizard_->Running() || wizard_->InstrumentHeld() ||
         station_.cycle().Port(PortId::Instrument).IsOpen();
}

bool TMainForm::ConfirmExit() {
  QString question = "The instrument is connected. Exit the program?";
  if (wizard_->Running())
    question =
        "The program is working with the instrument (an upload or a setting may be under way). "
        "Exit now and end it?";
  else if (!wizard_->InstrumentHeld() && wizard_->LastConnectFailed())
    // The port is open, but the last call found nobody on it.
    question = QString(
                   "The instrument port COM%1 is open, but the instrument did not answer "
                   "(communications failed). Exit the program?")
                   .arg(station_.links().MainPort);
  QMessageBox box(QMessageBox::Question, kCaption, question, QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setObjectName("ConfirmExit");
  // No is the answer both to Enter and to Escape, so leaving a connected instrument takes a
  // deliberate Yes.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// The flag stays off, so neither the question about the instrument nor the one about a failed
// write can hold up this close.
void TMainForm::CloseWithoutQuestions() {
  questions_at_close_ = false;
  close();
}

void TMainForm::ShowMessages() {
  message_window_->show();
  message_window_->raise();
}

// One exit can pass through here several times. While a wizard sequence runs, the event is ignored
// and another close is scheduled; the last pass shuts down and accepts. exit_confirmed_ keeps the
// operator from being asked again on each pass.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (questions_at_close_ && !exit_confirmed_ && !shut_down_ && InstrumentInUse()) {
    if (!ConfirmExit()) {
      event->ignore();
      return;
    }
    exit_confirmed_ = true;
  }
  // Every running sequence ends at its next pause; the shutdown runs once it has unwound, so
  // that nothing of it runs on after the configuration is written and the timers are stopped.
  scheduler_.RequestStop();
  if (wizard_->Running()) {
    event->ignore();
    // A question waiting for the operator would hold the sequence for good: it is closed, which
    // answers it as its escape button does (Cancel, or No).
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->close();
    // One retry is pending at a time; without the flag, each further click on the close box would
    // start a 50 ms chain of its own. The callback clears it before calling close(), so that the
    // next pass can schedule again if the sequence has still not ended.
    if (!close_retry_) {
      close_retry_ = true;
      QPointer<TMainForm> self(this);
      scheduler_.CallAfter(50, [self] {
        if (!self) return;
        self->close_retry_ = false;
        self->close();
      });
    }
    return;
  }
  ShutdownSequence();
  directory_dialog_->hide();
  name_dialog_->hide();
  event->accept();
  // Called last, when the configuration has been dealt with, the station is shut down and
  // exit_status_ has its final value.
  if (on_closed) on_closed();
}

}  // namespace hl
