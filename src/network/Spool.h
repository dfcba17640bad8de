#pragma once
// The spool: every message that the broker has not yet acknowledged, on disk under the root, so
// nothing is lost while the broker or the network is away or when the program stops. Messages
// are appended to segment files ("<first number>.spool", one "NUMBER\tRETAIN\tTOPIC\tPAYLOAD"
// line each) and handed out in order; a segment whose messages are all acknowledged is removed,
// and the number of the last message acknowledged in order is kept in "acked". The spool is
// bounded by size: past the bound the oldest segment goes, and the loss is reported.
//
// All calls are made on the logic thread. What Sync() returns may run on any thread: it makes
// the appended lines durable, as the data files are made durable once a second.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageLog.h"

namespace hl::net {

struct SpoolRecord {
  uint64_t number = 0;
  bool retain = false;
  std::string topic;
  std::string payload;
  bool on_disk = true;
  bool acknowledged = false;
  uint64_t line_bytes = 0;
};

class Spool {
 public:
  static constexpr uint64_t kDefaultLimitBytes = 64ull << 20;
  // What appends bytes to an open file: ::write in production, a full disk in tests.
  using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;

  // log may be null. The folder is created when missing.
  Spool(std::string folder, uint64_t limit_bytes, MessageLog* log, WriteCall write = {});
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Reads what an earlier run left; nullopt when the spool is ready, else why it cannot be used.
  std::optional<std::string> Open();

  // Appends one message; it is handed out after every message appended before it. False when it
  // could not be written to disk (it is then kept in memory only, and the failure is reported
  // once until a write succeeds again).
  bool Append(std::string_view topic, std::string_view payload, bool retain);

  // The next message to send, or null once every message has been handed out. The pointer stays
  // valid until the next Append, Acknowledge or Rewind.
  const SpoolRecord* Next();
  // Hands out again from the oldest message not acknowledged (after a new connection).
  void Rewind();
  // The broker has taken message `number`.
  void Acknowledge(uint64_t number);

  size_t Pending() const;  // not yet acknowledged
  size_t Unsent() const;   // not yet handed out since the last Rewind
  uint64_t Bytes() const { return bytes_; }
  uint64_t DroppedTotal() const { return dropped_total_; }
  bool WriteFailing() const { return write_failing_; }
  const std::string& Folder() const { return folder_; }

  // Returns the work that makes what was written durable (data sync of the segments written to,
  // the acknowledged position replaced durably, the folder synced); empty when there is nothing
  // to do. The work returns an error text, empty on success.
  std::function<std::string()> Sync();

 private:
  struct Segment {
    uint64_t first = 0;
    uint64_t last = 0;  // 0 while empty
    uint64_t bytes = 0;
    std::string path;
  };

  // Numbers above this are damage: a spool never gets near them.
  static constexpr uint64_t kMaxNumber = 1ull << 62;
  enum class FileRead { kRead, kMissing, kNotRegular };
  static FileRead ReadSmallFile(const std::string& path, std::string& text);
  // Reads every segment named by its first number; the highest message number found.
  uint64_t ReadSegments(const std::vector<uint64_t>& firsts);

  std::string SegmentPath(uint64_t first) const;
  bool OpenSegmentFor(uint64_t number);
  void CloseSegment();
  void DropOldest();
  void RemoveAcknowledgedSegments();
  bool ReadSegment(Segment& segment);     // false when it is not a regular file
  size_t IndexOf(uint64_t number) const;  // first record numbered number or more
  void PopAcknowledged();
  size_t pending_ = 0;
  void Report(MessageLevel level, const std::string& text);

  std::string folder_;
  uint64_t limit_bytes_;
  uint64_t segment_bytes_;
  MessageLog* log_;
  WriteCall write_;

  std::deque<SpoolRecord> records_;  // from the oldest not acknowledged, in order
  uint64_t next_number_ = 1;
  uint64_t acked_ = 0;  // every message up to this one is acknowledged
  uint64_t acked_saved_ = 0;
  bool acked_repaired_ = false;  // the file on disk is damaged: written at the next sync
  uint64_t send_next_ = 1;       // number of the next message to hand out
  uint64_t bytes_ = 0;           // in segments on disk, plus records kept only in memory
  uint64_t memory_bytes_ = 0;
  std::deque<Segment> segments_;
  int fd_ = -1;  // the last segment, open for appending
  std::vector<std::string> written_since_sync_;
  bool folder_changed_ = false;
  bool write_failing_ = false;
  uint64_t dropped_total_ = 0;
  std::string line_;
};

}  // namespace hl::net
