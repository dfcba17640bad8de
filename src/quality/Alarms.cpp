/*
 * Keeps the station's alarms in memory and mirrors them in two files: an INI board rewritten whole
 * at each change, and a CSV history that grows by appended lines. Raise, Clear, Acknowledge,
 * Shelve and Unshelve share one sequence: change the lists, log, Record, Save, then Changed, so
 * listeners see the finished state. An alarm stays in current_ until it is both cleared and
 * acknowledged, when Settle moves it to recent_; shelves_ goes by id alone and leaves the alarm
 * untouched. Load belongs before the first change, because Save overwrites the board.
 * ThresholdRule keeps no state; its caller holds the run count.
 */
#include "quality/Alarms.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "base/IniDocument.h"
#include "base/LineReader.h"
#include "base/RegularFile.h"

namespace hl {
namespace {

// The names read back from the files are looked up through this table and the next one. An
// enumerator left out here would still be written by name, but its entries would be skipped at the
// next load.
constexpr AlarmKind kKinds[] = {AlarmKind::kHigh,   AlarmKind::kLow,     AlarmKind::kQcFail,
                                AlarmKind::kSilent, AlarmKind::kLogging, AlarmKind::kAnomaly,
                                AlarmKind::kSurge,  AlarmKind::kDispatch};

constexpr AlarmEvent kEvents[] = {AlarmEvent::kRaised, AlarmEvent::kCleared,
                                  AlarmEvent::kAcknowledged, AlarmEvent::kShelved,
                                  AlarmEvent::kUnshelved};

// Written once, when the history file is created. The column order is the one Record writes and
// LoadHistory reads by position.
constexpr char kHistoryHeader[] = "time,event,kind,id,subject,text";

std::optional<AlarmKind> KindFromName(std::string_view name) {
  for (AlarmKind k : kKinds)
    if (AlarmKindName(k) == name) return k;
  return std::nullopt;
}

std::optional<AlarmEvent> EventFromName(std::string_view name) {
  for (AlarmEvent e : kEvents)
    if (AlarmEventName(e) == name) return e;
  return std::nullopt;
}

// "high:Pier Tide" is a high alarm of Pier Tide; "logging" the logging alarm.
std::pair<AlarmKind, std::string> KindAndSubjectOf(const std::string& id) {
  // Only the first colon divides, so "high:A:B" gives the subject "A:B". Without a colon the whole
  // id is the kind's name and the subject is empty; a prefix that names no kind counts as high.
  const size_t colon = id.find(':');
  const auto kind = KindFromName(id.substr(0, colon));
  return {kind.value_or(AlarmKind::kHigh),
          colon == std::string::npos ? std::string() : id.substr(colon + 1)};
}

// A CSV field: quoted when it holds a comma or a quote; a line break becomes a blank, so every
// entry stays one line.
std::string CsvField(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  // A plain field goes out as it is. Otherwise it is wrapped and each inner quote doubled: say
  // "hi" becomes "say ""hi""", which CsvFields turns back.
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The inverse of CsvField for one line. It starts with one empty field and each comma outside
// quotes opens another, so a line ending in a comma still yields its empty last field; the
// unshelved entries, which have no text, need that to reach six fields.
std::vector<std::string> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote character. This has to be tested before
      // the closing quote, and the extra step of i passes over the second of the pair.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required: tolower is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string HistoryPathFor(const std::string& board_path) {
  // An empty board path gives an empty history path, which LoadHistory and Record take as "no
  // file".
  if (board_path.empty()) return {};
  std::filesystem::path p(board_path);
  return (p.parent_path() / (p.stem().string() + "-history.csv")).string();
}

}  // namespace

// These words are also the stored form in both files, matched exactly by KindFromName. Changing
// one makes entries written earlier unreadable, and they are then skipped on loading. The return
// after the switch serves only a value outside the enumeration.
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

std::string_view AlarmEventName(AlarmEvent event) {
  switch (event) {
    case AlarmEvent::kRaised:
      return "raised";
    case AlarmEvent::kCleared:
      return "cleared";
    case AlarmEvent::kAcknowledged:
      return "acknowledged";
    case AlarmEvent::kShelved:
      return "shelved";
    case AlarmEvent::kUnshelved:
      return "unshelved";
  }
  return "raised";
}

// Conditions that are not set let everything through, and both time limits are inclusive. The text
// search comes last, so the lower-case copies are made only for entries that passed the cheaper
// tests.
bool AlarmHistoryFilter::Matches(const AlarmHistoryEntry& e) const {
  if (kind && e.kind != *kind) return false;
  if (event && e.event != *event) return false;
  if (from_utc && e.utc < *from_utc) return false;
  if (to_utc && e.utc > *to_utc) return false;
  if (contains.empty()) return true;
  const std::string needle = Lower(contains);
  for (const std::string* field : {&e.id, &e.subject, &e.text})
    if (Lower(*field).find(needle) != std::string::npos) return true;
  return false;
}

std::string Alarm::BannerText() const {
  std::string t = "ALARM " + text + " at " + FormatIsoUtc(raised_utc);
  if (!Active()) t += ": cleared, not acknowledged";
  return t;
}

AlarmBoard::AlarmBoard(MessageLog* log, std::string path)
    : log_(log), path_(std::move(path)), history_path_(HistoryPathFor(path_)) {}

TDateTime AlarmBoard::Now() const {
  // Without a log there is no clock, and the time is 0: acknowledgements and shelvings are then
  // stamped 0, and any shelf end above 0 counts as later than now.
  return log_ ? log_->clock().NowUtc() : 0;
}

void AlarmBoard::LoadHistory() {
  history_.clear();
  if (history_path_.empty()) return;
  // Only a regular file is read: a pipe in its place would hold the start for good.
  LineReader in(history_path_, kHistoryLineCap);
  if (!in.IsOpen()) {
    // A history that does not exist yet is the normal first start and is not reported.
    if (errno != ENOENT && log_)
      log_->Error("alarm",
                  "The alarm history " + history_path_ + " cannot be read: " +
                      (errno == EINVAL ? std::string("not a regular file") : ErrorText(errno)));
    return;
  }
  std::string line;
  bool too_long = false;
  while (in.Next(line, too_long) == LineReader::Status::kLine) {
    if (too_long) continue;
    // Drops the carriage return of a file with CRLF line ends, which would otherwise become part
    // of the text field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() != 6) continue;
    const auto utc = ParseIsoUtc(f[0]);
    const auto event = EventFromName(f[1]);
    const auto kind = KindFromName(f[2]);
    if (!utc || !event || !kind) continue;  // the header, or a line cut short by a crash
    history_.push_back({*utc, *event, *kind, f[3], f[4], f[5]});
    // Entries are in file order, oldest first, so dropping from the front keeps the newest ones
    // while memory stays bounded during the read.
    if (history_.size() > kHistoryKept) history_.pop_front();
  }
}

void AlarmBoard::Record(AlarmEvent event, const Alarm& alarm, const std::string& text,
                        TDateTime utc) {
  // The entry joins the list in memory before the file is touched, so the history window shows it
  // even when there is no file or the write fails.
  AlarmHistoryEntry entry{utc, event, alarm.kind, alarm.id, alarm.subject, text};
  history_.push_back(entry);
  if (history_.size() > kHistoryKept) history_.pop_front();
  if (history_path_.empty()) return;
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(history_path_, ec);
  if (fresh)
    std::filesystem::create_directories(std::filesystem::path(history_path_).parent_path(), ec);
  // The header, if needed, and the entry are put together in one string so that they normally go
  // out in a single write.
  std::string out;
  if (fresh) out = std::string(kHistoryHeader) + '\n';
  out += FormatIsoUtc(utc) + ',' + std::string(AlarmEventName(event)) + ',' +
         std::string(AlarmKindName(alarm.kind)) + ',' + CsvField(alarm.id) + ',' +
         CsvField(alarm.subject) + ',' + CsvField(text) + '\n';
  // Appended only to a regular file, opened without blocking: a pipe in its place would hold
  // the one thread at the first alarm.
  FileProblem problem;
  const int fd = OpenRegularFileForWrite(history_path_, O_APPEND | O_CREAT, problem);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < out.size();) {
    // write may take only part of the data, so the loop goes on from done. An interrupted call is
    // repeated; a result of 0 is treated as an I/O error, since repeating it could loop forever.
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem.error = n < 0 ? errno : EIO;
      written = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (fd >= 0) ::close(fd);
  // A failed write is only logged. The alarm itself goes on being raised, cleared or shelved as
  // usual.
  if (!written && log_)
    log_->Error("alarm",
                "Unable to add to the alarm history " + history_path_ + ": " + problem.Text());
}

std::vector<AlarmHistoryEntry> AlarmBoard::FilteredHistory(const AlarmHistoryFilter& filter) const {
  std::vector<AlarmHistoryEntry> out;
  for (const AlarmHistoryEntry& e : history_)
    if (filter.Matches(e)) out.push_back(e);
  return out;
}

bool AlarmBoard::IsShelved(const std::string& id) const {
  return std::any_of(shelves_.begin(), shelves_.end(),
                     [&](const AlarmShelf& s) { return s.id == id; });
}

bool AlarmBoard::Shelve(const std::string& id, TDateTime until_utc, const std::string& reason) {
  const TDateTime now = Now();
  // A reason of blanks and tabs alone counts as none. All the refusals come before the first
  // change, so a false result leaves shelves, history and file as they were.
  if (id.empty() || reason.find_first_not_of(" \t") == std::string::npos || !(until_utc > now))
    return false;
  // A second shelving of the same id replaces the first, with its new end and reason, so an id has
  // one shelf after this.
  shelves_.erase(std::remove_if(shelves_.begin(), shelves_.end(),
                                [&](const AlarmShelf& s) { return s.id == id; }),
                 shelves_.end());
  shelves_.push_back({id, until_utc, reason});
  // An alarm may be shelved before it is raised or after it has settled. The history entry and the
  // listeners still need an Alarm, so one is built from the id when current_ has none.
  Alarm a;
  if (const Alarm* found = Find(id)) {
    a = *found;
  } else {
    a.id = id;
    std::tie(a.kind, a.subject) = KindAndSubjectOf(id);
  }
  const std::string text = reason + " (until " + FormatIsoUtc(until_utc) + ")";
  if (log_) log_->Info("alarm", "Alarm shelved: " + id + ": " + text);
  Record(AlarmEvent::kShelved, a, text, now);
  Save();
  Changed(a, false);
  return true;
}

void AlarmBoard::Unshelve(const std::string& id) {
  // Returning here for an id that is not shelved keeps needless unshelved entries out of the
  // history.
  if (!IsShelved(id)) return;
  shelves_.erase(std::remove_if(shelves_.begin(), shelves_.end(),
                                [&](const AlarmShelf& s) { return s.id == id; }),
                 shelves_.end());
  Alarm a;
  if (const Alarm* found = Find(id)) {
    a = *found;
  } else {
    a.id = id;
    std::tie(a.kind, a.subject) = KindAndSubjectOf(id);
  }
  if (log_) log_->Info("alarm", "Alarm no longer shelved: " + id);
  Record(AlarmEvent::kUnshelved, a, "", Now());
  Save();
  Changed(a, false);
}

void AlarmBoard::ExpireShelves(TDateTime utc) {
  // The ids are copied first because Unshelve erases from shelves_, which would invalidate an
  // iteration over it. A shelf ends at its very end time: until equal to utc has run out.
  std::vector<std::string> ended;
  for (const AlarmShelf& s : shelves_)
    if (s.until_utc <= utc) ended.push_back(s.id);
  for (const std::string& id : ended) Unshelve(id);
}

void AlarmBoard::Load() {
  if (path_.empty()) return;
  // The history is read first and on its own, so it is available even when the board cannot be
  // loaded.
  LoadHistory();
  IniDocument ini;
  // A true result means the load failed; the lists in memory then stay as they are.
  if (ini.Load(path_)) return;
  current_.clear();
  recent_.clear();
  shelves_.clear();
  for (const std::string& section : ini.Sections()) {
    // The section's prefix decides the list: "Shelf" and "Recent" are tested for, and any other
    // section is a current alarm. Shelves that ran out while the program was down are still taken
    // in; the next ExpireShelves ends them and records it.
    if (section.starts_with("Shelf")) {
      const std::string id = ini.ReadString(section, "Id", "");
      const auto until = ParseIsoUtc(ini.ReadString(section, "Until", ""));
      if (!id.empty() && until)
        shelves_.push_back({id, *until, ini.ReadString(section, "Reason", "")});
      continue;
    }
    const auto kind = KindFromName(ini.ReadString(section, "Kind", ""));
    const auto raised = ParseIsoUtc(ini.ReadString(section, "Raised", ""));
    const std::string id = ini.ReadString(section, "Id", "");
    // Without a known kind, a readable raise time and an id, an entry cannot be shown or matched
    // by its rule, so it is skipped and the rest still loads.
    if (!kind || !raised || id.empty()) continue;
    Alarm a;
    a.id = id;
    a.kind = *kind;
    a.subject = ini.ReadString(section, "Subject", "");
    a.text = ini.ReadString(section, "Text", "");
    a.raised_utc = *raised;
    // Save writes an empty Cleared for an active alarm, so empty must stay "not cleared" here.
    if (const auto cleared = ini.Get(section, "Cleared"); cleared && !cleared->empty())
      a.cleared_utc = ParseIsoUtc(*cleared);
    a.acknowledged = ini.ReadInteger(section, "Acknowledged", 0) == 1;
    const bool recent = section.starts_with("Recent");
    if (recent) {
      if (recent_.size() < kRecentKept) recent_.push_back(std::move(a));
      continue;
    }
    // A further entry for an id that is already active is dropped, as Raise would refuse it too.
    if (IsActive(a.id)) continue;
    if (log_ && a.Active())
      log_->Warning("alarm", "Alarm still active after restart: " + a.text + " (raised " +
                                 FormatIsoUtc(a.raised_utc) + ")");
    current_.push_back(std::move(a));
  }
}

void AlarmBoard::Raise(const std::string& id, AlarmKind kind, const std::string& subject,
                       const std::string& text, TDateTime utc) {
  // A rule may call this at every sample beyond its limit: while the alarm is active, nothing is
  // logged, recorded or sent again. An acknowledged alarm that is still active counts as active
  // too.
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
  Record(AlarmEvent::kRaised, a, text, utc);
  Save();
  // A shelved alarm is recorded but rings no bell and sends nothing.
  Changed(current_.back(), !IsShelved(id));
}

void AlarmBoard::Clear(const std::string& id, const std::string& why, TDateTime utc) {
  for (size_t i = 0; i < current_.size(); ++i) {
    Alarm& a = current_[i];
    if (a.id != id || !a.Active()) continue;
    a.cleared_utc = utc;
    if (log_)
      log_->Info("alarm", "Alarm cleared: " + a.text + (why.empty() ? "" : " (" + why + ")") +
                              " at " + FormatIsoUtc(utc));
    // Settle may erase the element that a refers to, so the listeners get a copy taken beforehand.
    const Alarm copy = a;
    Record(AlarmEvent::kCleared, copy, why, utc);
    // Settling comes before saving, so the file already has an acknowledged alarm among the recent
    // ones.
    Settle(i);
    Save();
    Changed(copy, false);
    return;
  }
}

void AlarmBoard::Acknowledge(const std::string& id) {
  for (size_t i = 0; i < current_.size(); ++i) {
    // Acknowledging twice does nothing and adds no second history entry.
    if (current_[i].id != id || current_[i].acknowledged) continue;
    current_[i].acknowledged = true;
    if (log_) log_->Info("alarm", "Alarm acknowledged: " + current_[i].text);
    const Alarm copy = current_[i];
    Record(AlarmEvent::kAcknowledged, copy, copy.text, Now());
    Settle(i);
    Save();
    Changed(copy, false);
    return;
  }
}

void AlarmBoard::AcknowledgeAll() {
  // Ids are gathered first because Acknowledge can remove a cleared alarm from current_ through
  // Settle, which would upset the loop.
  std::vector<std::string> ids;
  for (const Alarm& a : current_)
    if (!a.acknowledged) ids.push_back(a.id);
  for (const std::string& id : ids) Acknowledge(id);
}

// Called after a clear and after an acknowledgement, since either may come last. Cleared at 10:00
// and acknowledged at 10:05, the alarm stays at the first call and moves at the second. It is
// copied to recent_ before the erase, because a refers into current_.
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

// Searches current_ only; settled alarms are not found. The pointer goes into the vector and holds
// only until current_ next changes.
const Alarm* AlarmBoard::Find(const std::string& id) const {
  for (const Alarm& a : current_)
    if (a.id == id) return &a;
  return nullptr;
}

// current_ is in order of raising, so walking it backwards gives the newest first. The pointers
// hold only until current_ next changes; use them at once.
std::vector<const Alarm*> AlarmBoard::Banner() const {
  std::vector<const Alarm*> out;
  for (auto it = current_.rbegin(); it != current_.rend(); ++it)
    if (it->NeedsAttention() && !IsShelved(it->id)) out.push_back(&*it);
  return out;
}

int AlarmBoard::AddListener(Listener listener) {
  listeners_.emplace_back(next_listener_, std::move(listener));
  // Returns the number just stored and then moves on. Numbers are not reused, so a late
  // RemoveListener cannot hit another listener.
  return next_listener_++;
}

void AlarmBoard::RemoveListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& l) { return l.first == id; }),
                   listeners_.end());
}

void AlarmBoard::Changed(const Alarm& alarm, bool raised) {
  // Works on a copy so that a listener may add or remove listeners while being called. One removed
  // during the round is still called in that round.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(alarm, raised);
}

// Builds the whole board anew each time, so alarms that have gone leave no old sections behind.
// Keys and prefixes must match those Load reads. Numbers start at 1 and follow list order, which
// keeps recent_ newest first.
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
  for (size_t i = 0; i < shelves_.size(); ++i) {
    const std::string section = "Shelf " + std::to_string(i + 1);
    ini.WriteString(section, "Id", shelves_[i].id);
    ini.WriteString(section, "Until", FormatIsoUtc(shelves_[i].until_utc));
    ini.WriteString(section, "Reason", shelves_[i].reason);
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (auto failure = ini.Save(path_); failure && log_)
    log_->Error("alarm", "Unable to keep the alarms: " + *failure);
}

// With high, threshold 0.5, clear 0.4 and samples 3, the values 0.52, 0.53, 0.51 bring run to 1,
// 2, 3 and the third returns 1. Once active, 0.45 returns 0 and 0.39 returns -1. A value equal to
// either limit neither raises nor clears.
int ThresholdRule::Step(bool high, double threshold, double clear, int samples, bool active,
                        double value, int& run) {
  // A missing value never clears an active alarm; it only restarts the count.
  if (std::isnan(value)) {
    run = 0;
    return 0;
  }
  if (active) {
    // Holding run at 0 while active means that a full count of samples is needed to raise again
    // after a clear.
    run = 0;
    const bool back = high ? value < clear : value > clear;
    return back ? -1 : 0;
  }
  const bool beyond = high ? value > threshold : value < threshold;
  run = beyond ? run + 1 : 0;
  return run >= samples ? 1 : 0;
}

}  // namespace hl
