#pragma once
// A root folder for a benchmark, removed with everything in it at the end, and the files the
// benchmarks put in it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace hl::bench {

class BenchRoot {
 public:
  explicit BenchRoot(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "Setup");
  }
  ~BenchRoot() { std::filesystem::remove_all(path_); }
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;

  std::string path() const { return path_.string(); }
  void WriteIni(const std::string& text) const {
    std::ofstream((path_ / "Setup" / "HARBOURLINE.INI").string(), std::ios::binary) << text;
  }
  // An hourly prediction file of a leap year, p<n>.kp04: 366 days of two lines of twelve
  // heights, each slot's curve shifted a little. Returns its path.
  std::string WritePrediction(int n = 1) const {
    const std::string file = (path_ / ("p" + std::to_string(n) + ".kp04")).string();
    std::ofstream out(file, std::ios::binary);
    out << "Station " << n << " hourly predicted heights (mm) from 00:00 1 January\r\n";
    char field[8];
    for (int line = 0; line < 732; ++line) {
      for (int f = 0; f < 12; ++f) {
        std::snprintf(field, sizeof field, "%5d", 2000 + (line * 12 + f + n * 97) % 1500);
        out << field;
      }
      out << "\r\n";
    }
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace hl::bench
