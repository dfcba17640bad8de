/*
 * Incoming bytes are cut into command lines, each line is matched to an answer, and the reply is
 * queued on the scheduler, so it goes out by virtual time.
 */
#include "ScriptedInstrument.h"

#include <algorithm>

namespace hl::test {

ScriptedInstrument::ScriptedInstrument(VirtualScheduler& scheduler, MemoryLink& end)
    : scheduler_(scheduler), end_(end) {
  end_.Open();
  end_.SetOnBytes([this](std::string_view bytes) { OnBytes(bytes); });
}

void ScriptedInstrument::Script(const std::string& command, std::vector<Answer> answers) {
  script_[command] = std::move(answers);
  // Scripting a command again restarts it at its first answer.
  served_[command] = 0;
}

void ScriptedInstrument::SetDynamic(const std::string& command, std::function<std::string()> text) {
  dynamic_[command] = std::move(text);
}

int ScriptedInstrument::Count(const std::string& line) const {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void ScriptedInstrument::OnBytes(std::string_view bytes) {
  raw += bytes;
  for (char c : bytes) {
    // The line cancel drops the line in progress, as at the instrument's prompt.
    if (c == '\x18')
      pending_.clear();
    else
      pending_ += c;
  }
  size_t end;
  // A delivery may end mid-line or hold several lines; an unfinished tail waits in pending_.
  while ((end = pending_.find("\r\n")) != std::string::npos) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    OnLine(line);
  }
}

void ScriptedInstrument::OnLine(const std::string& line) {
  lines.push_back(line);
  times.push_back(scheduler_.ElapsedMs());
  if (auto d = dynamic_.find(line); d != dynamic_.end()) {
    Send(Reply(d->second()));
    return;
  }
  auto it = script_.find(line);
  // "#059;9600" falls back to "#059"; without a ";" the whole line is simply looked up again.
  if (it == script_.end()) it = script_.find(line.substr(0, line.find(';')));
  if (it == script_.end() || it->second.empty()) {
    Send(Reply("ERROR"));
    return;
  }
  // Counted per matched entry, so lines sharing a fallback share the count: two answers are served
  // as index 0, 1, 1.
  size_t& served = served_[it->first];
  const Answer& answer = it->second[std::min(served, it->second.size() - 1)];
  ++served;
  Send(answer);
}

void ScriptedInstrument::Send(const Answer& answer) {
  if (answer.kind == Kind::kSilent) return;
  std::string bytes = "\r\n" + answer.text + "\r\n>";
  // Setting the top bit turns ">" (0x3E) into 0xBE, so the prompt is lost too.
  if (answer.kind == Kind::kGarbled)
    for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
  scheduler_.CallAfter(answer.delay_ms, [this, bytes] { end_.Write(bytes); });
}

}  // namespace hl::test
