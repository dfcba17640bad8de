#pragma once
// What the readers of the data files share: they open only regular files, and split a line into
// its tab-separated fields.

#include <cstdint>
#include <string>
#include <string_view>

namespace hl {

// A read-only descriptor of path, or -1 when it cannot be opened or is not a regular file: a pipe
// or a device could block or never end. size, when given, receives the file's size.
int OpenRegularFile(const std::string& path, int64_t* size = nullptr);

// The line without the carriage return a file written on a PC ends it with.
std::string_view DropCarriageReturn(std::string_view line);

// Splits off the text up to the next tab; false (rest untouched) when there is none.
bool NextField(std::string_view& rest, std::string_view& field);

}  // namespace hl
