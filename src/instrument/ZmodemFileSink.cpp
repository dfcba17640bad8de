#include "instrument/ZmodemFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/DurableReplace.h"

namespace hl {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;

std::string Describe(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

}  // namespace

TempFileSink::TempFileSink(std::string final_path, std::string part_path, std::string shown_as)
    : final_path_(std::move(final_path)),
      part_path_(part_path.empty() ? final_path_ + ".part" : std::move(part_path)),
      shown_as_(shown_as.empty() ? final_path_ : std::move(shown_as)) {}

TempFileSink::~TempFileSink() {
  if (fd_ >= 0) Abandon();
}

bool TempFileSink::Begin(std::string& error) {
  if (fd_ >= 0) Abandon();
  // A hidden name in the same folder, so that the final rename never crosses file systems.
  const size_t slash = final_path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : final_path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? final_path_ : final_path_.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    error = Describe(shown_as_);
    return false;
  }
  ::fchmod(fd_, 0644);
  temp_path_ = name.data();
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  written_ = 0;
  flushed_ = 0;
  return true;
}

bool TempFileSink::Flush(std::string& error) {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Describe(shown_as_);
      return false;
    }
    done += static_cast<size_t>(n);
  }
#ifdef __linux__
  // Start writing back what has just gone to the page cache, so that the sync at the commit has
  // only the last part left to wait for instead of the whole file.
  ::sync_file_range(fd_, flushed_, static_cast<off_t>(buffer_.size()), SYNC_FILE_RANGE_WRITE);
#endif
  flushed_ += static_cast<off_t>(buffer_.size());
  buffer_.clear();
  return true;
}

bool TempFileSink::Append(std::string_view bytes, std::string& error) {
  if (fd_ < 0) {
    error = final_path_ + ": no file open";
    return false;
  }
  buffer_.append(bytes);
  // Counts bytes accepted, including those still in the buffer. Abandon uses it to tell an empty
  // transfer from a partial one.
  written_ += static_cast<int64_t>(bytes.size());
  return buffer_.size() < kBufferBytes || Flush(error);
}

void TempFileSink::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TempFileSink::Commit(std::string& error) {
  if (fd_ < 0) {
    error = final_path_ + ": no file open";
    return false;
  }
  if (!Flush(error)) {
    Abandon();
    return false;
  }
  CloseFile();
  // What arrived is never lost: a file that cannot be put in place is kept as the part file.
  if (auto failure = ReplaceDurably(temp_path_, final_path_, TemporaryOnFailure::kKeep)) {
    // Only the folder's sync failed once the rename is done: the file is in place, as complete as
    // the disk allows, and the receive has succeeded.
    struct stat st {};
    if (::stat(temp_path_.c_str(), &st) != 0 && errno == ENOENT) return true;
    error = *failure;
    std::rename(temp_path_.c_str(), PartPath().c_str());
    return false;
  }
  return true;
}

void TempFileSink::Abandon() {
  if (fd_ < 0) return;
  std::string ignored;
  Flush(ignored);
  CloseFile();
  // Nothing received, or a failed rename, means the temporary file is deleted.
  if (written_ == 0 || std::rename(temp_path_.c_str(), PartPath().c_str()) != 0)
    ::unlink(temp_path_.c_str());
}

}  // namespace hl
