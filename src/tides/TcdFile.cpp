/*
 * Reads constituent tables, station lists and station constants out of a TCD file through libtcd.
 * The library calls take no database handle, so every public method that reads the file holds one
 * process-wide mutex while an OpenDb object keeps the file open. ReadStation first uses Stations
 * to turn a name into a record number, then reopens the file to fetch that record. What leaves
 * here is converted to the program's terms: metres, UTF-8 station names and phases referred to
 * UTC.
 */
#include "tides/TcdFile.h"

#include <tcd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace hl::tides {
namespace {

// The mutex is not recursive, so a method that holds it must not call another that takes it. Being
// a local static, it is constructed on first use, and that construction is thread-safe.
std::mutex& TcdLock() {
  static std::mutex lock;
  return lock;
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Opens the file for the lifetime of the object; the caller holds TcdLock.
class OpenDb {
 public:
  explicit OpenDb(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports a missing path as false instead of throwing; ok_ then stays
    // false and the destructor closes nothing.
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string copy = path;  // libtcd takes a non-const string
    ok_ = open_tide_db(copy.data());
  }
  ~OpenDb() {
    if (ok_) close_tide_db();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

std::string CannotRead(const std::string& path) {
  return "cannot read the TCD file \"" + path + "\"";
}

// Level units the file's amplitudes and datum are given in; 0 for units that are not a height.
double MetresPerUnit(const std::string& units) {
  const std::string u = Lower(units);
  if (u == "feet") return 0.3048;
  if (u == "meters" || u == "metres") return 1.0;
  return 0.0;
}

// Names in the file are Latin-1 (a few carry a degree sign or a fraction).
std::string FromLatin1(const char* text) {
  // Code points 0x80 to 0xFF need two bytes in UTF-8, the top two bits in the first and the low
  // six in the second: the degree sign 0xB0 becomes 0xC2 0xB0.
  std::string out;
  for (const char* p = text; *p; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

// Subordinate stations and stations in units that are not a height, such as current speeds, are
// turned away; for the rest MetresPerUnit gives a usable scale.
bool IsLevelStation(const TIDE_RECORD& rec) {
  return rec.header.record_type == REFERENCE_STATION &&
         MetresPerUnit(get_level_units(rec.level_units)) > 0;
}

}  // namespace

std::string DefaultTcdPath() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("HARBOURLINE_TCD"); env && *env) return env;
  std::error_code ec;
  std::vector<std::string> found;
  // With ec a missing directory gives an empty loop instead of an exception, and the function then
  // returns an empty string, which MakePredictionFile reports.
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/xtide", ec))
    if (e.path().extension() == ".tcd") found.push_back(e.path().string());
  // Directory order is unspecified; sorting makes the choice among several files repeatable.
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.front();
}

std::optional<std::string> TcdFile::LoadTable(ConstituentTable& out) const {
  std::lock_guard<std::mutex> guard(TcdLock());
  // Declared before db so that it is destroyed after it: the file is closed while the lock is
  // still held. The other methods keep the same order.
  OpenDb db(path_);
  if (!db.ok()) return CannotRead(path_);
  const DB_HEADER_PUBLIC header = get_tide_db_header();
  const int n = static_cast<int>(header.constituents);
  const int years = static_cast<int>(header.number_of_years);
  std::vector<ConstituentTable::Entry> entries(n);
  std::vector<std::vector<float>> equilibrium(n), node(n);
  for (int c = 0; c < n; ++c) {
    entries[c].name = get_constituent(c);
    entries[c].speed = get_speed(c);
    const float* e = get_equilibriums(c);
    // Copies one value per year, so these vectors do not depend on library memory after the file
    // is closed.
    equilibrium[c].assign(e, e + years);
    const float* f = get_node_factors(c);
    node[c].assign(f, f + years);
  }
  out = ConstituentTable(header.start_year, std::move(entries), equilibrium, node);
  return std::nullopt;
}

std::optional<std::string> TcdFile::Stations(std::vector<TcdStation>& out) const {
  std::lock_guard<std::mutex> guard(TcdLock());
  OpenDb db(path_);
  if (!db.ok()) return CannotRead(path_);
  const DB_HEADER_PUBLIC header = get_tide_db_header();
  auto rec = std::make_unique<TIDE_RECORD>();
  out.clear();
  for (int i = 0; i < static_cast<int>(header.number_of_records); ++i) {
    TIDE_STATION_HEADER h;
    // The partial read fetches just the header, which spares a full read for records that are not
    // reference stations. Records that cannot be read are passed over and do not fail the list.
    if (!get_partial_tide_record(i, &h) || h.record_type != REFERENCE_STATION) continue;
    if (read_tide_record(i, rec.get()) < 0 || !IsLevelStation(*rec)) continue;
    out.push_back({i, FromLatin1(rec->header.name), rec->header.latitude, rec->header.longitude,
                   get_level_units(rec->level_units), get_datum(rec->datum)});
  }
  return std::nullopt;
}

std::optional<std::string> TcdFile::ReadStation(const std::string& name,
                                                const ConstituentTable& table,
                                                HarmonicConstants& out) const {
  std::vector<TcdStation> stations;
  // Must run before this method takes the lock, since Stations locks the same mutex itself.
  if (auto error = Stations(stations)) return error;
  const std::string wanted = Lower(name);
  const TcdStation* match = nullptr;
  std::vector<const TcdStation*> partial;
  for (const TcdStation& s : stations) {
    const std::string lower = Lower(s.name);
    // A whole-name match, whatever its case, wins at once, even if the same text also occurs
    // inside other station names.
    if (lower == wanted) {
      match = &s;
      break;
    }
    // find reports an empty string as present in every name, so an empty request is kept from
    // matching all stations. The pointers stay valid because stations is not changed after this
    // loop.
    if (!wanted.empty() && lower.find(wanted) != std::string::npos) partial.push_back(&s);
  }
  if (!match) {
    if (partial.empty()) return "no reference station named \"" + name + "\" in \"" + path_ + "\"";
    if (partial.size() > 1) {
      std::string message = "\"" + name + "\" matches " + std::to_string(partial.size()) +
                            " reference stations; give the whole name, e.g. \"" + partial[0]->name +
                            "\" or \"" + partial[1]->name + "\"";
      return message;
    }
    match = partial.front();
  }

  std::lock_guard<std::mutex> guard(TcdLock());
  OpenDb db(path_);
  if (!db.ok()) return CannotRead(path_);
  auto rec = std::make_unique<TIDE_RECORD>();
  if (read_tide_record(match->record, rec.get()) < 0) return CannotRead(path_);
  const double scale = MetresPerUnit(get_level_units(rec->level_units));
  // Phases are given against the standard time of zone_offset (hours and minutes east of UTC);
  // referred to UTC each phase lag shifts by the constituent's speed times that offset.
  const int zone = rec->zone_offset;
  // Division and remainder both truncate toward zero, so the sign carries to both parts: -330
  // gives -3 and -30, hence -3.5 hours.
  const double zone_hours = (zone / 100) + (zone % 100) / 60.0;
  const DB_HEADER_PUBLIC header = get_tide_db_header();
  HarmonicConstants result;
  result.source = "TCD station " + match->name;
  result.z0_m = rec->datum_offset * scale;
  for (int c = 0; c < static_cast<int>(header.constituents); ++c) {
    // Skipped before the lookup, so a constituent the station does not use cannot cause the
    // missing-from-tables error.
    if (rec->amplitude[c] <= 0) continue;
    // The lookup goes by name because c numbers the constituents of this file, while the stored
    // index must refer to the table the caller passed.
    const int k = table.Find(get_constituent(c));
    if (k < 0)
      return std::string("constituent ") + get_constituent(c) + " of \"" + match->name +
             "\" is missing from the tables";
    ConstituentConstant cc;
    cc.index = k;
    cc.name = table.PublishedName(k);
    cc.amplitude_m = rec->amplitude[c] * scale;
    // At 30 degrees an hour and a zone of -5 hours, an epoch of 300 becomes 300 + 150 = 450, which
    // the next line brings to 90.
    double g = rec->epoch[c] - table.at(k).speed * zone_hours;
    g = std::fmod(std::fmod(g, 360.0) + 360.0, 360.0);
    cc.phase_deg = g;
    result.constituents.push_back(cc);
  }
  out = std::move(result);
  return std::nullopt;
}

}  // namespace hl::tides
