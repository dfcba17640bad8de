/*
 * Drives PostgreSQL's own command line programs through a shell to give a test a private cluster.
 * The constructor prepares the folder and port, Start runs initdb and then pg_ctl, and the
 * destructor stops the server before deleting its files. A failed command is recognised by the
 * marker that Run appends to its output.
 */
#include "support/Postgres.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/Broker.h"
#include "support/TestSupport.h"

namespace hl::test {

namespace {
bool AsRoot() {
  return ::geteuid() == 0;
}
}  // namespace

std::string Postgres::BinDir() {
  std::error_code ec;
  std::string best;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    if (std::filesystem::exists(e.path() / "bin" / "postgres")) best = (e.path() / "bin").string();
  }
  return best;
}

Postgres::Postgres() {
  char pattern[] = "/tmp/hl-pg-XXXXXX";
  if (char* d = ::mkdtemp(pattern)) dir_ = d;
  port_ = FreePort();
  if (AsRoot() && !dir_.empty()) {
    // Run executes commands as postgres when the test is root, and mkdtemp's folder is open to its
    // owner alone, so it must change hands. If that fails, the emptied dir_ makes Start return
    // false.
    if (const passwd* pw = ::getpwnam("postgres")) {
      if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) dir_.clear();
    }
  }
}

Postgres::~Postgres() {
  Stop();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string Postgres::Run(const std::string& command) const {
  const std::string full = (AsRoot() ? "runuser -u postgres -- " : "") + command + " 2>&1";
  std::string out;
  if (FILE* p = popen(full.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    if (pclose(p) != 0) out += "\n(failed)";
  }
  return out;
}

bool Postgres::Start(bool durable) {
  const std::string bin = BinDir();
  if (bin.empty() || dir_.empty()) return false;
  // initdb refuses a data folder that already has content, so an object can start its cluster only
  // once.
  const std::string init =
      Run(bin + "/initdb -D " + dir_ + "/data -A trust -U postgres --no-sync -E UTF8");
  if (init.find("(failed)") != std::string::npos) {
    std::fprintf(stderr, "%s\n", init.c_str());
    return false;
  }
  // An empty listen_addresses turns TCP off; the port then only names the socket file that -k
  // places in dir_.
  const std::string start =
      Run(bin + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 30 -o \"-k " + dir_ +
          " -p " + std::to_string(port_) + " -c listen_addresses=" +
          (durable ? "" : " -c fsync=off -c synchronous_commit=off") + "\" start");
  started_ = start.find("(failed)") == std::string::npos;
  return started_;
}

void Postgres::Stop() {
  if (!started_) return;
  // Immediate mode skips the shutdown checkpoint.
  Run(BinDir() + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
  started_ = false;
}

std::string Postgres::ConnInfo() const {
  return "host=" + dir_ + " port=" + std::to_string(port_) + " user=postgres dbname=postgres";
}

std::string Postgres::Log() const {
  return ReadFile(dir_ + "/server.log");
}

}  // namespace hl::test
