#pragma once
// The station: everything the main window owns for the whole run apart from its widgets. The
// window owns one station and draws it; tests and the tools run one on the virtual clock.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PortWatch.h"
#include "app/ReportingStatus.h"
#include "base/IniDocument.h"
#include "base/Link.h"
#include "base/MessageLog.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"
#include "core/AcquisitionCycle.h"
#include "core/AppSettings.h"
#include "core/DataFiles.h"
#include "core/InstrumentSettings.h"
#include "core/LinkState.h"
#include "core/LoggingState.h"
#include "core/RemoteImport.h"
#include "core/Store.h"
#include "displays/PresetLayout.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkSettings.h"
#include "network/Follower.h"
#include "network/Network.h"
#include "network/NetworkSettings.h"
#include "prediction/PredictionSeries.h"
#include "quality/StationQc.h"
#include "tides/StationDatums.h"
#include "warning/AlertDispatcher.h"
#include "warning/AlertSettings.h"
#include "warning/StationWarning.h"
#include "web/WebSettings.h"

namespace hl {

class StationWeb;
class StationBackfill;
struct SettingsApplied;

class Station {
 public:
  // The passes of the configuration read.
  enum ReadPass { kFullRead = 0, kLayoutRead = 1, kNoRead = 2 };

  // root is the folder that holds "Setup", "Data", "Prediction" and the rest.
  Station(Scheduler& scheduler, StatusSink& status, LinkProvider& ports, std::string root);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const std::string& Root() const { return root_; }
  std::string IniPath() const;

  // Reads the configuration file in the given pass: full (settings, store, ports, files and the
  // layout), the layout only, or nothing. With close_all, every window is closed first and the
  // instrument port's collection stops (the data ports keep filing). A missing file gives the
  // defaults. A full read of a file that cannot be read, or is damaged, goes on with what it
  // could read (the defaults for the rest), says so in status panel 1 and the message log, and
  // keeps the file from being written over. Once a full read has run, a file of which nothing can
  // be read changes nothing: what is in force stays.
  void ReadIniFile(ReadPass pass = kFullRead, bool close_all = false);
  // "Failed to write Ini File" reported as an error, with the reason in the message log.
  void ReportWriteFailure(const std::string& failure);
  // Writes every setting. Returns the reason when the file was not written: it could not be, or
  // it must not be (see WriteRefusal), or it cannot be read now to keep what it holds. also
  // writes keys of its own after the settings (the settings window's).
  std::optional<std::string> WriteIniFile(const std::function<void(IniDocument&)>& also = {});
  // Why the configuration must not be written: no full read has succeeded yet, or the last one
  // found the file unreadable or damaged, so what the program holds is partly defaults and
  // writing it would lose the operator's settings. nullopt when it may be written.
  const std::optional<std::string>& WriteRefusal() const { return write_refusal_; }

  // Takes new network settings: the broker connection, publishing and the followed stations.
  // False when the network could not start (the message log says why).
  bool ApplyNetwork(const net::NetworkSettings& settings);
  // The operator's network settings (the Network window): applied, and from now on written with
  // the configuration even while the network is off.
  bool ChangeNetwork(const net::NetworkSettings& settings);
  // The operator's web server settings (the settings window): applied and written with the
  // configuration from now on, in place of a port given on the command line. False when the
  // server did not start (the message log says why).
  bool ChangeWeb(const web::WebSettings& settings);
  // A port given on the command line: the web server runs on it for this run, whatever the
  // configuration says.
  void SetWebPortOverride(int port) { web_port_override_ = port; }
  const std::optional<int>& web_port_override() const { return web_port_override_; }
  // Takes new alert settings (the settings window); they are written with the configuration.
  void ApplyAlerts(const warn::AlertSettings& settings);
  // The tidal datums kept with the station ([Tide Datums]), from the "Tide Datums" window; they
  // are written with the configuration.
  void SetTideDatums(const tides::StationDatums& datums) { tide_datums_ = datums; }

  // The message of a logged sample, as it is published.
  net::SampleMessage SampleOf(const LoggedSample& sample) const;

  // What becomes of a prediction file the operator offers for the live slot n: taken when its
  // header names the slot's year or no year; for the next year, a question (it can wait for the
  // New Year); for any other year, refused. text names both years and the files.
  struct PredictionOffer {
    enum class Verdict { kLoad, kAskToWait, kRefuse };
    Verdict verdict = Verdict::kLoad;
    std::optional<int> file_year;
    int slot_year = 0;
    std::string text;
  };
  PredictionOffer JudgePredictionFile(int n, const std::string& path) const;
  // The file waits in slot n for its year and becomes the slot's file at the New Year; the
  // configuration keeps it. Returns a write failure.
  std::optional<std::string> WaitForYear(int n, const std::string& path, int year);

  // Reports a prediction file that could not be loaded into slot n (failure), or whose table is
  // doubtful (far too few value lines, a header naming another year), in the message log and on
  // standard error. At the change of year (new_year) a file that names no year is reported too:
  // the same file was loaded for the year before. Returns the text reported, nullopt when none.
  std::optional<std::string> ReportPredictionLoad(int n, const std::optional<std::string>& failure,
                                                  bool new_year);

  // Opens a data port (radio or GPRS) from the link settings and starts collecting its sentences.
  bool OpenDataPort(PortId port);

  // The configuration written as the program ends, without the layout. nullopt when it was
  // written, or when it must not be (see WriteRefusal: the reason then goes to the message log);
  // otherwise why it could not be, which is also reported as an error.
  std::optional<std::string> WriteConfigurationAtExit();

  // The station's part of the shutdown: configuration written (unless the caller has already
  // done it), collectors switched off, timers stopped, files made durable. False when the
  // configuration could not be written (the error is reported and the rest is left as it is).
  bool Shutdown(bool write_configuration = true);

  // The operator's commands that the station carries out; a configuration that cannot be
  // written is reported.

  // New limits of the store's channel k (a display window's limit fields): the station record
  // and the store take them, and the configuration is written.
  void SetChannelLimits(int k, const std::string& max, const std::string& min);
  // A data folder chosen from the File menu: the file is made there at once (the remote files
  // are followed from there) and its saving is switched on.
  enum class DataFolder { kDaily, kBackup, kRemote };
  void ChooseFolder(DataFolder folder, const std::string& directory);
  // What the settings window changed: the daily and backup files are made again in a folder that
  // changed (when they are saved), the remote files are followed again, and each prediction slot
  // whose file changed is loaded again (a failure goes to the message log). Returns the slots
  // that loaded, whose windows are to draw the new curve.
  std::vector<int> TakeAppliedSettings(const SettingsApplied& applied);
  // Puts path into prediction slot n and loads it as a live slot (a file naming another year is
  // refused); the failure to load, nullopt when it loaded.
  std::optional<std::string> LoadPrediction(int n, const std::string& path);
  // Preset Display: preset p's layout read (its windows opened through the layout_read hook),
  // or the configuration written with the windows on screen as preset p's layout.
  void LoadPreset(int p);
  void SavePreset(int p);
  // The window is up: the start-up timer runs, and when it fires the start follows.
  void ArmStartup();
  // The start of acquisition: the start-up timer stopped, the full read of the configuration,
  // live mode whether or not the instrument port is open (the stations of the data ports are
  // filed from the first start, before any wizard has been walked), the data ports collecting.
  void StartAcquisition();
  // What a port list shows beside a port name: the device behind it when the station runs on
  // real serial ports, nothing for other links.
  std::string DeviceLabel(const std::string& port) const;

  // A station's sentences carry these units: where they name other units than a fitted slot
  // has, the slot takes them (in the operator's spelling), and with it every label, limit, file
  // header and published sample. Units that an interrogation of this run read for station 1
  // stay: the instrument's own answer is trusted before its sentences.
  void TakeSentenceUnits(int station, const LatestValues::Units& units);
  // The interrogation of this run has read station 1's units.
  void MarkUnitsInterrogated() { units_interrogated_ = true; }

  // What the window does for the station. Any may be left empty (no window).
  struct WindowHooks {
    // Close every display window.
    std::function<void()> close_all_windows{};
    // Open and write the current preset's layout.
    std::function<void(const IniDocument& ini)> layout_read{};
    std::function<void(IniDocument& ini)> layout_write{};
    // Tick the file period's menu item.
    std::function<void(FilePeriod)> file_period_changed{};
    // The units of channels changed while the program runs (a live sentence said other units
    // than the configuration): the windows take their new captions.
    std::function<void()> units_changed{};
    // Write the window's own keys (its place on the screen) at every configuration write.
    std::function<void(IniDocument& ini)> window_write{};
  };
  void SetWindowHooks(WindowHooks hooks) { hooks_ = std::move(hooks); }

  Scheduler& scheduler() { return scheduler_; }
  // Where the station's logic writes status texts and reports: the window's panels, and the
  // message log for reports.
  StatusSink& status() { return reporting_; }
  // What the command dialogue with the instrument works on: this station's clock, ports and
  // settings. set_busy shows the busy cursor; leave it empty without a window.
  InstrumentContext Instrument(std::function<void(bool busy)> set_busy = {});

  // Settings and state that the window, the wizard and the logic share.
  AppSettings& app() { return app_; }
  const AppSettings& app() const { return app_; }
  InstrumentSettings& instrument() { return instrument_; }
  const InstrumentSettings& instrument() const { return instrument_; }
  LinkSettings& links() { return links_; }
  const LinkSettings& links() const { return links_; }
  LinkState& link_state() { return link_state_; }
  const LinkState& link_state() const { return link_state_; }
  // The stations as configured; the store keeps its own copy.
  std::array<StationRecord, kStations>& stations() { return stations_; }
  const std::array<StationRecord, kStations>& stations() const { return stations_; }
  const net::NetworkSettings& network_settings() const { return network_settings_; }
  const web::WebSettings& web_settings() const { return web_settings_; }
  const std::optional<tides::StationDatums>& tide_datums() const { return tide_datums_; }

  // Every warning and error of the run with its UTC time.
  MessageLog& messages() { return messages_; }
  const MessageLog& messages() const { return messages_; }
  // Whether the data files are being written (sticky until a write succeeds again).
  LoggingState& logging() { return logging_; }
  const LoggingState& logging() const { return logging_; }

  // The station's parts.
  Store& store() { return *store_; }
  const Store& store() const { return *store_; }
  // The one syncer of the data and QC files.
  SyncService& sync() { return *sync_; }
  Predictions& predictions() { return *predictions_; }
  const Predictions& predictions() const { return *predictions_; }
  DataFiles& files() { return *files_; }
  AcquisitionCycle& cycle() { return *cycle_; }
  const AcquisitionCycle& cycle() const { return *cycle_; }
  // Quality flags of every logged sample, the QC files and the alarms.
  StationQc& quality() { return *quality_; }
  const StationQc& quality() const { return *quality_; }
  // Follows another installation's daily files on Timer3.
  RemoteImport& remote() { return *remote_; }
  const RemoteImport& remote() const { return *remote_; }
  // Lost ports reopened, link health.
  PortWatch& port_watch() { return *port_watch_; }
  const PortWatch& port_watch() const { return *port_watch_; }
  // The broker connection: samples published through the spool, remote stations followed.
  net::Network& network() { return *network_; }
  const net::Network& network() const { return *network_; }
  net::Follower& follower() { return *follower_; }
  // The sea-level anomaly detector and surge warnings, and the alerts that leave the station.
  warn::StationWarning& warning() { return *warning_; }
  warn::AlertDispatcher& alerts() { return *alerts_; }
  // The read-only web server ([Web]).
  StationWeb& web() { return *web_; }
  // Sends periods again from the files when a consumer asks (sequence gaps).
  StationBackfill& backfill() { return *backfill_; }

 private:
  // Writes the configuration, with the current preset's layout when with_layout is set.
  std::optional<std::string> Write(bool with_layout, const std::function<void(IniDocument&)>& also);
  void PublishLinkHealth();
  std::string LoggingJson() const;

  Scheduler& scheduler_;
  StatusSink& status_;
  LinkProvider& port_provider_;
  std::string root_;
  // Preset windows the start found without their sensors' identities, written at the next save.
  std::vector<WindowIdentities> missing_identities_;
  std::optional<std::string> write_refusal_ = "the configuration has not been read yet";
  bool units_interrogated_ = false;
  bool read_once_ = false;  // a full read of the configuration has run
  // Before the first read and while a full read runs: what the start-up read will set is not to
  // be written meanwhile.
  bool full_read_due_ = true;
  WindowHooks hooks_;

  AppSettings app_;
  InstrumentSettings instrument_;
  LinkSettings links_;
  LinkState link_state_;
  std::array<StationRecord, kStations> stations_;

  MessageLog messages_{scheduler_.clock()};
  LoggingState logging_{&messages_};
  ReportingStatus reporting_{scheduler_, status_, messages_};

  // Declared after the settings they refer to, so they are built after them.
  std::unique_ptr<Store> store_;
  // It outlives the data files and the QC files.
  std::shared_ptr<SyncService> sync_;
  std::unique_ptr<Predictions> predictions_;
  std::unique_ptr<DataFiles> files_;
  std::unique_ptr<AcquisitionCycle> cycle_;
  std::unique_ptr<StationQc> quality_;
  std::unique_ptr<RemoteImport> remote_;
  std::unique_ptr<PortWatch> port_watch_;
  net::NetworkSettings network_settings_;
  bool network_section_seen_ = false;  // the configuration has a network section to write back
  std::unique_ptr<net::Network> network_;
  std::unique_ptr<net::Follower> follower_;
  std::unique_ptr<warn::StationWarning> warning_;
  std::unique_ptr<warn::AlertDispatcher> alerts_;
  bool alerts_section_seen_ = false;  // the configuration has an [Alerts] section to write back
  web::WebSettings web_settings_;
  bool web_section_seen_ = false;  // the configuration has a web section to write back
  std::optional<int> web_port_override_;
  std::unique_ptr<StationWeb> web_;
  std::optional<tides::StationDatums> tide_datums_;
  std::unique_ptr<StationBackfill> backfill_;
  std::unique_ptr<Timer> link_publish_timer_;
};

}  // namespace hl
