#pragma once
// The detector's own channels on disk: one file per channel and UTC day,
// "<data folder>/Warning/<channel name>_<yyyyMMdd>.csv", a header and one line per sample:
//
//   time,level_m,long_forecast_m,short_forecast_m,signal_m,rms_m,alert_level
//   2026-03-01T02:00:00Z,3.1520,3.1490,3.1544,0.0054,0.0041,0
//
// Values not known yet (the fits filling) are empty. Lines are appended with open, write and
// close; the station's syncer makes them durable with its other files.

#include <memory>
#include <string>
#include <string_view>

#include "base/MessageLog.h"
#include "core/FileSyncer.h"
#include "warning/ChannelDetector.h"

namespace hl::warn {

inline constexpr std::string_view kWarningFileHeader =
    "time,level_m,long_forecast_m,short_forecast_m,signal_m,rms_m,alert_level";

std::string WarningFileName(std::string_view channel_name, TDateTime utc);
void AppendWarningLine(std::string& out, const AnomalyPoint& point);

class WarningLog {
 public:
  // directory ends with "/"; created when missing. log may be null.
  WarningLog(std::string directory, MessageLog* log);
  ~WarningLog();
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;

  // False when it could not be written (reported once until a write works again).
  bool Append(std::string_view channel_name, const AnomalyPoint& point);
  // The files share the station's syncer; before the first sample. Without one they have their
  // own, which syncs at each Sync.
  void UseSyncService(std::shared_ptr<SyncService> sync);
  void Sync();
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
  MessageLog* log_;
  bool failed_ = false;
  bool sync_failed_ = false;
  std::shared_ptr<SyncService> sync_;
  bool own_sync_ = true;
  int sync_writer_ = 0;
  std::string line_;
};

}  // namespace hl::warn
