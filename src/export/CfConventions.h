#pragma once
// How a channel is described under the Climate and Forecast conventions: its units in the
// spelling UDUNITS reads, the standard name of what it measures where the conventions have one,
// and a variable name.

#include <string>
#include <string_view>
#include <vector>

namespace hl {

struct CfDescription {
  std::string units;          // UDUNITS spelling; the logged text when it is not known
  std::string standard_name;  // empty when none fits
  // What the values are to an archive: "physicalMeasurement", or "modelResult" for the
  // predicted tide and "auxiliaryInformation" for the surge derived from it.
  std::string content_type = "physicalMeasurement";
};

// The logged units text ("M", "m/s", "Deg", "mb", "C", "KNOTS", ...) in UDUNITS spelling, or
// empty when it is not one this program knows.
std::string UdunitsSpelling(std::string_view logged_units);

// From the channel's name (the station's name and the sensor's label) and its logged units. A
// standard name is given only when the units are of the quantity it names. The predicted tide's
// standard name depends on the datum it is a height above (TidalStandardName); without one it
// has none.
CfDescription DescribeChannel(std::string_view name, std::string_view logged_units,
                              const std::string& datum = {});

// A variable name from a channel name: lower case letters, digits and "_", starting with a
// letter ("Pier Tide" gives "pier_tide"), made different from every name in taken.
std::string VariableName(std::string_view name, const std::vector<std::string>& taken);

}  // namespace hl
