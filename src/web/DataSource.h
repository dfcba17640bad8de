#pragma once
// Where the web server reads logged samples from: the program's own daily and backup files,
// through the export's readers. Called on the server's thread, so it holds its own copy of the
// folder settings and never touches the live store.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/AppSettings.h"
#include "export/ExportSet.h"

namespace hl::web {

class DataSource {
 public:
  virtual ~DataSource() = default;
  // The samples of the channels (full names as logged) with from <= time < to, or why they could
  // not be read.
  virtual std::variant<ExportSet, std::string> Read(const std::vector<std::string>& channels,
                                                    int64_t from, int64_t to) = 0;
};

class FileDataSource final : public DataSource {
 public:
  FileDataSource(AppSettings app, int current_year) : app_(std::move(app)), year_(current_year) {}
  std::variant<ExportSet, std::string> Read(const std::vector<std::string>& channels, int64_t from,
                                            int64_t to) override;

 private:
  AppSettings app_;
  int year_;
};

}  // namespace hl::web
