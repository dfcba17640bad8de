/*
 * Sends recorded samples to an MQTT broker, or prints the messages that arrive from one. Publish
 * reads the credentials, the channel names and the input files before it connects, so a file that
 * is refused means nothing is sent. Its callbacks then pass samples to the client through a
 * bounded window while Serve runs the scheduler. Follow subscribes once it is connected and prints
 * until it has enough messages or none has come for the set time. In both, the callbacks and the
 * waiting loop share the command's local variables.
 */
#include "NetworkTool.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <unordered_map>

#include "app/Configuration.h"
#include "base/IniDocument.h"
#include "base/QtScheduler.h"
#include "base/VirtualScheduler.h"
#include "core/Store.h"
#include "network/NetworkSettings.h"
#include "network/SamplePayload.h"
#include "network/Topics.h"

namespace hl::tool {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Names of the channels as the files spell them ("Pier Tide"), with their station and slot.
struct ChannelInfo {
  int station = 1;
  std::string station_name;
  // 14 means that no slot has been found; Find starts from it and gives up if it is still there
  // after the search.
  int slot = 14;
  std::string label;
  std::string units;
};

// The labels of a station's slots where no configuration says otherwise.
constexpr const char* kDefaultLabels[] = {"Predicted",    "Surge",           "Tide",
                                          "Wind Speed",   "Wind Speed 2",    "Wind Direction",
                                          "Air Pressure", "Air Temperature", "Temperature 2"};

// Maps a full channel name to its station and slot, from the configuration when there is one and
// otherwise from the default labels. Test error after construction, since a failed load leaves the
// map empty and Find would then fall back to the defaults.
class Channels {
 public:
  Channels(const std::string& config, int station) : station_(station) {
    if (config.empty()) return;
    IniDocument ini;
    if (auto failure = ini.Load(config)) {
      error = *failure;
      return;
    }
    std::array<StationRecord, kStations> stations;
    ReadStationKeys(ini, stations);
    for (int s = 1; s <= kStations; ++s) {
      const StationRecord& r = stations[static_cast<size_t>(s - 1)];
      for (int k = 0; k < kSlotsPerStation; ++k) {
        const SensorSlot& slot = r.slots[static_cast<size_t>(k)];
        // Slots that are not fitted stay out of the map, so samples that name them are not
        // matched.
        if (!slot.IsFitted()) continue;
        ChannelInfo c{s, r.name, k, slot.label, slot.units};
        // The key is the station's name, a blank and the label, as the files write it. If two
        // slots give the same key, the later one replaces the earlier.
        by_name_[r.name + " " + slot.label] = c;
      }
    }
  }
  // full_name "Pier Tide;M"
  std::optional<ChannelInfo> Find(const std::string& full_name) const {
    // "Pier Tide;M" splits into the name "Pier Tide" and the units "M". Without a semicolon the
    // whole text is the name and the units are empty.
    const size_t semi = full_name.find(';');
    const std::string name = full_name.substr(0, semi);
    const std::string units = semi == std::string::npos ? "" : full_name.substr(semi + 1);
    // The configuration's units are used here; those in the file's heading are ignored.
    if (const auto it = by_name_.find(name); it != by_name_.end()) return it->second;
    // With a configuration loaded, a name it lacks is refused and not guessed from the default
    // labels.
    if (!by_name_.empty()) return std::nullopt;
    // Without a configuration: the station's name is the first word, the label the rest.
    const size_t blank = name.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    // "Pier Wind Speed" gives the station "Pier" and the label "Wind Speed", which is slot 3. A
    // station name of two words does not work here: "North Pier Tide" gives the label "Pier Tide",
    // which matches no default.
    ChannelInfo c{station_, name.substr(0, blank), 14, name.substr(blank + 1), units};
    // The bound is the length of kDefaultLabels, and a label's place in that table is its slot
    // number.
    for (int k = 0; k < 9; ++k)
      if (c.label == kDefaultLabels[k]) c.slot = k;
    if (c.slot == 14) return std::nullopt;
    return c;
  }
  std::string error;

 private:
  int station_;
  std::map<std::string, ChannelInfo> by_name_;
};

// Keeps empty fields, so columns hold their places: "a", tab, tab, "b" gives three parts. An empty
// line gives one empty part, so parts[0] exists whatever the line.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

net::SampleMessage Message(const ChannelInfo& c, TDateTime t, const std::string& value,
                           const std::string& spread, int64_t serial) {
  net::SampleMessage m;
  m.station = c.station;
  m.station_name = c.station_name;
  m.slot = c.slot;
  m.channel = c.label;
  m.units = c.units;
  m.time = t;
  m.value = net::ValueFromText(value);
  m.spread = net::ValueFromText(spread);
  m.serial = serial;
  return m;
}

// The samples of a daily file ("Date\tTime\tNAME;UNITS\tSD" then "dd/MM/yyyy\tHH:mm:ss\tV\tS")
// or a backup file (settings header, "Timestamp\t..." columns, ETX, then rows).
std::optional<std::string> ReadSamples(const std::string& path, const Channels& channels,
                                       int current_year, std::vector<net::SampleMessage>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::string line;
  std::vector<std::optional<ChannelInfo>> columns;
  bool backup = false;
  bool in_rows = false;
  int64_t serial = 0;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    // The file is opened in binary mode, so a CR before the line feed is still there and would end
    // up in the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto parts = SplitTabs(line);
    // Only the first line of the file can be a daily heading. A channel that is not found here
    // fails the whole file, because it is the file's only one.
    if (line_number == 1 && parts.size() >= 3 && parts[0] == "Date" && parts[1] == "Time") {
      const auto c = channels.Find(parts[2]);
      if (!c) return path + ": the channel \"" + parts[2] + "\" has no known station and slot";
      columns = {c};
      in_rows = true;
      continue;
    }
    if (!in_rows) {
      // atoll gives 0 for text that is not a number, the same serial that a daily file's samples
      // carry.
      if (parts[0] == "Brinestaff S/N:" && parts.size() > 1) serial = std::atoll(parts[1].c_str());
      if (parts[0] == "Timestamp") {
        backup = true;
        // Columns come in pairs, a value and its spread, so the names stand at 1, 3, 5 and so on.
        // A name that is not found leaves an empty entry, which keeps the later columns lined up
        // with their fields.
        for (size_t i = 1; i + 1 < parts.size(); i += 2) columns.push_back(channels.Find(parts[i]));
      }
      if (line == "\x03") in_rows = true;
      // Gives up after 40 lines without a start of rows, so that a large file of another kind is
      // not read to its end.
      if (line_number > 40 && !in_rows) return path + " is neither a daily nor a backup file";
      continue;
    }
    if (backup) {
      // "dd/MM/yyyy HH:mm:ss\tV\tS\tV\tS..."
      const auto t = ParseDateTime(parts[0], current_year);
      if (!t) return path + ":" + std::to_string(line_number) + ": the time does not read";
      // Column i has its value in field 1 + 2i and its spread in field 2 + 2i. A row of four
      // fields (time, V, S, V) gives two samples, the second with an empty spread; for i = 2 the
      // test is 6 < 5 and the loop ends.
      for (size_t i = 0; i < columns.size() && 2 + 2 * i < parts.size() + 1; ++i) {
        if (!columns[i] || 1 + 2 * i >= parts.size()) continue;
        const std::string spread = 2 + 2 * i < parts.size() ? parts[2 + 2 * i] : "";
        out.push_back(Message(*columns[i], *t, parts[1 + 2 * i], spread, serial));
      }
    } else {
      if (parts.size() < 3) return path + ":" + std::to_string(line_number) + ": too few fields";
      const auto d = ParseDate(parts[0], current_year);
      const auto tm = ParseTime(parts[1]);
      if (!d || !tm) return path + ":" + std::to_string(line_number) + ": the time does not read";
      // The date counts whole days and the time is a fraction of a day, so their sum is the moment
      // of the sample.
      out.push_back(
          Message(*columns[0], *d + *tm, parts[2], parts.size() > 3 ? parts[3] : "", serial));
    }
  }
  return std::nullopt;
}

// Fills in the credentials; false (with the reason on err) when the file is refused.
bool TakeCredentials(BrokerCommandOptions& o, std::ostream& err) {
  // Without a file, any name and password already in the broker options stay as they are.
  if (o.credentials_file.empty()) return true;
  auto c = net::ReadCredentials(o.credentials_file);
  if (auto* why = std::get_if<std::string>(&c)) {
    err << "harbourline-tool: " << *why << "\n";
    return false;
  }
  o.broker.username = std::get<net::Credentials>(c).username;
  o.broker.password = std::get<net::Credentials>(c).password;
  return true;
}

// Runs the client's answers until done() or the deadline; false at the deadline.
template <typename Done>
bool Serve(VirtualScheduler& vs, Done done, SteadyClock::time_point deadline) {
  // Events run before done() is tested, and done() before the deadline, so an answer handled in
  // the last round still counts as success.
  for (;;) {
    vs.ProcessEvents();
    if (done()) return true;
    const auto now = SteadyClock::now();
    if (now >= deadline) return false;
    // Waits in slices of at most 100 ms, so the loop comes round regularly even when nothing is
    // posted.
    vs.WaitForPost(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                            std::chrono::milliseconds(100)));
  }
}

}  // namespace

int Publish(const PublishOptions& options_in, std::ostream& out, std::ostream& err) {
  PublishOptions o = options_in;
  if (!TakeCredentials(o, err)) return 2;
  VirtualScheduler vs;
  const int year = Decode(SystemClock().NowUtc()).year;
  Channels channels(o.config, o.station);
  if (!channels.error.empty()) {
    err << "harbourline-tool: " << channels.error << "\n";
    return 2;
  }
  std::vector<net::SampleMessage> samples;
  for (const std::string& f : o.files) {
    if (auto failure = ReadSamples(f, channels, year, samples)) {
      err << "harbourline-tool: " << *failure << "\n";
      return 2;
    }
  }
  net::NetworkSettings names;
  names.site = o.site;
  const std::string site = net::SiteName(names);

  net::MqttClient client(vs);
  std::string lost;
  bool connected = false;
  size_t next = 0, acked = 0;
  std::unordered_map<int, size_t> in_flight;
  // Sends until 1000 samples are unacknowledged, which bounds what is in flight for a long file.
  // It runs on connecting and again after each acknowledgement, which is what keeps the window
  // full.
  auto pump = [&] {
    while (connected && next < samples.size() && in_flight.size() < 1000) {
      const net::SampleMessage& m = samples[next];
      const int id = client.Publish(net::SampleTopic(o.prefix, site, m.station_name, m.channel),
                                    net::EncodeSample(m), 1, true);
      // A negative id means that the client did not take the sample. next has not moved, so the
      // following call of pump tries the same one again.
      if (id < 0) return;
      in_flight[id] = next++;
    }
  };
  client.on_connected = [&] {
    connected = true;
    pump();
  };
  client.on_lost = [&](const std::string& reason) {
    connected = false;
    lost = reason;
  };
  client.on_published = [&](int id) {
    // erase returns 0 for an id that is not in flight, so a repeated acknowledgement is not
    // counted twice.
    if (in_flight.erase(id)) ++acked;
    pump();
  };
  if (o.broker.client_id.empty())
    o.broker.client_id = "harbourline-tool-publish-" + net::TopicLevel(site);
  client.Connect(o.broker);
  // One deadline covers connecting, sending and the acknowledgements together.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(o.timeout_s);
  const bool done = Serve(
      vs, [&] { return acked == samples.size() || !lost.empty(); }, deadline);
  client.Disconnect();
  out << "published=" << samples.size() << " acknowledged=" << acked << "\n";
  if (!lost.empty())
    err << "harbourline-tool: " << lost << "\n";
  else if (!done)
    err << "harbourline-tool: the broker did not acknowledge everything in time\n";
  // Only the acknowledgements decide the status: a connection lost after the last of them is
  // reported but still gives 0.
  return acked == samples.size() ? 0 : 1;
}

int Follow(const FollowOptions& options_in, std::ostream& out, std::ostream& err) {
  FollowOptions o = options_in;
  if (!TakeCredentials(o, err)) return 2;
  VirtualScheduler vs;
  net::MqttClient client(vs);
  std::string lost;
  bool connected = false;
  int received = 0;
  // The timeout measures silence, not the whole run: connecting and each printed message start it
  // afresh.
  auto last = SteadyClock::now();
  client.on_connected = [&] {
    connected = true;
    client.Subscribe(o.filter, 1);
    last = SteadyClock::now();
  };
  client.on_lost = [&](const std::string& reason) { lost = reason; };
  client.on_message = [&](const std::string& topic, const std::string& payload, bool) {
    // Several messages can arrive in one round of events, before the loop below tests the count;
    // the surplus is dropped here.
    if (o.count && received >= *o.count) return;
    // Flushed for each message, so that a program reading through a pipe sees it at once.
    out << topic << ' ' << payload << '\n' << std::flush;
    ++received;
    last = SteadyClock::now();
  };
  client.Connect(o.broker);
  for (;;) {
    vs.ProcessEvents();
    if (!lost.empty()) break;
    if (o.count && received >= *o.count) break;
    const auto idle_end = last + std::chrono::seconds(o.timeout_s);
    const auto now = SteadyClock::now();
    if (now >= idle_end) break;
    vs.WaitForPost(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(idle_end - now),
                            std::chrono::milliseconds(100)));
  }
  client.Disconnect();
  if (!lost.empty()) {
    err << "harbourline-tool: " << lost << "\n";
    return 1;
  }
  if (!connected) {
    err << "harbourline-tool: no connection to the broker\n";
    return 1;
  }
  // With a count, falling short is a failure. Without one, silence is the normal end and gives 0,
  // even if nothing was received.
  return o.count && received < *o.count ? 1 : 0;
}

}  // namespace hl::tool
