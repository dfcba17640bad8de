#pragma once
// Reading a NetCDF file's variables back with the library, for the tests of what the program
// writes. Header only: only the tests that include it link the NetCDF library.

#include <netcdf.h>

#include <string>
#include <vector>

namespace hl::test {

// How many values a variable holds: the product of all its dimensions' lengths (1 for a scalar);
// 0 when it cannot be asked.
inline size_t NetcdfValueCount(int ncid, int varid) {
  int ndims = 0;
  if (nc_inq_varndims(ncid, varid, &ndims) != NC_NOERR || ndims < 0) return 0;
  std::vector<int> dims(static_cast<size_t>(ndims));
  if (ndims > 0 && nc_inq_vardimid(ncid, varid, dims.data()) != NC_NOERR) return 0;
  size_t count = 1;
  for (int dim : dims) {
    size_t length = 0;
    if (nc_inq_dimlen(ncid, dim, &length) != NC_NOERR) return 0;
    count *= length;
  }
  return count;
}

// Every value of a numeric variable, as doubles, in the file's order; empty when the variable is
// missing or cannot be read.
inline std::vector<double> NetcdfDoubles(int ncid, const char* name) {
  int varid = -1;
  if (nc_inq_varid(ncid, name, &varid) != NC_NOERR) return {};
  std::vector<double> values(NetcdfValueCount(ncid, varid));
  if (!values.empty() && nc_get_var_double(ncid, varid, values.data()) != NC_NOERR) values.clear();
  return values;
}

inline std::vector<double> NetcdfDoubles(const std::string& path, const char* name) {
  int ncid = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return {};
  std::vector<double> values = NetcdfDoubles(ncid, name);
  nc_close(ncid);
  return values;
}

}  // namespace hl::test
