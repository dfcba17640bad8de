#pragma once
// The instrument's set-up as last read from it or from the configuration file: shown and edited
// by the wizard pages, written back to the instrument, printed in the backup file header and
// partly kept in the configuration file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace hl {

// One entry of the instrument's table of logged files, as texts of at most kMaxText characters.
// Size is the decimal text the instrument lists; SiteInfo is never filled from the table.
struct FileLogEntry {
  static constexpr size_t kMaxText = 60;
  std::string Name;
  std::string SiteInfo;
  std::string Date;
  std::string Time;
  std::string Size;
  bool NameCut = false;  // the instrument's name was longer than kMaxText, so Name is not it
};

struct InstrumentSettings {
  std::string SoftwareVersion;
  std::string SoftwareIssue;
  std::string SoftwareRelease;
  int FirmwareGeneration = 0;
  std::string FamilyName;
  int CtProbeFitted = 0;
  int OledFitted = 1;
  int MetInput = 0;
  int PressureFitted = 1;
  int RadarFitted = 0;
  std::string HeaderText;
  int StationId = 1;
  int TideUnits = 1;
  int WindSpeedUnits = 1;
  double SiteCalLowHeight = 0, SiteCalLowReading = 0;
  double SiteCalHighHeight = 0, SiteCalHighReading = 0;
  int SerialNumber = 54321;
  int UserBurstPeriod = 40;
  int UserBurstInterval = 1;
  std::string SiteInformation;
  std::string RunMode = "CONT";
  int BurstPreset = 1;
  int SamplingRateCode = 1;
  int OutputFormat = 0;
  std::string PressureCalibration;
  double UserCalGain = 1, UserCalOffset = 0;
  std::string Doi = "01", Moi = "01", Yoi = "00";
  int DisplayPeriod = 5;
  int RejectionRate = 50;
  int RadioFitted = 0;
  int RadioDelay = 0;
  int BluetoothFitted = 0;
  int BluetoothOnPeriod = 1;
  int AirPressureUnits = 0;
  int AirTemperatureUnits = 0;
  double RadarDatum = 0;
  double RadarMinRange = 0.5, RadarMaxRange = 20;
  std::string ClockText;
  TDateTime InstrumentClock = 0;
  int64_t ClockOffsetMs = 0;
  std::string PsuVolts = "0";
  int64_t MemoryUsed = 0;
  int64_t MemoryFitted = 1;
  int64_t MemoryFree = 1;
  std::vector<FileLogEntry> FileTable;
  int FileCount = 0;
  int InstrumentErrors = 0;
};

}  // namespace hl
