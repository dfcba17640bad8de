#pragma once
// The main window: the frame of the whole program. It owns the station (store, timers, ports,
// files, configuration), holds the display windows as child windows, and carries the menus, the
// status panels, the start-up sequence and the shutdown sequence.

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Station.h"
#include "base/ui/StatusPanels.h"
#include "displays/DisplayContext.h"
#include "displays/DisplayKind.h"
#include "displays/WindowSettings.h"
#include "displays/WindowTable.h"

class QAction;
class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QUrl;

namespace hl {

class NetworkWindow;
class ChartHistory;

class ChartAxisDialogs;
class ChartFrame;
class CommsWizard;
class CommsWizardPages;
class DisplayWindow;
struct InstrumentContext;
class LinkControl;
class LinkHealthFields;
class QualityUi;
class WarningUi;
class MessageLogFile;
class MessageWindow;
class TAboutBox;
class TPredictionFileDlg;
class TTideDatumsDlg;
class TDirectorySelect;
class TDisplayNameDlg;
class TExportDialog;
class SettingsWindow;
struct SettingsApplied;

class TMainForm final : public QMainWindow {
 public:
  using DisplayFactory = std::function<DisplayWindow*(DisplayType, DisplayContext&)>;

  TMainForm(Scheduler& scheduler, LinkProvider& ports, std::string root, QWidget* parent = nullptr);
  ~TMainForm() override;

  Station& station() { return station_; }
  StatusPanels& status() { return status_; }
  QMdiArea* MdiArea() const { return mdi_; }
  WindowTable& Table() { return table_; }

  // A kind's windows are made by its factory; a kind without one has its menu items disabled.
  void RegisterDisplay(DisplayKind kind, DisplayFactory factory);
  // The open action of a type: fresh (Display Type menu) or restored from the transfer settings
  // that the layout read has just filled.
  DisplayWindow* OpenDisplay(DisplayType type, bool fresh);
  // Display windows, bottom of the stacking order first.
  std::vector<DisplayWindow*> DisplayWindows() const;

  // Preset Display commands of preset p (1..6).
  void LoadPreset(int p);
  void SavePreset(int p);
  void RenamePreset(int p);
  // "Breakwater Tide": the station's name and the slot's label, for a sensor of a layout.
  std::string SensorName(const ChannelIdentity& id) const;
  QString PresetCaption(int p) const;
  TDisplayNameDlg& NameDialog() { return *name_dialog_; }
  TDirectorySelect& DirectoryDialog() { return *directory_dialog_; }
  // File > Export...: made when first asked for, then shown again as it was left.
  TExportDialog& ExportDialog();
  // File > Settings…: made when first asked for; filled from the station each time it opens.
  SettingsWindow& Settings();
  // File > Network, also opened from the Settings window.
  void ShowNetwork();

  // The remembered place, fitted to the screen, before the window is first shown: true when
  // the window is to be shown maximised (also when no place is remembered).
  bool PlaceOnScreen();
  // "Window" > "Reset Window Layout".
  void ResetWindowLayout();

  void StartupSequence();
  // Runs once, whatever closes the window; false when the configuration could not be written.
  // A close by the operator that cannot write the configuration asks first: try again, or quit
  // without saving.
  bool ShutdownSequence();
  // Closes as SIGTERM does: no question is asked.
  void CloseWithoutQuestions();
  // Whether an operator's Exit asks first: the instrument is connected (a live link on its port,
  // or the wizard holds it at its prompt) or a sequence with it (an upload) runs.
  bool InstrumentInUse() const;
  // The program's exit status once the window has closed: 1 when the configuration could not be
  // written, else 0.
  int ExitStatus() const { return exit_status_; }

  // "Window" > "Messages".
  void ShowMessages();
  MessageWindow& Messages() { return *message_window_; }
  LinkHealthFields& HealthFields() { return *link_health_; }

  CommsWizardPages& WizardPages() { return *wizard_pages_; }
  // The alarm banner, the bell and the quality windows.
  QualityUi& Quality() { return *quality_ui_; }
  WarningUi& Warning() { return *warning_ui_; }

  // Opens a document with the desktop's program for it; false when none could be started.
  // Tests put a recorder here.
  std::function<bool(const QUrl&)> open_url;

  // Menu items by their object names, for the wiring tests.
  QAction* FindAction(const QString& name) const;

  // Called once the window has closed and its shutdown has run (a close asked for while an
  // instrument sequence runs waits until that sequence has ended).
  std::function<void()> on_closed;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The menu bar, one menu (or command) after the other, and the keys that work anywhere.
  void BuildMenus();
  void BuildFileMenu();
  void BuildCommsWizardCommand();
  void BuildDisplayMenu();
  void BuildPresetMenu();
  void BuildWindowMenu();
  void BuildHelpMenu();
  void BuildManualsMenu();
  void BuildWindowKeys();
  QAction* AddAction(QMenu* menu, const QString& caption, const QString& name,
                     std::function<void()> fn);
  void FirstShowing();
  void CloseAllDisplays();
  void LayoutRead(const IniDocument& ini);
  void LayoutWrite(IniDocument& ini);
  void RefreshDisplays();
  void UpdateWindowMenu();
  // Arranges the open windows in a grid of about as many columns as rows.
  void TileGrid();
  ChartFrame* ActiveChart() const;
  void ShowDirectoryDialog(Station::DataFolder target);
  void OpenPredictionFile(int n);
  // "Make Prediction File…" and "Analyse Tide Records…": one dialog, opened on its source.
  void ShowMakePredictionFile(bool from_records);
  // "Tide Datums…": the station's datums, saved with its configuration.
  void ShowTideDatums();
  // The station's datums changed (read or saved): the windows' reference lines follow.
  void TideDatumsChanged();
  // A prediction file is in place for slot n: load it and redraw the slot's windows. Returns
  // the failure to load.
  std::optional<std::string> LoadPredictionSlot(int n, const std::string& path);
  // Judges an operator's prediction file for slot n by the year its header names: true when it
  // may be loaded now; otherwise it was refused with a message, or it waits for its year after
  // the operator said so.
  bool OfferPredictionFile(int n, const std::string& path);
  // Slot n has loaded a new file: its windows draw it.
  void PredictionSlotLoaded(int n);
  void ShowAbout();
  // What the settings window changed that the window acts on: files, prediction slots, captions.
  void SettingsChanged(const SettingsApplied& applied);
  // Channel names or units changed: the windows take their new captions and menus.
  void ChannelsRenamed();
  void OpenManual();
  void DailyMinimise();
  void ReportWriteFailure(const std::optional<std::string>& failure);
  // The operator's answer when the configuration could not be written at exit: true to try
  // again.
  bool AskToRetryWrite(const std::string& failure);
  // The operator's answer to "Exit while the instrument is in use?": true to exit.
  bool ConfirmExit();
  // The main window's place and size and whether to remember them ("Main Window" keys).
  void WindowWrite(IniDocument& ini) const;
  struct RememberedPlace {
    QRect rect;  // fitted to the screen
    bool maximised = false;
  };
  std::optional<RememberedPlace> ReadWindowPlace();
  // At the start-up sequence, unless the place was restored before the first show.
  void RestoreWindowPlace();

  std::string root_;
  Scheduler& scheduler_;
  StatusPanels status_;
  Station station_;
  WindowTable table_;
  DisplayContext context_;
  WindowSettings transfer_;
  std::map<DisplayKind, DisplayFactory> factories_;
  std::map<QMdiSubWindow*, DisplayWindow*> displays_;
  std::unique_ptr<InstrumentContext> instrument_context_;
  std::unique_ptr<LinkControl> link_control_;
  std::vector<std::string> available_ports_;
  std::unique_ptr<CommsWizard> wizard_;
  std::unique_ptr<ChartAxisDialogs> axis_dialogs_;
  std::unique_ptr<LinkHealthFields> link_health_;
  std::unique_ptr<QualityUi> quality_ui_;
  std::unique_ptr<WarningUi> warning_ui_;
  CommsWizardPages* wizard_pages_ = nullptr;
  MessageWindow* message_window_ = nullptr;
  std::unique_ptr<MessageLogFile> message_file_;
  int message_file_listener_ = 0;

  QMdiArea* mdi_ = nullptr;
  TAboutBox* about_box_ = nullptr;
  TPredictionFileDlg* prediction_file_dlg_ = nullptr;
  TTideDatumsDlg* tide_datums_dlg_ = nullptr;
  ReferenceLevels reference_levels_;  // the context's
  TDirectorySelect* directory_dialog_ = nullptr;
  TExportDialog* export_dialog_ = nullptr;
  SettingsWindow* settings_window_ = nullptr;
  TDisplayNameDlg* name_dialog_ = nullptr;
  Station::DataFolder directory_target_ = Station::DataFolder::kBackup;
  QAction* comms_wizard_ = nullptr;
  QActionGroup* period_group_ = nullptr;
  std::array<QAction*, 4> period_items_{};
  std::array<QMenu*, 7> preset_menus_{};  // 1..6
  std::vector<QAction*> multi_gauge_items_;
  std::vector<QAction*> window_items_;
  QMenu* window_menu_ = nullptr;
  QAction* window_list_separator_ = nullptr;
  std::vector<QAction*> window_list_;  // one entry per open window
  int cascade_next_ = 0;
  QAction* remember_place_ = nullptr;
  // A preset saved on a workspace of another size opens in the same proportions.
  double layout_scale_x_ = 1.0;
  double layout_scale_y_ = 1.0;
  bool shown_ = false;
  bool place_restored_ = false;
  bool shut_down_ = false;
  bool close_retry_ = false;
  NetworkWindow* network_window_ = nullptr;
  bool questions_at_close_ = true;
  bool exit_confirmed_ = false;
  bool tearing_down_ = false;
  int exit_status_ = 0;
  // The chart windows' reads of the files; last, so that its work has ended before the rest goes.
  std::unique_ptr<ChartHistory> chart_history_;
};

}  // namespace hl
