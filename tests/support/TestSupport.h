#pragma once
// Fixtures shared by the tests of every library.

#include <string>
#include <string_view>
#include <vector>

#include "base/StatusSink.h"

namespace hl::test {

// Records every status panel write, in order.
class RecordingStatusSink final : public StatusSink {
 public:
  struct Write {
    int panel;
    std::string text;
  };
  void SetPanel(int panel, std::string_view text) override {
    writes.push_back({panel, std::string(text)});
  }
  // Reports reach panel 1 as with any sink; their longer texts are kept in `details`.
  void Report(MessageLevel level, std::string_view source, std::string_view text,
              std::string_view detail = {}) override {
    details.emplace_back(detail.empty() ? text : detail);
    StatusSink::Report(level, source, text, detail);
  }
  std::vector<std::string> details;
  // The last text written to a panel, empty when none.
  std::string Last(int panel) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->panel == panel) return it->text;
    return {};
  }
  // Every text written to a panel, in order.
  std::vector<std::string> All(int panel) const {
    std::vector<std::string> texts;
    for (const Write& w : writes)
      if (w.panel == panel) texts.push_back(w.text);
    return texts;
  }
  // How often a panel was given this text.
  int Count(int panel, std::string_view text) const {
    int n = 0;
    for (const Write& w : writes) n += w.panel == panel && w.text == text;
    return n;
  }
  std::vector<Write> writes;
};

// A fresh temporary folder, removed with everything in it when the fixture goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

// The whole content of a file, empty when it cannot be read.
std::string ReadFile(const std::string& path);
// What a shell command prints on its standard output; *status, when given, gets its exit status.
std::string RunShell(const std::string& command, int* status = nullptr);

}  // namespace hl::test
