// The archive holds every sample the station logged, once, through a broker outage and an
// archiver killed and restarted: the program's spool and the broker's kept session carry them,
// and the sequence numbers show that nothing is missing.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "archive/PgArchive.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hl::test::ReadFile;

// The sample times of a daily file, "dd/MM/yyyy HH:mm:ss" as written.
std::set<std::string> LoggedTimes(const std::string& path) {
  std::set<std::string> times;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 19 && line[2] == '/' && line[5] == '/') times.insert(line.substr(0, 19));
  }
  return times;
}

hl::archive::ChannelReport Tide(const std::string& conninfo) {
  hl::archive::PgArchive store(conninfo);
  auto report = store.Report();
  if (auto* rows = std::get_if<std::vector<hl::archive::ChannelReport>>(&report)) {
    for (const auto& c : *rows)
      if (c.channel == "Tide") return c;
  }
  return {};
}

TEST(ArchiveChain, EverySampleLoggedIsArchivedOnceThroughABrokerOutageAndAKilledArchiver) {
  if (hl::test::Postgres::BinDir().empty()) GTEST_SKIP() << "PostgreSQL is not installed";
  hl::test::TempDir dir;
  hl::test::Broker broker("persistence false\n");
  ASSERT_TRUE(broker.Start()) << broker.Log();
  hl::test::Postgres pg;
  ASSERT_TRUE(pg.Start()) << pg.Log();
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  fs::create_directories(root + "/Data");
  dir.Write("Setup/HARBOURLINE.INI",
            "[Instrument]\nVersion=2\n\n[File]\nPeriod=1\nDaily Save Flag=1\nData Save "
            "Flag=0\nDaily File Directory=" +
                root +
                "/Data/\n\n[Comm Port 2]\nPort Number=2\nBaud Rate=9\nOpen=1\n\n[Station "
                "1]\nName=Quay\n\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n\n"
                "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" +
                std::to_string(broker.Port()) + "\nTopic Prefix=hl\nSite=north\n");
  const std::string com2 = root + "/Ports/COM2";
  hl::test::ChildProcess sim, program, archiver;
  ASSERT_TRUE(
      sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--data-link", com2, "--run"},
                dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({com2}, 5s));
  auto start_archiver = [&](hl::test::ChildProcess& p) {
    return p.Start({HL_TOOL_PROGRAM, "archive", "--broker", broker.Address(), "--database",
                    pg.ConnInfo(), "--prefix", "hl", "--client-id", "chain-archiver"},
                   dir.File("archive.out"), dir.File("archive.err"));
  };
  ASSERT_TRUE(start_archiver(archiver));
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_TRUE(
      program.Start({HL_PROGRAM, "--root", root}, dir.File("app.out"), dir.File("app.err")));
  const std::string daily = root + "/Data/Quay Tide.txt";
  auto wait_for = [](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  ASSERT_TRUE(wait_for([&] { return Tide(pg.ConnInfo()).received >= 3; }, 30s))
      << ReadFile(dir.File("app.err")) << ReadFile(dir.File("archive.err"));

  // The broker goes away for a while: the program keeps logging into its spool.
  ASSERT_TRUE(broker.Stop());
  std::this_thread::sleep_for(6s);
  ASSERT_TRUE(broker.Start()) << broker.Log();
  // The archiver is killed and comes back later: the broker keeps its session meanwhile.
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(::kill(archiver.Pid(), SIGKILL), 0);
  int status = 0;
  archiver.Wait(5s, status);
  std::this_thread::sleep_for(5s);
  hl::test::ChildProcess again;
  ASSERT_TRUE(start_archiver(again));
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(program.Stop(30s), 0) << ReadFile(dir.File("app.err"));
  EXPECT_EQ(sim.Stop(2s), 0);

  const std::set<std::string> logged = LoggedTimes(daily);
  ASSERT_GE(logged.size(), 20u) << ReadFile(daily);
  // Everything the program logged reaches the archive, once (the table's key), and nothing is
  // missing from the channel's numbers.
  EXPECT_TRUE(wait_for(
      [&] {
        const auto t = Tide(pg.ConnInfo());
        return static_cast<size_t>(t.received + t.backfilled) >= logged.size() && t.missing == 0;
      },
      30s))
      << "logged " << logged.size() << ", received " << Tide(pg.ConnInfo()).received
      << ", backfilled " << Tide(pg.ConnInfo()).backfilled << ", missing "
      << Tide(pg.ConnInfo()).missing << "\n"
      << ReadFile(dir.File("archive.err"));
  const auto t = Tide(pg.ConnInfo());
  EXPECT_EQ(static_cast<size_t>(t.received + t.backfilled), logged.size());
  EXPECT_EQ(t.missing, 0);
  EXPECT_EQ(again.Stop(10s), 0);
}

}  // namespace
