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

Station::Station(Scheduler& scheduler, StatusSink& status, LinkProvider& ports, std::string root)
    : scheduler_(scheduler), status_(status), port_provider_(ports), root_(std::move(root)) {
  store = std::make_unique<Store>();
  sync = std::make_shared<SyncService>();
  predictions = std::make_unique<Predictions>(scheduler_.clock());
  files = std::make_unique<DataFiles>(*store, app, instrument, scheduler_.clock(), reporting_,
                                      &logging, &messages);
  files->SetStationRecords(&stations);
  files->UseSyncService(sync);
  cycle = std::make_unique<AcquisitionCycle>(scheduler_, reporting_, *store, *predictions, *files,
                                             app, instrument, link_state);
  quality = std::make_unique<StationQc>(*store, scheduler_.clock(), messages, logging,
                                        root_ + "/Data/QC/", root_ + "/Setup/alarms.ini");
  quality->SetPredictions(predictions.get());
  quality->UseSyncService(sync);
  warning =
      std::make_unique<warn::StationWarning>(*store, predictions.get(), scheduler_.clock(),
                                             messages, quality->alarms(), root_ + "/Data/Warning/");
  warning->log().UseSyncService(sync);
  alerts = std::make_unique<warn::AlertDispatcher>(scheduler_, messages, root_ + "/Data/Alerts");
  cycle->on_units = [this](int station, const LatestValues::Units& units) {
    TakeSentenceUnits(station, units);
  };
  cycle->on_tick = [this] {
    quality->Tick();
    warning->Tick();
  };
  web = std::make_unique<StationWeb>(*this);
  store->SetPredictions(predictions.get());
  store->SetListener(cycle.get());

  remote =
      std::make_unique<RemoteImport>(scheduler_, reporting_, *store, *predictions, app, *cycle);
  remote->SetStateFile(root_ + "/Data/Remote/read-positions");
  remote->startup_read_running = [this] { return read_pass == kFullRead; };
  remote->write_configuration = [this] {
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  };
  remote->close_all_windows = [this] {
    if (close_all_windows) close_all_windows();
  };
  remote_open = [this] { remote->OpenRemote(); };
  cycle->on_remote_load = [this] { remote->LoadRemoteData(); };
  cycle->on_prediction_reloaded = [this](int n, const std::optional<std::string>& failure) {
    ReportPredictionLoad(n, failure, true);
  };
  cycle->on_next_prediction_file = [this](int n) {
    messages.Info("prediction", "Prediction slot " + std::to_string(n) + " now runs on \"" +
                                    predictions->FileName(n) + "\", the file made for " +
                                    std::to_string(predictions->prediction_year));
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  };
  port_watch = std::make_unique<PortWatch>(scheduler_, reporting_, *cycle, port_provider_, links,
                                           link_state, app);

  network = std::make_unique<net::Network>(scheduler_, messages, root_);
  follower =
      std::make_unique<net::Follower>(*network, *store, *cycle, messages, scheduler_.clock());
  network->on_message = [this](const std::string& topic, const std::string& payload, bool) {
    follower->OnMessage(topic, payload);
  };
  // A backfilled sample older than the followed station's newest goes to its daily file alone.
  follower->file_gap_sample = [this](const LoggedSample& sample) { files->SaveDailyData(sample); };
  backfill = std::make_unique<StationBackfill>(*this);
  network->SetBackfillHandler([this](const std::string& station, const std::string& payload) {
    backfill->OnRequest(station, payload);
  });
  cycle->on_sample_flags = [this](LoggedSample& sample) { quality->SampleLogged(sample); };
  cycle->AddSampleConsumer([this](const LoggedSample& sample) { warning->SampleLogged(sample); });
  cycle->AddSampleConsumer([this](const LoggedSample& sample) {
    if (!network->Running()) return;
    // What a followed slot receives is another station's; it is not published again.
    if (follower->Follows(sample.station)) return;
    network->PublishSample(SampleOf(sample));
  });
  logging.AddListener([this](const LoggingState&) { network->PublishLogging(LoggingJson()); });
  alerts->SetNetwork(network.get());
  alerts->Observe(quality->alarms());
  // An alarm belongs to the station of its channel; the station's own alarms to station 1.
  alerts->station_of = [this](const Alarm& alarm) {
    int station = 1;
    for (int k = 0; k < store->ChannelCount(); ++k) {
      const std::string& full = store->Channel(k).full_name;
      if (!alarm.subject.empty() && full.substr(0, full.find(';')) == alarm.subject) {
        station = store->Channel(k).station;
        break;
      }
    }
    const std::string& name = stations[static_cast<size_t>(station - 1)].name;
    return name.empty() ? "Station " + std::to_string(station) : name;
  };
  link_publish_timer_ = scheduler_.CreateTimer();
  link_publish_timer_->SetInterval(10000);
  link_publish_timer_->SetOnTimeout([this] { PublishLinkHealth(); });
}

void Station::TakeSentenceUnits(int station, const LatestValues::Units& units) {
  if (station < 1 || station > kStations) return;
  if (station == 1 && units_interrogated_) return;
  StationRecord& record = stations[static_cast<size_t>(station - 1)];
  struct Group {
    const std::string* text;
    std::array<int, 2> slots;  // -1 for none
  };
  const Group groups[] = {{&units.tide, {kSlotTide, -1}},
                          {&units.wind, {kSlotWindSpeed, 4}},
                          {&units.pressure, {6, -1}},
                          {&units.temperature, {7, 8}}};
  std::vector<std::pair<int, std::string>> changed;  // slot, units before
  for (const Group& g : groups) {
    if (g.text->empty() || !FindUnit(*g.text)) continue;
    for (const int slot : g.slots) {
      if (slot < 0) continue;
      SensorSlot& s = record.slots[static_cast<size_t>(slot)];
      if (!s.IsFitted() || SameUnits(s.units, *g.text)) continue;
      changed.emplace_back(slot, s.units);
      s.units = OperatorUnits(*g.text);
    }
  }
  if (changed.empty()) return;
  // The backup header of station 1 says the instrument's units: a new backup file starts with
  // the header that says them.
  bool header_changed = false;
  if (station == 1) {
    const InstrumentSettings before = instrument;
    const auto code = [](const std::string& text, std::initializer_list<const char*> names) {
      int i = 0;
      for (const char* n : names) {
        if (SameUnits(text, n)) return i;
        ++i;
      }
      return -1;
    };
    if (const int c = code(units.tide, {"DBAR", "M", "FEET"}); c >= 0) instrument.TideUnits = c;
    if (const int c = code(units.wind, {"KNOTS", "M/SEC", "MPH"}); c >= 0)
      instrument.WindSpeedUnits = c;
    if (const int c = code(units.pressure, {"MBAR", "HPA"}); c >= 0)
      instrument.AirPressureUnits = c;
    if (const int c = code(units.temperature, {"C", "F"}); c >= 0)
      instrument.AirTemperatureUnits = c;
    header_changed = before.TideUnits != instrument.TideUnits ||
                     before.WindSpeedUnits != instrument.WindSpeedUnits ||
                     before.AirPressureUnits != instrument.AirPressureUnits ||
                     before.AirTemperatureUnits != instrument.AirTemperatureUnits;
  }
  store->RenameChannels(stations);
  if (header_changed && app.BackupSave == 1 && !app.BackupDirectory.empty())
    files->CreateBackupFile();
  for (const auto& [slot, before] : changed) {
    const int column = store->ColumnOf(station, slot);
    int k = 0;
    while (k < store->ChannelCount() && store->Channel(k).value_column != column) ++k;
    if (k == store->ChannelCount()) continue;
    const std::string& full = store->Channel(k).full_name;
    const std::string name = full.substr(0, full.rfind(';'));
    const std::string now = record.slots[static_cast<size_t>(slot)].units;
    std::string text = name + ": the instrument sends " + now + ", not " +
                       (before.empty() ? std::string("no units") : OperatorUnits(before)) +
                       " as configured; its labels, limits and files now say " + now;
    if (const std::string kept = files->RenewDailyHeader(k); !kept.empty())
      text += " (the lines logged before are kept in \"" + kept + "\")";
    messages.Warning("units", text);
    quality->ChannelUnitsChanged(k);
  }
  if (units_changed) units_changed();
}

net::SampleMessage Station::SampleOf(const LoggedSample& sample) const {
  const SensorChannel& ch = store->Channel(sample.channel);
  return net::SampleMessageOf(sample, ch, stations[static_cast<size_t>(ch.station - 1)],
                              instrument.SerialNumber);
}

bool Station::ApplyNetwork(const net::NetworkSettings& settings) {
  network_settings = settings;
  const bool ok = network->Configure(settings);
  follower->Apply(settings);
  if (network->Running()) {
    network->PublishLogging(LoggingJson());
    PublishLinkHealth();
    link_publish_timer_->Start();
  } else {
    link_publish_timer_->Stop();
  }
  return ok;
}

std::string Station::LoggingJson() const {
  return net::LoggingStateJson(logging, scheduler_.clock().NowUtc());
}

void Station::PublishLinkHealth() {
  std::vector<net::PortHealthState> ports;
  for (PortId p : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
    const PortWatch::Health h = port_watch->HealthOf(p);
    ports.push_back({PortWatch::PortName(p), h.watched, h.lost, h.stale, h.since_ms});
  }
  network->PublishLink(net::LinkHealthJson(ports));
}

std::string Station::IniPath() const {
  return root_ + "/Setup/" + kIniFileName;
}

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
      predictions->FileName(n).empty()
          ? std::string("no file")
          : "\"" + std::filesystem::path(predictions->FileName(n)).filename().string() + "\"";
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

std::optional<std::string> Station::WaitForYear(int n, const std::string& path, int year) {
  predictions->SetNextFile(n, path, year);
  messages.Info("prediction", "\"" + path + "\" waits for " + std::to_string(year) +
                                  ": prediction slot " + std::to_string(n) +
                                  " switches to it on 1 January " + std::to_string(year));
  auto failure = WriteIniFile();
  if (failure) ReportWriteFailure(*failure);
  return failure;
}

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
  } else if (auto warning = predictions->LoadWarning(n)) {
    text = *warning;
  } else if (new_year && !predictions->LastLoad(n).header_year) {
    text = "The predictions for " + std::to_string(year) + " were loaded again from \"" +
           predictions->FileName(n) +
           "\", the file used last year; it names no year: make sure it holds " +
           std::to_string(year) + "'s predictions";
  } else {
    return std::nullopt;
  }
  messages.Add(level, "prediction", text);
  return text;
}

bool Station::OpenDataPort(PortId port) {
  const bool radio = port == PortId::Radio;
  auto link = port_provider_.CreateLink(radio ? links.RadioPort : links.GprsPort);
  if (!link) return false;
  link->SetBaudRate(DataPortBaudRate(radio ? links.RadioBaud : links.GprsBaud));
  if (!cycle->OpenDataPort(port, std::move(link))) return false;
  (radio ? links.RadioPortOpen : links.GprsPortOpen) = 1;
  return true;
}

void Station::ReadIniFile() {
  const bool full = read_pass == kFullRead;
  bool client_id_made = false;
  bool next_taken = false;  // a prediction file that waited for this year took its slot
  IniDocument ini;
  // What cannot be read takes its default; a failure of the full read is reported below.
  std::optional<std::string> failure = ini.Load(IniPath());
  if (failure && !ini.HoldsSettings() && read_once_) {
    // Nothing of the file could be read: rebuilding from it would leave a store without
    // channels. The settings, the store and the windows in force stay as they are.
    reporting_.Report(MessageLevel::kError, "configuration", "Unable to read Ini File",
                      *failure + "; nothing of it could be read: the settings in force are kept");
    read_pass = kNoRead;
    return;
  }
  // Only the full read rebuilds the store; a layout read leaves the displays' gate as it was.
  if (full) cycle->SetGate(DisplayGate::kClosed);
  if (close_all_request) {
    if (close_all_windows) close_all_windows();
    // The instrument port's collectors only: the data ports keep filing their stations.
    cycle->LineCollector().Disable();
    cycle->PromptCollector().Disable();
    scheduler_.ProcessEvents();
  }
  const bool nothing_read = failure && !ini.HoldsSettings();
  try {
    if (read_pass == kFullRead) {
      const TDateTime now = scheduler_.clock().NowLocal();
      app.ViewPoints = ReadViewPoints(ini);
      predictions->prediction_year = Decode(now).year;
      store->BuildStore(app.ViewPoints, {}, now);
      predictions->ZeroTables();

      ReadProgramAndInstrumentKeys(ini, app, instrument, *predictions, root_);
      if (auto problem = OldDataPeriodProblem(
              ini.ReadInteger("Display", "Old Data Period", kDefaultOldDataPeriodMs)))
        messages.Error("configuration", *problem);
      ReadPortKeys(ini, links);
      if (links.RadioPortOpen == 1) OpenDataPort(PortId::Radio);
      if (links.GprsPortOpen == 1) OpenDataPort(PortId::Gprs);
      // A file that waited for this year while the program was not running takes its slot.
      const std::vector<int> taken = predictions->TakeNextFiles(predictions->prediction_year);
      for (int n : taken)
        messages.Info("prediction", "Prediction slot " + std::to_string(n) + " now runs on \"" +
                                        predictions->FileName(n) + "\", the file made for " +
                                        std::to_string(predictions->prediction_year));
      for (int n = 1; n <= Predictions::kSlots; ++n)
        if (!predictions->FileName(n).empty())
          ReportPredictionLoad(n, predictions->LoadLiveFile(n), false);
      next_taken = !taken.empty();

      ReadStationKeys(ini, stations);
      store->BuildStore(app.ViewPoints, stations, scheduler_.clock().NowLocal());
      // Presets saved without their windows' sensors get them now, from the fitted set they
      // were saved with, before a connection can change it; the file keeps them from now on.
      missing_identities_ = MissingIdentities(ini, *store);
      WriteIdentities(ini, missing_identities_);  // for this start's layout read
      cycle->ForgetSeenUnits();
      if (file_period_changed) file_period_changed(app.Period);
      if (app.DailySave == 1 && !app.DailyDirectory.empty()) files->CreateDailyFile();
      if (app.BackupSave == 1 && !app.BackupDirectory.empty()) files->CreateBackupFile();
      quality->Configure(ini, app.OldDataPeriodMs);
      warning->Configure(ini);
      alerts_section_seen = ini.SectionExists(warn::kAlertsSection);
      std::vector<std::string> alert_problems;
      alerts->Configure(warn::ReadAlertKeys(ini, &alert_problems));
      for (const std::string& p : alert_problems) messages.Warning("configuration", p);
      if (app.RemoteOpen == 1 && !app.RemoteDirectory.empty() && remote_open) remote_open();
      network_section_seen = !ini.ReadString(net::kNetworkSection, "Enabled", "").empty();
      net::NetworkSettings network_keys = net::ReadNetworkKeys(ini);
      // An installation keeps one client id of its own for good: the broker finds its kept
      // session under it, and two installations set up alike do not knock each other off.
      if (network_keys.enabled && network_keys.client_id.empty()) {
        network_keys.client_id = net::MakeClientId(network_keys);
        client_id_made = true;
      }
      // The station's codes for data centres go out with its state, retained.
      const ArchiveMetadata archive = ReadArchiveKeys(ini);
      network->PublishStation(net::StationCodesJson(
          {archive.station.empty() ? stations[0].name : archive.station, archive.platform_id,
           archive.ssc_id, archive.gloss_id, archive.wigos_id, archive.datum, archive.latitude,
           archive.longitude}));
      if (network_keys.enabled || network->Running()) ApplyNetwork(network_keys);
      network_settings = network_keys;
      web_section_seen = !ini.ReadString(web::kWebSection, "Enabled", "").empty();
      web_settings = web::ReadWebKeys(ini);
      web::WebSettings web_run = web_settings;
      if (web_port_override) {
        web_run.enabled = true;
        web_run.port = *web_port_override;
      }
      if (web_run.enabled || web->Running()) web->Apply(web_run);
      web->ApplyWis2(web::ReadWis2Keys(ini));
      tide_datums = tides::ReadDatumKeys(ini);
      read_pass = kLayoutRead;
    }
    if (read_pass == kLayoutRead) {
      // Units the interrogation read are in force from now on: the windows about to open take
      // their captions from the store.
      if (!full) store->RenameChannels(stations);
      if (layout_read) layout_read(ini);
    }
  } catch (const std::exception& e) {
    // Whatever could not be read keeps its value; the start goes on.
    if (!failure) failure = IniPath() + ": " + e.what();
  }
  if (full) {
    // Settled before events run again: an exit handled among them knows whether it may write.
    write_refusal_ = failure;
    if (failure)
      reporting_.Report(MessageLevel::kError, "configuration", "Unable to read Ini File",
                        *failure + (nothing_read ? "; nothing of it could be read: running on the "
                                                   "defaults, and the file will not be written over"
                                                 : "; running on what could be read, and the file "
                                                   "will not be written over"));
    read_once_ = true;
  }
  scheduler_.ProcessEvents();
  read_pass = kNoRead;
  if (full) cycle->SetGate(DisplayGate::kOpen);
  if (client_id_made && !write_refusal_) {
    if (auto failure = WriteIniFile())
      reporting_.Report(MessageLevel::kError, "configuration", "Unable to write Ini File",
                        *failure + "; the new client id " + network_settings.client_id +
                            " is kept for this run only");
  } else if (next_taken && !write_refusal_) {
    if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
  }
}

std::optional<std::string> Station::WriteIniFile(const std::function<void(IniDocument&)>& also) {
  if (write_refusal_) {
    save_layout_request = false;
    return write_refusal_;
  }
  IniDocument ini;
  // Keys the program does not write keep their value in the file, so a file that cannot be read
  // (other than a missing one) is not written over.
  if (auto failure = ini.Load(IniPath())) {
    save_layout_request = false;
    return failure;
  }
  WriteSettingsKeys(ini, app, instrument, *predictions, links, stations, root_);
  // Preset windows saved without their sensors get those of the fitted set read at the start.
  if (const int written = WriteIdentities(ini, missing_identities_); written > 0)
    messages.Info("configuration", std::to_string(written) +
                                       " preset windows now keep their sensors by station and "
                                       "slot, so they show the same sensors when the fitted "
                                       "channels change");
  if (window_write) window_write(ini);
  // Without a network ever set up the file stays as it always was.
  if (network_section_seen || network_settings.enabled)
    net::WriteNetworkKeys(ini, network_settings);
  if (alerts_section_seen) warn::WriteAlertKeys(ini, alerts->Settings());
  if (web_section_seen || web_settings.enabled) web::WriteWebKeys(ini, web_settings);
  tides::WriteDatumKeys(ini, tide_datums);
  if (also) also(ini);
  if (save_layout_request) {
    if (layout_write) layout_write(ini);
    save_layout_request = false;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(IniPath()).parent_path(), ec);
  return ini.Save(IniPath());
}

void Station::ReportWriteFailure(const std::string& failure) {
  reporting_.Report(MessageLevel::kError, "configuration", "Failed to write Ini File",
                    "Failed to write Ini File: " + failure);
}

std::optional<std::string> Station::WriteConfigurationAtExit() {
  if (write_refusal_) {
    // Nothing may be written: the rest of the shutdown still runs.
    messages.Warning("configuration", "configuration not written: " + *write_refusal_);
    return std::nullopt;
  }
  auto failure = WriteIniFile();
  if (failure) ReportWriteFailure(*failure);
  return failure;
}

Station::~Station() {
  // The server's thread and the backfill's read the folders the station owns: they end first.
  web.reset();
  backfill.reset();
}

bool Station::Shutdown(bool write_configuration) {
  web->Apply(web::WebSettings{});
  if (write_configuration && WriteConfigurationAtExit()) {
    store->LogPending();
    files->FinishSync();
    return false;
  }
  reporting_.SetPanel(StatusSink::kActivity, "Disabling Packets");
  PacketFramer* collectors[] = {&cycle->LineCollector(), &cycle->PromptCollector(),
                                &cycle->Capture(PortId::Radio), &cycle->Capture(PortId::Gprs)};
  for (int i = 0; i < 4; ++i) {
    collectors[i]->Disable();
    reporting_.SetPanel(StatusSink::kActivity, "Closed Packet " + std::to_string(i + 1));
    scheduler_.ProcessEvents();
  }
  cycle->StopAllTimers();
  port_watch->Stop();
  scheduler_.ProcessEvents();
  // The newest sample of each station is logged now: no next sample will come to log it.
  store->LogPending();
  quality->Flush();
  // Every data and QC file written is durable before the program ends.
  sync->Finish();
  link_publish_timer_->Stop();
  network->Stop();
  return true;
}

void Station::ApplyAlerts(const warn::AlertSettings& settings) {
  alerts->Configure(settings);
  alerts_section_seen = true;
}

void Station::SetChannelLimits(int k, const std::string& max, const std::string& min) {
  const SensorChannel& ch = store->Channel(k);
  if (ch.station < 1) return;
  SensorSlot& slot =
      stations[static_cast<size_t>(ch.station - 1)].slots[static_cast<size_t>(ch.slot)];
  slot.max = max;
  slot.min = min;
  store->SetLimits(k, max, min);
  if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
}

void Station::ChooseFolder(DataFolder folder, const std::string& directory) {
  switch (folder) {
    case DataFolder::kBackup:
      app.BackupDirectory = directory;
      files->CreateBackupFile();
      app.BackupSave = 1;
      break;
    case DataFolder::kDaily:
      app.DailyDirectory = directory;
      files->CreateDailyFile();
      app.DailySave = 1;
      break;
    case DataFolder::kRemote:
      app.RemoteDirectory = directory;
      if (remote_open) remote_open();
      app.RemoteOpen = 1;
      break;
  }
}

std::vector<int> Station::TakeAppliedSettings(const SettingsApplied& applied) {
  if (applied.daily_changed && app.DailySave == 1) files->CreateDailyFile();
  if (applied.backup_changed && app.BackupSave == 1) files->CreateBackupFile();
  if (applied.remote_changed && app.RemoteOpen == 1 && remote_open) remote_open();
  std::vector<int> loaded;
  for (int n : applied.prediction_slots) {
    const std::string path = predictions->FileName(n);
    if (path.empty()) continue;
    if (const auto failure = LoadPrediction(n, path))
      messages.Error("Prediction", *failure);
    else
      loaded.push_back(n);
  }
  return loaded;
}

std::optional<std::string> Station::LoadPrediction(int n, const std::string& path) {
  predictions->SetFileName(n, path);
  return predictions->LoadLiveFile(n);
}

void Station::LoadPreset(int p) {
  app.CurrentPreset = p;
  read_pass = kLayoutRead;
  ReadIniFile();
}

void Station::SavePreset(int p) {
  app.CurrentPreset = p;
  save_layout_request = true;
  if (auto failure = WriteIniFile()) ReportWriteFailure(*failure);
}

void Station::ArmStartup() {
  links.RadioMode = true;
  cycle->GetTimer(AcquisitionCycle::kStartUpTimer).Start();
}

void Station::StartAcquisition() {
  cycle->GetTimer(AcquisitionCycle::kStartUpTimer).Stop();
  read_pass = kFullRead;
  ReadIniFile();
  cycle->StartLiveMode();
  for (PortId p : {PortId::Radio, PortId::Gprs})
    if (cycle->Port(p).IsOpen()) cycle->Capture(p).Enable();
}

std::string Station::DeviceLabel(const std::string& port) const {
  const auto* serial = dynamic_cast<const QtSerialLinkProvider*>(&port_provider_);
  return serial ? serial->Map().DeviceLabel(port) : std::string();
}

InstrumentContext Station::Instrument(std::function<void(bool busy)> set_busy) {
  return InstrumentContext{scheduler_, reporting_, *cycle,   port_provider_,     links,
                           link_state, instrument, stations, std::move(set_busy)};
}

}  // namespace hl
