/*
 * Keeps messages in numbered order until they are acknowledged, in memory for sending and in
 * segment files for the next start. Open comes first: it reads the acknowledged position and the
 * segments and sets the counters. Append numbers a message and writes its line, Next hands records
 * out, Acknowledge marks them, and Rewind goes back to those still waiting. acked_ ties this
 * together: all numbers up to it are done, and finished files are removed. Sync gathers what is
 * not durable yet into a job for the caller to run. Beyond the byte limit the oldest messages give
 * way.
 */
#include "network/Spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/DurableReplace.h"
#include "base/RegularFile.h"

namespace hl::net {
namespace {

constexpr char kSuffix[] = ".spool";
constexpr char kAckedName[] = "acked";

std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

using hl::ErrorText;

}  // namespace

// The limit is at least 64 KiB. A segment is an eighth of it, held between 16 KiB and 4 MiB: a
// limit of 1 MiB gives 128 KiB, one of 64 MiB gives 4 MiB. limit_bytes_ must be initialised before
// segment_bytes_, which is computed from it.
Spool::Spool(std::string folder, uint64_t limit_bytes, MessageLog* log, WriteCall write)
    : folder_(std::move(folder)),
      limit_bytes_(std::max<uint64_t>(limit_bytes, 64 * 1024)),
      segment_bytes_(std::clamp<uint64_t>(limit_bytes_ / 8, 16 * 1024, 4ull << 20)),
      log_(log),
      write_(write ? std::move(write) : WriteCall([](int fd, const void* data, size_t size) {
        return ::write(fd, data, size);
      })) {}

Spool::~Spool() {
  CloseSegment();
}

void Spool::Report(MessageLevel level, const std::string& text) {
  if (log_) log_->Add(level, "network", text);
}

std::string Spool::SegmentPath(uint64_t first) const {
  char name[40];
  // Padded with zeros to sixteen digits: 42 gives 0000000000000042.spool. ReadSegments rebuilds
  // the path from the number alone, so a change of this form would leave existing files unread.
  std::snprintf(name, sizeof name, "/%016llu%s", static_cast<unsigned long long>(first), kSuffix);
  return folder_ + name;
}

std::optional<std::string> Spool::Open() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the spool folder " + folder_ + " cannot be made";

  // What was acknowledged in order before the last stop. A pipe or a device in its place is not
  // opened (it could block the start for good), and a position that does not read is repaired
  // below, never taken on trust.
  const std::string acked_path = folder_ + "/" + kAckedName;
  std::optional<uint64_t> acked;
  std::string acked_problem;
  {
    std::string text;
    switch (ReadSmallFile(acked_path, text)) {
      case FileRead::kMissing:
        break;
      case FileRead::kNotRegular:
        acked_problem = "is not a regular file";
        break;
      case FileRead::kRead:
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        acked = ParseNumber(text);
        if (!acked) acked_problem = "does not hold a number";
        break;
    }
  }

  std::vector<uint64_t> firsts;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= sizeof kSuffix - 1 || !name.ends_with(kSuffix)) continue;
    if (auto first = ParseNumber(name.substr(0, name.size() - (sizeof kSuffix - 1))))
      firsts.push_back(*first);
  }
  std::sort(firsts.begin(), firsts.end());

  // Set before the segments are read, because ReadSegment keeps only the messages above it.
  acked_ = acked.value_or(0);
  uint64_t highest = ReadSegments(firsts);
  const uint64_t oldest = segments_.empty() ? 0 : segments_.front().first;
  if (acked_ > highest && highest > 0) {
    // Every message in the spool would count as acknowledged and none would ever be sent: the
    // position is damaged. All the spool holds goes again (consumers drop duplicates).
    acked_problem =
        "says " + std::to_string(acked_) + " while the last message is " + std::to_string(highest);
    acked_ = 0;
    // Read again, since the first pass left out the messages up to the false position.
    highest = ReadSegments(firsts);
  } else if (acked_ > highest && acked_ > kMaxNumber) {
    // An empty spool with a position near the end of the numbers: numbering starts again.
    acked_problem = "says " + std::to_string(acked_);
    acked_ = 0;
  }
  if (!acked_problem.empty()) {
    Report(MessageLevel::kWarning,
           "Spool file " + acked_path + " " + acked_problem +
               "; it is repaired and every message the spool holds is sent again (" +
               std::to_string(pending_) +
               (oldest > 0 ? " from number " + std::to_string(oldest) : "") + ")");
    // The repaired position replaces what was there at the next sync.
    acked_repaired_ = true;
  }
  acked_saved_ = acked_;
  // Numbers go on above both the last one on disk and the position. With position 120 and last
  // message 150, sending starts at 121 and the next Append gets 151. When no segment is left, the
  // position alone carries the numbering on.
  next_number_ = std::max(highest, acked_) + 1;
  send_next_ = acked_ + 1;
  RemoveAcknowledgedSegments();
  if (pending_ > 0)
    Report(MessageLevel::kInfo, "Spool holds " + std::to_string(pending_) +
                                    " messages from an earlier run; they are sent first");
  while (bytes_ > limit_bytes_ && segments_.size() > 1) DropOldest();
  return std::nullopt;
}

uint64_t Spool::ReadSegments(const std::vector<uint64_t>& firsts) {
  records_.clear();
  segments_.clear();
  pending_ = 0;
  bytes_ = 0;
  uint64_t highest = 0;
  // The numbers must come in ascending order: ReadSegment takes a message number that does not
  // rise above the last kept one for damage.
  for (const uint64_t first : firsts) {
    Segment segment;
    segment.first = first;
    segment.path = SegmentPath(first);
    if (!ReadSegment(segment)) {
      // Its name stays taken: new segments are numbered past it.
      highest = std::max(highest, first);
      continue;
    }
    highest = std::max(highest, segment.last);
    bytes_ += segment.bytes;
    segments_.push_back(std::move(segment));
  }
  return highest;
}

Spool::FileRead Spool::ReadSmallFile(const std::string& path, std::string& text) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kNotRegular;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return FileRead::kRead;
}

bool Spool::ReadSegment(Segment& segment) {
  std::string text;
  if (ReadSmallFile(segment.path, text) != FileRead::kRead) {
    // A pipe or a device named like a segment is left alone: opening it could block for good.
    Report(MessageLevel::kWarning,
           "Spool file " + segment.path + " is not a regular file that can be read: skipped");
    return false;
  }
  int damaged = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Damaged and acknowledged lines count too, so that the sum matches the file's size, which is
    // what removing the file frees.
    segment.bytes += line.size() + (whole ? 1 : 0);
    // NUMBER \t RETAIN \t TOPIC \t PAYLOAD; a line cut short by a crash does not read.
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    const size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
    const auto number = t1 == std::string::npos ? std::nullopt : ParseNumber(line.substr(0, t1));
    // The retain mark is one character, so the second tab stands two after the first: in
    // "7\t1\ta/b\t{}" the tabs are at 1, 3 and 7. Further tabs belong to the payload. An empty
    // topic is refused, and numbers must rise because IndexOf does a binary search on them.
    if (!whole || !number || t3 == std::string::npos || t2 != t1 + 2 ||
        (line[t1 + 1] != '0' && line[t1 + 1] != '1') || t3 == t2 + 1 ||
        (!records_.empty() && *number <= records_.back().number) || *number > kMaxNumber) {
      ++damaged;
      continue;
    }
    // Raised before acknowledged lines are skipped, so that they still count towards the next
    // number and the segment can be recognised as done.
    segment.last = std::max(segment.last, *number);
    if (*number <= acked_) continue;
    SpoolRecord r;
    r.number = *number;
    r.retain = line[t1 + 1] == '1';
    r.topic = std::string(line.substr(t2 + 1, t3 - t2 - 1));
    r.payload = std::string(line.substr(t3 + 1));
    records_.push_back(std::move(r));
    ++pending_;
  }
  if (damaged > 0)
    Report(MessageLevel::kWarning, "Spool file " + segment.path + ": " + std::to_string(damaged) +
                                       " damaged lines skipped");
  return true;
}

bool Spool::OpenSegmentFor(uint64_t number) {
  CloseSegment();
  Segment segment;
  segment.first = number;
  segment.path = SegmentPath(number);
  // Without blocking: a pipe of that name must not hold the program up.
  fd_ = ::open(segment.path.c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) return false;
  // A file of that name left by a damaged run is continued, its size counted.
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      CloseSegment();
      // Set after the close, which may change errno; Append reports this value.
      errno = EINVAL;
      return false;
    }
    segment.bytes = static_cast<uint64_t>(st.st_size);
    bytes_ += segment.bytes;
  }
  segments_.push_back(std::move(segment));
  folder_changed_ = true;
  return true;
}

void Spool::CloseSegment() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Spool::Append(std::string_view topic, std::string_view payload, bool retain) {
  SpoolRecord r;
  // The number is used up even if the write fails, so records_ stays in ascending order and the
  // message can still be sent from memory.
  r.number = next_number_++;
  r.retain = retain;
  r.topic = std::string(topic);
  r.payload = std::string(payload);
  // A topic or payload that would break the line is not kept on disk.
  const bool storable = topic.find_first_of("\t\n") == std::string_view::npos &&
                        payload.find('\n') == std::string_view::npos && !topic.empty();

  line_.clear();
  line_ += std::to_string(r.number);
  line_ += retain ? "\t1\t" : "\t0\t";
  line_ += topic;
  line_ += '\t';
  line_ += payload;
  line_ += '\n';

  int error = 0;
  bool written = false;
  if (storable) {
    if (fd_ < 0 || segments_.empty() || segments_.back().bytes >= segment_bytes_) {
      if (!OpenSegmentFor(r.number)) error = errno;
    }
    if (fd_ >= 0) {
      Segment& segment = segments_.back();
      const ssize_t n = write_(fd_, line_.data(), line_.size());
      if (n == static_cast<ssize_t>(line_.size())) {
        written = true;
        segment.bytes += line_.size();
        segment.last = r.number;
        bytes_ += line_.size();
        if (written_since_sync_.empty() || written_since_sync_.back() != segment.path)
          written_since_sync_.push_back(segment.path);
      } else {
        error = n < 0 ? errno : ENOSPC;
        // A line cut short would spoil the next one: the file goes back to its last whole line.
        if (n > 0 && ::ftruncate(fd_, static_cast<off_t>(segment.bytes)) != 0) {
          // With the fragment stuck in the file, appending there would join the next line to it;
          // closing makes the next Append start a new segment.
          CloseSegment();
        }
      }
    }
  } else {
    error = EINVAL;
  }

  r.on_disk = written;
  r.line_bytes = line_.size();
  if (!written) {
    // Counted in bytes_ as well, so the limit covers messages on disk and in memory together;
    // memory_bytes_ is the part that removing files cannot free.
    memory_bytes_ += line_.size();
    bytes_ += line_.size();
    if (!write_failing_) {
      write_failing_ = true;
      Report(MessageLevel::kError, "Spool cannot be written in " + folder_ + ": " +
                                       ErrorText(error) +
                                       "; messages are kept in memory until the broker takes them");
    }
  } else if (write_failing_) {
    write_failing_ = false;
    Report(MessageLevel::kInfo, "Spool written again in " + folder_);
  }
  records_.push_back(std::move(r));
  ++pending_;
  if (bytes_ > limit_bytes_) DropOldest();
  return written;
}

void Spool::DropOldest() {
  uint64_t dropped = 0;
  while (bytes_ > limit_bytes_) {
    uint64_t up_to = 0;
    if (segments_.size() > 1) {
      const Segment segment = segments_.front();
      segments_.pop_front();
      ::unlink(segment.path.c_str());
      folder_changed_ = true;
      bytes_ -= segment.bytes;
      up_to = segment.last;
    } else if (memory_bytes_ > 0) {
      // Only memory is left to free: the oldest message kept there goes.
      const auto it = std::find_if(records_.begin(), records_.end(),
                                   [](const SpoolRecord& r) { return !r.on_disk; });
      if (it == records_.end()) break;
      up_to = it->number;
    } else {
      break;
    }
    // All records up to this number go, sent or not, because acked_ is one position and cannot
    // describe gaps. If the oldest segment ends at 180, acked_ becomes 180 and sending goes on at
    // 181 or later; a late acknowledgement of 170 is then ignored.
    while (!records_.empty() && records_.front().number <= up_to) {
      const SpoolRecord& r = records_.front();
      if (!r.on_disk) {
        const uint64_t size = r.line_bytes;
        memory_bytes_ -= std::min(memory_bytes_, size);
        bytes_ -= std::min(bytes_, size);
      }
      if (!r.acknowledged) {
        ++dropped;
        --pending_;
      }
      records_.pop_front();
    }
    acked_ = std::max(acked_, up_to);
    send_next_ = std::max(send_next_, acked_ + 1);
  }
  if (dropped > 0) {
    dropped_total_ += dropped;
    Report(MessageLevel::kWarning,
           "Spool over its limit of " + std::to_string(limit_bytes_ / 1024) +
               " KiB: " + std::to_string(dropped) + " oldest messages dropped (" +
               std::to_string(dropped_total_) + " since the start)");
  }
}

size_t Spool::IndexOf(uint64_t number) const {
  // Numbers rise but may have gaps where damaged lines were skipped, so the place is searched, not
  // computed. The result is the size of records_ when all its numbers are lower.
  const auto it = std::lower_bound(records_.begin(), records_.end(), number,
                                   [](const SpoolRecord& r, uint64_t n) { return r.number < n; });
  return static_cast<size_t>(it - records_.begin());
}

// Steps over records acknowledged out of order. If 11, 12 and 13 were sent and only 12 was
// acknowledged, a Rewind and two calls give 11 and 13. The pointer leads into records_ and is good
// only until that record is removed; null means nothing is left to send.
const SpoolRecord* Spool::Next() {
  size_t i = IndexOf(send_next_);
  while (i < records_.size() && records_[i].acknowledged) ++i;
  if (i >= records_.size()) return nullptr;
  send_next_ = records_[i].number + 1;
  return &records_[i];
}

void Spool::Rewind() {
  send_next_ = acked_ + 1;
}

size_t Spool::Unsent() const {
  return records_.size() - IndexOf(send_next_);
}

size_t Spool::Pending() const {
  return pending_;
}

void Spool::Acknowledge(uint64_t number) {
  if (number <= acked_) return;
  const size_t i = IndexOf(number);
  // A number no longer held or acknowledged before must not lower pending_ a second time.
  if (i >= records_.size() || records_[i].number != number || records_[i].acknowledged) return;
  records_[i].acknowledged = true;
  --pending_;
  PopAcknowledged();
}

void Spool::PopAcknowledged() {
  bool popped = false;
  // Stops at the first record still waiting. With 11 to 13 held, acknowledging 12 removes nothing;
  // acknowledging 11 then removes both and sets acked_ to 12.
  while (!records_.empty() && records_.front().acknowledged) {
    const SpoolRecord& r = records_.front();
    acked_ = r.number;
    if (!r.on_disk) {
      const uint64_t size = r.line_bytes;
      memory_bytes_ -= std::min(memory_bytes_, size);
      bytes_ -= std::min(bytes_, size);
    }
    records_.pop_front();
    popped = true;
  }
  if (popped) RemoveAcknowledgedSegments();
}

void Spool::RemoveAcknowledgedSegments() {
  // Every segment but the one appended to is removed once all its messages are acknowledged.
  while (!segments_.empty()) {
    const Segment& segment = segments_.front();
    const bool current = fd_ >= 0 && segments_.size() == 1;
    // With records left, a first one above segment.last shows that the segment is finished. With
    // none left the position decides; last stays 0 for a segment in which no line could be read.
    const bool done = records_.empty() ? segment.last <= acked_ || segment.last == 0
                                       : records_.front().number > segment.last;
    if (current || !done) break;
    ::unlink(segment.path.c_str());
    folder_changed_ = true;
    bytes_ -= std::min(bytes_, segment.bytes);
    segments_.pop_front();
  }
}

// Returns an empty function when there is nothing to do, so test it before calling. The job holds
// copies and touches no member, which lets it run while messages are appended. The marks are
// cleared here, not in the job, so that what is written meanwhile is noted for the next Sync. The
// job returns the first failure, or empty text on success.
std::function<std::string()> Spool::Sync() {
  std::string acked_text;
  if (acked_ != acked_saved_ || acked_repaired_) {
    acked_text = std::to_string(acked_) + "\n";
    acked_saved_ = acked_;
    acked_repaired_ = false;
  }
  if (written_since_sync_.empty() && !folder_changed_ && acked_text.empty()) return {};
  std::vector<std::string> files;
  files.swap(written_since_sync_);
  std::string folder = folder_changed_ ? folder_ : std::string();
  folder_changed_ = false;
  return [files = std::move(files), folder = std::move(folder), acked_text = std::move(acked_text),
          acked_path = folder_ + "/" + kAckedName, write = write_]() -> std::string {
    std::string failure;
    auto note = [&](std::string why) {
      if (failure.empty()) failure = std::move(why);
    };
    auto sync = [&](const std::string& path, int flags) {
      const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
      if (fd < 0) return;  // removed meanwhile: nothing left to make durable
      if (::fdatasync(fd) != 0) note(path + ": " + ErrorText(errno));
      ::close(fd);
    };
    // Segments go before the position: the other way round, a power cut could leave a position
    // beyond the last line on disk, which Open takes for damage.
    for (const std::string& f : files) sync(f, 0);
    if (!acked_text.empty()) {
      // The position replaces the old one whole, its data on the disk before the rename.
      const std::string tmp = acked_path + ".tmp";
      const int fd = ::open(
          tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
      if (fd < 0) {
        note(tmp + ": " + ErrorText(errno));
      } else {
        const ssize_t n = write(fd, acked_text.data(), acked_text.size());
        const int error = n < 0 ? errno : ENOSPC;
        ::close(fd);
        // A number cut short would still read as a number, 12 for 1234, so the old position stays
        // in place unless all of the new one was written.
        if (n != static_cast<ssize_t>(acked_text.size())) {
          note(tmp + ": " + ErrorText(error));
          ::unlink(tmp.c_str());
        } else if (auto why = ReplaceDurably(tmp, acked_path)) {
          note(*why);
        }
      }
    }
    if (!folder.empty()) sync(folder, O_DIRECTORY);
    return failure;
  };
}

}  // namespace hl::net
