#pragma once
// The station's log files. A daily file per channel chosen for it holds one line per sample of
// that channel (at most 1440 lines before it starts over); the backup file holds one row of every
// channel per sample of station 1, behind a header of the instrument's settings, and a new one is
// started when the file period ends.
//
// Every line is appended with open, write and close, so it has reached the operating system when
// the call returns; SyncWritten, called once a second, makes it durable on disk. A file that
// cannot be written is reported in the status panels and tried again at the next sample.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "base/StatusSink.h"
#include "core/AppSettings.h"
#include "core/InstrumentSettings.h"
#include "core/Store.h"

namespace hl {

class DataFiles {
 public:
  static constexpr int kMaxDailyLines = 1440;
  static constexpr int kBackupNames = 10;  // one per station number; only the first is filled

  DataFiles(const Store& store, const AppSettings& app, const InstrumentSettings& instrument,
            const Clock& clock, StatusSink& status);

  // Opens the daily file of every channel whose local-update flag is "1"; the other channels get
  // none. A file an earlier run left with the channel's header (or, once it started over, with
  // data lines only) is continued; any other is created anew with the header.
  void CreateDailyFile();
  // Appends row 0 of the channel to its daily file, when daily save is on and it has one.
  void SaveDailyData(int channel);
  // Starts a new backup file named from the local clock and StationId, with its header.
  void CreateBackupFile();
  // Appends one row to the backup file: the time stamp of channel k and the value and spread of
  // channels k, k + 1, ... up to the last channel. Only when backup save is on and the current
  // StationId has a backup file, which only station 1 has.
  void SaveBackupData(int channel);
  // The clock tick's period check: with backup save on, a file period other than continuous and a
  // backup file started, a new one is created once the end of the current period lies before
  // last_tick.
  void CheckBackupPeriod(TDateTime last_tick);
  // Makes everything written since the last call durable (one syncfs() per file system written
  // to). False when a folder could not be synced.
  bool SyncWritten();

  const std::string& DailyFileName(int channel) const;  // empty without a daily file
  // Lines in the channel's daily file as written by this object, the header included.
  int DailyLineCount(int channel) const;
  const std::string& BackupFileName() const { return backup_names_[0]; }
  // Local instant at which the current backup file was started; nullopt before the first one.
  std::optional<TDateTime> BackupCreationInstant() const;
  // End of the current backup file's period under the file period now chosen; nullopt when the
  // period is continuous or no backup file was started.
  std::optional<TDateTime> BackupPeriodEnd() const;

 private:
  struct DailyFile {
    std::string name;
    int lines = 0;
    bool header_pending = false;  // creation failed: the next save writes the header first
  };
  struct BackupPeriod {
    TDateTime instant = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    int iso_week = 0;
    int iso_year = 0;
  };

  std::string BackupHeader(TDateTime now) const;
  void MarkWritten(const std::string& directory);

  const Store& store_;
  const AppSettings& app_;
  const InstrumentSettings& instrument_;
  const Clock& clock_;
  StatusSink& status_;

  std::vector<DailyFile> daily_;
  std::string daily_directory_;

  std::array<std::string, kBackupNames> backup_names_;
  std::string backup_directory_;
  std::optional<BackupPeriod> backup_period_;
  std::string backup_pending_header_;  // the header still to be written after a failed creation

  std::vector<std::string> unsynced_directories_;
  std::string line_;  // the line being written, kept to reuse its memory
};

}  // namespace hl
