/*
 * Builds the parts of a running station, joins them by callbacks and keeps their settings in one
 * configuration file. Samples logged by the cycle go to quality control for their flags, to the
 * warnings and, while the network runs, to the broker. A full read of the file sets the settings
 * and records, rebuilds the store and starts what depends on it. A write loads the file again,
 * lays the values in force over it and saves. The two meet in write_refusal_: a full read that
 * failed blocks writing until a later one succeeds.
 */
#include "app/Station.h"

#include <exception>
#include <filesystem>

#include "app/Configuration.h"
#include "app/SerialPortMap.h"
#include "app/SettingsDraft.h"
#include "app/StationBackfill.h"
#include "app/StationWeb.h"
#include "base/Units.h"
#include "displays/PresetLayout.h"
#include "export/ArchiveMetadata.h"
#include "network/StationMessages.h"

namespace hl {

// The order of construction matters: later parts are handed earlier ones by reference or pointer,
// so a part moved above one it is given would be built on an empty pointer. The callbacks capture
// this and look their parts up when called.
Station::Station(Scheduler& scheduler, StatusSink& status, LinkProvider& ports, std::string root)
    : scheduler_(scheduler), status_(status), port_provider_(ports), root_(std::move(root)) {
  store_ = std::make_unique<Store>();
  // One service is shared by the data files, quality control and the warning log, so the single
  // Finish in Shutdown covers all three.
  sync_ = std::make_shared<SyncService>();
  predictions_ = std::make_unique<Predictions>(scheduler_.clock());
  files_ = std::make_unique<DataFiles>(*store_, app_, instrument_, scheduler_.clock(), reporting_,
                                       &logging_, &messages_);
  files_->SetStationRecords(&stations_);
  files_->UseSyncService(sync_);
  cycle_ = std::make_unique<AcquisitionCycle>(scheduler_, reporting_, *store_, *predictions_,
                                              *files_, app_, instrument_, link_state_);
  quality_ = std::make_unique<StationQc>(*store_, scheduler_.clock(), messages_, logging_,
                                         root_ + "/Data/QC/", root_ + "/Setup/alarms.ini");
  quality_->SetPredictions(predictions_.get());
  quality_->UseSyncService(sync_);
  warning_ = std::make_unique<warn::StationWarning>(*store_, predictions_.get(), scheduler_.clock(),
                                                    messages_, quality_->alarms(),
                                                    root_ + "/Data/Warning/");
  warning_->log().UseSyncService(sync_);
  alerts_ = std::make_unique<warn::AlertDispatcher>(scheduler_, messages_, root_ + "/Data/Alerts");
  cycle_->on_units = [this](int station, const LatestValues::Units& units) {
    TakeSentenceUnits(station, units);
  };
  cycle_->on_tick = [this] {
    quality_->Tick();
    warning_->Tick();
  };
  web_ = std::make_unique<StationWeb>(*this);
  store_->SetPredictions(predictions_.get());
  store_->SetListener(cycle_.get());

  remote_ =
      std::make_unique<RemoteImport>(scheduler_, reporting_, *store_, *predictions_, app_, *cycle_);
  remote_->SetStateFile(root_ + "/Data/Remote/read-positions");
  // The import asks this to learn whether a full read is still under way; ReadIniFile raises and
  // clears the flag.
  remote_->startup_read_running = [this] { return full_read_due_; };
  remote_->write_configuration = [this] {
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  };
  remote_->close_all_windows = [this] {
    if (hooks_.close_all_windows) hooks_.close_all_windows();
  };
  cycle_->on_remote_load = [this] { remote_->LoadRemoteData(); };
  // True marks a reload at the turn of the year, when a file that names no year deserves a
  // message.
  cycle_->on_prediction_reloaded = [this](int n, const std::optional<std::string>& failure) {
    ReportPredictionLoad(n, failure, true);
  };
  // The slot has already changed its file here. Writing at once lets the next start find the new
  // name.
  cycle_->on_next_prediction_file = [this](int n) {
    messages_.Info("prediction", "Prediction slot " + std::to_string(n) + " now runs on \"" +
                                     predictions_->FileName(n) + "\", the file made for " +
                                     std::to_string(predictions_->prediction_year));
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  };
  port_watch_ = std::make_unique<PortWatch>(scheduler_, reporting_, *cycle_, port_provider_, links_,
                                            link_state_, app_);

  network_ = std::make_unique<net::Network>(scheduler_, messages_, root_);
  follower_ =
      std::make_unique<net::Follower>(*network_, *store_, *cycle_, messages_, scheduler_.clock());
  network_->on_message = [this](const std::string& topic, const std::string& payload, bool) {
    follower_->OnMessage(topic, payload);
  };
  // A backfilled sample older than the followed station's newest goes to its daily file alone.
  follower_->file_gap_sample = [this](const LoggedSample& sample) {
    files_->SaveDailyData(sample);
  };
  backfill_ = std::make_unique<StationBackfill>(*this);
  network_->SetBackfillHandler([this](const std::string& station, const std::string& payload) {
    backfill_->OnRequest(station, payload);
  });
  // Passed by non-const reference, so that quality control can set the sample's flags; the
  // consumers below receive it const.
  cycle_->on_sample_flags = [this](LoggedSample& sample) { quality_->SampleLogged(sample); };
  cycle_->AddSampleConsumer([this](const LoggedSample& sample) { warning_->SampleLogged(sample); });
  cycle_->AddSampleConsumer([this](const LoggedSample& sample) {
    if (!network_->Running()) return;
    // What a followed slot receives is another station's; it is not published again.
    if (follower_->Follows(sample.station)) return;
    network_->PublishSample(SampleOf(sample));
  });
  // The state passed in is not used, because LoggingJson reads logging_ itself.
  logging_.AddListener([this](const LoggingState&) { network_->PublishLogging(LoggingJson()); });
  alerts_->SetNetwork(network_.get());
  alerts_->Observe(quality_->alarms());
  // An alarm belongs to the station of its channel; the station's own alarms to station 1.
  alerts_->station_of = [this](const Alarm& alarm) {
    int station = 1;
    for (int k = 0; k < store_->ChannelCount(); ++k) {
      const std::string& full = store_->Channel(k).full_name;
      if (!alarm.subject.empty() && full.substr(0, full.find(';')) == alarm.subject) {
        station = store_->Channel(k).station;
        break;
      }
    }
    const std::string& name = stations_[static_cast<size_t>(station - 1)].name;
    return name.empty() ? "Station " + std::to_string(station) : name;
  };
  // Only prepared here. ApplyNetwork starts the timer when the network runs and stops it when it
  // does not.
  link_publish_timer_ = scheduler_.CreateTimer();
  link_publish_timer_->SetInterval(10000);
  link_publish_timer_->SetOnTimeout([this] { PublishLinkHealth(); });
}

// Takes over the units the instrument's sentences carry when they differ from the configured ones.
// The station's records change first, then station 1's instrument settings, then the store, and
// last the files and messages, which need the new names. Sentences that bring no change end early,
// so a repeated sentence gives no second message.
void Station::TakeSentenceUnits(int station, const LatestValues::Units& units) {
  if (station < 1 || station > kStations) return;
  // Units read by interrogating the instrument outrank those of its sentences, for station 1.
  if (station == 1 && units_interrogated_) return;
  StationRecord& record = stations_[static_cast<size_t>(station - 1)];
  struct Group {
    const std::string* text;
    std::array<int, 2> slots;  // -1 for none
  };
  // Each quantity lists the slots it governs, with -1 as filler: tide has one slot, temperature
  // has 7 and 8.
  const Group groups[] = {{&units.tide, {kSlotTide, -1}},
                          {&units.wind, {kSlotWindSpeed, 4}},
                          {&units.pressure, {6, -1}},
                          {&units.temperature, {7, 8}}};
  std::vector<std::pair<int, std::string>> changed;  // slot, units before
  for (const Group& g : groups) {
    // A quantity that is missing or in a unit the program does not know leaves its slots alone.
    if (g.text->empty() || !FindUnit(*g.text)) continue;
    for (const int slot : g.slots) {
      if (slot < 0) continue;
      SensorSlot& s = record.slots[static_cast<size_t>(slot)];
      if (!s.IsFitted() || SameUnits(s.units, *g.text)) continue;
      // The old units are noted before they are overwritten, because the message below names both.
      changed.emplace_back(slot, s.units);
      s.units = OperatorUnits(*g.text);
    }
  }
  if (changed.empty()) return;
  // The backup header of station 1 says the instrument's units: a new backup file starts with
  // the header that says them.
  bool header_changed = false;
  if (station == 1) {
    const InstrumentSettings before = instrument_;
    // Gives the unit's place in the list, which is the code the settings keep: for tide "M" gives
    // 1 and "FEET" gives 2. A unit not in the list gives -1, and the setting stays as it was.
    const auto code = [](const std::string& text, std::initializer_list<const char*> names) {
      int i = 0;
      for (const char* n : names) {
        if (SameUnits(text, n)) return i;
        ++i;
      }
      return -1;
    };
    if (const int c = code(units.tide, {"DBAR", "M", "FEET"}); c >= 0) instrument_.TideUnits = c;
    if (const int c = code(units.wind, {"KNOTS", "M/SEC", "MPH"}); c >= 0)
      instrument_.WindSpeedUnits = c;
    if (const int c = code(units.pressure, {"MBAR", "HPA"}); c >= 0)
      instrument_.AirPressureUnits = c;
    if (const int c = code(units.temperature, {"C", "F"}); c >= 0)
      instrument_.AirTemperatureUnits = c;
    header_changed = before.TideUnits != instrument_.TideUnits ||
                     before.WindSpeedUnits != instrument_.WindSpeedUnits ||
                     before.AirPressureUnits != instrument_.AirPressureUnits ||
                     before.AirTemperatureUnits != instrument_.AirTemperatureUnits;
  }
  // Must come before the loop below, which takes each channel's name from the store.
  store_->RenameChannels(stations_);
  if (header_changed && app_.BackupSave == 1 && !app_.BackupDirectory.empty())
    files_->CreateBackupFile();
  for (const auto& [slot, before] : changed) {
    // A slot is matched to its channel by the value column. When the store has no such channel, k
    // runs to the count and the slot is passed over without a message.
    const int column = store_->ColumnOf(station, slot);
    int k = 0;
    while (k < store_->ChannelCount() && store_->Channel(k).value_column != column) ++k;
    if (k == store_->ChannelCount()) continue;
    const std::string& full = store_->Channel(k).full_name;
    // Cuts the units off at the last ";": "Pier Tide;M" gives "Pier Tide".
    const std::string name = full.substr(0, full.rfind(';'));
    const std::string now = record.slots[static_cast<size_t>(slot)].units;
    std::string text = name + ": the instrument sends " + now + ", not " +
                       (before.empty() ? std::string("no units") : OperatorUnits(before)) +
                       " as configured; its labels, limits and files now say " + now;
    // A name comes back only when earlier lines were set aside in another file; the operator is
    // then told where they are.
    if (const std::string kept = files_->RenewDailyHeader(k); !kept.empty())
      text += " (the lines logged before are kept in \"" + kept + "\")";
    messages_.Warning("units", text);
    quality_->ChannelUnitsChanged(k);
  }
  // Called once for all changed slots, and last, when the store and the files already say the new
  // units.
  if (hooks_.units_changed) hooks_.units_changed();
}

net::SampleMessage Station::SampleOf(const LoggedSample& sample) const {
  const SensorChannel& ch = store_->Channel(sample.channel);
  return net::SampleMessageOf(sample, ch, stations_[static_cast<size_t>(ch.station - 1)],
                              instrument_.SerialNumber);
}

// Used both at the start and for a change by the operator. Whether the network really runs, not
// the result of Configure, decides about the timer. The logging state and link health go out at
// once, so nobody waits for the first timeout. Nothing is saved here.
bool Station::ApplyNetwork(const net::NetworkSettings& settings) {
  network_settings_ = settings;
  const bool ok = network_->Configure(settings);
  follower_->Apply(settings);
  if (network_->Running()) {
    network_->PublishLogging(LoggingJson());
    PublishLinkHealth();
    link_publish_timer_->Start();
  } else {
    link_publish_timer_->Stop();
  }
  return ok;
}

std::string Station::LoggingJson() const {
  return net::LoggingStateJson(logging_, scheduler_.clock().NowUtc());
}

void Station::PublishLinkHealth() {
  std::vector<net::PortHealthState> ports;
  for (PortId p : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
    const PortWatch::Health h = port_watch_->HealthOf(p);
    ports.push_back({PortWatch::PortName(p), h.watched, h.lost, h.stale, h.since_ms});
  }
  network_->PublishLink(net::LinkHealthJson(ports));
}

std::string Station::IniPath() const {
  return root_ + "/Setup/" + kIniFileName;
}

// Only judges; nothing is loaded or stored. With the clock in 2025, a file for 2025 or one without
// a year keeps the default verdict, one for 2026 brings the question whether to wait, and one for
// 2024 or 2027 is refused.
Station::PredictionOffer Station::JudgePredictionFile(int n, const std::string& path) const {
  PredictionOffer offer;
  offer.slot_year = Decode(scheduler_.clock().NowLocal()).year;
  std::string error;
  const auto header = ReadPredictionHeader(path, &error);
  // A file that cannot be read is left to the load, which says why in its own words.
  if (header) offer.file_year = PredictionHeaderYear(*header);
  if (!offer.file_year || *offer.file_year == offer.slot_year) return offer;
  const std::string file = std::filesystem::path(path).filename().string();
  const std::string now_on =
      predictions_->FileName(n).empty()
          ? std::string("no file")
          : "\"" + std::filesystem::path(predictions_->FileName(n)).filename().string() + "\"";
  const std::string slot = "prediction slot " + std::to_string(n);
  if (*offer.file_year == offer.slot_year + 1) {
    offer.verdict = PredictionOffer::Verdict::kAskToWait;
    offer.text = "\"" + file + "\" holds the predictions for " + std::to_string(*offer.file_year) +
                 ", but " + slot + " serves " + std::to_string(offer.slot_year) + " (now on " +
                 now_on + "). Keep " + slot + " as it is and switch it to \"" + file +
                 "\" at the New Year, on 1 January " + std::to_string(*offer.file_year) + "?";
    return offer;
  }
  offer.verdict = PredictionOffer::Verdict::kRefuse;
  offer.text = "\"" + file + "\" holds the predictions for " + std::to_string(*offer.file_year) +
               ", but " + slot + " serves " + std::to_string(offer.slot_year) +
               ": it is not loaded, and the slot stays on " + now_on + ".";
  return offer;
}

// The slot keeps its present file meanwhile. The waiting one is written to the configuration, so
// it also takes over when the program is not running at the New Year: the next full read does it.
// A write failure has already been reported when it is returned.
std::optional<std::string> Station::WaitForYear(int n, const std::string& path, int year) {
  predictions_->SetNextFile(n, path, year);
  messages_.Info("prediction", "\"" + path + "\" waits for " + std::to_string(year) +
                                   ": prediction slot " + std::to_string(n) +
                                   " switches to it on 1 January " + std::to_string(year));
  auto failure = WriteIniFile();
  if (failure) ReportWriteFailure(*failure);
  return failure;
}

// Gives the text it reported, or nullopt when there was nothing to say. The cases go by weight: a
// failed load is an error, a doubt about the loaded file a warning, and a file that names no year
// is mentioned only when new_year is set, since only then is last year's file being used again.
std::optional<std::string> Station::ReportPredictionLoad(int n,
                                                         const std::optional<std::string>& failure,
                                                         bool new_year) {
  std::string text;
  MessageLevel level = MessageLevel::kWarning;
  const int year = Decode(scheduler_.clock().NowLocal()).year;
  if (failure) {
    level = MessageLevel::kError;
    text = *failure + ": station " + std::to_string(n) +
           " has no predicted tide from it, and its surge is the tide level itself";
  } else if (auto doubt = predictions_->LoadWarning(n)) {
    text = *doubt;
  } else if (new_year && !predictions_->LastLoad(n).header_year) {
    text = "The predictions for " + std::to_string(year) + " were loaded again from \"" +
           predictions_->FileName(n) +
           "\", the file used last year; it names no year: make sure it holds " +
           std::to_string(year) + "'s predictions";
  } else {
    return std::nullopt;
  }
  messages_.Add(level, "prediction", text);
  return text;
}

// The open flag is set only once the cycle has taken the link. A port number without a link, or a
// link that does not open, gives false and leaves the flag as it was. The baud rate has to be set
// before the link is moved into the cycle, which owns it from then on.
bool Station::OpenDataPort(PortId port) {
  const bool radio = port == PortId::Radio;
  auto link = port_provider_.CreateLink(radio ? links_.RadioPort : links_.GprsPort);
  if (!link) return false;
  link->SetBaudRate(DataPortBaudRate(radio ? links_.RadioBaud : links_.GprsBaud));
  if (!cycle_->OpenDataPort(port, std::move(link))) return false;
  (radio ? links_.RadioPortOpen : links_.GprsPortOpen) = 1;
  return true;
}

// A full read runs on into the layout read by changing pass at its end, so one call does both. A
// layout read alone leaves the settings, the files and the ports as they are and only hands the
// file to the windows. An exception in the full part skips the layout, keeps what was read so far
// and counts as a failed read.
void Station::ReadIniFile(ReadPass pass, bool close_all) {
  const bool full = pass == kFullRead;
  // Stays up until the settings are in; the remote import sees it through startup_read_running.
  if (full) full_read_due_ = true;
  bool client_id_made = false;
  bool next_taken = false;  // a prediction file that waited for this year took its slot
  IniDocument ini;
  // What cannot be read takes its default; a failure of the full read is reported below.
  std::optional<std::string> failure = ini.Load(IniPath());
  // Applies once a full read has been made. On the very first one there is nothing in force to
  // keep, so the read goes on with the defaults.
  if (failure && !ini.HoldsSettings() && read_once_) {
    // Nothing of the file could be read: rebuilding from it would leave a store without
    // channels. The settings, the store and the windows in force stay as they are.
    reporting_.Report(MessageLevel::kError, "configuration", "Unable to read Ini File",
                      *failure + "; nothing of it could be read: the settings in force are kept");
    full_read_due_ = false;
    return;
  }
  // Only the full read rebuilds the store; a layout read leaves the displays' gate as it was.
  if (full) cycle_->SetGate(DisplayGate::kClosed);
  if (close_all) {
    if (hooks_.close_all_windows) hooks_.close_all_windows();
    // The instrument port's collectors only: the data ports keep filing their stations.
    cycle_->LineCollector().Disable();
    cycle_->PromptCollector().Disable();
    // Events already waiting are handled while the old store still stands, before it is rebuilt.
    scheduler_.ProcessEvents();
  }
  const bool nothing_read = failure && !ini.HoldsSettings();
  try {
    if (pass == kFullRead) {
      const TDateTime now = scheduler_.clock().NowLocal();
      app_.ViewPoints = ReadViewPoints(ini);
      // Set ahead of TakeNextFiles and the prediction loads, which go by this year.
      predictions_->prediction_year = Decode(now).year;
      // Built twice: here without the stations' records, so that no channel of the old set remains
      // while the keys are read, and again below when the fitted slots are known.
      store_->BuildStore(app_.ViewPoints, {}, now);
      predictions_->ZeroTables();

      ReadProgramAndInstrumentKeys(ini, app_, instrument_, *predictions_, root_);
      if (auto problem = OldDataPeriodProblem(
              ini.ReadInteger("Display", "Old Data Period", kDefaultOldDataPeriodMs)))
        messages_.Error("configuration", *problem);
      ReadPortKeys(ini, links_);
      // Needs the port keys read just above. The result is not used: a data port that does not
      // open does not hold up the start.
      if (links_.RadioPortOpen == 1) OpenDataPort(PortId::Radio);
      if (links_.GprsPortOpen == 1) OpenDataPort(PortId::Gprs);
      // A file that waited for this year while the program was not running takes its slot.
      const std::vector<int> taken = predictions_->TakeNextFiles(predictions_->prediction_year);
      for (int n : taken)
        messages_.Info("prediction", "Prediction slot " + std::to_string(n) + " now runs on \"" +
                                         predictions_->FileName(n) + "\", the file made for " +
                                         std::to_string(predictions_->prediction_year));
      // Comes after TakeNextFiles, so that a slot which has just changed its file loads the new
      // one.
      for (int n = 1; n <= Predictions::kSlots; ++n)
        if (!predictions_->FileName(n).empty())
          ReportPredictionLoad(n, predictions_->LoadLiveFile(n), false);
      // Only remembered here. The write waits for the end of the read, when it is known whether
      // the file may be written.
      next_taken = !taken.empty();

      ReadStationKeys(ini, stations_);
      store_->BuildStore(app_.ViewPoints, stations_, scheduler_.clock().NowLocal());
      // Presets saved without their windows' sensors get them now, from the fitted set they
      // were saved with, before a connection can change it; the file keeps them from now on.
      missing_identities_ = MissingIdentities(ini, *store_);
      WriteIdentities(ini, missing_identities_);  // for this start's layout read
      cycle_->ForgetSeenUnits();
      if (hooks_.file_period_changed) hooks_.file_period_changed(app_.Period);
      // After the second BuildStore, so that the files are made for the fitted channels and not
      // for the empty set.
      if (app_.DailySave == 1 && !app_.DailyDirectory.empty()) files_->CreateDailyFile();
      if (app_.BackupSave == 1 && !app_.BackupDirectory.empty()) files_->CreateBackupFile();
      quality_->Configure(ini, app_.OldDataPeriodMs);
      warning_->Configure(ini);
      // Remembers that the file has the section, so that Write keeps it up to date; a file without
      // one does not gain it merely by being saved. The network and web flags below work alike,
      // except that there an enabled setting is reason enough to write.
      alerts_section_seen_ = ini.SectionExists(warn::kAlertsSection);
      std::vector<std::string> alert_problems;
      alerts_->Configure(warn::ReadAlertKeys(ini, &alert_problems));
      for (const std::string& p : alert_problems) messages_.Warning("configuration", p);
      if (app_.RemoteOpen == 1 && !app_.RemoteDirectory.empty()) remote_->OpenRemote();
      // An empty answer means the key is absent or blank; a network switched off by a written
      // value still counts as seen.
      network_section_seen_ = !ini.ReadString(net::kNetworkSection, "Enabled", "").empty();
      net::NetworkSettings network_keys = net::ReadNetworkKeys(ini);
      // An installation keeps one client id of its own for good: the broker finds its kept
      // session under it, and two installations set up alike do not knock each other off.
      if (network_keys.enabled && network_keys.client_id.empty()) {
        // Held in memory until the write at the end of this read.
        network_keys.client_id = net::MakeClientId(network_keys);
        client_id_made = true;
      }
      // The station's codes for data centres go out with its state, retained.
      const ArchiveMetadata archive = ReadArchiveKeys(ini);
      network_->PublishStation(net::StationCodesJson(
          {archive.station.empty() ? stations_[0].name : archive.station, archive.platform_id,
           archive.ssc_id, archive.gloss_id, archive.wigos_id, archive.datum, archive.latitude,
           archive.longitude}));
      // A running network is also given settings that switch it off, otherwise a second full read
      // could not stop it.
      if (network_keys.enabled || network_->Running()) ApplyNetwork(network_keys);
      // ApplyNetwork stores the settings as well; this line serves the case where it was not
      // called.
      network_settings_ = network_keys;
      web_section_seen_ = !ini.ReadString(web::kWebSection, "Enabled", "").empty();
      web_settings_ = web::ReadWebKeys(ini);
      // A port from the command line goes into this copy only, so web_settings_, which is what
      // Write saves, keeps the file's values.
      web::WebSettings web_run = web_settings_;
      if (web_port_override_) {
        web_run.enabled = true;
        web_run.port = *web_port_override_;
      }
      if (web_run.enabled || web_->Running()) web_->Apply(web_run);
      web_->ApplyWis2(web::ReadWis2Keys(ini));
      tide_datums_ = tides::ReadDatumKeys(ini);
      full_read_due_ = false;
      // Leads into the next block.
      pass = kLayoutRead;
    }
    if (pass == kLayoutRead) {
      // Units the interrogation read are in force from now on: the windows about to open take
      // their captions from the store.
      if (!full) store_->RenameChannels(stations_);
      if (hooks_.layout_read) hooks_.layout_read(ini);
    }
  } catch (const std::exception& e) {
    // Whatever could not be read keeps its value; the start goes on.
    if (!failure) failure = IniPath() + ": " + e.what();
  }
  // Only a full read settles this. A good one also clears an earlier refusal, while a failed one
  // makes each later Write return its reason until a full read succeeds.
  if (full) {
    // Settled before events run again: an exit handled among them knows whether it may write.
    write_refusal_ = failure;
    if (failure)
      reporting_.Report(MessageLevel::kError, "configuration", "Unable to read Ini File",
                        *failure + (nothing_read ? "; nothing of it could be read: running on the "
                                                   "defaults, and the file will not be written over"
                                                 : "; running on what could be read, and the file "
                                                   "will not be written over"));
    // Set after a failed read too: from then on the program is running on something, and an
    // unreadable file no longer replaces it.
    read_once_ = true;
  }
  // The events raised by the read are handled while the gate is still closed to the displays.
  scheduler_.ProcessEvents();
  // Already cleared when the full read ran through; this covers one cut short by an exception.
  full_read_due_ = false;
  if (full) cycle_->SetGate(DisplayGate::kOpen);
  // One write serves both reasons: with a new client id, a prediction file that took its slot goes
  // out in the same save. The first case has its own message because an unsaved id would differ
  // from the one kept for later runs.
  if (client_id_made && !write_refusal_) {
    if (auto failure = WriteIniFile())
      reporting_.Report(MessageLevel::kError, "configuration", "Unable to write Ini File",
                        *failure + "; the new client id " + network_settings_.client_id +
                            " is kept for this run only");
  } else if (next_taken && !write_refusal_) {
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  }
}

std::optional<std::string> Station::WriteIniFile(const std::function<void(IniDocument&)>& also) {
  return Write(false, also);
}

// Starts from the file on disk and overwrites the keys the program knows, so the others survive.
// Callbacks run after the station's own keys and may replace them; the layout comes last, and only
// when a preset is saved.
std::optional<std::string> Station::Write(bool with_layout,
                                          const std::function<void(IniDocument&)>& also) {
  // Returned as an ordinary failure, so callers report a refused write just like one that failed.
  if (write_refusal_) return write_refusal_;
  IniDocument ini;
  // Keys the program does not write keep their value in the file, so a file that cannot be read
  // (other than a missing one) is not written over.
  if (auto failure = ini.Load(IniPath())) return failure;
  WriteSettingsKeys(ini, app_, instrument_, *predictions_, links_, stations_, root_);
  // Preset windows saved without their sensors get those of the fitted set read at the start.
  if (const int written = WriteIdentities(ini, missing_identities_); written > 0)
    messages_.Info("configuration", std::to_string(written) +
                                        " preset windows now keep their sensors by station and "
                                        "slot, so they show the same sensors when the fitted "
                                        "channels change");
  if (hooks_.window_write) hooks_.window_write(ini);
  // Without a network ever set up the file stays as it always was.
  if (network_section_seen_ || network_settings_.enabled)
    net::WriteNetworkKeys(ini, network_settings_);
  if (alerts_section_seen_) warn::WriteAlertKeys(ini, alerts_->Settings());
  if (web_section_seen_ || web_settings_.enabled) web::WriteWebKeys(ini, web_settings_);
  tides::WriteDatumKeys(ini, tide_datums_);
  if (also) also(ini);
  if (with_layout && hooks_.layout_write) hooks_.layout_write(ini);
  // The error code keeps an exception out; a folder that could not be made shows in the result of
  // Save.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(IniPath()).parent_path(), ec);
  return ini.Save(IniPath());
}

void Station::ReportWriteFailure(const std::string& failure) {
  reporting_.Report(MessageLevel::kError, "configuration", "Failed to write Ini File",
                    "Failed to write Ini File: " + failure);
}

// Gives nullopt both when the file was written and when writing is refused. Only a write that was
// tried and failed returns a text, and that is what makes Shutdown stop half-way.
std::optional<std::string> Station::WriteConfigurationAtExit() {
  if (write_refusal_) {
    // Nothing may be written: the rest of the shutdown still runs.
    messages_.Warning("configuration", "configuration not written: " + *write_refusal_);
    return std::nullopt;
  }
  auto failure = WriteIniFile();
  if (failure) ReportWriteFailure(*failure);
  return failure;
}

Station::~Station() {
  // The server's thread and the backfill's read the folders the station owns: they end first.
  web_.reset();
  backfill_.reset();
}

// With false returned, the configuration could not be written, and the collectors, timers and
// network are still as they were; the pending samples have been logged and synced all the same.
// Calling again with write_configuration false ends the station without that write.
bool Station::Shutdown(bool write_configuration) {
  // Given to web_ directly and not through ChangeWeb, so web_settings_ keeps the operator's values
  // for the write that follows.
  web_->Apply(web::WebSettings{});
  if (write_configuration && WriteConfigurationAtExit()) {
    store_->LogPending();
    files_->FinishSync();
    return false;
  }
  reporting_.SetPanel(StatusSink::kActivity, "Disabling Packets");
  PacketFramer* collectors[] = {&cycle_->LineCollector(), &cycle_->PromptCollector(),
                                &cycle_->Capture(PortId::Radio), &cycle_->Capture(PortId::Gprs)};
  // Each collector is disabled before events run again, so that it gathers nothing more from them.
  for (int i = 0; i < 4; ++i) {
    collectors[i]->Disable();
    reporting_.SetPanel(StatusSink::kActivity, "Closed Packet " + std::to_string(i + 1));
    scheduler_.ProcessEvents();
  }
  cycle_->StopAllTimers();
  port_watch_->Stop();
  scheduler_.ProcessEvents();
  // The newest sample of each station is logged now: no next sample will come to log it.
  store_->LogPending();
  // After LogPending, which can still bring samples to quality control, and before Finish, so that
  // what is flushed here is made durable too.
  quality_->Flush();
  // Every data and QC file written is durable before the program ends.
  sync_->Finish();
  link_publish_timer_->Stop();
  // The network stops last, so the samples logged above can still be published.
  network_->Stop();
  return true;
}

// Takes effect now but is not saved here. Marking the section as seen makes the next write keep
// the settings even when the network is switched off.
bool Station::ChangeNetwork(const net::NetworkSettings& settings) {
  const bool ok = ApplyNetwork(settings);
  network_section_seen_ = true;
  return ok;
}

bool Station::ChangeWeb(const web::WebSettings& settings) {
  web_settings_ = settings;
  web_section_seen_ = true;
  // The operator's settings take over from a port given on the command line.
  web_port_override_.reset();
  return web_->Apply(settings);
}

void Station::ApplyAlerts(const warn::AlertSettings& settings) {
  // alerts_ holds these settings itself, and Write asks it for them.
  alerts_->Configure(settings);
  alerts_section_seen_ = true;
}

// The limits go into the record, from which the file is written, and into the store, where they
// apply at once. k is the channel's place in the store; a channel with a station below 1 has no
// record and is left alone.
void Station::SetChannelLimits(int k, const std::string& max, const std::string& min) {
  const SensorChannel& ch = store_->Channel(k);
  if (ch.station < 1) return;
  SensorSlot& slot =
      stations_[static_cast<size_t>(ch.station - 1)].slots[static_cast<size_t>(ch.slot)];
  slot.max = max;
  slot.min = min;
  store_->SetLimits(k, max, min);
  if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
}

// The folder is set first, because the calls that follow take no argument and find it in app_. The
// switch is turned on last. The choice is not written to the configuration here.
void Station::ChooseFolder(DataFolder folder, const std::string& directory) {
  switch (folder) {
    case DataFolder::kBackup:
      app_.BackupDirectory = directory;
      files_->CreateBackupFile();
      app_.BackupSave = 1;
      break;
    case DataFolder::kDaily:
      app_.DailyDirectory = directory;
      files_->CreateDailyFile();
      app_.DailySave = 1;
      break;
    case DataFolder::kRemote:
      app_.RemoteDirectory = directory;
      remote_->OpenRemote();
      app_.RemoteOpen = 1;
      break;
  }
}

// Second half of accepting a draft, to be called after ApplySettings has set the folders, switches
// and file names. A cleared folder has its switch at 0 by then, so no file is made for it. The
// result lists the slots that loaded: those now without a file are left out silently, those that
// failed with a message.
std::vector<int> Station::TakeAppliedSettings(const SettingsApplied& applied) {
  if (applied.daily_changed && app_.DailySave == 1) files_->CreateDailyFile();
  if (applied.backup_changed && app_.BackupSave == 1) files_->CreateBackupFile();
  if (applied.remote_changed && app_.RemoteOpen == 1) remote_->OpenRemote();
  std::vector<int> loaded;
  for (int n : applied.prediction_slots) {
    const std::string path = predictions_->FileName(n);
    if (path.empty()) continue;
    if (const auto failure = LoadPrediction(n, path))
      messages_.Error("Prediction", *failure);
    else
      loaded.push_back(n);
  }
  return loaded;
}

// The name stays with the slot even when the load fails.
std::optional<std::string> Station::LoadPrediction(int n, const std::string& path) {
  predictions_->SetFileName(n, path);
  return predictions_->LoadLiveFile(n);
}

// Reads the layout only, so acquisition goes on with the settings and the store in force.
void Station::LoadPreset(int p) {
  app_.CurrentPreset = p;
  ReadIniFile(kLayoutRead);
}

void Station::SavePreset(int p) {
  app_.CurrentPreset = p;
  // The one write that includes the layout.
  if (auto failure = Write(true, {})) ReportWriteFailure(*failure);
}

void Station::ArmStartup() {
  links_.RadioMode = true;
  cycle_->GetTimer(AcquisitionCycle::kStartUpTimer).Start();
}

void Station::StartAcquisition() {
  // Stopped first because ReadIniFile lets events run: a timer still going could fire in the
  // middle of the read and start everything a second time.
  cycle_->GetTimer(AcquisitionCycle::kStartUpTimer).Stop();
  ReadIniFile(kFullRead);
  // Needs the store and settings of the full read just made.
  cycle_->StartLiveMode();
  // The read may have opened the data ports; their collectors are enabled here, once live mode has
  // started.
  for (PortId p : {PortId::Radio, PortId::Gprs})
    if (cycle_->Port(p).IsOpen()) cycle_->Capture(p).Enable();
}

std::string Station::DeviceLabel(const std::string& port) const {
  // Only the provider of real serial ports has a map. With another one the cast gives nullptr and
  // the label is empty.
  const auto* serial = dynamic_cast<const QtSerialLinkProvider*>(&port_provider_);
  return serial ? serial->Map().DeviceLabel(port) : std::string();
}

InstrumentContext Station::Instrument(std::function<void(bool busy)> set_busy) {
  return InstrumentContext{scheduler_,  reporting_,  *cycle_,   port_provider_,     links_,
                           link_state_, instrument_, stations_, std::move(set_busy)};
}

}  // namespace hl
