/*
 * Turns a channel list and a time range into one loader run over the program's files, giving the
 * loaded set or the loader's error text.
 */
#include "web/DataSource.h"

#include "export/ExportLoader.h"
#include "export/ExportPlan.h"

namespace hl::web {

std::variant<ExportSet, std::string> FileDataSource::Read(const std::vector<std::string>& channels,
                                                          int64_t from, int64_t to) {
  ExportRequest request;
  request.inputs = ExportInputs(app_, channels);
  request.channels = channels;
  request.from = from;
  request.to = to;
  request.require_channels = false;
  // No input files means an empty set, not an error.
  if (request.inputs.empty()) return ExportSet{};
  ExportLoader loader;
  if (!loader.Load(request, year_, [](double) { return true; })) return loader.Error();
  return loader.TakeSet();
}

}  // namespace hl::web
