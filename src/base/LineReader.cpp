/*
 * Copies lines out of a block buffer: Next takes bytes from the unread span [at_, end_) and calls
 * Fill for another block once it is used up. End of file and read errors are remembered in eof_
 * and error_, so further calls give the same answer until Rewind clears them.
 */
#include "base/LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/DataFileText.h"

namespace hl {
namespace {
constexpr size_t kBlock = 64 * 1024;
}

LineReader::LineReader(const std::string& path, size_t max_line)
    : fd_(OpenRegularFile(path)), max_line_(max_line), buffer_(kBlock) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::Fill() {
  if (eof_ || error_) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error_ = true;
    return false;
  }
  at_ = 0;
  end_ = static_cast<size_t>(got);
  if (got == 0) eof_ = true;
  return got > 0;
}

LineReader::Status LineReader::Next(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  if (fd_ < 0 || error_) return Status::kError;
  bool any = false;
  for (;;) {
    if (at_ == end_ && !Fill()) {
      if (error_) return Status::kError;
      return any ? Status::kLine : Status::kEnd;
    }
    any = true;
    const char* start = buffer_.data() + at_;
    const void* feed = std::memchr(start, '\n', end_ - at_);
    const size_t n =
        feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) : end_ - at_;
    // With a cap of 5, "abcdefgh" comes out as "abcde"; the rest is still consumed, so the next
    // call starts at the following line.
    if (line.size() + n > max_line_) {
      too_long = true;
      line.append(start, max_line_ - line.size());
    } else if (!too_long) {
      line.append(start, n);
    }
    at_ += n;
    if (feed) {
      ++at_;
      return Status::kLine;
    }
  }
}

bool LineReader::Rewind() {
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  at_ = end_ = 0;
  eof_ = error_ = false;
  return true;
}

}  // namespace hl
