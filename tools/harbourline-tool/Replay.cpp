#include "Replay.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/Station.h"
#include "base/RegularFile.h"
#include "base/VirtualScheduler.h"

namespace hl::tool {
namespace {

// A port whose received bytes are handed in by the replay.
class ReplayLink final : public Link {
 public:
  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool SetBaudRate(int bps) override {
    baud_ = bps;
    return true;
  }
  int BaudRate() const override { return baud_; }
  // Nothing is sent anywhere; a write succeeds as long as the port is open.
  bool Write(std::string_view) override { return open_; }
  void DiscardReceive() override {}
  void DiscardSend() override {}
  std::string LastError() const override { return {}; }
  // Bytes for a closed port are dropped, as nobody would be listening.
  void Inject(std::string_view bytes) {
    if (open_) Deliver(bytes);
  }

 private:
  bool open_ = false;
  int baud_ = 115200;
};

// Hands out replay links and remembers them, so the replay can feed whichever link a port holds.
class ReplayPorts final : public LinkProvider {
 public:
  std::unique_ptr<Link> CreateLink(int) override { return std::make_unique<ReplayLink>(); }
};

// "dd/MM/yyyy HH:mm:ss.zzz"; the milliseconds may be left out.
std::optional<TDateTime> ParseStamp(std::string_view text) {
  // "01/02/2024 10:00:00.250" gives msec 250 and leaves "01/02/2024 10:00:00" for ParseDateTime.
  // The fraction must have exactly three digits, so ".25" is refused and not read as 25 ms.
  int msec = 0;
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view ms = text.substr(dot + 1);
    if (ms.size() != 3) return std::nullopt;
    for (char c : ms) {
      if (c < '0' || c > '9') return std::nullopt;
      msec = msec * 10 + (c - '0');
    }
    text = text.substr(0, dot);
  }
  // Capture stamps carry four-digit years; the window year only matters for two digits.
  const auto t = ParseDateTime(text, 2000);
  // The blank is required, so a date without a time is not accepted.
  if (!t || text.find(' ') == std::string_view::npos) return std::nullopt;
  return *t + FromMilliseconds(msec);
}

struct CaptureLine {
  TDateTime at;
  PortId port;
  std::string text;
};

// Reads a capture line by line, so memory stays the same whatever its length. Lines that are not
// capture lines are reported and passed over.
class CaptureReader {
 public:
  // Takes over the file and closes it in the destructor. The name and the error stream are held by
  // reference and must outlive the reader.
  CaptureReader(std::FILE* file, const std::string& name, std::ostream& err)
      : file_(file), name_(name), err_(err) {}
  ~CaptureReader() {
    std::free(buffer_);
    std::fclose(file_);
  }
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  std::optional<CaptureLine> Next() {
    for (;;) {
      // getline reuses the buffer and enlarges it when a line needs more, so memory follows the
      // longest line and not the file. The views below point into it and hold only until the next
      // call.
      const ssize_t n = ::getline(&buffer_, &capacity_, file_);
      if (n < 0) return std::nullopt;
      ++number_;
      std::string_view raw(buffer_, static_cast<size_t>(n));
      if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      if (raw.empty()) continue;
      const size_t tab1 = raw.find('\t');
      // If there is no first tab, npos is passed on, so testing tab2 alone shows whether both tabs
      // are there.
      const size_t tab2 = tab1 == std::string_view::npos ? tab1 : raw.find('\t', tab1 + 1);
      std::optional<TDateTime> at;
      if (tab2 != std::string_view::npos) at = ParseStamp(raw.substr(0, tab1));
      const std::string_view port_text =
          tab2 == std::string_view::npos ? "" : raw.substr(tab1 + 1, tab2 - tab1 - 1);
      if (!at || (port_text != "1" && port_text != "2" && port_text != "3")) {
        err_ << name_ << ":" << number_
             << ": not a capture line (dd/MM/yyyy HH:mm:ss.zzz, a tab, the port 1 to 3, a tab, "
                "the text)\n";
        continue;
      }
      // The text is everything after the second tab, further tabs included. It is copied because
      // the next call overwrites the buffer.
      return CaptureLine{*at, static_cast<PortId>(port_text[0] - '0'),
                         std::string(raw.substr(tab2 + 1))};
    }
  }
  // Next returns nothing both at the end of the file and on a read error; this tells the two apart
  // afterwards.
  bool Failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  const std::string& name_;
  std::ostream& err_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  int number_ = 0;
};

}  // namespace

int Replay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  std::FILE* file = nullptr;
  if (const int fd = OpenRegularFile(options.capture); fd >= 0) {
    file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
  }
  if (!file) {
    err << "harbourline-tool: cannot read " << options.capture << "\n";
    return 2;
  }
  CaptureReader capture(file, options.capture, err);
  std::optional<TDateTime> until;
  if (options.until) {
    until = ParseStamp(*options.until);
    if (!until) {
      err << "harbourline-tool: --until must be \"dd/MM/yyyy HH:mm:ss.zzz\", not \""
          << *options.until << "\"\n";
      return 2;
    }
  }

  std::optional<CaptureLine> line = capture.Next();
  const TDateTime start = line ? line->at : (until ? *until : 0.0);
  VirtualScheduler scheduler(start, int64_t{options.utc_offset_minutes} * 60000);
  NullStatusSink status;
  ReplayPorts ports;
  auto station = std::make_unique<Station>(scheduler, status, ports, options.root);
  station->sync().SetSyncer(std::make_unique<InlineSyncer>(options.sync));
  station->sync().HoldUntilFinish(true);
  // Every warning and error of the data files is told as it happens.
  station->messages().AddListener([&err](const LogMessage& m) {
    if (m.level != MessageLevel::kInfo) err << "harbourline-tool: " << m.text << "\n";
  });
  station->ReadIniFile();

  // The instrument port in live mode and both data ports collecting, on links the replay feeds.
  std::array<ReplayLink*, 3> feeds{};
  {
    auto link = std::make_unique<ReplayLink>();
    feeds[0] = link.get();
    FramedPort& main = station->cycle().Port(PortId::Instrument);
    main.SetLink(std::move(link));
    main.Open();
    station->cycle().StartLiveMode();
    for (PortId p : {PortId::Radio, PortId::Gprs}) {
      auto data = std::make_unique<ReplayLink>();
      feeds[static_cast<size_t>(p) - 1] = data.get();
      station->cycle().OpenDataPort(p, std::move(data));
    }
  }

  const int64_t base_ms = ToMilliseconds(start);
  TDateTime last = start;
  for (; line; line = capture.Next()) {
    last = line->at;
    scheduler.AdvanceTo(ToMilliseconds(line->at) - base_ms);
    line->text += '\r';
    feeds[static_cast<size_t>(line->port) - 1]->Inject(line->text);
    scheduler.ProcessEvents();
  }
  const bool read_failed = capture.Failed();
  const TDateTime end = until ? *until : last;
  scheduler.AdvanceTo(ToMilliseconds(end) - base_ms);
  scheduler.ProcessEvents();
  // Logs each station's newest sample and makes every file durable.
  const bool written = station->Shutdown();

  const auto& c = station->cycle().counts();
  const DataFiles::Counts& f = station->files().counts();
  // errors counts the instrument's ERROR lines; what could not be written is counted beside it,
  // so a replay that failed never reads as one without a fault.
  out << "lines=" << c.lines << " accepted=" << c.accepted << " rejected=" << c.rejected
      << " errors=" << c.errors << " write_failures=" << f.write_failures
      << " sync_failures=" << f.sync_failures << "\n";
  if (!written) err << "harbourline-tool: the configuration file could not be written\n";
  int status_code = 0;
  if (read_failed) {
    err << "harbourline-tool: " << options.capture << " could not be read to its end\n";
    status_code = 1;
  }
  if (f.write_failures > 0 || f.sync_failures > 0) {
    err << "harbourline-tool: data files incomplete: " << f.write_failures << " writes and "
        << f.sync_failures << " syncs failed\n";
    status_code = 1;
  }
  return status_code;
}

}  // namespace hl::tool
