/*
 * Loads the recorded and synthetic level series the detector tests run on into two parallel
 * vectors, one entry per line.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "base/DateTime.h"

namespace hl::warn::test {

struct Record {
  std::vector<TDateTime> utc;
  std::vector<double> level;
};

// A committed record, "time,level_m" or "seconds,offset_m" after a header line.
inline Record ReadRecord(const std::string& name) {
  Record r;
  std::ifstream in(std::string(HL_WARNING_FIXTURES) + "/" + name);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    const std::string first = line.substr(0, comma);
    auto utc = ParseIsoUtc(first);
    // A first field that is no ISO time is taken as seconds and turned into days: 60 becomes
    // 60/86400.
    r.utc.push_back(utc ? *utc : std::stod(first) / 86400.0);
    r.level.push_back(std::stod(line.substr(comma + 1)));
  }
  return r;
}

}  // namespace hl::warn::test
