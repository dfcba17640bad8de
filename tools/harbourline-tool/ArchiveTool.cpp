/*
 * Runs the archive command in one of two modes: it prints the delivery report from the database,
 * or it moves MQTT messages into the database until told to stop. In the second mode the client's
 * callbacks hand each message to the archiver, which holds samples until the loop flushes them.
 * One loop drives everything: it processes events, flushes, tests the reasons to stop and then
 * waits briefly. The callbacks and the loop share local variables for the connection state and the
 * time of the last message, and the signal handler reaches the loop through one global flag.
 */
#include "ArchiveTool.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>

#include "archive/Archiver.h"
#include "archive/PgArchive.h"
#include "base/VirtualScheduler.h"
#include "network/MqttClient.h"
#include "network/NetworkSettings.h"
#include "network/Topics.h"

namespace hl::tool {

namespace {

// A signal handler may portably write little more than a volatile sig_atomic_t, so the handler
// only sets this flag and the loop does the rest.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) {
  g_stop = 1;
}

std::string HostName() {
  // The buffer is zeroed and one byte is held back, so the name ends in a null even if it is cut
  // short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "host";
  return net::TopicLevel(name);
}

}  // namespace

int Archive(const ArchiveOptions& options_in, std::ostream& out, std::ostream& err) {
  ArchiveOptions o = options_in;
  archive::PgArchive store(o.database);
  // The report needs only the database, so it returns before credentials are read or a broker is
  // contacted.
  if (o.report) {
    auto report = store.Report();
    if (auto* why = std::get_if<std::string>(&report)) {
      err << "harbourline-tool: " << *why << "\n";
      return 1;
    }
    out << archive::ReportCsv(std::get<0>(report));
    return out ? 0 : 1;
  }
  if (!o.credentials_file.empty()) {
    auto c = net::ReadCredentials(o.credentials_file);
    if (auto* why = std::get_if<std::string>(&c)) {
      err << "harbourline-tool: " << *why << "\n";
      return 2;
    }
    o.broker.username = std::get<net::Credentials>(c).username;
    o.broker.password = std::get<net::Credentials>(c).password;
  }
  VirtualScheduler vs;
  net::MqttClient client(vs);
  archive::Archiver archiver(store, o.prefix,
                             [&](const std::string& topic, const std::string& payload) {
                               client.Publish(topic, payload, 1, false);
                             });
  if (auto why = archiver.Start()) {
    err << "harbourline-tool: " << *why << "\n";
    return 1;
  }
  const std::string prefix = net::TopicPrefix(o.prefix);
  std::string lost;
  bool connected = false;
  auto last = std::chrono::steady_clock::now();
  client.on_connected = [&] {
    connected = true;
    // Several archivers of one group share the load: each message reaches one of them.
    client.Subscribe("$share/" + o.group + "/" + prefix + "/+/+/+", 1);
    // In MQTT a + matches exactly one level, so the filter above stops three levels below the
    // prefix and these longer topics need their own subscription.
    client.Subscribe("$share/" + o.group + "/" + prefix + "/+/+/" + net::kBackfillLevel + "/done",
                     1);
  };
  client.on_lost = [&](const std::string& reason) {
    connected = false;
    lost = reason;
  };
  client.on_message = [&](const std::string& topic, const std::string& payload, bool) {
    archiver.OnMessage(topic, payload);
    last = std::chrono::steady_clock::now();
  };
  // A broker finds a kept session by its client id, so the default is built from the group and
  // host and stays the same after a restart.
  if (o.broker.client_id.empty())
    o.broker.client_id = "harbourline-archive-" + o.group + "-" + HostName();
  // The broker keeps the session while the archiver is away (restarted, killed): what was
  // published meanwhile waits for it.
  if (o.broker.session_expiry_s == 0) o.broker.session_expiry_s = 86400;
  g_stop = 0;
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  client.Connect(o.broker);
  auto last_flush = std::chrono::steady_clock::now();
  std::string db_problem;
  int status = 0;
  for (;;) {
    vs.ProcessEvents();
    const auto now = std::chrono::steady_clock::now();
    // Samples go to the database in batches: at once when 5000 are pending, otherwise about every
    // 200 ms, and in any case when a stop was asked for.
    if (archiver.Pending() >= 5000 || now - last_flush >= std::chrono::milliseconds(200) ||
        g_stop) {
      last_flush = now;
      auto problem = archiver.Flush();
      // A failure that repeats with the same text is printed once; db_problem is empty while
      // flushes succeed, which is how recovery is noticed.
      if (problem && *problem != db_problem)
        err << "harbourline-tool: " << *problem << "\n" << std::flush;
      if (!problem && !db_problem.empty())
        err << "harbourline-tool: the database takes samples again\n";
      db_problem = problem.value_or("");
    }
    if (g_stop) break;
    // This counts stored samples, not pending ones, and is tested between batches, so the total
    // can pass the count.
    if (o.count && archiver.Stored() >= *o.count) break;
    // The time runs from the last message, or from before the connection if none has come.
    if (o.timeout_s && now - last >= std::chrono::seconds(*o.timeout_s)) break;
    if (!lost.empty() && !connected) {
      // The client reconnects by itself; say so once.
      err << "harbourline-tool: " << lost << "\n";
      lost.clear();
    }
    vs.WaitForPost(std::chrono::milliseconds(50));
  }
  // The archiver publishes through this client, so the last flush comes before the disconnect.
  if (auto problem = archiver.Flush()) {
    err << "harbourline-tool: " << *problem << "\n";
    status = 1;
  }
  client.Disconnect();
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  out << "stored=" << archiver.Stored() << " refused=" << archiver.Refused() << "\n";
  // Ending short of the count gives 1, whether the timeout or a signal ended the loop.
  if (o.count && archiver.Stored() < *o.count) status = 1;
  return status;
}

}  // namespace hl::tool
