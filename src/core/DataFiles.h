#pragma once
// The station's log files. A daily file per channel chosen for it holds one line per sample of
// that channel (at most 1440 lines before it starts over); each station with fitted channels has
// a backup file that holds one row per sample of the station behind a header of the instrument's
// settings (station 1's rows list every channel, the other stations' rows their own channels), and
// new backup files are started when the file period ends or the clock is set back before the
// current files' creation.
//
// Every line is appended with open, write and close, so it has reached the operating system when
// the call returns; SyncWritten, called once a second, hands the names of the files written to the
// syncer, which makes them durable (on a worker thread in the program). A file that cannot be
// written is reported in the status panels, in the sticky logging state and the message log, and
// tried again at the next sample. A file of the program's that is not a regular file (a pipe, a
// device, a link to one) is refused, never opened. A backup file is never replaced: one of the
// same name is continued when it holds the same header, else the new file takes a free name.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "base/MessageLog.h"
#include "base/StatusSink.h"
#include "core/AppSettings.h"
#include "core/FileSyncer.h"
#include "core/InstrumentSettings.h"
#include "core/LoggingState.h"
#include "core/Store.h"

namespace hl {

class DataFiles {
 public:
  static constexpr int kMaxDailyLines = 1440;

  // What writes bytes to an open descriptor: ::write in production, a fault in tests.
  using WriteCall = std::function<long(int fd, const char* data, std::size_t size)>;

  // logging and messages may be null (tools and tests without them); they are not owned.
  DataFiles(const Store& store, const AppSettings& app, const InstrumentSettings& instrument,
            const Clock& clock, StatusSink& status, LoggingState* logging = nullptr,
            MessageLog* messages = nullptr);

  // Opens the daily file of every channel whose local-update flag is "1"; the other channels get
  // none. A file an earlier run left with the channel's header (or, once it started over, with
  // data lines only) is continued; any other is created anew with the header. A missing daily
  // folder is created again.
  void CreateDailyFile();
  // The channel's name or units have changed while its daily file is open: a file that holds
  // only its header gets the new one; a file with lines under the old header is kept beside
  // under a name with the time of the change ("Pier Wind Speed 20270105-023100.txt"), so no line
  // is filed under the wrong units, and a new one starts with the new header. Returns the name
  // the old lines were kept under; empty when none.
  std::string RenewDailyHeader(int channel);
  // Appends the sample to its channel's daily file, when daily save is on and it has one.
  void SaveDailyData(const LoggedSample& sample);
  // Starts a new backup file for station 1 and for every other station with fitted channels,
  // named from the local clock and the station number, each with its header.
  void CreateBackupFile();
  // Appends one row to the backup file of the channel's station: the time stamp of channel k and
  // the value and spread of channels k, k + 1, ... (up to the last channel for station 1, up to
  // the station's last channel for the others). Only when backup save is on.
  void SaveBackupData(int channel);
  // The clock tick's period check: with backup save on, a file period other than continuous and a
  // backup file started, new ones are created once the end of the current period lies before
  // last_tick, or last_tick lies before the current files' creation (the clock was set back).
  void CheckBackupPeriod(TDateTime last_tick);

  // Hands the files written since the last call to the syncer, unless it is still busy with the
  // last ones (they then go with the next call). Failures reach the logging state.
  void SyncWritten() { sync_->SyncWritten(); }
  // Syncs everything written and waits for it: for the shutdown and the end of a replay.
  void FinishSync() { sync_->Finish(); }
  // The stations as configured, for what the backup headers of stations 2 to 5 know of their own
  // instruments; without them those headers say "unknown". Not owned.
  void SetStationRecords(const std::array<StationRecord, kStations>* records) {
    records_ = records;
  }
  void SetSyncer(std::unique_ptr<Syncer> syncer) { sync_->SetSyncer(std::move(syncer)); }
  // The files share the station's syncer with its other writers; before the first write.
  void UseSyncService(std::shared_ptr<SyncService> sync);
  SyncService& Sync() { return *sync_; }
  void SetWriteCall(WriteCall write) { write_ = std::move(write); }

  const std::string& DailyFileName(int channel) const;  // empty without a daily file
  // Lines in the channel's daily file as written by this object, the header included.
  int DailyLineCount(int channel) const;
  const std::string& BackupFileName(int station = 1) const;  // empty without one
  // The backup files of a station in a folder ("yyMMdd_HHmmss_<station>.txt"), oldest first.
  static std::vector<std::string> BackupFilesIn(const std::string& folder, int station);
  // Local instant at which the current backup files were started; nullopt before the first.
  std::optional<TDateTime> BackupCreationInstant() const;
  // End of the current backup files' period under the file period now chosen; nullopt when the
  // period is continuous or no backup file was started.
  std::optional<TDateTime> BackupPeriodEnd() const;

  struct Counts {
    int64_t written = 0;         // lines and headers written
    int64_t write_failures = 0;  // lines, headers or files that could not be written
    int64_t sync_failures = 0;   // files or folders that could not be made durable
  };
  const Counts& counts() const { return counts_; }

 private:
  struct DailyFile {
    std::string name;
    int lines = 0;
    bool header_pending = false;  // creation failed: the next save writes the header first
    std::string refused;          // the channel's name part while it cannot be a file name
  };
  struct BackupFile {
    std::string base;             // the name without ".txt"
    std::string name;             // the file in use; empty without one
    std::string header;           // what the file starts with
    bool header_pending = false;  // creation failed: the next save creates the file first
  };
  struct BackupPeriod {
    TDateTime instant = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int iso_week = 0;
    int iso_year = 0;
  };
  enum class Mode { kAppend, kReplace };

  std::string BackupHeader(TDateTime now, int station) const;
  // Creates (or continues) the station's backup file; false with the reason when it cannot.
  bool OpenBackup(BackupFile& file, std::string& reason);
  // Writes bytes to the file; the reason when it failed. A missing folder is created again once.
  std::optional<std::string> Write(const std::string& name, const std::string& folder, Mode mode,
                                   std::string_view bytes);
  std::optional<std::string> WriteOnce(const std::string& name, Mode mode, std::string_view bytes,
                                       bool& missing_folder, bool& created);
  bool EnsureFolder(const std::string& folder);
  void MarkWritten(const std::string& name, const std::string& folder, bool created);
  void Failed(const std::string& target, const std::string& reason);
  void Succeeded(const std::string& target);
  void SyncDone(const SyncResult& result);

  const Store& store_;
  const AppSettings& app_;
  const InstrumentSettings& instrument_;
  const std::array<StationRecord, kStations>* records_ = nullptr;
  const Clock& clock_;
  StatusSink& status_;
  LoggingState* logging_;
  MessageLog* messages_;
  std::shared_ptr<SyncService> sync_;
  int sync_writer_ = 0;
  WriteCall write_;

  std::vector<DailyFile> daily_;
  std::string daily_directory_;

  std::array<BackupFile, kStations> backup_;
  std::string backup_directory_;
  std::optional<BackupPeriod> backup_period_;

  std::map<std::string, std::string> failing_;  // file or folder, and why it failed
  Counts counts_;
  std::string line_;  // the line being written, kept to reuse its memory
};

}  // namespace hl
