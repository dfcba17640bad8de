#include "Replay.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "app/Station.h"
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
  bool Write(std::string_view) override { return open_; }
  void DiscardReceive() override {}
  void DiscardSend() override {}
  std::string LastError() const override { return {}; }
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
  if (!t || text.find(' ') == std::string_view::npos) return std::nullopt;
  return *t + FromMilliseconds(msec);
}

struct CaptureLine {
  TDateTime at;
  PortId port;
  std::string text;
};

}  // namespace

int Replay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  std::ifstream in(options.capture, std::ios::binary);
  if (!in) {
    err << "harbourline-tool: cannot read " << options.capture << "\n";
    return 2;
  }
  std::optional<TDateTime> until;
  if (options.until) {
    until = ParseStamp(*options.until);
    if (!until) {
      err << "harbourline-tool: --until must be \"dd/MM/yyyy HH:mm:ss.zzz\", not \""
          << *options.until << "\"\n";
      return 2;
    }
  }

  std::vector<CaptureLine> lines;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.empty()) continue;
    const size_t tab1 = raw.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : raw.find('\t', tab1 + 1);
    std::optional<TDateTime> at;
    if (tab2 != std::string::npos) at = ParseStamp(std::string_view(raw).substr(0, tab1));
    const std::string port_text =
        tab2 == std::string::npos ? "" : raw.substr(tab1 + 1, tab2 - tab1 - 1);
    if (!at || (port_text != "1" && port_text != "2" && port_text != "3")) {
      err << options.capture << ":" << number
          << ": not a capture line (dd/MM/yyyy HH:mm:ss.zzz, a tab, the port 1 to 3, a tab, the "
             "text)\n";
      continue;
    }
    lines.push_back({*at, static_cast<PortId>(port_text[0] - '0'), raw.substr(tab2 + 1)});
  }

  const TDateTime start = lines.empty() ? (until ? *until : 0.0) : lines.front().at;
  VirtualScheduler scheduler(start, int64_t{options.utc_offset_minutes} * 60000);
  NullStatusSink status;
  ReplayPorts ports;
  auto station = std::make_unique<Station>(scheduler, status, ports, options.root);
  station->ReadIniFile();

  // The instrument port in live mode and both data ports collecting, on links the replay feeds.
  std::array<ReplayLink*, 3> feeds{};
  {
    auto link = std::make_unique<ReplayLink>();
    feeds[0] = link.get();
    FramedPort& main = station->cycle->Port(PortId::Instrument);
    main.SetLink(std::move(link));
    main.Open();
    station->cycle->StartLiveMode();
    for (PortId p : {PortId::Radio, PortId::Gprs}) {
      auto data = std::make_unique<ReplayLink>();
      feeds[static_cast<size_t>(p) - 1] = data.get();
      station->cycle->OpenDataPort(p, std::move(data));
    }
  }

  const int64_t base_ms = ToMilliseconds(start);
  for (const CaptureLine& line : lines) {
    scheduler.AdvanceTo(ToMilliseconds(line.at) - base_ms);
    feeds[static_cast<size_t>(line.port) - 1]->Inject(line.text + "\r");
    scheduler.ProcessEvents();
  }
  const TDateTime end = until ? *until : (lines.empty() ? start : lines.back().at);
  scheduler.AdvanceTo(ToMilliseconds(end) - base_ms);
  scheduler.ProcessEvents();
  const bool written = station->Shutdown();

  const auto& c = station->cycle->counts();
  out << "lines=" << c.lines << " accepted=" << c.accepted << " rejected=" << c.rejected
      << " errors=" << c.errors << "\n";
  if (!written) err << "harbourline-tool: the configuration file could not be written\n";
  return 0;
}

}  // namespace hl::tool
