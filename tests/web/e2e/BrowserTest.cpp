// The status page in a real browser: the harbourline program on a root whose radio port the
// simulated instrument feeds, its web server on a free port, and headless Chromium loading the
// page. The value the browser shows for a channel is the one the program logged for that time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"
#include "web/HttpClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hl::test::ReadFile;

std::string Browser() {
  for (const char* p :
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

// What the browser made of the page (the DOM after loading), or a picture of it.
std::string RunBrowser(const std::string& profile, const std::vector<std::string>& extra) {
  std::string command =
      Browser() +
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir='" +
      profile + "'";
  if (::geteuid() == 0) command += " --no-sandbox";  // Chromium refuses to start as root without it
  for (const std::string& e : extra) command += " '" + e + "'";
  command += " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[8192];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST(StatusPageInABrowser, ShowsTheLoggedValueOfEachChannelAndFitsAPhoneAndAWideScreen) {
  if (Browser().empty()) GTEST_SKIP() << "no Chromium on this machine";
  hl::test::TempDir dir;
  const std::string root = dir.path();
  fs::create_directories(root + "/Setup");
  fs::create_directories(root + "/Data");
  const int port = hl::test::FreePort();
  dir.Write("Setup/HARBOURLINE.INI",
            "[Instrument]\nVersion=2\n\n"
            "[File]\nPeriod=1\nDaily Save Flag=1\nData Save Flag=0\nDaily File Directory=" +
                root +
                "/Data/\n\n"
                "[Comm Port 2]\nPort Number=2\nBaud Rate=9\nOpen=1\n\n"
                "[Station 1]\nName=Quay\n\n"
                "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n");
  const std::string com2 = root + "/Ports/COM2";
  hl::test::ChildProcess sim;
  ASSERT_TRUE(
      sim.Start({HL_SIM_PROGRAM, "--root", root, "--com", "1", "--data-link", com2, "--run"},
                dir.File("sim.out"), dir.File("sim.err")));
  ASSERT_TRUE(hl::test::WaitForLinks({com2}, 5s));
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  hl::test::ChildProcess program;
  ASSERT_TRUE(program.Start({HL_PROGRAM, "--root", root, "--web-port", std::to_string(port)},
                            dir.File("app.out"), dir.File("app.err")));
  // Live from the first start: wait until the page has a logged tide value.
  std::string dom;
  std::smatch row;
  const std::regex tide_row(
      "<tr data-channel=\"Quay Tide\" data-time=\"([0-9TZ:-]+)\"><th scope=\"row\">Tide</th>"
      "<td class=\"value\">(-?[0-9]+\\.[0-9]{3}) M</td>");
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    dom = RunBrowser(dir.File("profile"),
                     {"--dump-dom", "http://127.0.0.1:" + std::to_string(port) + "/"});
    if (std::regex_search(dom, row, tide_row)) break;
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(std::regex_search(dom, row, tide_row)) << dom << ReadFile(dir.File("app.err"));
  const std::string time = row[1], shown = row[2];

  // The same sample, from the program's own files through the data API.
  std::string logged;
  for (int i = 0; i < 40 && logged.empty(); ++i) {
    const auto data = hl::test::HttpRequest(
        port, "/api/data?channel=Quay%20Tide&from=" + time.substr(0, 10) + "&format=csv");
    const size_t at = data.body.find("\n" + time + ",");
    if (at != std::string::npos) logged = data.body.substr(at + time.size() + 2, shown.size());
    if (logged.empty()) std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(shown, logged) << time;
  EXPECT_NE(dom.find("Logging OK"), std::string::npos);

  // Pictures at a phone's width and a wide screen's, for a person to look at.
  fs::create_directories(HL_SHOTS_DIR);
  for (const char* size : {"390,1400", "1920,1080"}) {
    const std::string shot = std::string(HL_SHOTS_DIR) + "/status-page-" +
                             std::string(size).substr(0, std::string(size).find(',')) + ".png";
    fs::remove(shot);
    RunBrowser(dir.File("profile"), {"--screenshot=" + shot, std::string("--window-size=") + size,
                                     "http://127.0.0.1:" + std::to_string(port) + "/"});
    ASSERT_TRUE(fs::exists(shot)) << shot;
    EXPECT_GT(fs::file_size(shot), 10000u) << shot;
  }
  EXPECT_EQ(program.Stop(10s), 0) << ReadFile(dir.File("app.err"));
  EXPECT_EQ(sim.Stop(2s), 0);
}

}  // namespace
