#pragma once
// Small helpers over the NetCDF C library shared by the export's writers: a failed call becomes
// an NcError with what was being done, and the file is closed on every way out.

#include <netcdf.h>

#include <string>
#include <vector>

namespace hl::nc {

struct NcError {
  int status;
  std::string what;
};

inline void Check(int status, const std::string& what) {
  if (status != NC_NOERR) throw NcError{status, what};
}

inline void PutText(int ncid, int varid, const char* name, const std::string& text) {
  Check(nc_put_att_text(ncid, varid, name, text.size(), text.c_str()),
        std::string("writing the attribute ") + name);
}

inline void PutDouble(int ncid, int varid, const char* name, double value) {
  Check(nc_put_att_double(ncid, varid, name, NC_DOUBLE, 1, &value),
        std::string("writing the attribute ") + name);
}

struct NcFile {
  int id = -1;
  ~NcFile() {
    if (id >= 0) nc_close(id);
  }
  int Close() {
    const int status = nc_close(id);
    id = -1;
    return status;
  }
};

// HDF5 keeps its error printing per thread; the library turns it off only on the first thread
// that uses it, so an export on a thread of its own would print the stack of every attribute
// merely probed for. Errors still come back as codes.
void QuietHdf5OnThisThread();

}  // namespace hl::nc
