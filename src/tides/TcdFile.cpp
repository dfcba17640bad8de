#include "tides/TcdFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <tcd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

// Opens the file for the lifetime of the object; the caller holds TcdLock. libtcd opens what it
// is given for writing as well as reading, so it never gets the file itself: the file is opened
// read-only here and copied into an anonymous in-memory file, which libtcd opens instead. Where
// that cannot be done (no memfd), libtcd opens the file itself as before.
class OpenDb {
 public:
  explicit OpenDb(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string name = path;
    const int copy = CopyToMemory(path);
    if (copy == -2) return;  // the file cannot be read or is not a TCD file
    if (copy >= 0) {
      memory_ = copy;
      name = "/proc/self/fd/" + std::to_string(copy);
    }
    ok_ = open_tide_db(name.data());  // libtcd takes a non-const string
  }
  ~OpenDb() {
    if (ok_) close_tide_db();
    if (memory_ >= 0) ::close(memory_);
  }
  bool ok() const { return ok_; }

 private:
  // The descriptor of an in-memory copy, -1 when no copy can be made here, -2 when the file
  // cannot be read or is not a TCD file.
  static int CopyToMemory(const std::string& path) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -2;
    const int out = static_cast<int>(::memfd_create("tcd", MFD_CLOEXEC));
    if (out < 0) {
      ::close(in);
      return -1;
    }
    char buffer[1 << 16];
    // libtcd aborts the program on a file that is not one of its own: look at the first line
    // before it does.
    static constexpr char kMagic[] = "[VERSION]";
    bool good = ::pread(in, buffer, sizeof kMagic - 1, 0) == sizeof kMagic - 1 &&
                std::memcmp(buffer, kMagic, sizeof kMagic - 1) == 0;
    while (good) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        good = false;
        break;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          good = false;
          break;
        }
        done += w;
      }
      if (!good) break;
    }
    ::close(in);
    if (!good || ::lseek(out, 0, SEEK_SET) != 0) {
      ::close(out);
      return -2;
    }
    return out;
  }

  bool ok_ = false;
  int memory_ = -1;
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

namespace {

// A reference station's constants as the file holds them.
struct StationRecord {
  double scale = 1;         // metres per unit of the file's levels
  double zone_hours = 0;    // of the standard time the phases are given against
  double datum_offset = 0;  // Z0, in the file's units
  std::vector<std::pair<int, std::pair<float, float>>> constants;  // file index, amplitude, phase
};

// Everything this library reads from one file, read in one pass the first time it is asked for
// and kept for the program's life (a file changed on disk, by size or time, is read again); the
// caller holds TcdLock.
struct Loaded {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  std::optional<std::string> error;
  ConstituentTable table;
  std::vector<std::string> names;  // of the file's constituents, by file index
  std::vector<TcdStation> stations;
  std::vector<StationRecord> records;  // beside stations
};

const Loaded& Load(const std::string& path) {
  static std::map<std::string, Loaded> cache;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const auto time = std::filesystem::last_write_time(path, ec);
  if (auto it = cache.find(path);
      it != cache.end() && it->second.size == size && it->second.time == time && !ec)
    return it->second;
  Loaded& l = cache[path];
  l = Loaded{};
  l.size = size;
  l.time = time;
  OpenDb db(path);
  if (!db.ok()) {
    l.error = CannotRead(path);
    l.size = static_cast<std::uintmax_t>(-1);  // try again next time
    return l;
  }
  const DB_HEADER_PUBLIC header = get_tide_db_header();
  const int n = static_cast<int>(header.constituents);
  const int years = static_cast<int>(header.number_of_years);
  std::vector<ConstituentTable::Entry> entries(n);
  std::vector<std::vector<float>> equilibrium(n), node(n);
  for (int c = 0; c < n; ++c) {
    entries[c].name = get_constituent(c);
    entries[c].speed = get_speed(c);
    l.names.push_back(entries[c].name);
    const float* e = get_equilibriums(c);
    equilibrium[c].assign(e, e + years);
    const float* f = get_node_factors(c);
    node[c].assign(f, f + years);
  }
  l.table = ConstituentTable(header.start_year, std::move(entries), equilibrium, node);

  auto rec = std::make_unique<TIDE_RECORD>();
  for (int i = 0; i < static_cast<int>(header.number_of_records); ++i) {
    TIDE_STATION_HEADER h;
    if (!get_partial_tide_record(i, &h) || h.record_type != REFERENCE_STATION) continue;
    if (read_tide_record(i, rec.get()) < 0 || !IsLevelStation(*rec)) continue;
    l.stations.push_back({i, FromLatin1(rec->header.name), rec->header.latitude,
                          rec->header.longitude, get_level_units(rec->level_units),
                          get_datum(rec->datum)});
    StationRecord r;
    r.scale = MetresPerUnit(get_level_units(rec->level_units));
    const int zone = rec->zone_offset;
    r.zone_hours = (zone / 100) + (zone % 100) / 60.0;
    r.datum_offset = rec->datum_offset;
    for (int c = 0; c < n; ++c)
      if (rec->amplitude[c] > 0) r.constants.push_back({c, {rec->amplitude[c], rec->epoch[c]}});
    l.records.push_back(std::move(r));
  }
  return l;
}

}  // namespace

std::optional<std::string> TcdFile::LoadTable(ConstituentTable& out) const {
  std::lock_guard<std::mutex> guard(TcdLock());
  const Loaded& l = Load(path_);
  if (l.error) return l.error;
  out = l.table;
  return std::nullopt;
}

std::optional<std::string> TcdFile::Stations(std::vector<TcdStation>& out) const {
  std::lock_guard<std::mutex> guard(TcdLock());
  const Loaded& l = Load(path_);
  if (l.error) return l.error;
  out = l.stations;
  return std::nullopt;
}

std::optional<std::string> TcdFile::ReadStation(const std::string& name,
                                                const ConstituentTable& table,
                                                HarmonicConstants& out) const {
  std::lock_guard<std::mutex> guard(TcdLock());
  const Loaded& l = Load(path_);
  if (l.error) return l.error;
  const std::string wanted = Lower(name);
  std::size_t match = l.stations.size();
  std::vector<std::size_t> partial;
  for (std::size_t i = 0; i < l.stations.size(); ++i) {
    const std::string lower = Lower(l.stations[i].name);
    if (lower == wanted) {
      match = i;
      break;
    }
    if (!wanted.empty() && lower.find(wanted) != std::string::npos) partial.push_back(i);
  }
  if (match == l.stations.size()) {
    if (partial.empty()) return "no reference station named \"" + name + "\" in \"" + path_ + "\"";
    if (partial.size() > 1) {
      std::string message = "\"" + name + "\" matches " + std::to_string(partial.size()) +
                            " reference stations; give the whole name, e.g. \"" +
                            l.stations[partial[0]].name + "\" or \"" + l.stations[partial[1]].name +
                            "\"";
      return message;
    }
    match = partial.front();
  }
  const TcdStation& station = l.stations[match];
  const StationRecord& rec = l.records[match];
  // Phases are given against the standard time of zone_offset (hours and minutes east of UTC);
  // referred to UTC each phase lag shifts by the constituent's speed times that offset.
  HarmonicConstants result;
  result.source = "TCD station " + station.name;
  result.z0_m = rec.datum_offset * rec.scale;
  for (const auto& [c, value] : rec.constants) {
    const int k = table.Find(l.names[c]);
    if (k < 0)
      return "constituent " + l.names[c] + " of \"" + station.name +
             "\" is missing from the tables";
    ConstituentConstant cc;
    cc.index = k;
    cc.name = table.PublishedName(k);
    cc.amplitude_m = value.first * rec.scale;
    double g = value.second - table.at(k).speed * rec.zone_hours;
    g = std::fmod(std::fmod(g, 360.0) + 360.0, 360.0);
    cc.phase_deg = g;
    result.constituents.push_back(cc);
  }
  out = std::move(result);
  return std::nullopt;
}

}  // namespace hl::tides
