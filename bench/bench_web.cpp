// The web server and the archive under load: the status page served to 20 clients at once from
// a station of five stations, a month of 1-minute samples through the data API from the files,
// and samples written into PostgreSQL.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRoot.h"
#include "app/Station.h"
#include "app/StationWeb.h"
#include "archive/PgArchive.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/Broker.h"
#include "support/Postgres.h"

namespace {

using Clock = std::chrono::steady_clock;

// Qt keeps references to argc and argv for the life of the application object, so all three are
// static. The instance check lets several benchmarks in one process share a single application,
// which is never deleted.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_web";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// One GET on a fresh connection; the answer's size, 0 when there was none.
size_t Get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) < 0) {
    ::close(fd);
    return 0;
  }
  size_t total = 0;
  char buffer[65536];
  std::string head;
  // SIZE_MAX means the length is not known yet. An answer without a Content-Length is then read
  // until the server closes, which the request's "Connection: close" asks for.
  size_t expected = SIZE_MAX;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    total += static_cast<size_t>(n);
    if (expected == SIZE_MAX) {
      head.append(buffer, static_cast<size_t>(n));
      // The header may arrive split over several reads, so the search runs over everything
      // gathered so far. With the blank line found at 150 and a length of 1000, the answer is
      // complete at 150 + 4 + 1000 = 1154 bytes; 16 is the length of "Content-Length: ".
      const size_t end = head.find("\r\n\r\n");
      const size_t cl = head.find("Content-Length: ");
      if (end != std::string::npos && cl != std::string::npos)
        expected = end + 4 + std::stoul(head.substr(cl + 16));
    }
    if (total >= expected) break;
  }
  ::close(fd);
  // The total counts the header too, so an error page also gives a non-zero size.
  return total;
}

// A station of five stations, each with tide, predicted, surge and pressure, a day of samples a
// minute apart in its files, serving on a free port.
struct ServingStation {
  explicit ServingStation(int days, int stations)
      : root("hl-bench-web"), scheduler(hl::EncodeDate(2027, 1, 1)), ports(scheduler) {
    EnsureApplication();
    port = hl::test::FreePort();
    std::string ini =
        "[File]\nPeriod=3\nDaily Save Flag=0\nData Save Flag=1\nBackup File Directory=" +
        root.path() + "/Data/\n[Web]\nEnabled=1\nPort=" + std::to_string(port) + "\n";
    for (int k = 1; k <= stations; ++k) {
      ini += "[Station " + std::to_string(k) + "]\nName=S" + std::to_string(k) + "\n";
      // Each station owns a block of 15 serial numbers: station 2 starts at 15 and fits sections
      // 15, 16, 17 and 21.
      const int first = (k - 1) * 15;
      for (int slot : {0, 1, 2, 6}) {
        ini += "[Serial " + std::to_string(first + slot) + "]\nFitted=1\nLabel=L" +
               std::to_string(slot) + "\nUnits=M\nPort=" + std::string(k == 1 ? "1" : "2") + "\n";
      }
    }
    std::filesystem::create_directories(root.path() + "/Data");
    root.WriteIni(ini);
    station = std::make_unique<hl::Station>(scheduler, status, ports, root.path());
    station->ReadIniFile();
    const hl::TDateTime t0 = hl::EncodeDate(2027, 1, 1);
    for (int i = 0; i < days * 1440; ++i) {
      for (int k = 1; k <= stations; ++k) {
        hl::ParsedSample p;
        p.station = k;
        // The double factor matters: 31 days reach i = 44639, and 44639 * 60000 = 2,678,340,000
        // would overflow an int.
        p.instant = t0 + hl::FromMilliseconds(i * 60000.0);
        p.date = hl::DatePart(p.instant);
        p.time = hl::TimePart(p.instant);
        hl::LatestValues latest;
        latest.pairs[0] = {1.0 + (i % 700) / 1000.0, 0.01};
        latest.pairs[4] = {1013.0, 0.1};
        station->store().StoreSample(p, latest);
      }
      // Moves the virtual clock in step with the samples, since it starts at the same instant as
      // t0; after the loop it stands exactly `days` days later.
      scheduler.AdvanceBy(60000);
    }
    station->store().LogPending();
    station->web().Refresh();
  }
  // The order of these members matters: ports is built from scheduler, and the station, declared
  // after everything it was given, is destroyed before them.
  hl::bench::BenchRoot root;
  hl::VirtualScheduler scheduler;
  hl::NullStatusSink status;
  hl::MemoryLinkProvider ports;
  std::unique_ptr<hl::Station> station;
  int port = 0;
};

// The sleeps make an iteration last at least 15 seconds, so its time says little; the counters
// carry the result. At most 20 * 3 = 60 answers are possible, and fewer means some requests got
// none.
void BM_StatusPageTwentyClients(benchmark::State& state) {
  ServingStation s(1, 5);
  Get(s.port, "/");  // the charts read once
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> clients;
    for (int c = 0; c < 20; ++c) {
      clients.emplace_back([&] {
        std::vector<double> mine;
        // Each client reloads the page every 5 s (the page's own refresh is 10 s), its first
        // reload at a random moment: 20 clients give four pages a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 5000));
        for (int r = 0; r < 3; ++r) {
          const auto start = Clock::now();
          // A failed request leaves no latency and uses up its round without the wait.
          if (Get(s.port, "/") == 0) continue;
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          // Paced from the start of the request, not its end: after a 300 ms answer the client
          // waits 4.7 s.
          std::this_thread::sleep_until(start + std::chrono::seconds(5));
        }
        const std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    // This thread blocks here and runs no event loop, so the answers have to come from other
    // threads.
    for (auto& t : clients) t.join();
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    // With 60 latencies the median is index 30 and this is index 57; -1 marks a run without
    // answers.
    state.counters["p95_ms"] = latencies.empty() ? -1 : latencies[latencies.size() * 95 / 100];
    state.counters["answers"] = static_cast<double>(latencies.size());
  }
}
BENCHMARK(BM_StatusPageTwentyClients)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DataApiMonthOfMinutes(benchmark::State& state) {
  ServingStation s(31, 1);
  size_t bytes = 0;
  for (auto _ : state) {
    // The channel is the station's name and the label from the ini, "S1 L2" with the space
    // escaped. The samples end at 23:59 on 31 January, so the range covers them all.
    bytes = Get(s.port, "/api/data?channel=S1%20L2&from=2027-01-01&to=2027-02-01&format=csv");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DataApiMonthOfMinutes)->Unit(benchmark::kMillisecond);

void BM_ArchiveSamplesIntoPostgres(benchmark::State& state) {
  // A server as a station's archive would run it: durable commits.
  hl::test::Postgres pg;
  if (hl::test::Postgres::BinDir().empty() || !pg.Start(true)) {
    state.SkipWithError("PostgreSQL could not be started");
    return;
  }
  hl::archive::PgArchive store(pg.ConnInfo());
  if (auto problem = store.Prepare()) {
    state.SkipWithError(problem->c_str());
    return;
  }
  // Lives outside the loop so that all batches are written with the same map.
  std::map<std::tuple<std::string, std::string, std::string>, hl::archive::ChannelState> states;
  int64_t t = 1798761600;
  constexpr int kBatch = 5000;
  int64_t stored = 0;
  for (auto _ : state) {
    std::vector<hl::archive::ArchivedSample> batch(kBatch);
    for (int i = 0; i < kBatch; ++i) {
      auto& s = batch[static_cast<size_t>(i)];
      s.site = "north";
      s.station = "S" + std::to_string(i % 5);
      s.channel = "Tide";
      // Five consecutive samples, one per station, share a time: i = 0 to 4 give t, i = 4999 gives
      // t + 999. The next batch starts at t + 1000, so no station gets the same time twice.
      s.time = t + i / 5;
      s.value = 1.0 + i * 1e-4;
      s.spread = 0.01;
      // Runs on without gaps for each station: 1 to 1000 in the first batch, 1001 onwards in the
      // second.
      s.seq = static_cast<uint64_t>(t - 1798761600 + i / 5 + 1);
      s.qc_json = "{\"aggregate\":1}";
    }
    t += kBatch / 5;
    auto written = store.Write(batch, {}, states);
    // A batch whose result holds no count adds nothing, so the item rate covers only what Write
    // reported.
    if (auto* n = std::get_if<int64_t>(&written)) stored += *n;
  }
  state.SetItemsProcessed(stored);
}
// Real time is used because the database server works in its own processes, whose processor time
// this one's would not include. Twenty iterations offer 100,000 samples.
BENCHMARK(BM_ArchiveSamplesIntoPostgres)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace
