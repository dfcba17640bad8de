#pragma once
// The rows of an export a chunk at a time, so that no export holds its whole selection in
// memory: from the program's log files, merged in time order as they are read (SampleStream),
// or from samples already in memory (SetSource).
//
// The log files are read as they are written, each in time order; a file is opened when the
// merge reaches its first row and closed at its end, so only the files that overlap the rows in
// hand are open. A sample found in several files is kept once, by the loader's rule: the first
// read that holds a value, else the first read. A file whose rows go back in time cannot be
// merged this way: Unsorted() says so, and the caller reads the selection whole instead.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportLoader.h"
#include "export/ExportSet.h"

namespace hl {

class QcFlagCursor;

struct SampleChunk {
  struct Column {
    std::vector<uint8_t> present;  // the channel has a sample at the row's time
    std::vector<double> values;    // NaN: no data (or no sample)
    std::vector<double> spreads;
    std::vector<std::vector<uint8_t>> flags;  // per flag name of the channel, per row
  };
  std::vector<int64_t> times;
  std::vector<Column> columns;  // per channel
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The channels, without samples: names, units and flag names.
  virtual const std::vector<ExportChannel>& Channels() const = 0;
  // The next rows, at most max_rows of them; false when none are left or reading failed.
  virtual bool Next(size_t max_rows, SampleChunk& chunk) = 0;
  // The part read so far, 0 to 1.
  virtual double Progress() const = 0;
  // Next gave false because reading failed, not because the rows ended.
  virtual bool Failed() const { return false; }
};

class SetSource final : public SampleSource {
 public:
  explicit SetSource(const ExportSet& set);
  const std::vector<ExportChannel>& Channels() const override { return channels_; }
  bool Next(size_t max_rows, SampleChunk& chunk) override;
  double Progress() const override;

 private:
  const ExportSet& set_;
  std::vector<ExportChannel> channels_;
  std::vector<size_t> at_;
  size_t row_ = 0;
};

class SampleStream final : public SampleSource {
 public:
  SampleStream();
  ~SampleStream() override;
  // Reads every input's header and first row: the channels, and the station as the backup
  // files describe it. False as the loader's Load would be (Error() says why).
  bool Open(const ExportRequest& request, int current_year);
  // Their decimals are those of the rows read so far: after the last chunk, of the selection.
  const std::vector<ExportChannel>& Channels() const override { return channels_; }
  const StationInfo& Station() const { return station_; }
  bool Next(size_t max_rows, SampleChunk& chunk) override;
  double Progress() const override;

  bool Failed() const override { return !error_.empty(); }
  bool Unsorted() const { return unsorted_; }
  const std::string& Error() const { return error_; }
  // After the last chunk: unreadable lines per file, as the loader words them.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  struct Cursor;
  bool Activate(Cursor& cursor);
  bool Advance(Cursor& cursor);

  ExportRequest request_;
  int current_year_ = 0;
  std::vector<ExportChannel> channels_;
  StationInfo station_;
  std::vector<std::unique_ptr<Cursor>> cursors_;   // in input order
  std::vector<std::unique_ptr<QcFlagCursor>> qc_;  // per channel; null without QC files
  std::vector<size_t> pending_;                    // not yet opened, by first row's time
  size_t next_pending_ = 0;
  std::vector<size_t> active_;  // open, in input order
  size_t finished_ = 0;
  std::string error_;
  bool unsorted_ = false;
  std::vector<std::string> warnings_;
};

}  // namespace hl
