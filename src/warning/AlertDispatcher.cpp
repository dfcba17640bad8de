/*
 * Turns changes on the alarm board into CAP messages and hands them to the MQTT, e-mail and
 * web-hook routes. OnChange compares an alarm with its Tracked entry to decide which event it is;
 * raises inside the hold-off wait there for Flush, and both paths end in Dispatch, which composes
 * one message and offers it to each route. Configure opens the two queues and sets their senders,
 * while Observe connects the board. A failing route comes back through RouteState as an alarm on
 * the same board, so it takes the same path as the others.
 */
#include "warning/AlertDispatcher.h"

#include <cstdio>
#include <variant>

#include "network/NetworkSettings.h"
#include "network/Topics.h"

namespace hl::warn {
namespace {

// The text becomes the CAP event and the "What:" line of the mail. The switch has no default, so a
// compiler can warn about a new kind left out; a value outside the enum falls through to "Alarm".
const char* EventName(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::kAnomaly:
      return "Sea-level anomaly";
    case AlarmKind::kSurge:
      return "Coastal flooding";
    case AlarmKind::kHigh:
      return "High sea level";
    case AlarmKind::kLow:
      return "Low sea level";
    case AlarmKind::kQcFail:
      return "Sea-level data failed quality control";
    case AlarmKind::kSilent:
      return "Station silent";
    case AlarmKind::kLogging:
      return "Station logging failure";
    case AlarmKind::kDispatch:
      return "Alert route failure";
  }
  return "Alarm";
}

// Separates alarms about the water from those about the station and its data; Compose bases
// category and urgency on it.
bool SeaLevel(AlarmKind kind) {
  return kind == AlarmKind::kAnomaly || kind == AlarmKind::kSurge || kind == AlarmKind::kHigh ||
         kind == AlarmKind::kLow;
}

// 2024-03-05 06:07:08 becomes 20240305T060708Z, without spaces or colons, as a part of the message
// identifier.
std::string Compact(TDateTime utc) {
  const CivilDateTime c = Decode(utc);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

}  // namespace

// The worker is made first because both routes are given a reference to it.
AlertDispatcher::AlertDispatcher(Scheduler& scheduler, MessageLog& log, std::string folder)
    : scheduler_(scheduler), log_(log), folder_(std::move(folder)) {
  worker_ = std::make_unique<DeliveryWorker>(scheduler_);
  email_ = std::make_unique<OutboxRoute>(scheduler_, log_, *worker_, "e-mail", folder_ + "/Email");
  webhook_ =
      std::make_unique<OutboxRoute>(scheduler_, log_, *worker_, "web hook", folder_ + "/Webhook");
  email_->on_state = [this](const std::string& f) { RouteState("email", f); };
  webhook_->on_state = [this](const std::string& f) { RouteState("webhook", f); };
}

// A Flush may still be waiting in the scheduler. Its callback holds a share of alive_, finds false
// there and leaves this object alone.
AlertDispatcher::~AlertDispatcher() {
  *alive_ = false;
  // The listener captures this, so it has to be off the board before the members go. The board is
  // kept by pointer and must outlive this object or the next Observe.
  if (board_) board_->RemoveListener(board_listener_);
  // The routes go before the worker whose results they wait for.
  email_.reset();
  webhook_.reset();
  worker_.reset();
}

void AlertDispatcher::Observe(AlarmBoard& board) {
  if (board_) board_->RemoveListener(board_listener_);
  board_ = &board;
  // Alarms already on the board are recorded before listening starts: they are not announced as
  // new, yet their later clearing or acknowledgement is recognised as a change. They get no
  // last_alert, so the next raise is not held back.
  for (const Alarm& a : board.Current()) {
    Tracked& t = tracked_[a.id];
    t.active = a.Active();
    t.acknowledged = a.acknowledged;
  }
  board_listener_ = board.AddListener([this](const Alarm& a, bool raised) { OnChange(a, raised); });
}

void AlertDispatcher::Configure(const AlertSettings& settings) {
  settings_ = settings;
  // The previous credentials are dropped first, so a file that is refused leaves none in use and
  // email_ready false.
  smtp_user_.reset();
  smtp_password_.reset();
  if (!settings_.smtp_credentials.empty()) {
    auto read = net::ReadCredentials(settings_.smtp_credentials);
    if (auto* c = std::get_if<net::Credentials>(&read)) {
      smtp_user_ = c->username;
      smtp_password_ = c->password;
    } else {
      log_.Error("alert", "E-mail alerts are not sent: " + std::get<std::string>(read));
    }
  }
  email_->Open(static_cast<size_t>(settings_.queue_limit));
  webhook_->Open(static_cast<size_t>(settings_.queue_limit));
  // Set up whenever it can be, so that a test can use it while alarms do not.
  const bool email_ready = !settings_.smtp_url.empty() && !settings_.smtp_to.empty() &&
                           (settings_.smtp_credentials.empty() || smtp_user_);
  if (email_ready) {
    // The outer function reads settings_ when it is called; the function it returns owns its job
    // by value, so running it needs nothing of the dispatcher.
    email_->SetSender([this](const std::string& message) {
      SmtpJob job;
      job.url = settings_.smtp_url;
      job.from = settings_.smtp_from;
      job.to = settings_.smtp_to;
      job.require_starttls = settings_.smtp_starttls;
      job.ca_file = settings_.smtp_ca_file;
      job.username = smtp_user_.value_or("");
      job.password = smtp_password_.value_or("");
      job.message = message;
      return std::function<std::string()>([job = std::move(job)] { return SendMail(job); });
    });
  } else {
    // Takes away the sender that an earlier Configure may have set.
    email_->SetSender({});
  }
  webhook_->SetSender([ca = settings_.smtp_ca_file](const std::string& message) {
    // "URL\nCONTENT-TYPE\nBODY"
    PostJob job;
    // Only the first two line breaks separate, so the body may contain its own: "U\nT\nB\nC" gives
    // a = 1 and b = 3, hence URL "U", type "T" and body "B\nC".
    const size_t a = message.find('\n');
    const size_t b = message.find('\n', a + 1);
    job.url = message.substr(0, a);
    job.content_type = message.substr(a + 1, b - a - 1);
    job.body = message.substr(b + 1);
    job.ca_file = ca;
    return std::function<std::string()>([job = std::move(job)] { return PostHook(job); });
  });
  // Comes last, when both queues are open and their senders are settled.
  email_->Pump();
  webhook_->Pump();
}

// An empty failure means that the route delivers again. The route's name becomes the alarm's
// subject, which Dispatch compares to keep the alarm off the route that failed. States reported
// before Observe are dropped.
void AlertDispatcher::RouteState(const std::string& route, const std::string& failure) {
  if (!board_) return;
  const std::string id = "dispatch:" + route;
  const TDateTime now = scheduler_.clock().NowUtc();
  if (failure.empty())
    board_->Clear(id, "delivered again", now);
  else
    board_->Raise(id, AlarmKind::kDispatch, route,
                  (route == "email" ? "Alert e-mail" : "Alert web hook") +
                      std::string(" cannot be delivered: ") + failure,
                  now);
}

// Sends at most one notice for a change. Clearing is tested before acknowledgement, so a change
// that shows both goes out as cleared; a change that alters neither state sends nothing.
void AlertDispatcher::OnChange(const Alarm& alarm, bool raised) {
  Tracked& t = tracked_[alarm.id];
  const TDateTime now = scheduler_.clock().NowUtc();
  AlertNotice notice;
  notice.alarm = alarm;
  notice.station = station_of ? station_of(alarm) : std::string();
  if (raised) {
    t.active = true;
    t.acknowledged = false;
    // TDateTime counts days, hence the division. With a hold-off of 600 s and the last alert at
    // 12:00, a raise at 12:04 is held and Flush is due about 360000 ms later, at 12:10.
    const double hold_days = settings_.hold_off_s / 86400.0;
    if (t.last_alert && now - *t.last_alert < hold_days) {
      // Flapping: told once at the end of the hold-off.
      if (t.held == 0) t.held_since = now;
      ++t.held;
      t.pending = alarm;
      // One timer serves all raises of the hold-off; later ones just add to held and replace
      // pending.
      if (!t.flush_due) {
        t.flush_due = true;
        const auto delay_ms = static_cast<int64_t>((*t.last_alert + hold_days - now) * kMsPerDay);
        // Captures the id rather than the Tracked reference, and Flush looks the entry up again.
        scheduler_.CallAfter(std::max<int64_t>(delay_ms, 0), [this, alive = alive_, id = alarm.id] {
          if (*alive) Flush(id);
        });
      }
      return;
    }
    t.last_alert = now;
    // A raise sent at once starts a new series, so it refers to no earlier message. A repeat from
    // Flush keeps the references and continues the series.
    t.references.clear();
    notice.event = AlertEvent::kRaised;
  } else if (!alarm.Active() && t.active) {
    t.active = false;
    // While raises are held back the clearing waits as well: it replaces the pending alarm, and
    // Flush reports both together. With none held it goes out now, even inside the hold-off.
    if (t.held > 0) {
      t.pending = alarm;
      return;
    }
    notice.event = AlertEvent::kCleared;
  } else if (alarm.acknowledged && !t.acknowledged) {
    t.acknowledged = true;
    notice.event = AlertEvent::kAcknowledged;
  } else {
    return;
  }
  Dispatch(notice);
}

// Sends the summary of the raises held back. The last pending alarm decides its form: still active
// gives a repeat, otherwise a clearing.
void AlertDispatcher::Flush(const std::string& id) {
  Tracked& t = tracked_[id];
  t.flush_due = false;
  if (t.held == 0 || !t.pending) return;
  AlertNotice notice;
  notice.alarm = *t.pending;
  notice.station = station_of ? station_of(notice.alarm) : std::string();
  notice.event = notice.alarm.Active() ? AlertEvent::kRepeated : AlertEvent::kCleared;
  notice.times = t.held;
  notice.since = t.held_since;
  t.held = 0;
  t.pending.reset();
  // The summary counts as an alert and starts the next hold-off, so an alarm that keeps flapping
  // has its raises summed up again instead of sent singly.
  t.last_alert = scheduler_.clock().NowUtc();
  Dispatch(notice);
}

// Without a network the site name is empty and the sender is built from the prefix and an empty
// topic level.
std::string AlertDispatcher::Sender() const {
  std::string site = network_ ? net::SiteName(network_->Settings()) : std::string();
  return CapToken("harbourline." + net::TopicLevel(site));
}

// Not a pure conversion: each call uses up a sequence number and may add an empty entry to
// tracked_, so composing the same notice twice gives two identifiers.
CapMessage AlertDispatcher::Compose(const AlertNotice& n) {
  const Alarm& a = n.alarm;
  const TDateTime now = scheduler_.clock().NowUtc();
  CapMessage m;
  m.sender = Sender();
  m.sent = now;
  // The sequence number keeps two messages about one alarm in the same second apart; the time
  // separates runs of the program, as the count restarts from zero.
  m.identifier = CapToken(m.sender + "." + net::TopicLevel(a.id) + "." + Compact(now) + "." +
                          std::to_string(++sequence_));
  m.status = n.event == AlertEvent::kTest ? "Test" : settings_.status;
  m.scope = "Public";
  const Severity severity = AlarmSeverity(a);
  m.category = SeaLevel(a.kind) ? "Geo" : "Infra";
  // Must follow the line above, which has already put a surge under "Geo" as a sea-level alarm.
  if (a.kind == AlarmKind::kSurge) m.category = "Met";
  m.event = EventName(a.kind);
  m.urgency = a.kind == AlarmKind::kAnomaly ? "Immediate"
              : SeaLevel(a.kind)            ? "Expected"
                                            : "Unknown";
  m.severity = std::string(SeverityName(severity));
  m.certainty = a.kind == AlarmKind::kAnomaly ? "Likely" : "Observed";
  m.onset = a.raised_utc;
  m.sender_name = "Harbourline station " + (n.station.empty() ? std::string("?") : n.station);
  // Falls back from the configured area to the station's name and then to the sender's name, so
  // the description is not left empty.
  m.area_desc = settings_.area.empty() ? n.station : settings_.area;
  if (m.area_desc.empty()) m.area_desc = m.sender_name;
  m.latitude = settings_.latitude;
  m.longitude = settings_.longitude;
  m.radius_km = settings_.radius_km;
  m.headline = a.text;
  const Tracked& t = tracked_[a.id];
  // Holds just the earlier messages, since Dispatch adds this one after composing. An "Update" or
  // "Cancel" has to refer to something, so the cases below fall back to "Alert" when the list is
  // empty, as for an alarm that was on the board before Observe.
  m.references = t.references;
  switch (n.event) {
    case AlertEvent::kRaised:
    case AlertEvent::kTest:
      m.msg_type = "Alert";
      m.description = std::string(EventName(a.kind)) + " at " + m.area_desc + ": " + a.text +
                      ", raised " + FormatIsoUtc(a.raised_utc) + ".";
      if (n.event == AlertEvent::kTest) m.note = "A test of the alert route; no action needed.";
      break;
    case AlertEvent::kRepeated:
      m.msg_type = m.references.empty() ? "Alert" : "Update";
      m.note = "Raised " + std::to_string(n.times) + " more time(s) since " +
               FormatIsoUtc(n.since) + "; still active";
      m.description = a.text + "; raised again " + std::to_string(n.times) + " time(s) since " +
                      FormatIsoUtc(n.since) + ".";
      break;
    case AlertEvent::kCleared:
      m.msg_type = m.references.empty() ? "Alert" : "Cancel";
      m.urgency = "Past";
      // A clearing without a time of its own is dated now. The count appears from two held raises
      // on: times = 3 adds "raised 3 more time(s) since" and the time of the first one held.
      m.note = "Cleared at " + FormatIsoUtc(a.cleared_utc.value_or(now)) +
               (n.times > 1 ? "; raised " + std::to_string(n.times) + " more time(s) since " +
                                  FormatIsoUtc(n.since)
                            : "");
      m.description = a.text + "; cleared " + FormatIsoUtc(a.cleared_utc.value_or(now)) + ".";
      break;
    case AlertEvent::kAcknowledged:
      m.msg_type = m.references.empty() ? "Alert" : "Update";
      m.note = "Acknowledged by the station's operator at " + FormatIsoUtc(now);
      m.description = a.text + "; acknowledged at the station " + FormatIsoUtc(now) +
                      (a.Active() ? ", still active." : ", cleared.");
      break;
  }
  m.parameters = {{"alarmId", a.id}, {"alarmKind", std::string(AlarmKindName(a.kind))}};
  if (n.event == AlertEvent::kRepeated || n.times > 1)
    m.parameters.emplace_back("raisedInHoldOff", std::to_string(n.times));
  return m;
}

// Takes level, area and identifier from the CAP message instead of working them out again, so the
// mail agrees with what the other routes send.
std::string AlertDispatcher::MailOf(const AlertNotice& n, const CapMessage& cap) const {
  const Alarm& a = n.alarm;
  const char* state = cap.msg_type == "Cancel"   ? "CLEARED"
                      : cap.msg_type == "Update" ? "UPDATE"
                                                 : "ALERT";
  std::string subject =
      std::string("[Harbourline] ") + state + " " + cap.severity + ": " + cap.headline;
  // A line break in the headline would end the Subject header and turn the rest into further
  // header lines.
  for (char& ch : subject)
    if (ch == '\r' || ch == '\n') ch = ' ';
  std::string body;
  const auto line = [&body](const std::string& text) { body += text + "\r\n"; };
  line("What:  " + cap.event + ": " + a.text);
  std::string where = cap.area_desc;
  if (!n.station.empty() && n.station != where) where += " (station " + n.station + ")";
  // Written only when both coordinates are set; five decimals are about a metre of latitude.
  if (cap.latitude && cap.longitude) {
    char pos[64];
    std::snprintf(pos, sizeof pos, ", %.5f, %.5f", *cap.latitude, *cap.longitude);
    where += pos;
  }
  line("Where: " + where);
  line("When:  raised " + FormatIsoUtc(a.raised_utc) +
       (a.cleared_utc ? ", cleared " + FormatIsoUtc(*a.cleared_utc) : std::string()) +
       "; this message " + FormatIsoUtc(cap.sent));
  line("Level: " + cap.severity + " (" + cap.urgency + ", " + cap.certainty + ")");
  if (!cap.note.empty()) line("Note:  " + cap.note);
  line("");
  line("Summary: " + cap.description);
  line("");
  line("Message " + cap.identifier + " from " + cap.sender + " (" + cap.status + ").");
  std::string to;
  for (const std::string& r : settings_.smtp_to) to += (to.empty() ? "" : ", ") + r;
  std::string mail = "From: " + settings_.smtp_from + "\r\nTo: " + to + "\r\nSubject: " + subject +
                     "\r\nDate: " + FormatIsoUtc(cap.sent) +
                     "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
  // A line of a single "." would end the message early on the wire.
  std::string safe;
  // Each line() call ends in CR LF, so find succeeds for every start inside the body and end + 2
  // is the start of the next line.
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    std::string l = body.substr(start, end - start);
    // The receiving side of SMTP strips one leading dot, so ".5 m" travels as "..5 m" and arrives
    // unchanged.
    if (!l.empty() && l[0] == '.') l = "." + l;
    safe += l + "\r\n";
    start = end + 2;
  }
  return mail + safe;
}

// With only set, as SendTest does, the notice goes to that route alone, whatever the route's own
// filter says.
void AlertDispatcher::Dispatch(const AlertNotice& notice, const AlertRoute* only) {
  const Alarm& a = notice.alarm;
  CapMessage cap = Compose(notice);
  const std::string xml = CapXml(cap);
  Tracked& t = tracked_[a.id];
  // After Compose, so that a message does not refer to itself. Tests stay out, as they belong to
  // no series.
  if (notice.event != AlertEvent::kTest) t.references.push_back(CapReference(cap));
  // A test goes through its one route, switched on for alarms or not.
  const auto takes = [&](const AlertRoute& route) {
    // Routes are compared by address, so only must point into settings_. This check comes first
    // because a test notice has the dispatch kind and its route as subject, which the next rule
    // would turn away.
    if (only) return &route == only;
    // A route's own failure is never sent through it.
    if (a.kind == AlarmKind::kDispatch &&
        ((&route == &settings_.email && a.subject == "email") ||
         (&route == &settings_.webhook && a.subject == "webhook")))
      return false;
    return route.Takes(a);
  };
  if (takes(settings_.mqtt)) {
    const std::string topic =
        network_ ? net::AlertTopic(network_->Settings().prefix, net::SiteName(network_->Settings()),
                                   notice.station)
                 : std::string();
    if (network_ && network_->Running()) {
      network_->PublishMessage(topic, xml, true);
      ++mqtt_sent_;
      mqtt_off_reported_ = false;
    } else if (!mqtt_off_reported_) {
      // One warning per outage: the flag is reset by the next message published.
      mqtt_off_reported_ = true;
      log_.Warning("alert", "Alerts are not published: the network is off");
    }
  }
  if (takes(settings_.email)) email_->Add(MailOf(notice, cap));
  // Each URL gets an entry of its own, laid out as the sender set in Configure takes it apart.
  if (takes(settings_.webhook))
    for (const std::string& url : settings_.webhook_urls)
      webhook_->Add(url + "\n" +
                    (settings_.webhook_json ? "application/json" : "application/cap+xml") + "\n" +
                    (settings_.webhook_json ? CapJson(cap) : xml));
}

AlertNotice TestNotice(const std::string& route, TDateTime utc) {
  AlertNotice notice;
  notice.event = AlertEvent::kTest;
  // The "test:" prefix keeps the entry apart from the route's real "dispatch:" alarm in tracked_.
  notice.alarm.id = "test:" + route;
  notice.alarm.kind = AlarmKind::kDispatch;
  notice.alarm.subject = route;
  notice.alarm.text = "Test alert through the " + route + " route";
  notice.alarm.raised_utc = utc;
  return notice;
}

// True means that the test was handed to the route, not that it arrived; a later failure of a
// queued route shows through RouteState. why may be null.
bool AlertDispatcher::SendTest(const std::string& route, std::string* why) {
  const auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const AlertRoute* chosen = nullptr;
  if (route == "mqtt") {
    if (!network_ || !network_->Running()) return fail("the network is off");
    chosen = &settings_.mqtt;
  } else if (route == "email") {
    if (settings_.smtp_url.empty() || settings_.smtp_to.empty())
      return fail("no SMTP URL or no recipients in [Alerts]");
    // Together with the check above this mirrors email_ready in Configure, so a mail is not queued
    // while no sender is set.
    if (!settings_.smtp_credentials.empty() && !smtp_user_)
      return fail("the SMTP credentials file was refused");
    chosen = &settings_.email;
  } else if (route == "webhook") {
    if (settings_.webhook_urls.empty()) return fail("no Webhook URLs in [Alerts]");
    chosen = &settings_.webhook;
  } else {
    return fail("no route " + route);
  }
  AlertNotice notice = TestNotice(route, scheduler_.clock().NowUtc());
  notice.station = station_of ? station_of(notice.alarm) : std::string();
  Dispatch(notice, chosen);
  return true;
}

}  // namespace hl::warn
