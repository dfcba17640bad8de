/*
 * Keeps a small state per port in arrays indexed alike: seen open, lost, never opened, and the
 * time of the next try. The timer calls Check, which moves an expected port from open to lost and,
 * through Reopen, back again, reporting losses and recoveries to the status sink. HealthOf and
 * HealthText read that state together with the cycle's record of accepted sentences and change
 * none of it.
 */
#include "app/PortWatch.h"

namespace hl {

PortWatch::PortWatch(Scheduler& scheduler, StatusSink& status, AcquisitionCycle& cycle,
                     LinkProvider& ports, const LinkSettings& links, const LinkState& link_state,
                     const AppSettings& app)
    : scheduler_(scheduler),
      status_(status),
      cycle_(cycle),
      ports_(ports),
      links_(links),
      link_state_(link_state),
      app_(app),
      timer_(scheduler.CreateTimer()) {
  timer_->SetInterval(kCheckMs);
  timer_->SetOnTimeout([this] { Check(); });
  timer_->Start();
}

PortWatch::~PortWatch() {
  timer_->Stop();
}

void PortWatch::Stop() {
  timer_->Stop();
}

const char* PortWatch::PortName(PortId port) {
  switch (port) {
    case PortId::Instrument:
      return "Instrument";
    case PortId::Radio:
      return "Radio";
    case PortId::Gprs:
      return "GPRS";
  }
  return "";
}

// Reads the settings and the link step through references at each call, so a changed flag takes
// effect at the next check.
bool PortWatch::Expected(PortId port) const {
  switch (port) {
    case PortId::Instrument:
      return link_state_.LinkStep == LinkStep::kLive;
    case PortId::Radio:
      return links_.RadioPortOpen == 1;
    case PortId::Gprs:
      return links_.GprsPortOpen == 1;
  }
  return false;
}

// A port makes at most one change of state per pass. Once a stop is requested, no port is touched
// and the checked callback is not called either.
void PortWatch::Check() {
  if (scheduler_.StopRequested()) return;
  const int64_t now = ToMilliseconds(scheduler_.clock().NowUtc());
  for (PortId port : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
    const size_t i = Index(port);
    if (!Expected(port)) {
      // Closed on purpose, or the wizard has the instrument port: nothing to watch.
      seen_open_[i] = lost_[i] = never_opened_[i] = false;
      continue;
    }
    const bool open = cycle_.Port(port).IsOpen();
    if (open && !lost_[i]) {
      seen_open_[i] = true;
      continue;
    }
    const std::string name = PortName(port);
    if (!seen_open_[i] && !lost_[i]) {
      // Never opened. The instrument port is the wizard's to open; a data port set to open whose
      // device is missing at start-up (a USB adapter that comes up late) is tried until it opens.
      if (port == PortId::Instrument) continue;
      // Setting lost_ too sends later passes to the retry branch below; never_opened_ only changes
      // the wording.
      lost_[i] = never_opened_[i] = true;
      next_retry_ms_[i] = now + kRetryMs;
      status_.Report(MessageLevel::kWarning, "port", name + " port not opened",
                     name + " port (COM" + std::to_string(PortNumber(port)) +
                         ") could not be opened; trying again every " +
                         std::to_string(kRetryMs / 1000) + " s");
      continue;
    }
    // The check that first finds the port closed only reports it. A loss seen at 10000 ms is tried
    // at the first check at or after 12000 ms.
    if (!lost_[i]) {
      lost_[i] = true;
      next_retry_ms_[i] = now + kRetryMs;
      status_.Report(MessageLevel::kWarning, "port", name + " port lost");
      continue;
    }
    if (now < next_retry_ms_[i]) continue;
    // Set before the attempt, so a failed one also waits the full interval.
    next_retry_ms_[i] = now + kRetryMs;
    if (Reopen(port)) {
      lost_[i] = false;
      status_.Report(MessageLevel::kInfo, "port",
                     name + (never_opened_[i] ? " port opened" : " port reopened"));
      // Cleared only after the report, whose text depends on it.
      never_opened_[i] = false;
      seen_open_[i] = true;
    }
  }
  if (checked) checked();
}

int PortWatch::PortNumber(PortId port) const {
  switch (port) {
    case PortId::Instrument:
      return links_.MainPort;
    case PortId::Radio:
      return links_.RadioPort;
    case PortId::Gprs:
      return links_.GprsPort;
  }
  return 0;
}

// On false, lost_ stays set and Check calls again later, starting with a new link. A link that was
// made but did not open stays in the port until then.
bool PortWatch::Reopen(PortId port) {
  FramedPort& p = cycle_.Port(port);
  const int number = PortNumber(port);
  int rate = links_.BaudRate;
  if (port == PortId::Radio) rate = DataPortBaudRate(links_.RadioBaud);
  if (port == PortId::Gprs) rate = DataPortBaudRate(links_.GprsBaud);
  // The old link goes first: its device is gone, and a device can be held by one link only.
  p.SetLink(nullptr);
  std::unique_ptr<Link> link = ports_.CreateLink(number);
  if (!link) return false;
  link->SetBaudRate(rate);
  p.SetLink(std::move(link));
  if (!p.Open()) return false;
  // A data port collects whatever the instrument port does; the instrument port collects again
  // in live mode, and outside it the wizard switches it on.
  if (port != PortId::Instrument)
    cycle_.Capture(port).Enable();
  else if (link_state_.LinkStep == LinkStep::kLive)
    cycle_.StartLiveMode();
  return true;
}

PortWatch::Health PortWatch::HealthOf(PortId port) const {
  const size_t i = Index(port);
  Health h;
  h.lost = lost_[i];
  // A port that has closed but is not yet marked lost counts as unwatched until the next check.
  h.watched = Expected(port) && (lost_[i] || cycle_.Port(port).IsOpen());
  if (const auto last = cycle_.LastAccepted(port))
    h.since_ms = ToMilliseconds(scheduler_.clock().NowUtc()) - ToMilliseconds(*last);
  // The empty test must come before the dereference. The limit itself is not stale: with a period
  // of 300000 ms, an age of 300000 is still fresh and 300001 is not.
  h.stale = h.lost || !h.since_ms || *h.since_ms > app_.OldDataPeriodMs;
  return h;
}

std::string PortWatch::HealthText(PortId port) const {
  const Health h = HealthOf(port);
  if (!h.watched) return {};
  std::string text = std::string(PortName(port)) + " ";
  if (h.lost) return text + (never_opened_[Index(port)] ? "not opened" : "lost");
  const std::string unread = cycle_.UnreadText(port);
  const std::string beside = unread.empty() ? std::string() : ", " + unread;
  if (!h.since_ms) return text + "-" + beside;
  // Division drops the remainder: 119999 ms shows as 119 s, 120000 ms as 2 min and 7200 s as 2 h.
  const int64_t s = *h.since_ms / 1000;
  if (s < 120) return text + std::to_string(s) + " s" + beside;
  if (s < 7200) return text + std::to_string(s / 60) + " min" + beside;
  return text + std::to_string(s / 3600) + " h" + beside;
}

}  // namespace hl
