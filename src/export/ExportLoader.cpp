/*
 * Reads a whole selection into memory and merges it into one clean set. Load goes through the
 * inputs in their given order and appends each row's wanted columns to one list per channel. Only
 * after the last file are the lists sorted and thinned to one sample per time, then joined by
 * their flags, and the common time axis is built last from the result. The free functions decide
 * which logged columns are taken and which channel they belong to, matching names without their
 * units. TakeSet moves the set out, so it gives the result once per Load.
 */
#include "export/ExportLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/DateTime.h"
#include "core/LogFileReader.h"
#include "export/QcFlagCursor.h"

namespace hl {

// Counting stops at the first character that is no digit, so "1.25E3" gives 2; "7" and "7." give
// 0.
int DecimalsOf(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) return 0;
  size_t n = 0;
  while (point + 1 + n < text.size() && text[point + 1 + n] >= '0' && text[point + 1 + n] <= '9')
    ++n;
  return static_cast<int>(n);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kRowsPerProgress = 65536;

// Unreadable text and a logged no-data mark both become NaN, so later steps need only one test.
double ValueOrNaN(std::string_view text) {
  double value = 0;
  bool no_data = false;
  if (!ReadLoggedValue(text, value, no_data) || no_data) return kNaN;
  return value;
}

}  // namespace

std::string ChannelBaseName(const std::string& logged_name) {
  return logged_name.substr(0, logged_name.find(';'));
}

// "Pier Tide" and "Pier Tide;M" are the same channel, and the first units found stay. New channels
// are only appended, so an index handed out earlier remains valid.
int ExportChannelIndex(std::vector<ExportChannel>& channels, const std::string& logged_name) {
  const std::string name = ChannelBaseName(logged_name);
  const size_t semicolon = logged_name.find(';');
  for (size_t i = 0; i < channels.size(); ++i) {
    ExportChannel& c = channels[i];
    if (c.name != name) continue;
    if (c.units.empty() && semicolon != std::string::npos)
      c.units = logged_name.substr(semicolon + 1);
    return static_cast<int>(i);
  }
  ExportChannel c;
  c.name = name;
  if (semicolon != std::string::npos) c.units = logged_name.substr(semicolon + 1);
  channels.push_back(std::move(c));
  return static_cast<int>(channels.size() - 1);
}

bool ExportWants(const ExportRequest& request, const std::string& logged_name, bool backup) {
  const std::string name = ChannelBaseName(logged_name);
  if (request.channels.empty()) {
    // The blank is part of the comparison: "Pier" takes "Pier Tide" but not "Pier2 Tide".
    if (!request.station.empty() &&
        logged_name.compare(0, request.station.size() + 1, request.station + " ") != 0)
      return false;
  } else {
    bool named = false;
    // Base names are compared too, so a request for "Pier Tide;FT" also takes a column logged as
    // "Pier Tide;M".
    for (const std::string& w : request.channels)
      named = named || w == logged_name || w == name || ChannelBaseName(w) == name;
    if (!named) return false;
  }
  // An absent list lets every wanted backup column through, while a list that is set but empty
  // lets none through.
  if (!backup || !request.backup_channels) return true;
  for (const std::string& b : *request.backup_channels)
    if (ChannelBaseName(b) == name) return true;
  return false;
}

// Each field is filled on its own from the first backup file that has it; later files only close
// gaps.
void ReadBackupStation(const LogFileReader& reader, StationInfo& s) {
  if (s.serial_number.empty()) s.serial_number = reader.HeaderValue("Brinestaff S/N").value_or("");
  if (s.firmware.empty()) s.firmware = reader.HeaderValue("Firmware version").value_or("");
  if (s.station_id.empty()) s.station_id = reader.HeaderValue("Station ID").value_or("");
  if (s.site.empty()) s.site = reader.HeaderValue("Site info").value_or("");
}

int ExportLoader::ChannelIndex(const std::string& logged_name) {
  return ExportChannelIndex(set_.channels, logged_name);
}

bool ExportLoader::Load(const ExportRequest& request, int current_year,
                        const ExportProgress& progress) {
  error_.clear();
  warnings_.clear();
  cancelled_ = false;
  set_ = {};

  // Runs parallel to set_.channels: reads[i] holds the samples of channel i in reading order,
  // which decides between duplicates later.
  std::vector<std::vector<ExportSample>> reads;
  for (size_t f = 0; f < request.inputs.size(); ++f) {
    const std::string& path = request.inputs[f];
    LogFileReader reader;
    if (!reader.Open(path, current_year)) {
      error_ = path + " " + reader.Error();
      return false;
    }
    // Column of the file to channel of the set, -1 for a channel not exported.
    const bool backup = reader.FileLayout() == LogFileReader::Layout::kBackup;
    std::vector<int> target;
    for (const std::string& logged : reader.Channels()) {
      target.push_back(ExportWants(request, logged, backup) ? ChannelIndex(logged) : -1);
    }
    // Channels first seen in this file need a list before rows are stored. The size never shrinks,
    // so samples of earlier files stay.
    reads.resize(set_.channels.size());
    if (backup) ReadBackupStation(reader, set_.station);

    int64_t invalid = 0;
    int64_t first_invalid = 0;
    int64_t rows = 0;
    for (;;) {
      const LogFileReader::Status status = reader.Next();
      if (status == LogFileReader::Status::kEnd) break;
      if (status == LogFileReader::Status::kError) {
        error_ = path + " cannot be read on after line " + std::to_string(reader.LineNumber());
        return false;
      }
      if (status == LogFileReader::Status::kInvalid) {
        if (invalid++ == 0) first_invalid = reader.LineNumber();
        continue;
      }
      // Rows are counted before the period is tested, so a long file wholly outside it can still
      // be cancelled. The part reported is the middle of the file: the second of four inputs gives
      // (1 + 0.5) / 4 = 0.375.
      if (++rows % kRowsPerProgress == 0 && progress &&
          !progress((static_cast<double>(f) + 0.5) / static_cast<double>(request.inputs.size()))) {
        cancelled_ = true;
        error_ = "cancelled";
        return false;
      }
      const LogFileReader::Row& row = reader.CurrentRow();
      // Times are rounded to whole seconds before the test, so 99.6 counts as 100. As the end is
      // exclusive, two adjoining periods share no sample.
      const int64_t time = std::llround(ToUnixSeconds(row.stamp));
      if ((request.from && time < *request.from) || (request.to && time >= *request.to)) continue;
      for (size_t k = 0; k < target.size(); ++k) {
        if (target[k] < 0) continue;
        const size_t c = static_cast<size_t>(target[k]);
        const double value = ValueOrNaN(row.values[k]), spread = ValueOrNaN(row.spreads[k]);
        // A sample without data is stored as well, so its time still appears in the export.
        reads[c].push_back({time, value, spread});
        ExportChannel& channel = set_.channels[c];
        // Only real numbers count towards the decimals: "2.5" and "2.500" give 3, and a channel
        // without any value stays at -1.
        if (!std::isnan(value))
          channel.decimals = std::max(channel.decimals, DecimalsOf(row.values[k]));
        if (!std::isnan(spread))
          channel.spread_decimals = std::max(channel.spread_decimals, DecimalsOf(row.spreads[k]));
      }
    }
    if (invalid > 0) {
      warnings_.push_back(path + ": " + std::to_string(invalid) + " unreadable line" +
                          (invalid == 1 ? "" : "s") + " skipped, the first at line " +
                          std::to_string(first_invalid));
    }
    if (progress &&
        !progress(static_cast<double>(f + 1) / static_cast<double>(request.inputs.size()))) {
      cancelled_ = true;
      error_ = "cancelled";
      return false;
    }
  }

  // Channels asked for but found nowhere either fail the load or are added empty. Each added one
  // needs its list in reads, because the merge below indexes both by the same number.
  for (const std::string& w : request.channels) {
    const std::string name = ChannelBaseName(w);
    const bool found = std::any_of(set_.channels.begin(), set_.channels.end(),
                                   [&](const ExportChannel& c) { return c.name == name; });
    if (found) continue;
    if (request.require_channels) {
      error_ = "no input holds the channel " + w;
      return false;
    }
    ChannelIndex(w);
    reads.resize(set_.channels.size());
  }

  for (size_t i = 0; i < set_.channels.size(); ++i) {
    std::vector<ExportSample>& r = reads[i];
    // Stable, so that of equal times the first read comes first; files read in time order
    // need no sorting at all.
    auto earlier = [](const ExportSample& a, const ExportSample& b) { return a.time < b.time; };
    if (!std::is_sorted(r.begin(), r.end(), earlier)) std::stable_sort(r.begin(), r.end(), earlier);
    std::vector<ExportSample>& out = set_.channels[i].samples;
    out.reserve(r.size());
    // Equal times are now neighbours. If one time was read as NaN, 2.5 and 2.7 in that order, 2.5
    // replaces the NaN and 2.7 is dropped. The whole sample is replaced, so value and spread come
    // from the same read.
    for (const ExportSample& s : r) {
      if (!out.empty() && out.back().time == s.time) {
        // The same sample from another file: a read with a value wins over one without.
        if (std::isnan(out.back().value) && !std::isnan(s.value)) out.back() = s;
        continue;
      }
      out.push_back(s);
    }
    // Swapping with an empty vector releases the memory, which clear() would keep, so merged
    // channels are not held twice.
    std::vector<ExportSample>().swap(r);
  }
  // Flags are looked up after thinning, so that flags[f][i] belongs to samples[i]. Sorting or
  // dropping samples later would break that pairing.
  if (!request.qc_directory.empty()) {
    std::vector<uint8_t> flags;
    for (ExportChannel& c : set_.channels) {
      QcFlagCursor qc(request.qc_directory, c.name);
      if (qc.Names().empty()) continue;
      c.flag_names = qc.Names();
      c.flags.assign(c.flag_names.size(), std::vector<uint8_t>(c.samples.size()));
      for (size_t i = 0; i < c.samples.size(); ++i) {
        qc.At(c.samples[i].time, flags);
        for (size_t f = 0; f < flags.size(); ++f) c.flags[f][i] = flags[f];
      }
    }
  }
  set_.CollectTimes();
  return true;
}

}  // namespace hl
