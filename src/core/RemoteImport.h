#pragma once
// Following another installation: its daily files in a folder this PC can read are visited once a
// minute, and every line added since the last visit is filed into the store as a new sample of
// its channel. Lines of a tide file also give station 1's predicted tide and surge.
//
// Each file is opened once per pass and the region added since the last pass is read in blocks.
// A file that starts over (shorter than what was read, or another first line, or other bytes
// where the last line read ended) is read again from its start, so no line is lost when the
// other installation restarts or its daily file reaches its line limit. A last line without its
// line end waits for a later pass.
//
// A channel never gets a sample time twice: a line no newer than the channel's newest sample
// (the folder chosen again, an older copy of a file put back) is passed over. Pending events run
// every megabyte or so of a file, so the window and the live ports never wait on a large file.
//
// With a state file, where each file was read to and the newest time filed from it outlast the
// program: after a restart a file goes on from where it was left, and a line no newer than what
// was filed before is never filed again (a file the other installation no longer writes gives
// nothing new at each start).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/Scheduler.h"
#include "base/StatusSink.h"
#include "core/AppSettings.h"
#include "core/Store.h"

namespace hl {

class AcquisitionCycle;
class Predictions;

// One remote file, open for one pass: shared with its writer, read in blocks from the position
// where the unread lines start.
class RemoteFile {
 public:
  static constexpr int64_t kMaxLine = 1024;  // bytes of one line, its line end included

  RemoteFile() = default;
  ~RemoteFile();
  RemoteFile(const RemoteFile&) = delete;
  RemoteFile& operator=(const RemoteFile&) = delete;

  // False when the file cannot be opened for reading.
  bool Open(const std::string& name);
  // The size at the time it was opened; bytes appended later are left for the next pass.
  int64_t Size() const { return size_; }
  // The bytes at a 0-based offset, or nullopt when fewer than n could be read. With read_ahead
  // the bytes after them are read in the same go, for the lines that follow.
  std::optional<std::string_view> BytesAt(int64_t offset, int64_t n, bool read_ahead);

  // Reads the line that starts at the 1-based byte position p and returns the position after its
  // line end (LF), or p unchanged when no complete line starts there (the end of the file, or a
  // last line whose line end has not been written yet). When kMaxLine bytes hold no line end,
  // those bytes are returned as one over-long piece and `overlong` is set.
  int64_t ReadRemoteLine(int64_t p, std::string_view& line, bool& overlong);

 private:
  // Makes the buffer hold the n bytes from offset on (or up to the end of the file), and a block
  // more with read_ahead.
  void Fill(int64_t offset, int64_t n, bool read_ahead);

  int fd_ = -1;
  int64_t size_ = 0;
  std::string buffer_;
  int64_t buffer_offset_ = 0;  // file offset of buffer_[0]
};

// One data line of a remote file, as read.
struct RemoteLine {
  TDateTime date = 0;  // whole day
  TDateTime time = 0;  // time of day, whole seconds
  std::string_view value;
  std::string_view spread;
};

// Splits one line (its line end included or not): date "dd/MM/yyyy", a tab, time "HH:mm:ss", a
// tab, the value, a tab or ",", the spread. nullopt when a part is missing, the date or time is
// not valid, or the value or the spread does not read as a number.
std::optional<RemoteLine> ParseRemoteLine(std::string_view line, int current_year);

class RemoteImport {
 public:
  RemoteImport(Scheduler& scheduler, StatusSink& status, Store& store,
               const Predictions& predictions, const AppSettings& app, AcquisitionCycle& cycle);

  // What lives with the owner: whether the start-up configuration read is running, writing the
  // configuration, closing every display window.
  std::function<bool()> startup_read_running;
  std::function<void()> write_configuration;
  std::function<void()> close_all_windows;

  // (Re)starts following the files of the remote directory from their start, and runs a first
  // pass. Called inside a pass (from an event the pass let run), it takes effect when that pass
  // ends.
  void OpenRemote();
  // One pass over every remote file; never runs inside another pass.
  void LoadRemoteData();
  // Where the read positions are kept across restarts (replaced durably after a pass that moved
  // them); set before the first OpenRemote. Without one they last for the run.
  void SetStateFile(std::string path) { state_file_ = std::move(path); }

  bool Loading() const { return loading_; }
  bool PassRunning() const { return pass_running_; }
  // Per channel: the file followed and the 1-based position where its next unread line starts.
  const std::string& RemoteFileName(int channel) const;
  int64_t ReadPosition(int channel) const;

  struct Counts {
    int64_t passes = 0, filed = 0, invalid = 0, unopened = 0, restarts = 0;
    int64_t held = 0;  // lines not filed: the channel already holds their sample time
  };
  const Counts& counts() const { return counts_; }

 private:
  struct RemoteChannel {
    std::string name;
    int64_t position = 1;
    bool imported = false;     // not a predicted or surge file
    bool tide = false;         // its lines also give station 1's predicted tide and surge
    bool skipping = false;     // the rest of an over-long line is being dropped
    bool missing = false;      // could not be opened at the last pass, and said so
    std::string head;          // the start of its first line as read
    std::string tail;          // the end of the last line read, just before `position`
    int64_t last_filed_s = 0;  // the newest sample time filed from it (seconds), 0 for none
  };
  struct SavedState {
    int64_t position = 1;
    int64_t last_filed_s = 0;
    std::string head, tail;
  };

  void SetNames();
  void LoadState();
  void SaveState();
  void LoadFile(int channel, RemoteChannel& remote);
  bool StartedOver(RemoteFile& file, const RemoteChannel& remote);
  // False when the line was not filed: the channel already holds a sample of that time or later.
  bool FileLine(int channel, RemoteChannel& remote, const RemoteLine& line);
  void FilePredictedAndSurge(int station, const RemoteLine& line);
  void ReportInvalid(const std::string& name, int64_t position);
  // Where a link named `name` leads when that is outside its folder; nullopt for a file that is
  // no link or one that stays inside.
  std::optional<std::string> OutsideTheFolder(const std::string& name) const;

  Scheduler& scheduler_;
  StatusSink& status_;
  Store& store_;
  const Predictions& predictions_;
  const AppSettings& app_;
  AcquisitionCycle& cycle_;

  std::vector<RemoteChannel> channels_;
  std::string state_file_;
  std::map<std::string, SavedState> saved_;  // by file name, as last read or written
  bool state_loaded_ = false;
  std::string state_written_;  // the state file's text as last written or read
  bool state_failing_ = false;
  bool loading_ = false;
  bool pass_running_ = false;
  bool reopen_pending_ = false;
  Counts counts_;
  NumberMask predicted_mask_{kDefaultValueMask};
  std::string scratch_;
};

}  // namespace hl
