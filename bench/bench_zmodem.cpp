// Receiving a 16 MiB file from lrzsz's sz over a pseudo-terminal pair made by socat, link type
// RS232: our receiver (in this process, on the real serial stack and event loop) against lrzsz's
// rz on the same kind of pair, in turn. Each transfer takes a fresh pair; the time runs from
// starting sz until the session is over: our receiver has stored the file and answered the
// goodbye, or sz has ended after rz answered it. The counters give the throughputs and the
// processor time per second of transfer (ours: this process; rz: the rz process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/QtSerialLink.h"
#include "base/QtScheduler.h"
#include "instrument/ZmodemFileSink.h"
#include "instrument/ZmodemReceiver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kFileBytes = 16 * 1024 * 1024;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "harbourline-bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

pid_t Spawn(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// A folder with the file to send, and a socat pair per iteration.
class Fixture {
 public:
  Fixture() {
    std::string templ = (fs::temp_directory_path() / "hl-bench-zmodem-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    fs::create_directory(folder_ + "/send");
    std::string bytes(static_cast<size_t>(kFileBytes), '\0');
    uint32_t x = 7;
    for (auto& c : bytes) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    std::ofstream(folder_ + "/send/big.dat", std::ios::binary) << bytes;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  bool Usable() const {
    return std::system(
               "command -v socat >/dev/null && command -v sz >/dev/null && "
               "command -v rz >/dev/null") == 0;
  }

  // Starts a pair; false when its ends did not appear.
  bool StartPair() {
    a_ = folder_ + "/a";
    b_ = folder_ + "/b";
    fs::remove(a_);
    fs::remove(b_);
    socat_ = Spawn("exec socat pty,raw,echo=0,link=" + a_ + " pty,raw,echo=0,link=" + b_);
    for (int i = 0; i < 500; ++i) {
      if (fs::is_symlink(a_) && fs::is_symlink(b_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void StopPair() {
    if (socat_ > 0) {
      kill(socat_, SIGTERM);
      waitpid(socat_, nullptr, 0);
    }
    socat_ = -1;
  }
  pid_t StartSz() {
    return Spawn("cd " + folder_ + "/send && exec sz --zmodem --binary big.dat < " + a_ + " > " +
                 a_);
  }
  const std::string& B() const { return b_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_, a_, b_;
  pid_t socat_ = -1;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// One transfer's figures.
struct Transfer {
  double seconds = 0;
  double cpu = 0;  // processor seconds of the receiver
  std::string failure;
};

Transfer ReceiveOurs(Fixture& f) {
  Transfer t;
  if (!f.StartPair()) return {0, 0, "socat made no pair"};
  const std::string out = f.Folder() + "/ours.dat";
  fs::remove(out);
  hl::QtSerialLink link(f.B(), f.B(), hl::QtSerialLink::ModemLines::kMainPort);
  if (!link.Open()) {
    f.StopPair();
    return {0, 0, "cannot open the pair"};
  }
  hl::QtScheduler scheduler;
  hl::ZmodemReceiver receiver(scheduler, [&](std::string_view b) { return link.Write(b); });
  link.SetOnBytes([&](std::string_view b) { receiver.Feed(b); });
  link.SetHandlerNeverPauses(true);  // as the upload and the tool's receive set it
  hl::TempFileSink sink(out);
  QEventLoop loop;
  hl::ZmodemResult result;
  receiver.SetOnFinished([&](const hl::ZmodemResult& r) {
    result = r;
    loop.quit();
  });
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = SteadyClock::now();
  const pid_t sz = f.StartSz();
  receiver.StartReceive(sink, {kFileBytes, hl::ZmodemSizeLimitFor(kFileBytes)});
  loop.exec();
  t.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  t.cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
          Seconds(before.ru_stime);
  link.SetOnBytes(nullptr);
  scheduler.PauseWithEvents(20);
  link.Close();
  waitpid(sz, nullptr, 0);
  f.StopPair();
  std::error_code ec;
  if (!result.ok || static_cast<int64_t>(fs::file_size(out, ec)) != kFileBytes)
    t.failure = "our transfer failed: " + result.reason;
  return t;
}

Transfer ReceiveRz(Fixture& f) {
  Transfer t;
  if (!f.StartPair()) return {0, 0, "socat made no pair"};
  const std::string into = f.Folder() + "/rz";
  fs::remove_all(into);
  fs::create_directory(into);
  const auto start = SteadyClock::now();
  const pid_t sz = f.StartSz();
  const pid_t rz = Spawn("cd " + into + " && exec rz --zmodem --binary < " + f.B() + " > " + f.B());
  // sz ends once rz has taken the whole file and answered its goodbye; rz itself lingers
  // afterwards for a time-out of its own, which is not part of the transfer.
  int sz_status = 0;
  waitpid(sz, &sz_status, 0);
  t.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  kill(rz, SIGTERM);
  rusage usage{};
  wait4(rz, nullptr, 0, &usage);
  t.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  f.StopPair();
  std::error_code ec;
  if (!WIFEXITED(sz_status) || WEXITSTATUS(sz_status) != 0 ||
      static_cast<int64_t>(fs::file_size(into + "/big.dat", ec)) != kFileBytes)
    t.failure = "rz failed";
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration is a pair, ours and rz's in turn (which goes first alternates), so that the
// comparison holds while a shared machine's speed drifts. The iteration's time is ours; the
// counters give both throughputs over all pairs and the median of rz's time over ours pair by
// pair (above 1: ours is the faster).
void BM_ReceiveFromSz_OursAgainstRz(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.Usable()) {
    state.SkipWithError("needs socat and lrzsz");
    return;
  }
  App();
  double ours_wall = 0, ours_cpu = 0, rz_wall = 0, rz_cpu = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const bool rz_first = ratios.size() % 2 == 0;
    Transfer rz, ours;
    if (rz_first) rz = ReceiveRz(f);
    ours = ReceiveOurs(f);
    if (!rz_first) rz = ReceiveRz(f);
    for (const Transfer* t : {&rz, &ours}) {
      if (!t->failure.empty()) {
        state.SkipWithError(t->failure.c_str());
        return;
      }
    }
    state.SetIterationTime(ours.seconds);
    ours_wall += ours.seconds;
    ours_cpu += ours.cpu;
    rz_wall += rz.seconds;
    rz_cpu += rz.cpu;
    ratios.push_back(rz.seconds / ours.seconds);
  }
  const double bytes = static_cast<double>(state.iterations() * kFileBytes);
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  state.counters["MB/s"] = bytes / ours_wall / 1e6;
  state.counters["rz_MB/s"] = bytes / rz_wall / 1e6;
  state.counters["speed_vs_rz_median"] = Median(ratios);
  state.counters["speed_vs_rz_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["cpu_per_s"] = ours_cpu / ours_wall;
  state.counters["rz_cpu_per_s"] = rz_cpu / rz_wall;
}

BENCHMARK(BM_ReceiveFromSz_OursAgainstRz)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
