#pragma once
// A station on a root in a temporary folder, on the virtual clock (from 1 March 2026, 10:00) with
// memory ports: Start() writes the configuration and reads it as the program's start does;
// LogSample() logs a row of station 1 as the instrument's sentence would: the tide in slot 0 and,
// when given, the air pressure in slot 4.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Station.h"
#include "base/DateTime.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/TestSupport.h"

namespace hl::test {

class StationRootFixture : public ::testing::Test {
 protected:
  StationRootFixture()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0)), ports(scheduler) {
    std::filesystem::create_directories(dir.path() + "/Setup");
  }

  std::unique_ptr<Station> Start(const std::string& ini_text) {
    dir.Write("Setup/HARBOURLINE.INI", ini_text);
    auto station = std::make_unique<Station>(scheduler, status, ports, dir.path());
    station->ReadIniFile();
    return station;
  }

  static void LogSample(Station& s, TDateTime t, double tide,
                        std::optional<double> pressure = std::nullopt) {
    ParsedSample p;
    p.station = 1;
    p.instant = t;
    p.date = DatePart(t);
    p.time = TimePart(t);
    LatestValues latest;
    latest.pairs[0] = {tide, 0.01};
    if (pressure) latest.pairs[4] = {*pressure, 0.0};
    s.store().StoreSample(p, latest);
  }

  TempDir dir;
  VirtualScheduler scheduler;
  RecordingStatusSink status;
  MemoryLinkProvider ports;
};

}  // namespace hl::test
