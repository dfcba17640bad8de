// The station network at scale, through a real local mosquitto (skipped without one):
// 50 stations of 10 channels at one sample per second each, published by a load generator in a
// child process, into one following program: latency from publish to filed (p50, p99), the
// follower's CPU, and the spool's drain rate once the broker comes back after an outage of five
// minutes' worth of samples.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "BenchRoot.h"
#include "base/VirtualScheduler.h"
#include "core/Store.h"
#include "network/Follower.h"
#include "network/Network.h"
#include "network/SamplePayload.h"
#include "network/Topics.h"

// Runs a private mosquitto on a loopback port and measures the station network against it in two
// ways. In the first benchmark a forked child publishes samples stamped with their send time, and
// the parent files them through a Follower and works out latency and CPU use. In the second,
// samples are published while the broker is down, so that they collect in the spool, and the time
// to empty it is taken once the broker starts. In both, network events are handled on the
// benchmark's own thread, by looping over WaitForPost and ProcessEvents.
extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kStationsPublishing = 50;
constexpr int kChannels = 10;

// The sender and the receiver are different processes, so the stamp comes from the system clock,
// which both read on the same machine.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed again so that the broker can listen there.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A mosquitto child process with its own configuration file. The port is chosen in the
// constructor, not in Start(), so a client can be configured with it while the broker is still
// down; the spool benchmark depends on this.
class Broker {
 public:
  explicit Broker(const std::string& folder) : port_(FreePort()), conf_(folder + "/broker.conf") {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Start() can use it. A limit of 0 queued messages means no limit, so the broker does not drop
    // messages for a slow follower. Started as root, mosquitto would otherwise switch to another
    // user.
    std::ofstream(conf_) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                         << "persistence false\nmax_queued_messages 0\n"
                         << (::geteuid() == 0 ? "user root\n" : "");
  }
  ~Broker() { Stop(); }
  static std::string Program() {
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
      if (std::filesystem::exists(p)) return p;
    return {};
  }
  // Needs Program() to be non-empty, which the benchmarks check first. A successful spawn does not
  // mean that the broker is listening yet, so the method returns true only once a connection has
  // been accepted.
  bool Start() {
    std::string program = Program();
    std::string c = "-c";
    char* argv[] = {program.data(), c.data(), conf_.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is redirected in the child only, which keeps the broker's log out of the
    // benchmark's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Up to 500 tries with 10 ms between them, so about five seconds before giving up.
    for (int i = 0; i < 500; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop. It also keeps
    // kill() from getting -1, which would signal every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int Port() const { return port_; }

 private:
  int port_;
  std::string conf_;
  pid_t pid_ = -1;
};

// The load generator, in a child process: one connection per station, every second a message
// per channel, each payload carrying its send time in microseconds.
void Generate(int port, int seconds) {
  mosquitto_lib_init();
  std::vector<mosquitto*> clients;
  for (int s = 0; s < kStationsPublishing; ++s) {
    // Without a client id the library makes one up, which it allows only with a clean session.
    mosquitto* m = mosquitto_new(nullptr, true, nullptr);
    // Small messages go out at once instead of being held back to be joined, which would show up
    // as latency.
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) _exit(3);
    mosquitto_loop_start(m);
    clients.push_back(m);
  }
  // Taken once all stations are connected. Send times are worked out from this one start, so a
  // late send does not push back the later ones: station 7 is due 140 ms into each second.
  const auto start = SteadyClock::now();
  for (int second = 0; second < seconds; ++second) {
    for (int s = 0; s < kStationsPublishing; ++s) {
      // The stations of one second spread over it, as independent gauges do.
      std::this_thread::sleep_until(start + std::chrono::seconds(second) +
                                    std::chrono::milliseconds(s * 1000 / kStationsPublishing));
      for (int c = 0; c < kChannels; ++c) {
        hl::net::SampleMessage m;
        m.station = 1;
        m.station_name = "S" + std::to_string(s);
        // Slot and channel name must agree with FollowingStations(), which labels slot 2 + c as
        // "C" plus c.
        m.slot = 2 + c;
        m.channel = "C" + std::to_string(c);
        m.time = hl::FromUnixSeconds(static_cast<double>(1797000000 + second));
        m.value = 1.0 + c;
        m.spread = 0.01;
        std::string payload = hl::net::EncodeSample(m);
        // Inserted before the last character, the closing brace, so {"a":1} becomes
        // {"a":1,"sent_us":5}. The time is taken after encoding, which therefore does not count as
        // latency.
        payload.insert(payload.size() - 1, ",\"sent_us\":" + std::to_string(NowUs()));
        const std::string topic = hl::net::SampleTopic("hl", "net", m.station_name, m.channel);
        mosquitto_publish(clients[static_cast<size_t>(s)], nullptr, topic.c_str(),
                          static_cast<int>(payload.size()), payload.data(), 1, false);
      }
    }
  }
  // Gives the clients' background threads time to send the last messages before they are
  // disconnected.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (mosquitto* m : clients) {
    // The disconnect has to come first: an unforced loop stop waits for the network thread to end,
    // and the disconnect is what ends it.
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
  }
  // Leaves without running destructors or exit handlers, since the child holds copies of the
  // parent's objects and would otherwise stop the broker and remove the folder the parent is still
  // using.
  _exit(0);
}

// User and system time of all threads of this process. The broker and the load generator are
// separate processes and are not included.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::array<hl::StationRecord, hl::kStations> FollowingStations() {
  std::array<hl::StationRecord, hl::kStations> s;
  for (int n = 0; n < hl::kStations; ++n) {
    s[static_cast<size_t>(n)].name = "F" + std::to_string(n + 1);
    for (int k = 0; k < 2 + kChannels; ++k)
      s[static_cast<size_t>(n)].slots[static_cast<size_t>(k)].fitted = "1";
    for (int c = 0; c < kChannels; ++c)
      s[static_cast<size_t>(n)].slots[static_cast<size_t>(2 + c)].label = "C" + std::to_string(c);
  }
  return s;
}

struct NoFiles final : hl::StoreListener {
  void SampleLogged(hl::LoggedSample&) override {}
  void SaveBackupData(int) override {}
  void Update_Data() override {}
};

// A local station slot holds five stations: the follower files five of the fifty and reads the
// other forty-five (subscribed to every station, as the "Find stations" list is).
void BM_FollowFiftyStations(benchmark::State& state) {
  if (Broker::Program().empty()) {
    state.SkipWithError("mosquitto is not installed");
    return;
  }
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Declared before the broker so that it is destroyed after it: the broker has stopped before
    // its folder is removed.
    hl::bench::BenchRoot root("hl-bench-network");
    Broker broker(root.path());
    if (!broker.Start()) {
      state.SkipWithError("the broker did not start");
      return;
    }
    hl::VirtualScheduler vs(hl::EncodeDate(2026, 12, 15));
    hl::MessageLog log(vs.clock());
    hl::Store store;
    store.BuildStore(60, FollowingStations(), hl::EncodeDate(2026, 12, 15));
    NoFiles forward;
    store.SetListener(&forward);
    hl::net::Network network(vs, log, root.path());
    hl::net::Follower follower(network, store, forward, log, vs.clock());
    std::vector<double> latency_ms;
    latency_ms.reserve(static_cast<size_t>(seconds * kStationsPublishing * kChannels));
    // The followed stations match both the follow and the browse subscription, so the broker
    // delivers their messages twice: each is counted once, at its first arrival.
    std::unordered_set<std::string> seen;
    // The follower handles the message before the clock is read, so the latency includes the
    // filing. Second deliveries go through the follower as well but are not measured again.
    network.on_message = [&](const std::string& topic, const std::string& payload, bool) {
      follower.OnMessage(topic, payload);
      const size_t at = payload.find("\"sent_us\":");
      if (at == std::string::npos) return;
      // The key with its quotes and colon is 10 characters long; stoll reads the digits after it
      // and stops at the brace.
      const int64_t sent = std::stoll(payload.substr(at + 10));
      if (!seen.insert(topic + "@" + std::to_string(sent)).second) return;
      latency_ms.push_back(static_cast<double>(NowUs() - sent) / 1000.0);
    };
    hl::net::NetworkSettings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = broker.Port();
    s.prefix = "hl";
    s.site = "office";
    s.publish = false;
    // Follows S9, S19, S29, S39 and S49, spread over the generator's S0 to S49.
    for (int n = 1; n <= hl::kStations; ++n)
      s.follow[static_cast<size_t>(n - 1)] = {"net", "S" + std::to_string(n * 10 - 1), false};
    network.Configure(s);
    follower.Apply(s);
    follower.Browse(true);
    while (!network.Connected()) {
      vs.WaitForPost(std::chrono::milliseconds(50));
      vs.ProcessEvents();
    }
    // Lets the subscriptions reach the broker before the generator starts. The samples are not
    // retained, so one published earlier would never arrive and the count would fall short.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    vs.ProcessEvents();

    const pid_t child = ::fork();
    if (child == 0) Generate(broker.Port(), seconds);
    const double cpu0 = CpuSeconds();
    const auto wall0 = SteadyClock::now();
    const size_t expected = static_cast<size_t>(seconds * kStationsPublishing * kChannels);
    // For 30 seconds of load, 15,000 messages are expected and the wait ends after 45 seconds at
    // the latest, so lost messages show as a lower "received" count instead of a hang.
    const auto limit = wall0 + std::chrono::seconds(seconds + 15);
    while (latency_ms.size() < expected && SteadyClock::now() < limit) {
      vs.WaitForPost(std::chrono::milliseconds(100));
      vs.ProcessEvents();
    }
    // Read before the child is waited for and the network stopped, so that neither counts.
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wall0).count();
    ::waitpid(child, nullptr, 0);
    network.Stop();

    std::sort(latency_ms.begin(), latency_ms.end());
    // Takes the value at index p * size of the sorted list: for 15,000 values p50 is index 7,500.
    // The index is capped at the last element, and -1 stands for no messages at all.
    auto pct = [&](double p) {
      return latency_ms.empty() ? -1.0
                                : latency_ms[std::min(latency_ms.size() - 1,
                                                      static_cast<size_t>(p * latency_ms.size()))];
    };
    state.counters["received"] = static_cast<double>(latency_ms.size());
    state.counters["expected"] = static_cast<double>(expected);
    state.counters["filed"] = static_cast<double>(follower.Filed());
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    // Adds up all threads, so it can exceed 100.
    state.counters["follower_cpu_pct"] = 100.0 * cpu / wall;
  }
}
// Real time is reported because the benchmark's thread spends much of the run waiting, which CPU
// time would leave out.
BENCHMARK(BM_FollowFiftyStations)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Five minutes of the fifty stations' samples (150,000 messages) wait in the spool of one
// publishing installation while the broker is away; then it comes back. With the drain unpaced
// (rate 0) the figure is what the drain can do; with the default rate, the rate on the clock the
// drain keeps (the virtual clock moves 100 ms a round), beside the pace asked for.
void BM_SpoolDrainAfterOutage(benchmark::State& state) {
  if (Broker::Program().empty()) {
    state.SkipWithError("mosquitto is not installed");
    return;
  }
  const int messages = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  for (auto _ : state) {
    hl::bench::BenchRoot root("hl-bench-spool");
    Broker broker(root.path());
    hl::VirtualScheduler vs(hl::EncodeDate(2026, 12, 15));
    hl::MessageLog log(vs.clock());
    hl::net::Network network(vs, log, root.path());
    hl::net::NetworkSettings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = broker.Port();
    s.prefix = "hl";
    s.site = "net";
    s.spool_limit_mb = 512;
    s.drain_rate = rate;
    network.Configure(s);
    for (int i = 0; i < messages; ++i) {
      hl::net::SampleMessage m;
      m.station = 1;
      m.station_name = "S" + std::to_string(i / kChannels % kStationsPublishing);
      m.slot = 2 + i % kChannels;
      m.channel = "C" + std::to_string(i % kChannels);
      m.time = hl::FromUnixSeconds(1797000000.0 + i / (kStationsPublishing * kChannels));
      m.value = 1.0;
      m.spread = 0.01;
      network.PublishSample(m);
    }
    network.SyncSpool();
    if (!broker.Start()) {
      state.SkipWithError("the broker did not start");
      return;
    }
    // The next retry finds it.
    const auto t0 = SteadyClock::now();
    while (!network.Connected() && SteadyClock::now() - t0 < std::chrono::seconds(10)) {
      vs.AdvanceBy(100);
      vs.WaitForPost(std::chrono::milliseconds(5));
      vs.ProcessEvents();
    }
    const int64_t virtual0 = hl::ToMilliseconds(vs.clock().NowUtc());
    while (network.spool()->Pending() > 0 && SteadyClock::now() - t0 < std::chrono::seconds(120)) {
      vs.AdvanceBy(100);
      vs.WaitForPost(std::chrono::milliseconds(5));
      // Paced, the clock moves no faster than the broker answers, so the rate on the clock is the
      // pace's and not the broker's round trip.
      if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      vs.ProcessEvents();
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    state.counters["drained"] = static_cast<double>(messages - network.spool()->Pending());
    state.counters["drain_msg_per_s"] = static_cast<double>(messages) / seconds;
    const double virtual_s = (hl::ToMilliseconds(vs.clock().NowUtc()) - virtual0) / 1000.0;
    state.counters["drain_msg_per_clock_s"] = static_cast<double>(messages) / virtual_s;
    state.counters["pace_msg_per_s"] = rate;
    network.Stop();
  }
}
BENCHMARK(BM_SpoolDrainAfterOutage)
    ->Args({5 * 60 * kStationsPublishing * kChannels, 0})
    ->Args({4000, hl::net::NetworkSettings::kDefaultDrainRate})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
