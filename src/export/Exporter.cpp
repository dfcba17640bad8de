#include "export/Exporter.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/LogFileReader.h"
#include "export/CsvWriter.h"
#include "export/SampleStream.h"

namespace hl {
namespace {

// Maps the progress of one phase into its share [from, to) of the whole job.
ExportProgress Phase(const ExportProgress& progress, double from, double to) {
  // An empty callback stays empty, so the stages can still test it before calling. Otherwise a
  // stage's own 0 to 1 is scaled: with 0.4 and 0.9, half done reports 0.65.
  if (!progress) return {};
  return [progress, from, to](double part) { return progress(from + (to - from) * part); };
}

}  // namespace

std::string GroupedNumber(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 at 4,
  // then 1,234,567 at 1. Stopping at 0 keeps a comma from leading "123".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return n < 0 ? "-" + digits : digits;
}

std::string ExportResult::Summary() const {
  return GroupedNumber(samples) + (samples == 1 ? " sample of " : " samples of ") +
         std::to_string(channels) + (channels == 1 ? " channel written" : " channels written");
}

std::string CommonStationName(const std::vector<std::string>& names) {
  // A channel is logged as its station's name, a blank and its label: the station ends at a
  // blank every name has at the same place, before a label each of them still holds. One name
  // alone does not say where its station's name ends.
  std::vector<std::string> distinct;
  for (const std::string& name : names)
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end())
      distinct.push_back(name);
  if (distinct.size() < 2) return {};
  std::string common = distinct.front();
  for (size_t k = 1; k < distinct.size() && !common.empty(); ++k) {
    const std::string& name = distinct[k];
    size_t n = 0;
    while (n < common.size() && n < name.size() && common[n] == name[n]) ++n;
    const bool word_end = n == common.size() && n < name.size() && name[n] == ' ';
    if (!word_end) {
      const size_t blank = n == 0 ? std::string::npos : common.rfind(' ', n - 1);
      n = (blank == std::string::npos) ? 0 : blank;
    }
    common.resize(n);
  }
  // Every later name ends short of it or goes on past it; the first may be it whole.
  if (common == distinct.front()) {
    const size_t blank = common.rfind(' ');
    common.resize(blank == std::string::npos ? 0 : blank);
  }
  while (!common.empty() && common.back() == ' ') common.pop_back();
  return common;
}

std::vector<std::string> LoggedChannelNames(const ExportRequest& request, int current_year) {
  std::vector<std::string> names;
  for (const std::string& path : request.inputs) {
    LogFileReader reader;
    if (!reader.Open(path, current_year)) continue;
    for (const std::string& logged : reader.Channels()) names.push_back(ChannelBaseName(logged));
  }
  return names;
}

namespace {

// The station as the job and the files know it; false when it has no name at all. Without a
// name from the caller, the channels the files hold may name it, never the channels asked for.
bool NameStation(const ExportJob& job, const StationInfo& from_files, int current_year,
                 StationInfo& station, ExportResult& result) {
  station = job.station;
  if (job.station_from_backup_header) {
    if (station.serial_number.empty()) station.serial_number = from_files.serial_number;
    if (station.station_id.empty()) station.station_id = from_files.station_id;
    if (station.site.empty()) station.site = from_files.site;
    if (station.firmware.empty()) station.firmware = from_files.firmware;
  }
  if (station.name.empty())
    station.name = CommonStationName(LoggedChannelNames(job.request, current_year));
  if (station.name.empty()) station.name = station.site;
  if (!station.name.empty()) return true;
  result.outcome = ExportResult::Outcome::kBadInput;
  result.error = "the station has no name: give it in the configuration or with --station";
  return false;
}

// NetCDF straight from the files, a slice at a time. nullopt when a file's rows go back in
// time, so that the selection must be read whole.
std::optional<ExportResult> StreamNetcdf(const ExportJob& job, int current_year,
                                         const ExportProgress& progress) {
  ExportResult result;
  SampleStream stream;
  if (!stream.Open(job.request, current_year)) {
    if (stream.Unsorted()) return std::nullopt;
    result.outcome = ExportResult::Outcome::kBadInput;
    result.error = stream.Error();
    return result;
  }
  StationInfo station;
  if (!NameStation(job, stream.Station(), current_year, station, result)) return result;
  result.channels = static_cast<int>(stream.Channels().size());
  NetcdfWritten written;
  std::string error;
  if (!WriteNetcdf(stream, station, job.output, job.netcdf, Phase(progress, 0, 0.8), error,
                   &written)) {
    if (stream.Unsorted()) return std::nullopt;
    if (stream.Failed()) {
      result.outcome = ExportResult::Outcome::kBadInput;
      result.error = stream.Error();
    } else {
      result.outcome = error == "cancelled" ? ExportResult::Outcome::kCancelled
                                            : ExportResult::Outcome::kNotWritten;
      result.error = error;
    }
    return result;
  }
  result.warnings = stream.Warnings();
  result.samples = written.samples;
  result.rows = written.rows;
  if (!VerifyNetcdf(stream.Channels(), job.output, written, error)) {
    result.outcome = ExportResult::Outcome::kNotWritten;
    result.error = "the file written does not read back as written: " + error;
    return result;
  }
  if (progress) progress(1.0);
  result.outcome = ExportResult::Outcome::kWritten;
  return result;
}

// CSV straight from the files, a chunk at a time. A first pass over the files learns the decimals
// each channel was logged with (the values are printed with them), the second writes. nullopt
// when a file's rows go back in time, so that the selection must be read whole.
std::optional<ExportResult> StreamCsv(const ExportJob& job, int current_year,
                                      const ExportProgress& progress) {
  ExportResult result;
  const auto open = [&](SampleStream& stream) {
    if (stream.Open(job.request, current_year)) return true;
    result.outcome = ExportResult::Outcome::kBadInput;
    result.error = stream.Error();
    return false;
  };
  std::vector<ExportChannel> channels;
  {
    SampleStream first;
    if (!open(first)) {
      if (first.Unsorted()) return std::nullopt;
      return result;
    }
    SampleChunk chunk;
    while (first.Next(65536, chunk)) {
      if (progress && !progress(0.4 * first.Progress())) {
        result.outcome = ExportResult::Outcome::kCancelled;
        result.error = "cancelled";
        return result;
      }
    }
    if (first.Unsorted()) return std::nullopt;
    if (first.Failed()) {
      result.outcome = ExportResult::Outcome::kBadInput;
      result.error = first.Error();
      return result;
    }
    channels = first.Channels();
  }
  SampleStream stream;
  if (!open(stream)) return result;
  StationInfo station;
  if (!NameStation(job, stream.Station(), current_year, station, result)) return result;
  result.channels = static_cast<int>(channels.size());
  CsvOptions csv;
  csv.archive = job.netcdf.archive;
  csv.program = "Harbourline " HL_VERSION;
  CsvWritten written;
  std::string error;
  if (!WriteCsv(stream, channels, station, job.output, Phase(progress, 0.4, 0.9), error, csv,
                &written)) {
    if (stream.Failed()) {
      result.outcome = ExportResult::Outcome::kBadInput;
      result.error = stream.Error();
    } else {
      result.outcome = error == "cancelled" ? ExportResult::Outcome::kCancelled
                                            : ExportResult::Outcome::kNotWritten;
      result.error = error;
    }
    return result;
  }
  result.warnings = stream.Warnings();
  result.samples = written.samples;
  result.rows = written.rows;
  if (!VerifyCsv(job.output, written, error)) {
    result.outcome = ExportResult::Outcome::kNotWritten;
    result.error = "the file written does not read back as written: " + error;
    return result;
  }
  if (progress) progress(1.0);
  result.outcome = ExportResult::Outcome::kWritten;
  return result;
}

// A profile's file of the tide channel straight from the files, read afresh for each pass.
// nullopt when the inputs hold no such channel (the whole reading says so) or a file's rows go
// back in time, so that the selection must be read whole.
std::optional<ExportResult> StreamProfile(const ExportJob& job, int current_year,
                                          const ExportProgress& progress) {
  ExportRequest request = job.request;
  {
    SampleStream headers;
    if (!headers.Open(job.request, current_year)) return std::nullopt;
    ExportSet probe;
    probe.channels = headers.Channels();
    const ExportChannel* tide = TideChannel(probe, job.profile_channel);
    if (!tide) return std::nullopt;
    request.channels = {tide->name};
  }
  ExportResult result;
  std::vector<std::unique_ptr<SampleStream>> streams;
  const ProfileSources open = [&]() -> SampleSource* {
    auto stream = std::make_unique<SampleStream>();
    const bool opened = stream->Open(request, current_year);
    streams.push_back(std::move(stream));
    return opened ? streams.back().get() : nullptr;
  };
  StationInfo station;
  {
    SampleStream first;
    if (!first.Open(request, current_year)) return std::nullopt;
    if (!NameStation(job, first.Station(), current_year, station, result)) return result;
  }
  std::string error;
  int64_t samples = 0;
  const bool written =
      WriteProfile(job.profile, station, open, job.netcdf, job.output, error, &samples, progress);
  for (const auto& s : streams)
    if (s->Unsorted()) return std::nullopt;
  if (!written) {
    result.outcome = error == "cancelled" ? ExportResult::Outcome::kCancelled
                                          : ExportResult::Outcome::kNotWritten;
    result.error = error;
    for (const auto& s : streams) {
      if (!s->Failed()) continue;
      result.outcome = ExportResult::Outcome::kBadInput;
      result.error = s->Error();
      break;
    }
    return result;
  }
  result.warnings = streams.back()->Warnings();
  result.samples = samples;
  result.channels = 1;
  result.rows = samples;
  if (progress) progress(1.0);
  result.outcome = ExportResult::Outcome::kWritten;
  return result;
}

}  // namespace

ExportResult RunExport(const ExportJob& job, int current_year, const ExportProgress& progress) {
  if (job.format == ExportFormat::kNetcdf && job.profile == ExportProfile::kPlain) {
    if (auto streamed = StreamNetcdf(job, current_year, progress)) return *streamed;
  }
  if (job.format == ExportFormat::kCsv && job.profile == ExportProfile::kPlain) {
    if (auto streamed = StreamCsv(job, current_year, progress)) return *streamed;
  }
  if (job.profile != ExportProfile::kPlain) {
    if (auto streamed = StreamProfile(job, current_year, progress)) return *streamed;
  }
  ExportResult result;
  // A profile writes the tide channel alone: only that channel is read, found among the
  // channels the files' headers name.
  ExportRequest request = job.request;
  if (job.profile != ExportProfile::kPlain) {
    SampleStream headers;
    if (headers.Open(job.request, current_year)) {
      ExportSet probe;
      probe.channels = headers.Channels();
      if (const ExportChannel* tide = TideChannel(probe, job.profile_channel)) {
        request.channels = {tide->name};
      }
    }
  }
  ExportLoader loader;
  if (!loader.Load(request, current_year, Phase(progress, 0, 0.4))) {
    result.outcome =
        loader.Cancelled() ? ExportResult::Outcome::kCancelled : ExportResult::Outcome::kBadInput;
    result.error = loader.Error();
    return result;
  }
  result.warnings = loader.Warnings();
  ExportSet set = loader.TakeSet();
  StationInfo station;
  if (!NameStation(job, set.station, current_year, station, result)) return result;
  set.station = station;
  if (job.profile != ExportProfile::kPlain) {
    const ExportChannel* tide = TideChannel(set, job.profile_channel);
    if (!tide) {
      result.outcome = ExportResult::Outcome::kBadInput;
      result.error = job.profile_channel.empty()
                         ? "no channel of the inputs is a water level"
                         : "no input holds the channel " + job.profile_channel;
      return result;
    }
    std::string error;
    if (!WriteProfile(job.profile, set, *tide, job.netcdf, job.output, error)) {
      result.outcome = ExportResult::Outcome::kNotWritten;
      result.error = error;
      return result;
    }
    result.samples = static_cast<int64_t>(tide->samples.size());
    result.channels = 1;
    result.rows = result.samples;
    if (progress) progress(1.0);
    result.outcome = ExportResult::Outcome::kWritten;
    return result;
  }

  result.samples = set.SampleCount();
  result.channels = static_cast<int>(set.channels.size());
  result.rows = static_cast<int64_t>(set.times.size());

  std::string error;
  const bool netcdf = job.format == ExportFormat::kNetcdf;
  CsvOptions csv;
  csv.archive = job.netcdf.archive;
  csv.program = "Harbourline " HL_VERSION;
  const ExportProgress write_progress = Phase(progress, 0.4, 0.9);
  const bool written = netcdf ? WriteNetcdf(set, job.output, job.netcdf, write_progress, error)
                              : WriteCsv(set, job.output, write_progress, error, csv);
  if (!written) {
    result.outcome = error == "cancelled" ? ExportResult::Outcome::kCancelled
                                          : ExportResult::Outcome::kNotWritten;
    result.error = error;
    return result;
  }
  const bool same =
      netcdf ? VerifyNetcdf(set, job.output, error) : VerifyCsv(set, job.output, error, csv);
  if (!same) {
    result.outcome = ExportResult::Outcome::kNotWritten;
    result.error = "the file written does not read back as written: " + error;
    return result;
  }
  if (progress) progress(1.0);
  result.outcome = ExportResult::Outcome::kWritten;
  return result;
}

}  // namespace hl
