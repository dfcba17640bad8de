/*
 * Implements two commands that try out the warning set-up from the command line. The first reads
 * recorded values into one series, pushes them through a ChannelDetector and prints a CSV row per
 * alert episode. The second sends a test notice by MQTT, e-mail or web hook and waits for it to be
 * taken. Both return 2 through a local usage() for bad arguments or files that do not load, and 1
 * for later trouble. The second drives its scheduler from its own wait loop and keeps its queues
 * in a temporary folder for that process.
 */
#include "WarningTool.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <variant>

#include "base/IniDocument.h"
#include "base/VirtualScheduler.h"
#include "network/MqttClient.h"
#include "network/NetworkSettings.h"
#include "network/Topics.h"
#include "quality/QcFile.h"
#include "warning/AlertDispatcher.h"
#include "warning/ChannelDetector.h"
#include "warning/WarningConfig.h"

namespace hl::tool {

const char kDetectUsage[] =
    "  harbourline-tool detect --channel NAME [--config FILE] INPUT...\n"
    "      Runs the sea-level anomaly detector over the raw values of the inputs (the program's\n"
    "      daily or backup files, or a CSV of time,value with ISO 8601 UTC times; one series in\n"
    "      the order given) with the [Warning NAME] section of FILE, or the defaults for the\n"
    "      series' interval, and prints onset,peak_time,peak_signal_m,end,level_max per alert\n"
    "      (end empty when the alert lasts to the end of the inputs). Exits 1 when a key of the\n"
    "      section does not read (it is reported and keeps its default).\n";

int DetectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Returns 2 itself, so a caller can write return usage(...). A config or input that fails to
  // load goes this way too, ahead of the CSV header, so out stays empty on status 2.
  const auto usage = [&err](const std::string& message) {
    err << "harbourline-tool detect: " << message << "\n\nUsage:\n" << kDetectUsage;
    return 2;
  };
  std::string config_path, channel;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" || a == "--channel") {
      // An option takes the next argument, whatever it looks like, and ++i skips it: in --channel
      // A f.csv, index 0 takes A and the loop goes on at index 2 with f.csv as an input. A
      // repeated option keeps its last value.
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      (a == "--config" ? config_path : channel) = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      inputs.push_back(a);
    }
  }
  if (channel.empty()) return usage("detect needs --channel NAME");
  if (inputs.empty()) return usage("detect needs at least one INPUT");

  int status = 0;
  warn::ChannelWarningConfig config;
  if (!config_path.empty()) {
    IniDocument ini;
    if (auto failure = ini.Load(config_path)) return usage(*failure);
    std::vector<std::string> problems;
    config = warn::ReadWarningKeys(ini, channel, &problems);
    for (const std::string& p : problems) {
      err << "harbourline-tool detect: " << config_path << ": " << p << "\n";
      // The run still goes on and prints its alerts; the status carries the problem to the caller.
      status = 1;
    }
  }
  Series series;
  for (const std::string& input : inputs)
    if (auto failure = ReadSeriesFile(input, channel, series)) return usage(*failure);
  // An interval of 0 or less counts as not set and is filled in from the samples. This comes after
  // all inputs are read, so the whole series is used, and before the detector is built from
  // config.
  if (config.interval_s <= 0)
    if (auto interval = MedianInterval(series.samples)) config.interval_s = *interval;

  warn::ChannelDetector detector(config);
  for (const SeriesSample& s : series.samples) detector.Push(FromUnixSeconds(s.time), s.value);

  out << "onset,peak_time,peak_signal_m,end,level_max\n";
  for (const warn::AlertEpisode& e : detector.Episodes()) {
    // Four decimals: a peak of 0.25 prints as 0.2500. An alert still open leaves its end field
    // empty but keeps the comma, so the row has five fields either way, as in
    // onset,peak_time,0.2500,,2.
    char signal[32];
    std::snprintf(signal, sizeof signal, "%.4f", e.peak_signal);
    out << FormatIsoUtc(e.onset) << ',' << FormatIsoUtc(e.peak_time) << ',' << signal << ','
        << (e.end ? FormatIsoUtc(*e.end) : std::string()) << ',' << e.level_max << '\n';
  }
  // Output may be buffered, so a full disk can show up as late as the flush; testing out without
  // it could report success for rows that were never written.
  out.flush();
  if (!out) {
    err << "harbourline-tool detect: the output could not be written\n";
    return 1;
  }
  return status;
}

}  // namespace hl::tool

namespace hl::tool {

const char kAlertTestUsage[] =
    "  harbourline-tool alert-test --to mqtt|email|webhook [--config FILE] [--station NAME]\n"
    "      [--timeout SECONDS]\n"
    "      Sends a test alert (CAP status Test) through one route of the [Alerts] and [Network]\n"
    "      sections of FILE (default $HARBOURLINE_ROOT/Setup/HARBOURLINE.INI), whether or not the\n"
    "      route is switched on for alarms, and waits for it to be taken: by the broker on the\n"
    "      retained topic <prefix>/<site>/<station>/$alert, by the SMTP server, or by every web\n"
    "      hook URL. NAME defaults to station 1's name. Prints \"sent ROUTE\" and exits 0; exits\n"
    "      1 with the reason when it was not taken within SECONDS (default 30).\n";

// Arguments and config are settled before the temporary folder or any connection exists, so status
// 2 leaves nothing behind. After that the MQTT route talks to the broker directly, while e-mail
// and web hook go through the dispatcher's outboxes.
int AlertTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const Clock& clock) {
  const auto usage = [&err](const std::string& message) {
    err << "harbourline-tool alert-test: " << message << "\n\nUsage:\n" << kAlertTestUsage;
    return 2;
  };
  std::string route, config_path, station;
  int timeout_s = 30;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--to" || a == "--config" || a == "--station" || a == "--timeout") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--to") route = v;
      if (a == "--config") config_path = v;
      if (a == "--station") station = v;
      if (a == "--timeout") {
        try {
          // std::stoi throws for text that does not start with a number and for a number too large
          // for int; both end in the usage message, as do 0 and negative values below.
          timeout_s = std::stoi(v);
        } catch (const std::exception&) {
          return usage("--timeout needs a number of seconds");
        }
        if (timeout_s < 1) return usage("--timeout needs a number of seconds");
      }
    } else {
      return usage("unknown argument " + a);
    }
  }
  if (route != "mqtt" && route != "email" && route != "webhook")
    return usage("--to needs mqtt, email or webhook");
  if (config_path.empty()) {
    const char* root = std::getenv("HARBOURLINE_ROOT");
    if (!root || !*root) return usage("give --config FILE or set HARBOURLINE_ROOT");
    config_path = std::string(root) + "/Setup/HARBOURLINE.INI";
  }
  IniDocument ini;
  if (auto failure = ini.Load(config_path)) return usage(*failure);
  if (station.empty()) station = ini.ReadString("Station 1", "Name", "Station 1");

  // The tool's own queues and spool, apart from a running program's.
  std::error_code ec;
  // The process id in the name keeps two tests running at once out of each other's folder.
  const std::filesystem::path work = std::filesystem::temp_directory_path(ec) /
                                     ("harbourline-alert-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(work / "Data", ec);
  struct Cleanup {
    std::filesystem::path path;
    // Runs on every return below. cleanup is declared before the dispatcher and so destroyed after
    // it: the folder goes once its user is gone. The error_code overload keeps a file error from
    // throwing out of the destructor.
    ~Cleanup() {
      std::error_code e;
      std::filesystem::remove_all(path, e);
    }
  } cleanup{work};

  VirtualScheduler vs(clock.NowUtc());
  MessageLog log(vs.clock());
  log.AddListener([&err](const LogMessage& m) {
    if (m.level != MessageLevel::kInfo) err << "harbourline-tool alert-test: " << m.text << "\n";
  });
  const net::NetworkSettings network_settings = net::ReadNetworkKeys(ini);
  warn::AlertDispatcher dispatcher(vs, log, (work / "Data" / "Alerts").string());
  dispatcher.station_of = [&station](const Alarm&) { return station; };
  std::vector<std::string> problems;
  dispatcher.Configure(warn::ReadAlertKeys(ini, &problems));
  for (const std::string& p : problems) err << "harbourline-tool alert-test: " << p << "\n";
  // One deadline for the whole command, not one per wait: with 30 seconds, a connection that takes
  // 12 leaves 18 for the acknowledgement. steady_clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // Drives vs, on which the client and the dispatcher are built, until the condition holds or time
  // is up. The condition is checked once more at the end, so an answer from the last round still
  // counts.
  const auto serve = [&](const std::function<bool()>& until) {
    while (!until() && std::chrono::steady_clock::now() < deadline) {
      vs.ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return until();
  };

  if (route == "mqtt") {
    // A connection of its own, without a last will: the program's own state on the broker is
    // left as it is.
    net::BrokerOptions o;
    o.host = network_settings.host;
    o.port = network_settings.port;
    o.tls = network_settings.tls;
    o.ca_file = network_settings.ca_file;
    o.cert_file = network_settings.cert_file;
    o.key_file = network_settings.key_file;
    o.mqtt5 = network_settings.mqtt5;
    o.client_id = "harbourline-alert-test-" + net::TopicLevel(net::SiteName(network_settings));
    if (!network_settings.credentials_file.empty()) {
      auto read = net::ReadCredentials(network_settings.credentials_file);
      if (auto* c = std::get_if<net::Credentials>(&read)) {
        o.username = c->username;
        o.password = c->password;
      } else {
        err << "harbourline-tool alert-test: " << std::get<std::string>(read) << "\n";
        return 1;
      }
    }
    net::MqttClient client(vs);
    bool connected = false, taken = false;
    // A non-empty lost both ends a wait and supplies the text of the failure message, so a timeout
    // fills it in when no other reason is there.
    std::string lost;
    int id = -1;
    client.on_connected = [&] { connected = true; };
    client.on_lost = [&](const std::string& reason) { lost = reason; };
    client.on_published = [&](int n) { taken = taken || n == id; };
    client.Connect(o);
    if (!serve([&] { return connected || !lost.empty(); })) lost = "the broker did not answer";
    const std::string topic =
        net::AlertTopic(network_settings.prefix, net::SiteName(network_settings), station);
    if (connected) {
      warn::AlertNotice notice = warn::TestNotice("mqtt", vs.clock().NowUtc());
      notice.station = station;
      id = client.Publish(topic, warn::CapXml(dispatcher.Compose(notice)), 1, true);
      if (!serve([&] { return taken || !lost.empty(); }) && lost.empty())
        lost = "the broker did not take the message in time";
    }
    client.Disconnect();
    // taken alone decides: a connection lost after the broker's acknowledgement is still a
    // delivery.
    if (!taken) {
      err << "harbourline-tool alert-test: not delivered: " << lost << "\n";
      return 1;
    }
    out << "sent mqtt " << topic << "\n";
    return 0;
  }

  std::string why;
  if (!dispatcher.SendTest(route, &why)) {
    err << "harbourline-tool alert-test: " << why << "\n";
    return 1;
  }
  // serve() returns true both for an emptied queue and for a failing server, hence the second look
  // at Failing() after it. Nothing pending and no failure is the one way on to success.
  warn::OutboxRoute& outbox = route == "email" ? dispatcher.email() : dispatcher.webhook();
  // The first answer of each server decides: no retry is waited for.
  if (!serve([&] { return outbox.Pending() == 0 || outbox.Failing(); }) || outbox.Failing()) {
    const std::string reason = outbox.LastFailure();
    err << "harbourline-tool alert-test: not delivered: "
        << (reason.empty() ? std::string("no answer in time") : reason) << "\n";
    return 1;
  }
  out << "sent " << route << "\n";
  return 0;
}

}  // namespace hl::tool
