#pragma once
// Where the ZMODEM receiver puts a file's bytes. The receiver never opens files itself.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hl {

class ZmodemFileSink {
 public:
  virtual ~ZmodemFileSink() = default;
  // Starts a fresh, empty file; false with the reason in `error`.
  virtual bool Begin(std::string& error) = 0;
  virtual bool Append(std::string_view bytes, std::string& error) = 0;
  // Every byte has arrived and checked: hand the file over under its real name.
  virtual bool Commit(std::string& error) = 0;
  // The transfer failed: the real name is left alone; what arrived may be kept aside.
  virtual void Abandon() = 0;
};

// Writes into a temporary file beside `final_path`. Commit makes it durable and renames it to
// `final_path` (replacing a file there); Abandon keeps a non-empty partial file as the part path
// (replacing an older one) and removes an empty one. A sink dropped
// while a file is open abandons it.
class TempFileSink final : public ZmodemFileSink {
 public:
  // `part_path` empty: `final_path` + ".part". Errors name `shown_as` (by default `final_path`):
  // the file the user knows, never the temporary one.
  explicit TempFileSink(std::string final_path, std::string part_path = {},
                        std::string shown_as = {});
  ~TempFileSink() override;
  TempFileSink(const TempFileSink&) = delete;
  TempFileSink& operator=(const TempFileSink&) = delete;

  bool Begin(std::string& error) override;
  bool Append(std::string_view bytes, std::string& error) override;
  bool Commit(std::string& error) override;
  void Abandon() override;

  const std::string& FinalPath() const { return final_path_; }
  std::string PartPath() const { return part_path_; }
  int64_t BytesWritten() const { return written_; }

 private:
  bool Flush(std::string& error);
  void CloseFile();

  std::string final_path_;
  std::string part_path_;
  std::string shown_as_;
  std::string temp_path_;
  int fd_ = -1;
  std::string buffer_;
  int64_t written_ = 0;
  off_t flushed_ = 0;  // bytes handed to the file so far
};

}  // namespace hl
