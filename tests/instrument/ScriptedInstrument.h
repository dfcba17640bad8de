#pragma once
// A scripted instrument on the far end of a memory link: it answers each command line it reads
// from a table, on the virtual clock.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"

namespace hl::test {

class ScriptedInstrument {
 public:
  enum class Kind { kReply, kSilent, kGarbled };
  struct Answer {
    std::string text;
    int64_t delay_ms = 20;
    Kind kind = Kind::kReply;
  };
  static Answer Reply(std::string text, int64_t delay_ms = 20) {
    return {std::move(text), delay_ms, Kind::kReply};
  }
  static Answer Silent() { return {"", 0, Kind::kSilent}; }
  static Answer Garbled(std::string text) { return {std::move(text), 20, Kind::kGarbled}; }

  // Opens the link end and listens on it.
  ScriptedInstrument(VirtualScheduler& scheduler, MemoryLink& end);

  // The answers to a command line (its text without "\r\n"), one per time it is read; the last
  // one repeats. A line without its own entry is looked up by its number (the text before ";").
  // Lines found nowhere are answered "ERROR".
  void Script(const std::string& command, std::vector<Answer> answers);
  void Set(const std::string& command, std::string text) { Script(command, {Reply(text)}); }
  // An answer computed when the line is read.
  void SetDynamic(const std::string& command, std::function<std::string()> text);

  // Every line read, in order, and the virtual time (elapsed ms) it was complete.
  std::vector<std::string> lines;
  std::vector<int64_t> times;
  // Every byte read.
  std::string raw;

  int Count(const std::string& line) const;

 private:
  void OnBytes(std::string_view bytes);
  void OnLine(const std::string& line);
  void Send(const Answer& answer);

  VirtualScheduler& scheduler_;
  MemoryLink& end_;
  std::string pending_;
  std::map<std::string, std::vector<Answer>> script_;
  std::map<std::string, size_t> served_;
  std::map<std::string, std::function<std::string()>> dynamic_;
};

}  // namespace hl::test
