#pragma once
// Reads a regular text file line by line through a buffer of bounded size. A line longer than the
// cap is reported as too long (its text cut at the cap), so a damaged file cannot fill memory.

#include <cstddef>
#include <string>
#include <vector>

namespace hl {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kError };

  LineReader(const std::string& path, size_t max_line);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Only a regular file opens: a pipe or a device could block or never end.
  bool IsOpen() const { return fd_ >= 0; }
  // The next line without its line feed; the line feed ending the last line starts no line.
  Status Next(std::string& line, bool& too_long);
  // Back to the first line.
  bool Rewind();

 private:
  bool Fill();

  int fd_ = -1;
  size_t max_line_;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace hl
