#pragma once
// Opening the files the program reads and writes. A file must be a regular file: a pipe or a
// device could block the one thread, never end, or swallow what is written. Each file is looked at
// before it is opened (opening a pipe, even only to look at it, releases a writer blocked on it),
// opened without blocking, and looked at again once open, in case it was swapped in between.

#include <cstdint>
#include <string>

namespace hl {

// A read-only descriptor of path, or -1 when it cannot be opened or is not a regular file: a pipe
// or a device could block or never end. size, when given, receives the file's size. errno tells
// why (EINVAL for a file that is not a regular file).
int OpenRegularFile(const std::string& path, int64_t* size = nullptr);

// Why a file could not be opened.
struct FileProblem {
  int error = 0;                // errno, 0 when none
  bool not_regular = false;     // it exists but is a pipe, a device, a folder or a socket
  bool missing_folder = false;  // the folder it would be in does not exist
  explicit operator bool() const { return error != 0 || not_regular; }
  std::string Text() const;  // "No space left on device", "not a regular file"
};

// Opens path for writing (O_WRONLY plus extra_flags: O_APPEND, O_TRUNC, O_CREAT, O_EXCL), creating
// it with mode 0666 less the umask when O_CREAT is given. -1 and problem set when it cannot be
// opened or is not a regular file (followed through symbolic links).
int OpenRegularFileForWrite(const std::string& path, int extra_flags, FileProblem& problem);

// The text of an errno value.
std::string ErrorText(int error);

}  // namespace hl
