#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tides/ConstituentTable.h"
#include "tides/HarmonicConstants.h"

namespace hl::tides {

// A reference station of a TCD file: a place with harmonic constants of water level.
struct TcdStation {
  int record = -1;
  std::string name;
  double latitude = 0;
  double longitude = 0;
  std::string units;  // of the file's levels: feet or meters
  std::string datum;  // what Z0 is measured from, e.g. "Mean Lower Low Water"
};

// The TCD file this machine has: $HARBOURLINE_TCD when set, else the first *.tcd file under
// /usr/share/xtide (where the distribution's tide data package puts it); empty when there is
// none.
std::string DefaultTcdPath();

// One TCD file, read through libtcd. libtcd keeps one open file in global state, so every call
// here opens its file under one lock and copies what it needs out.
class TcdFile {
 public:
  explicit TcdFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // The constituents with their speeds and yearly tables; the error when the file cannot be read.
  std::optional<std::string> LoadTable(ConstituentTable& out) const;

  // The reference stations of water level (stations of currents and subordinate stations,
  // which carry no constants of their own, are left out), in the file's order.
  std::optional<std::string> Stations(std::vector<TcdStation>& out) const;

  // The constants of the reference station with this name (exactly, ignoring case; failing that
  // the one station whose name contains the text), in metres and UTC phases, against `table`.
  // A name that matches no station or several is refused with a message that says so.
  std::optional<std::string> ReadStation(const std::string& name, const ConstituentTable& table,
                                         HarmonicConstants& out) const;

 private:
  std::string path_;
};

}  // namespace hl::tides
