/*
 * Turns constants text into HarmonicConstants and back. ParseConstantsCsv cuts comments, splits
 * each remaining line at its commas and checks the fields against the ConstituentTable;
 * ReadConstantsFile loads a whole file and hands its text to that parser, and FormatConstantsCsv
 * writes the same layout again. Errors travel as optional strings, where an empty optional means
 * success. The parser builds its result aside and moves it into the caller's object at the end, so
 * a refused text leaves that object as it was.
 */
#include "tides/HarmonicConstants.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace hl::tides {
namespace {

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Yields at least one field, even for an empty line, so callers may read element 0 unchecked.
// Empty fields are kept: "M2,,5" gives three, which lets the field count and the number checks
// catch them.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    // At the last field comma is npos; npos - start is still larger than what remains, and substr
    // clamps it to the end of the line.
    fields.push_back(Trim(line.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Accepts the text only when strtod consumes all of it, so "1.2m" is refused, as are "nan", "inf"
// and values that overflow to infinity.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> ParseConstantsCsv(const std::string& text, const ConstituentTable& table,
                                             HarmonicConstants& out) {
  HarmonicConstants result;
  // The closing move replaces the whole of out, so the source name set by the caller has to be
  // carried over here.
  result.source = out.source;
  std::istringstream in(text);
  std::string raw;
  int line_no = 0;
  bool have_z0 = false;
  std::vector<bool> seen(table.size(), false);
  while (std::getline(in, raw)) {
    ++line_no;
    const std::size_t hash = raw.find('#');
    const std::string line = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitFields(line);
    const std::string where = "line " + std::to_string(line_no) + ": ";
    if (EqualsNoCase(f[0], "name")) continue;  // the header line
    if (EqualsNoCase(f[0], "Z0")) {
      if (f.size() < 2 || f.size() > 3) return where + "Z0 needs one value, the level in metres";
      const auto z0 = Number(f[1]);
      if (!z0) return where + "Z0 level \"" + f[1] + "\" is not a number";
      if (have_z0) return where + "Z0 is given twice";
      have_z0 = true;
      result.z0_m = *z0;
      continue;
    }
    if (f.size() != 3)
      return where + "expected name,amplitude_m,phase_deg but found " + std::to_string(f.size()) +
             " fields";
    const int c = table.Find(f[0]);
    if (c < 0) return where + "unknown constituent \"" + f[0] + "\"";
    // Duplicates are tracked by table index and not by spelling, so two aliases of one constituent
    // also count as given twice.
    if (seen[c]) return where + "constituent \"" + f[0] + "\" is given twice";
    seen[c] = true;
    const auto amplitude = Number(f[1]);
    if (!amplitude || *amplitude < 0)
      return where + "amplitude of " + f[0] + " \"" + f[1] + "\" is not a number of metres >= 0";
    const auto phase = Number(f[2]);
    if (!phase) return where + "phase of " + f[0] + " \"" + f[2] + "\" is not a number of degrees";
    ConstituentConstant k;
    k.name = table.PublishedName(c);
    k.index = c;
    k.amplitude_m = *amplitude;
    // fmod keeps the sign of its argument, hence the added turn and second fmod: -30 becomes 330,
    // and 725 becomes 5, then 365, then 5. The result lies in [0, 360).
    k.phase_deg = std::fmod(std::fmod(*phase, 360.0) + 360.0, 360.0);
    result.constituents.push_back(k);
  }
  // A level alone is enough, and so are constituents without a level, in which case z0_m stays 0.
  if (!have_z0 && result.constituents.empty()) return std::string("no constants found");
  out = std::move(result);
  return std::nullopt;
}

std::optional<std::string> ReadConstantsFile(const std::string& path, const ConstituentTable& table,
                                             HarmonicConstants& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot read \"" + path + "\": " + std::strerror(errno);
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  // Set before parsing because ParseConstantsCsv copies it into the result; it therefore changes
  // even when the parse then fails.
  out.source = path;
  if (auto error = ParseConstantsCsv(text, table, out)) return path + ": " + *error;
  return std::nullopt;
}

std::string FormatConstantsCsv(const HarmonicConstants& constants) {
  std::string text;
  if (!constants.source.empty()) text += "# " + constants.source + "\n";
  text += "name,amplitude_m,phase_deg\n";
  char buf[160];
  std::snprintf(buf, sizeof buf, "Z0,%.4f\n", constants.z0_m);
  text += buf;
  for (const ConstituentConstant& k : constants.constituents) {
    // The errors go behind a "#", which the parser cuts off, so the line still reads as three
    // fields but the errors are not restored on reading.
    if (k.amplitude_se >= 0) {
      std::snprintf(buf, sizeof buf, "%s,%.4f,%.2f  # se %.4f m, %.2f deg\n", k.name.c_str(),
                    k.amplitude_m, k.phase_deg, k.amplitude_se, k.phase_se_deg);
    } else {
      std::snprintf(buf, sizeof buf, "%s,%.4f,%.2f\n", k.name.c_str(), k.amplitude_m, k.phase_deg);
    }
    text += buf;
  }
  return text;
}

}  // namespace hl::tides
