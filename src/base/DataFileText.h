#pragma once
// What the readers of the data files share: they open only regular files (OpenRegularFile), and
// split a line into its tab-separated fields.

#include <string_view>

#include "base/RegularFile.h"

namespace hl {

// The line without the carriage return a file written on a PC ends it with.
std::string_view DropCarriageReturn(std::string_view line);

// Splits off the text up to the next tab; false (rest untouched) when there is none.
bool NextField(std::string_view& rest, std::string_view& field);

}  // namespace hl
