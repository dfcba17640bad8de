#include "quality/Alarms.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/IniDocument.h"

namespace hl {
namespace {

constexpr AlarmKind kKinds[] = {AlarmKind::kHigh,   AlarmKind::kLow,     AlarmKind::kQcFail,
                                AlarmKind::kSilent, AlarmKind::kLogging, AlarmKind::kAnomaly,
                                AlarmKind::kSurge,  AlarmKind::kDispatch};

std::optional<AlarmKind> KindFromName(std::string_view name) {
  for (AlarmKind k : kKinds)
    if (AlarmKindName(k) == name) return k;
  return std::nullopt;
}

}  // namespace

std::string_view AlarmKindName(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::kHigh:
      return "high";
    case AlarmKind::kLow:
      return "low";
    case AlarmKind::kQcFail:
      return "qc-fail";
    case AlarmKind::kSilent:
      return "silent";
    case AlarmKind::kLogging:
      return "logging";
    case AlarmKind::kAnomaly:
      return "anomaly";
    case AlarmKind::kSurge:
      return "surge";
    case AlarmKind::kDispatch:
      return "dispatch";
  }
  return "high";
}

std::string Alarm::BannerText() const {
  std::string t = "ALARM " + text + " at " + FormatIsoUtc(raised_utc);
  if (!Active()) t += ": cleared, not acknowledged";
  return t;
}

AlarmBoard::AlarmBoard(MessageLog* log, std::string path) : log_(log), path_(std::move(path)) {}

void AlarmBoard::Load() {
  if (path_.empty()) return;
  IniDocument ini;
  if (ini.Load(path_)) return;
  current_.clear();
  recent_.clear();
  for (const std::string& section : ini.Sections()) {
    const auto kind = KindFromName(ini.ReadString(section, "Kind", ""));
    const auto raised = ParseIsoUtc(ini.ReadString(section, "Raised", ""));
    const std::string id = ini.ReadString(section, "Id", "");
    if (!kind || !raised || id.empty()) continue;
    Alarm a;
    a.id = id;
    a.kind = *kind;
    a.subject = ini.ReadString(section, "Subject", "");
    a.text = ini.ReadString(section, "Text", "");
    a.raised_utc = *raised;
    if (const auto cleared = ini.Get(section, "Cleared"); cleared && !cleared->empty())
      a.cleared_utc = ParseIsoUtc(*cleared);
    a.acknowledged = ini.ReadInteger(section, "Acknowledged", 0) == 1;
    const bool recent = section.starts_with("Recent");
    if (recent) {
      if (recent_.size() < kRecentKept) recent_.push_back(std::move(a));
      continue;
    }
    if (IsActive(a.id)) continue;
    if (log_ && a.Active())
      log_->Warning("alarm", "Alarm still active after restart: " + a.text + " (raised " +
                                 FormatIsoUtc(a.raised_utc) + ")");
    current_.push_back(std::move(a));
  }
}

void AlarmBoard::Raise(const std::string& id, AlarmKind kind, const std::string& subject,
                       const std::string& text, TDateTime utc) {
  if (IsActive(id)) return;
  // A cleared alarm of the same rule that still waits for acknowledgement is replaced.
  current_.erase(
      std::remove_if(current_.begin(), current_.end(), [&](const Alarm& a) { return a.id == id; }),
      current_.end());
  Alarm a;
  a.id = id;
  a.kind = kind;
  a.subject = subject;
  a.text = text;
  a.raised_utc = utc;
  current_.push_back(a);
  if (log_) log_->Error("alarm", "Alarm raised: " + text + " at " + FormatIsoUtc(utc));
  Save();
  Changed(current_.back(), true);
}

void AlarmBoard::Clear(const std::string& id, const std::string& why, TDateTime utc) {
  for (size_t i = 0; i < current_.size(); ++i) {
    Alarm& a = current_[i];
    if (a.id != id || !a.Active()) continue;
    a.cleared_utc = utc;
    if (log_)
      log_->Info("alarm", "Alarm cleared: " + a.text + (why.empty() ? "" : " (" + why + ")") +
                              " at " + FormatIsoUtc(utc));
    const Alarm copy = a;
    Settle(i);
    Save();
    Changed(copy, false);
    return;
  }
}

void AlarmBoard::Acknowledge(const std::string& id) {
  for (size_t i = 0; i < current_.size(); ++i) {
    if (current_[i].id != id || current_[i].acknowledged) continue;
    current_[i].acknowledged = true;
    if (log_) log_->Info("alarm", "Alarm acknowledged: " + current_[i].text);
    const Alarm copy = current_[i];
    Settle(i);
    Save();
    Changed(copy, false);
    return;
  }
}

void AlarmBoard::AcknowledgeAll() {
  std::vector<std::string> ids;
  for (const Alarm& a : current_)
    if (!a.acknowledged) ids.push_back(a.id);
  for (const std::string& id : ids) Acknowledge(id);
}

void AlarmBoard::Settle(size_t index) {
  const Alarm& a = current_[index];
  if (a.Active() || !a.acknowledged) return;
  recent_.push_front(a);
  if (recent_.size() > kRecentKept) recent_.pop_back();
  current_.erase(current_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool AlarmBoard::IsActive(const std::string& id) const {
  const Alarm* a = Find(id);
  return a && a->Active();
}

const Alarm* AlarmBoard::Find(const std::string& id) const {
  for (const Alarm& a : current_)
    if (a.id == id) return &a;
  return nullptr;
}

std::vector<const Alarm*> AlarmBoard::Banner() const {
  std::vector<const Alarm*> out;
  for (auto it = current_.rbegin(); it != current_.rend(); ++it)
    if (it->NeedsAttention()) out.push_back(&*it);
  return out;
}

int AlarmBoard::AddListener(Listener listener) {
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void AlarmBoard::RemoveListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& l) { return l.first == id; }),
                   listeners_.end());
}

void AlarmBoard::Changed(const Alarm& alarm, bool raised) {
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(alarm, raised);
}

void AlarmBoard::Save() const {
  if (path_.empty()) return;
  IniDocument ini;
  const auto put = [&ini](const std::string& section, const Alarm& a) {
    ini.WriteString(section, "Id", a.id);
    ini.WriteString(section, "Kind", AlarmKindName(a.kind));
    ini.WriteString(section, "Subject", a.subject);
    ini.WriteString(section, "Text", a.text);
    ini.WriteString(section, "Raised", FormatIsoUtc(a.raised_utc));
    ini.WriteString(section, "Cleared", a.cleared_utc ? FormatIsoUtc(*a.cleared_utc) : "");
    ini.WriteInteger(section, "Acknowledged", a.acknowledged ? 1 : 0);
  };
  for (size_t i = 0; i < current_.size(); ++i) put("Alarm " + std::to_string(i + 1), current_[i]);
  for (size_t i = 0; i < recent_.size(); ++i) put("Recent " + std::to_string(i + 1), recent_[i]);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (auto failure = ini.Save(path_); failure && log_)
    log_->Error("alarm", "Unable to keep the alarms: " + *failure);
}

int ThresholdRule::Step(bool high, double threshold, double clear, int samples, bool active,
                        double value, int& run) {
  if (std::isnan(value)) {
    run = 0;
    return 0;
  }
  if (active) {
    run = 0;
    const bool back = high ? value < clear : value > clear;
    return back ? -1 : 0;
  }
  const bool beyond = high ? value > threshold : value < threshold;
  run = beyond ? run + 1 : 0;
  return run >= samples ? 1 : 0;
}

}  // namespace hl
