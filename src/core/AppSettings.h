#pragma once
// The program's own settings, kept in the configuration file.

#include <array>
#include <string>

namespace hl {

// Period of the backup file.
enum class FilePeriod : int { kContinuous = 0, kDaily = 1, kWeekly = 2, kMonthly = 3 };

struct AppSettings {
  int ViewPoints = 60;
  int CurrentPreset = 1;         // 1 to 6
  int OldDataPeriodMs = 300000;  // age after which a value counts as stale
  int MultiGauge = 0;
  FilePeriod Period = FilePeriod::kContinuous;
  int DailySave = 0;
  std::string DailyDirectory;  // ends with the path separator when set
  int BackupSave = 0;
  std::string BackupDirectory;
  int RemoteOpen = 1;
  std::string RemoteDirectory;
  std::array<int, 5> PredictionMode{1, 1, 1, 1, 1};      // 1 calendar day, 2 a 24-hour band
  std::array<int, 5> PredictionTracking{0, 0, 0, 0, 0};  // 1 redraws every minute
};

}  // namespace hl
