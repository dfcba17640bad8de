/*
 * Keeps a station's tidal datums in an INI section, works them out from harmonic constants and
 * turns the chosen ones into heights for drawing. Reading and writing both go through the names
 * DatumRows gives, so the keys in the section are those of the datum table. The computation loads
 * the constituent table first, because obtaining the constants and predicting from them both need
 * it, and hands over a result only when every step has succeeded.
 */
#include "tides/StationDatums.h"

#include <algorithm>
#include <cstdio>

#include "base/NumberFormat.h"
#include "tides/TcdFile.h"

namespace hl::tides {

// The result follows the order of DatumRows, not that of d.lines, and a name listed twice gives
// one entry. With LAT at -0.5 and MSL at 0.1, referring to LAT gives MSL as 0.6.
std::vector<ReferenceHeight> ReferenceHeights(const StationDatums& d) {
  std::vector<ReferenceHeight> out;
  const double base = d.refer_to_lat ? d.datums.lat : 0.0;
  for (const auto& [name, value] : DatumRows(d.datums))
    if (std::find(d.lines.begin(), d.lines.end(), name) != d.lines.end())
      out.push_back({name, value - base});
  return out;
}

std::optional<StationDatums> ReadDatumKeys(const IniDocument& ini) {
  const char* s = kTideDatumsSection;
  StationDatums d;
  const int from = ini.ReadInteger(s, "Epoch From", 0), to = ini.ReadInteger(s, "Epoch To", 0);
  // Absent epoch keys read as 0 and fail here, which is how a configuration without datums is told
  // apart.
  if (from < 1700 || to < from) return std::nullopt;
  d.datums.from_year = from;
  d.datums.to_year = to;
  d.source = ini.ReadString(s, "Source", "");
  d.refer_to_lat = ini.ReadInteger(s, "Refer To LAT", 0) != 0;
  // DatumRows returns a copy, so setting members inside the loop does not disturb the iteration.
  for (const auto& [name, value] : DatumRows(d.datums)) {
    double v = 0;
    if (const auto text = ini.Get(s, name); text && ParseReal(*text, v))
      SetDatum(d.datums, name, v);
  }
  // A new StationDatums already lists the five default lines; without the clear, the names read
  // below would be added to them.
  d.lines.clear();
  const std::string lines = ini.ReadString(s, "Reference Lines", "MHHW,MHW,MSL,MLW,MLLW");
  std::size_t at = 0;
  // For "MSL,MLW" the first comma is at 3 and the next search starts at 4; finding none, it takes
  // the text's end, 7, and at becomes 8, which ends the loop. Unknown or empty names match nothing
  // and are dropped.
  while (at <= lines.size()) {
    const std::size_t comma = std::min(lines.find(',', at), lines.size());
    std::string name = lines.substr(at, comma - at);
    std::erase(name, ' ');
    for (const char* known : kReferenceLineDatums)
      if (name == known) d.lines.push_back(name);
    at = comma + 1;
  }
  return d;
}

void WriteDatumKeys(IniDocument& ini, const std::optional<StationDatums>& d) {
  // With no datums given, the section already in the document stays as it is.
  if (!d) return;
  const char* s = kTideDatumsSection;
  ini.EraseSection(s);
  ini.WriteString(s, "Source", d->source);
  ini.WriteInteger(s, "Epoch From", d->datums.from_year);
  ini.WriteInteger(s, "Epoch To", d->datums.to_year);
  for (const auto& [name, value] : DatumRows(d->datums)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    ini.WriteString(s, name, buf);
  }
  ini.WriteInteger(s, "Refer To LAT", d->refer_to_lat ? 1 : 0);
  std::string lines;
  for (const std::string& name : d->lines) lines += (lines.empty() ? "" : ",") + name;
  ini.WriteString(s, "Reference Lines", lines);
}

// Shares run to 0.05 for the table, 0.05 to 0.55 for the constants and 1.0 at the end, so a share
// of 0.5 from ObtainConstants is reported as 0.30. An empty callback counts as consent to go on.
// No progress is reported while ComputeDatums runs, so a cancel cannot take effect there.
std::optional<std::string> ComputeStationDatums(const DatumsRequest& request, StationDatums& out,
                                                const AnalysisProgress& progress) {
  const auto report = [&](double share) { return !progress || progress(share); };
  const std::string tcd =
      request.constants.tcd_path.empty() ? DefaultTcdPath() : request.constants.tcd_path;
  if (tcd.empty()) return std::string("no TCD file: install the xtide-data package");
  if (request.to_year < request.from_year) return std::string("the epoch ends before it starts");
  ConstituentTable table;
  if (auto error = TcdFile(tcd).LoadTable(table)) return error;
  if (!report(0.05)) return std::string("cancelled");
  HarmonicConstants constants;
  PredictionFileOutcome outcome;
  if (auto error = ObtainConstants(request.constants, table, constants, outcome,
                                   [&](double share) { return report(0.05 + 0.5 * share); }))
    return error;
  if (!report(0.55)) return std::string("cancelled");
  StationDatums result;
  if (auto error =
          ComputeDatums(table, constants, request.from_year, request.to_year, result.datums))
    return error;
  if (outcome.record_mean) result.datums.msl = *outcome.record_mean;
  // A span of 29.6 days is written as 30, since adding 0.5 before the cut rounds it.
  switch (request.constants.source) {
    case PredictionFileRequest::Source::kConstantsFile:
      result.source = "Constants file " + request.constants.constants_path;
      break;
    case PredictionFileRequest::Source::kTcdStation:
      result.source =
          constants.source.empty() ? "TCD station " + request.constants.station : constants.source;
      break;
    case PredictionFileRequest::Source::kRecords:
      result.source =
          "Analysis of " + request.constants.channel + " (" +
          std::to_string(outcome.analysis ? outcome.analysis->samples : 0) + " values over " +
          std::to_string(
              static_cast<int>(outcome.analysis ? outcome.analysis->span_days + 0.5 : 0)) +
          " days)";
      break;
  }
  report(1.0);
  out = std::move(result);
  return std::nullopt;
}

}  // namespace hl::tides
