#pragma once
// Opening a file that another program or installation provides, for reading.

#include <cstdint>
#include <string>

namespace hl {

// A read-only descriptor of path, or -1 when it cannot be opened or is not a regular file: a pipe
// or a device could block or never end. size, when given, receives the file's size.
int OpenRegularFile(const std::string& path, int64_t* size = nullptr);

}  // namespace hl
