#include "app/Station.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/Configuration.h"

namespace hl {

Station::Station(Scheduler& scheduler, StatusSink& status, LinkProvider& ports, std::string root)
    : scheduler_(scheduler), status_(status), port_provider_(ports), root_(std::move(root)) {
  store = std::make_unique<Store>();
  predictions = std::make_unique<Predictions>(scheduler_.clock());
  files = std::make_unique<DataFiles>(*store, app, instrument, scheduler_.clock(), reporting_,
                                      &logging, &messages);
  cycle = std::make_unique<AcquisitionCycle>(scheduler_, reporting_, *store, *predictions, *files,
                                             app, instrument, link_state);
  quality = std::make_unique<StationQc>(*store, scheduler_.clock(), messages, logging,
                                        root_ + "/Data/QC/", root_ + "/Setup/alarms.ini");
  cycle->on_sample_logged = [this](int channel) { quality->SampleLogged(channel); };
  cycle->on_tick = [this] { quality->Tick(); };
  store->SetPredictions(predictions.get());
  store->SetListener(cycle.get());

  remote =
      std::make_unique<RemoteImport>(scheduler_, reporting_, *store, *predictions, app, *cycle);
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
  port_watch = std::make_unique<PortWatch>(scheduler_, reporting_, *cycle, port_provider_, links,
                                           link_state, app);
}

std::string Station::IniPath() const {
  return root_ + "/Setup/" + kIniFileName;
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
  // Only the full read rebuilds the store; a layout read leaves the displays' gate as it was.
  if (full) cycle->SetGate(DisplayGate::kClosed);
  if (close_all_request) {
    if (close_all_windows) close_all_windows();
    // The instrument port's collectors only: the data ports keep filing their stations.
    cycle->LineCollector().Disable();
    cycle->PromptCollector().Disable();
    scheduler_.ProcessEvents();
  }
  IniDocument ini;
  // What cannot be read takes its default; a failure of the full read is reported below.
  std::optional<std::string> failure = ini.Load(IniPath());
  try {
    if (read_pass == kFullRead) {
      const TDateTime now = scheduler_.clock().NowLocal();
      app.ViewPoints = ReadViewPoints(ini);
      predictions->prediction_year = Decode(now).year;
      store->BuildStore(app.ViewPoints, {}, now);
      predictions->ZeroTables();

      ReadProgramAndInstrumentKeys(ini, app, instrument, *predictions);
      ReadPortKeys(ini, links);
      if (links.RadioPortOpen == 1) OpenDataPort(PortId::Radio);
      if (links.GprsPortOpen == 1) OpenDataPort(PortId::Gprs);
      for (int n = 1; n <= Predictions::kSlots; ++n)
        if (!predictions->FileName(n).empty())
          ReportPredictionLoad(n, predictions->LoadPredictionFile(n), false);

      ReadStationKeys(ini, stations);
      store->BuildStore(app.ViewPoints, stations, scheduler_.clock().NowLocal());
      if (file_period_changed) file_period_changed(app.Period);
      if (app.DailySave == 1 && !app.DailyDirectory.empty()) files->CreateDailyFile();
      if (app.BackupSave == 1 && !app.BackupDirectory.empty()) files->CreateBackupFile();
      quality->Configure(ini, app.OldDataPeriodMs);
      if (app.RemoteOpen == 1 && !app.RemoteDirectory.empty() && remote_open) remote_open();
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
                        *failure +
                            "; running on what could be read, and the file will not be written "
                            "over");
  }
  scheduler_.ProcessEvents();
  read_pass = kNoRead;
  if (full) cycle->SetGate(DisplayGate::kOpen);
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
  WriteSettingsKeys(ini, app, instrument, *predictions, links, stations);
  if (window_write) window_write(ini);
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
    std::fprintf(stderr, "harbourline: configuration not written: %s\n", write_refusal_->c_str());
    return std::nullopt;
  }
  auto failure = WriteIniFile();
  if (failure) ReportWriteFailure(*failure);
  return failure;
}

bool Station::Shutdown(bool write_configuration) {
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
  files->FinishSync();
  quality->Flush();
  return true;
}

InstrumentContext Station::Instrument(std::function<void(bool busy)> set_busy) {
  return InstrumentContext{scheduler_, reporting_, *cycle,   port_provider_,     links,
                           link_state, instrument, stations, std::move(set_busy)};
}

}  // namespace hl
