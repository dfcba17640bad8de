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

  // Reads the configuration file in the pass chosen by read_pass (full, layout only or nothing),
  // after closing every window and stopping the instrument port's collection when
  // close_all_request is set (the data ports keep filing). Afterwards
  // the pass is kNoRead. A missing file gives the defaults. A full read of a file that cannot be
  // read, or is damaged, goes on with what it could read (the defaults for the rest), says so in
  // status panel 1 and the message log, and keeps the file from being written over. Once a full
  // read has run, a file of which nothing can be read changes nothing: what is in force stays.
  void ReadIniFile();
  // "Failed to write Ini File" reported as an error, with the reason in the message log.
  void ReportWriteFailure(const std::string& failure);
  // Writes every setting, and the current preset's layout when save_layout_request is set (the
  // request is then cleared). Returns the reason when the file was not written: it could not be,
  // or it must not be (see WriteRefusal), or it cannot be read now to keep what it holds.
  // also writes keys of its own after the settings (the settings window's).
  std::optional<std::string> WriteIniFile(const std::function<void(IniDocument&)>& also = {});
  // Why the configuration must not be written: no full read has succeeded yet, or the last one
  // found the file unreadable or damaged, so what the program holds is partly defaults and
  // writing it would lose the operator's settings. nullopt when it may be written.
  const std::optional<std::string>& WriteRefusal() const { return write_refusal_; }

  // Takes new network settings: the broker connection, publishing and the followed stations.
  // False when the network could not start (the message log says why).
  bool ApplyNetwork(const net::NetworkSettings& settings);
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
  // Preset Display: preset p's layout read (its windows opened through layout_read), or the
  // windows on screen saved as preset p with the configuration.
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

  Scheduler& scheduler() { return scheduler_; }
  // Where the station's logic writes status texts and reports: the window's panels, and the
  // message log for reports.
  StatusSink& status() { return reporting_; }
  // What the command dialogue with the instrument works on: this station's clock, ports and
  // settings. set_busy shows the busy cursor; leave it empty without a window.
  InstrumentContext Instrument(std::function<void(bool busy)> set_busy = {});

  // Settings and state that the window, the wizard and the logic share.
  AppSettings app;
  InstrumentSettings instrument;
  LinkSettings links;
  LinkState link_state;
  std::array<StationRecord, kStations> stations;  // as configured; the store keeps its own copy
  int read_pass = kFullRead;
  bool close_all_request = false;
  bool save_layout_request = false;

  // Hooks for the window: close every display window, read and write the current preset's
  // layout, open the remote data file (the station sets this one itself), tick the file period's
  // menu item.
  std::function<void()> close_all_windows;
  std::function<void(const IniDocument& ini)> layout_read;
  std::function<void(IniDocument& ini)> layout_write;
  std::function<void()> remote_open;
  std::function<void(FilePeriod)> file_period_changed;
  // Called when the units of channels changed while the program runs (a live sentence said
  // other units than the configuration): the windows take their new captions.
  std::function<void()> units_changed;
  // A station's sentences carry these units: where they name other units than a fitted slot
  // has, the slot takes them (in the operator's spelling), and with it every label, limit, file
  // header and published sample. Units that an interrogation of this run read for station 1
  // stay: the instrument's own answer is trusted before its sentences.
  void TakeSentenceUnits(int station, const LatestValues::Units& units);
  // The interrogation of this run has read station 1's units.
  void MarkUnitsInterrogated() { units_interrogated_ = true; }
  // Writes the window's own keys (its place on the screen) at every configuration write.
  std::function<void(IniDocument& ini)> window_write;

 private:
  Scheduler& scheduler_;
  StatusSink& status_;
  LinkProvider& port_provider_;
  std::string root_;
  // Preset windows the start found without their sensors' identities, written at the next save.
  std::vector<WindowIdentities> missing_identities_;
  std::optional<std::string> write_refusal_ = "the configuration has not been read yet";
  bool units_interrogated_ = false;
  bool read_once_ = false;  // a full read of the configuration has run

 public:
  // Every warning and error of the run with its UTC time, and whether the data files are being
  // written (sticky until a write succeeds again).
  MessageLog messages{scheduler_.clock()};
  LoggingState logging{&messages};

 private:
  ReportingStatus reporting_{scheduler_, status_, messages};

 public:
  // Declared after the settings they refer to, so they are built after them.
  std::unique_ptr<Store> store;
  // The one syncer of the data and QC files; it outlives both.
  std::shared_ptr<SyncService> sync;
  std::unique_ptr<Predictions> predictions;
  std::unique_ptr<DataFiles> files;
  std::unique_ptr<AcquisitionCycle> cycle;
  // Quality flags of every logged sample, the QC files and the alarms.
  std::unique_ptr<StationQc> quality;
  // Follows another installation's daily files; remote_open and Timer3 run it.
  std::unique_ptr<RemoteImport> remote;
  std::unique_ptr<PortWatch> port_watch;  // lost ports reopened, link health
  // The broker connection: samples published through the spool, remote stations followed.
  net::NetworkSettings network_settings;
  bool network_section_seen = false;  // the configuration has a network section to write back
  std::unique_ptr<net::Network> network;
  std::unique_ptr<net::Follower> follower;
  // The sea-level anomaly detector and surge warnings, and the alerts that leave the station.
  std::unique_ptr<warn::StationWarning> warning;
  std::unique_ptr<warn::AlertDispatcher> alerts;
  // Takes new alert settings (the settings window); they are written with the configuration.
  void ApplyAlerts(const warn::AlertSettings& settings);
  bool alerts_section_seen = false;  // the configuration has an [Alerts] section to write back
  // The read-only web server ([Web]); a port given on the command line turns it on for the run.
  web::WebSettings web_settings;
  bool web_section_seen = false;  // the configuration has a web section to write back
  std::optional<int> web_port_override;
  std::unique_ptr<StationWeb> web;
  // The tidal datums kept with the station ([Tide Datums]), from the "Tide Datums" window.
  std::optional<tides::StationDatums> tide_datums;
  // Sends periods again from the files when a consumer asks (sequence gaps).
  std::unique_ptr<StationBackfill> backfill;

 private:
  void PublishLinkHealth();
  std::string LoggingJson() const;
  std::unique_ptr<Timer> link_publish_timer_;
};

}  // namespace hl
