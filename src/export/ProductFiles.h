#pragma once
// The sea-level products of one channel, from the program's daily and backup files to a CSV or
// CF NetCDF file: hourly values, daily means (Doodson X0 and the 119-hour filter), monthly
// means with their count of days, skew surges, and observed high and low waters beside the
// predicted ones. The methods are those of src/products; each file says in its cell_methods and
// comments how its values were made.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportLoader.h"
#include "export/NetcdfWriter.h"
#include "products/ProductSeries.h"

namespace hl {

enum class ProductKind { kHourly, kDaily, kMonthly, kSkew, kHighLow };

// "hourly", "daily", "monthly", "skew", "highlow"
std::optional<ProductKind> ProductKindNamed(const std::string& name);
const char* ProductKindName(ProductKind kind);

// One column of a product's table: a number per row, a time (seconds since 1970), a count or a
// high-or-low marker.
struct ProductColumn {
  enum class Type { kValue, kTime, kCount, kHighLow };
  std::string variable, long_name, standard_name, units, cell_methods, comment;
  std::string content_type = "physicalMeasurement";
  Type type = Type::kValue;
  std::vector<double> values;  // NaN: none
};

struct ProductTable {
  ProductKind kind = ProductKind::kHourly;
  std::vector<int64_t> times;
  std::vector<std::pair<int64_t, int64_t>> bounds;  // per row when the values are of a period
  std::string time_long_name = "time";
  std::vector<ProductColumn> columns;
  int64_t resolution = 0;  // seconds between rows when regular
  std::string method;      // one line for the file's header
};

struct ProductJob {
  ProductKind kind = ProductKind::kHourly;
  ExportRequest request;  // the inputs, the period and the one channel
  std::string output;     // ".nc" for NetCDF, else CSV
  StationInfo station;
  NetcdfOptions netcdf;
  // The predicted tide at every minute of the period (and 7 hours either side), for skew
  // surges (needed) and high and low waters (optional).
  std::optional<TimedSeries> predicted;
  int decimals = 3;  // of the channel's values in CSV
  // The backup files' header describes station 1's instrument: another station's product takes
  // nothing from it.
  bool station_from_backup_header = true;
  std::string program_version;
};

struct ProductResult {
  bool written = false;
  bool bad_input = false;
  std::string error;
  std::vector<std::string> warnings;
  int64_t rows = 0;
  int64_t with_value = 0;  // rows of the main column with a value
};

// Makes the table of a product from the channel's samples.
ProductTable MakeProduct(ProductKind kind, const ExportChannel& channel,
                         const std::optional<TimedSeries>& predicted, const std::string& datum);
// The hourly, daily and monthly products from the channel's hourly values (the channel's name
// and units only are read).
ProductTable HourlyProduct(ProductKind kind, const ExportChannel& channel,
                           const TimedSeries& hourly, const std::string& datum);

class SampleSource;
// The hourly values of column `column` of a source read a chunk at a time, equal to
// HourlyValues over the whole record with options {from, to, interval}: the samples are kept
// for block_hours at a time and the filter's half window either side, so memory does not grow
// with the record.
TimedSeries StreamedHourlyValues(SampleSource& source, size_t column, int64_t from, int64_t to,
                                 int64_t interval, int64_t block_hours = 24 * 31);

// Reads the channel, makes the product, writes it and reads it back.
ProductResult RunProduct(const ProductJob& job, int current_year);

bool WriteProductCsv(const ProductTable& table, const StationInfo& station, const ProductJob& job,
                     const std::string& path, std::string& error);
bool WriteProductNetcdf(const ProductTable& table, const StationInfo& station,
                        const NetcdfOptions& options, const std::string& path, std::string& error);
// Every time and value of the file as in the table.
bool VerifyProductNetcdf(const ProductTable& table, const std::string& path, std::string& error);

}  // namespace hl
