#include "core/AcquisitionCycle.h"

#include <exception>

#include "core/DataFiles.h"
#include "prediction/PredictionSeries.h"

namespace hl {
namespace {

constexpr char kKeepAlive[] = "#\r\n";

bool HasError(std::string_view line) {
  return line.find("ERROR") != std::string_view::npos;
}

}  // namespace

PredictionRedraw PredictionRedrawDue(int mode, int tracking, TDateTime last_tick,
                                     TDateTime previous_tick) {
  if (mode != 1 && mode != 2) return PredictionRedraw::kNone;
  const PredictionRedraw action = mode == 1 ? PredictionRedraw::kDay : PredictionRedraw::kBand;
  bool due = false;
  if (tracking == 1) {
    due = MinuteOfYear(last_tick) > MinuteOfYear(previous_tick);
  } else if (mode == 1) {
    due = DatePart(last_tick) > DatePart(previous_tick);
  } else {
    due = HourOfYear(last_tick) > HourOfYear(previous_tick);
  }
  return due ? action : PredictionRedraw::kNone;
}

AcquisitionCycle::AcquisitionCycle(Scheduler& scheduler, StatusSink& status, Store& store,
                                   Predictions& predictions, DataFiles& files,
                                   const AppSettings& app, InstrumentSettings& instrument,
                                   LinkState& link_state)
    : scheduler_(scheduler),
      status_(status),
      store_(store),
      predictions_(predictions),
      files_(files),
      app_(app),
      instrument_(instrument),
      link_(link_state) {
  for (auto& p : ports_) p = std::make_unique<FramedPort>(scheduler_);

  // The instrument's file table comes as one reply: room for its 65,535 entries.
  Port(PortId::Instrument).SetMaxHeld(kInstrumentReplyMaxBytes);
  line_collector_ = &Port(PortId::Instrument).AddFramer();
  line_collector_->SetFraming(kLiveLineFraming);
  line_collector_->SetOnPacket(
      [this](std::string_view text) { OnInstrumentLine(std::string(text)); });
  prompt_collector_ = &Port(PortId::Instrument).AddFramer();
  prompt_collector_->SetFraming(kPromptFraming);
  prompt_collector_->SetOnPacket([this](std::string_view text) { OnPrompt(std::string(text)); });
  for (PortId p : {PortId::Radio, PortId::Gprs}) {
    PacketFramer& capture = Port(p).AddFramer();
    capture.SetFraming(kLiveLineFraming);
    capture.SetOnPacket([this, p](std::string_view text) { OnDataPortLine(p, std::string(text)); });
    capture_[static_cast<size_t>(p) - 2] = &capture;
  }

  static constexpr int64_t kIntervals[kTimers] = {1000,     20000, 60000,  300000,
                                                  86400000, 1000,  180000, 120000};
  for (int i = 0; i < kTimers; ++i) {
    timers_[i] = scheduler_.CreateTimer();
    timers_[i]->SetInterval(kIntervals[i]);
  }
  timers_[kClockTimer]->SetOnTimeout([this] { Tick(); });
  timers_[kReplyTimer]->SetOnTimeout([this] { OnReplyTimeout(); });
  timers_[kRemoteLoadTimer]->SetOnTimeout([this] {
    timers_[kRemoteLoadTimer]->SetInterval(60000);
    if (on_remote_load) on_remote_load();
  });
  timers_[kRemoteWatchdogTimer]->SetOnTimeout([this] {
    // Watchdog of the remote load: start the import timer again.
    timers_[kRemoteLoadTimer]->Start();
    timers_[kRemoteWatchdogTimer]->Stop();
  });
  timers_[kDailyMinimiseTimer]->SetOnTimeout([this] {
    if (on_daily_minimise) on_daily_minimise();
    scheduler_.ProcessEvents();
  });
  timers_[kStartUpTimer]->SetOnTimeout([this] {
    timers_[kStartUpTimer]->Stop();
    if (on_startup) on_startup();
  });
  timers_[kKeepAliveTimer]->SetOnTimeout([this] { KeepAliveTick(); });
  timers_[kInterruptTimer]->SetOnTimeout([this] {
    timers_[kInterruptTimer]->Stop();
    if (on_interrupt_timeout) on_interrupt_timeout();
  });

  last_tick_ = previous_tick_ = scheduler_.clock().NowLocal();
  timers_[kClockTimer]->Start();
  timers_[kDailyMinimiseTimer]->Start();
}

AcquisitionCycle::~AcquisitionCycle() {
  StopAllTimers();
}

void AcquisitionCycle::StopAllTimers() {
  for (auto& t : timers_) t->Stop();
}

TDateTime AcquisitionCycle::NowUTC() const {
  return scheduler_.clock().NowUtc();
}

bool AcquisitionCycle::OpenDataPort(PortId port, std::unique_ptr<Link> link) {
  FramedPort& p = Port(port);
  p.Close();
  if (!link) return false;
  p.SetLink(std::move(link));
  if (!p.Open()) return false;
  Capture(port).Enable();
  return true;
}

void AcquisitionCycle::StartLiveMode() {
  link_.LinkStep = LinkStep::kLive;
  line_collector_->SetFraming(kLiveLineFraming);
  line_collector_->Enable();
  // Leaving live mode switched every collector off; the data ports' stations come back too.
  for (PortId p : {PortId::Radio, PortId::Gprs})
    if (Port(p).IsOpen()) Capture(p).Enable();
}

// Discards a port's buffers, letting pending events run after each. In live mode the lines that
// have already arrived are kept: the instrument sends the sentences of one measurement back to
// back, and throwing the next one away with the buffer would lose part of the sample.
void AcquisitionCycle::DiscardBoth(FramedPort& port, bool keep_received) {
  if (!keep_received) port.DiscardReceive();
  scheduler_.ProcessEvents();
  port.DiscardSend();
  scheduler_.ProcessEvents();
}

void AcquisitionCycle::FileLine(PortId port, const std::string& line) {
  // The layouts without a time stamp take the PC's UTC clock, as the instrument stamps the others.
  const auto sample = ParseSentence(line, port, instrument_.OutputFormat,
                                    instrument_.FirmwareGeneration, Latest(port), NowUTC());
  if (!sample) {
    ++counts_.rejected;
    // The instrument port's lines that do not read are dropped as they always were; a data
    // port's are counted and noted, or a radio that speaks another layout would go unseen.
    if (port != PortId::Instrument) NoteUnread(port, line, {});
    return;
  }
  ++counts_.accepted;
  last_accepted_[static_cast<size_t>(port) - 1] = NowUTC();
  instrument_.StationId = sample->station;
  const LatestValues::Units& units = Latest(port).units;
  if (on_units && sample->station >= 1 && sample->station <= kStations) {
    auto& seen = units_seen_[static_cast<size_t>(sample->station - 1)];
    if (!seen || *seen != units) {
      seen = units;
      on_units(sample->station, units);
    }
  }
  store_.StoreSample(*sample, Latest(port));
}

void AcquisitionCycle::OnInstrumentLine(const std::string& text) {
  if (link_.LinkStep != LinkStep::kLive) {
    // A reply of the command dialogue.
    if (on_reply) on_reply(text);
    return;
  }
  FramedPort& port = Port(PortId::Instrument);
  try {
    ++counts_.lines;
    const std::string line(TrimLine(text));
    latest_line_[0] = line;
    DiscardBoth(port, true);
    timers_[kReplyTimer]->Stop();
    status_.SetPanel(StatusSink::kLine, line);
    if (HasError(line)) {
      ++counts_.errors;
      status_.Report(MessageLevel::kWarning, "line", "ERROR!", "ERROR! in the line " + line);
      ++link_.SetupSubStep;
      DiscardBoth(port, true);
    } else {
      FileLine(PortId::Instrument, line);
    }
  } catch (const std::exception& e) {
    ++link_.SetupSubStep;
    DiscardBoth(port, false);
    NoteUnread(PortId::Instrument, latest_line_[0], e.what());
  }
  // The collector is off while its line is handled; live mode switches it on again.
  line_collector_->Disable();
  if (link_.LinkStep == LinkStep::kLive) line_collector_->Enable();
}

void AcquisitionCycle::OnPrompt(const std::string& text) {
  if (HasError(text)) link_.InterruptAnswered = true;
  if (text.find(kPowerSourceMessage) != std::string::npos) {
    link_.AttemptCounter = kAttemptsDone;
    link_.PowerSourceReported = true;
    status_.SetPanel(StatusSink::kLine, TrimLine(text));
  }
  DiscardBoth(Port(PortId::Instrument), false);
}

void AcquisitionCycle::OnDataPortLine(PortId port_id, const std::string& text) {
  FramedPort& port = Port(port_id);
  PacketFramer& capture = Capture(port_id);
  try {
    ++counts_.lines;
    // The data ports are filed whatever the instrument port does: while the wizard talks to the
    // instrument they leave its reply timer and status panel 1 to it.
    const bool live = link_.LinkStep == LinkStep::kLive;
    const std::string line(TrimLine(text));
    latest_line_[static_cast<size_t>(port_id) - 1] = line;
    DiscardBoth(port, true);
    if (live) {
      timers_[kReplyTimer]->Stop();
      status_.SetPanel(StatusSink::kLine, line);
    }
    if (HasError(line)) {
      ++counts_.errors;
      if (live)
        status_.Report(MessageLevel::kWarning, "line", "ERROR!", "ERROR! in the line " + line);
      DiscardBoth(port, true);
    } else {
      FileLine(port_id, line);
    }
    capture.Disable();
    capture.Enable();
  } catch (const std::exception& e) {
    DiscardBoth(port, false);
    NoteUnread(port_id, latest_line_[static_cast<size_t>(port_id) - 1], e.what());
    // The port goes on collecting: the next line may well be filed.
    capture.Disable();
    capture.Enable();
  }
}

namespace {
const char* PortWords(PortId port) {
  switch (port) {
    case PortId::Instrument:
      return "the instrument port";
    case PortId::Radio:
      return "the radio port";
    case PortId::Gprs:
      return "the GPRS port";
  }
  return "a port";
}
}  // namespace

void AcquisitionCycle::NoteUnread(PortId port, const std::string& line, std::string why) {
  Unread& u = unread_[static_cast<size_t>(port) - 1];
  if (u.count++ == 0) {
    u.first = line.size() > 120 ? line.substr(0, 120) + "..." : line;
    u.why = std::move(why);
  }
  ReportUnread(port, false);
}

void AcquisitionCycle::ReportUnread(PortId port, bool force) {
  Unread& u = unread_[static_cast<size_t>(port) - 1];
  if (u.count == 0) return;
  const int64_t now = ToMilliseconds(scheduler_.clock().NowUtc());
  if (!force && now - u.noted_ms < kUnreadNoteEveryMs) return;
  std::string text = std::to_string(u.count) + (u.count == 1 ? " line from " : " lines from ") +
                     PortWords(port) + (u.why.empty() ? " did not read" : " could not be filed") +
                     " (first: " + u.first + (u.why.empty() ? "" : ": " + u.why) + ")";
  status_.Report(MessageLevel::kWarning, "line", text);
  u.shown = std::to_string(u.count) + (u.count == 1 ? " line" : " lines") +
            (u.why.empty() ? " did not read" : " not filed");
  u.noted_ms = now;
  u.count = 0;
  u.why.clear();
}

std::string AcquisitionCycle::UnreadText(PortId port) const {
  const Unread& u = unread_[static_cast<size_t>(port) - 1];
  const int64_t now = ToMilliseconds(scheduler_.clock().NowUtc());
  // A note holds for the minute it speaks for.
  return now - u.noted_ms <= kUnreadNoteEveryMs ? u.shown : std::string();
}

void AcquisitionCycle::Update_Data() {
  if (gate_ == DisplayGate::kClosed) return;
  // A display may close itself or others while it updates: walk a copy.
  const std::vector<DisplayReceiver*> displays = displays_;
  for (DisplayReceiver* d : displays) d->DataUpdate();
  gate_ = DisplayGate::kRunning;
}

void AcquisitionCycle::SampleLogged(LoggedSample& sample) {
  files_.SaveDailyData(sample);
  if (on_sample_flags) on_sample_flags(sample);
  for (const SampleConsumer& consumer : sample_consumers_) consumer(sample);
}

void AcquisitionCycle::SaveBackupData(int channel) {
  files_.SaveBackupData(channel);
}

void AcquisitionCycle::Tick() {
  const TDateTime now = scheduler_.clock().NowLocal();
  // The PC clock in local time, said so: every file and chart time is UTC.
  status_.SetPanel(StatusSink::kClock, FormatDateTime(now) + " local");

  last_tick_ = now;
  instrument_.InstrumentClock = now + FromMilliseconds(instrument_.ClockOffsetMs);
  if (on_instrument_clock) on_instrument_clock(instrument_.InstrumentClock);

  files_.CheckBackupPeriod(last_tick_);

  const int year = Decode(now).year;
  if (year != predictions_.prediction_year) {
    predictions_.prediction_year = year;
    // A file made for this year, waiting for it, takes its slot now.
    for (int n : predictions_.TakeNextFiles(year))
      if (on_next_prediction_file) on_next_prediction_file(n);
    for (int n = 1; n <= Predictions::kSlots; ++n) {
      if (predictions_.FileName(n).empty()) continue;
      const auto failure = predictions_.LoadLiveFile(n);
      if (failure) predictions_.ZeroTable(n);
      if (on_prediction_reloaded) on_prediction_reloaded(n, failure);
    }
  }

  if (on_prediction_redraw) {
    for (int n = 1; n <= 5; ++n) {
      const PredictionRedraw action = PredictionRedrawDue(
          app_.PredictionMode[n - 1], app_.PredictionTracking[n - 1], last_tick_, previous_tick_);
      if (action != PredictionRedraw::kNone) on_prediction_redraw(n, action);
    }
  }

  previous_tick_ = last_tick_;
  stale_threshold_ms_ = app_.OldDataPeriodMs + (ToMilliseconds(now) - ToMilliseconds(NowUTC()));
  if (gate_ != DisplayGate::kClosed) {
    const std::vector<DisplayReceiver*> displays = displays_;
    for (DisplayReceiver* d : displays) d->StaleTick();
  }

  // Lines held back from a note in the last minute are told once the minute is over.
  for (PortId p : {PortId::Instrument, PortId::Radio, PortId::Gprs}) ReportUnread(p, false);

  // What was logged in the last second reaches the disk.
  files_.SyncWritten();
  if (on_tick) on_tick();
}

void AcquisitionCycle::OnReplyTimeout() {
  timers_[kReplyTimer]->Stop();
  FramedPort& main = Port(PortId::Instrument);
  if (main.IsOpen()) DiscardBoth(main, false);
  line_collector_->Disable();
}

void AcquisitionCycle::KeepAliveTick() {
  // Never between the characters of a command or while its reply is awaited: the instrument is
  // busy with commands then and needs no keep-alive.
  if (link_.UploadInProgress || link_.Exchanging > 0) return;
  Port(PortId::Instrument).Write(kKeepAlive);
}

}  // namespace hl
