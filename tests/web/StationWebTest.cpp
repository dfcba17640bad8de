// The station's web server as a client meets it: a real listener on 127.0.0.1, answers from the
// station's latest samples and from the log files it wrote, and hostile requests refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "app/Station.h"
#include "app/StationWeb.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/Broker.h"
#include "support/StationRoot.h"
#include "support/TestSupport.h"
#include "web/HttpClient.h"
#include "web/WebServer.h"

namespace hl {
namespace {

using test::HttpRequest;

// Starts a real station with its web server on a free local port, feeds it known samples on a
// virtual clock and checks what an HTTP or HTTPS client gets back. The fixture builds the settings
// text, logs three tide samples and remembers the port, which the tests then use for their
// requests. Samples have to be logged and the web side refreshed before a request can be expected
// to show them. The tests outside the fixture check the settings and the time parser directly,
// with no station running.
class StationWebTest : public test::StationRootFixture {
 protected:
  // The server's thread runs an event loop, which needs the application object a program has.
  static void SetUpTestSuite() {
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as the object lives.
    static int argc = 1;
    static char name[] = "web_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused; the new one is
    // left alive for the tests that follow.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  StationWebTest() { std::filesystem::create_directories(dir.path() + "/Data"); }
  // The web text is appended last: pass a complete section with its heading, or an empty string
  // for a station without one.
  std::string Config(const std::string& web) const {
    return "[Station 1]\nName=Pier\n"
           "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
           "[Serial 6]\nFitted=1\nLabel=Air Pressure\nUnits=HPA\n"
           "[File]\nDaily Save Flag=1\nDaily File Directory=" +
           dir.path() + "/Data/\n" + web;
  }
  // Logs the given tide with a constant air pressure, so that both fitted channels have data.
  static void File(Station& s, TDateTime t, double tide) { LogSample(s, t, tide, 1013.25); }
  // A station serving on a free port with three tide samples logged, a second apart.
  std::unique_ptr<Station> Serving(const std::string& extra = "") {
    // Each call picks a new port and overwrites the member, so requests go to the station started
    // last.
    port = test::FreePort();
    // The extra text continues the [Web] section, so it has to be whole key lines, each ending in
    // a newline.
    auto station = Start(Config("[Web]\nEnabled=1\nPort=" + std::to_string(port) + "\n" + extra));
    const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
    for (int i = 0; i < 3; ++i) {
      // The three values are 1.000, 1.001 and 1.002 at 10:00:00, 10:00:01 and 10:00:02; the tests
      // compare against these.
      File(*station, t0 + FromMilliseconds(i * 1000), 1.0 + i / 1000.0);
      scheduler.AdvanceBy(1000);
    }
    // Tests ask for logged data as well as for the latest values as soon as they get the station,
    // so both steps are done here, logging first.
    station->store().LogPending();
    station->web().Refresh();
    return station;
  }

  int port = 0;
};

TEST_F(StationWebTest, AnswersWithTheLatestSamplesAndTheLoggedOnesFromTheFiles) {
  auto station = Serving();
  ASSERT_TRUE(station->web().Running());

  const auto latest = HttpRequest(port, "/api/latest");
  ASSERT_EQ(latest.status, 200);
  EXPECT_EQ(latest.headers.at("content-type"), "application/json");
  const QJsonArray samples =
      QJsonDocument::fromJson(QByteArray::fromStdString(latest.body)).array();
  // Without this flag the loop would pass on an empty list or one that lacks the tide.
  bool tide_seen = false;
  for (const QJsonValue& v : samples) {
    const QJsonObject o = v.toObject();
    if (o["channel"].toString() != "Tide") continue;
    tide_seen = true;
    // The last of the three samples: 1.0 + 2/1000 at two seconds past ten.
    EXPECT_DOUBLE_EQ(o["value"].toDouble(), 1.002);
    EXPECT_EQ(o["time"].toString(), "2026-03-01T10:00:02Z");
    EXPECT_EQ(o["units"].toString(), "M");
  }
  EXPECT_TRUE(tide_seen) << latest.body;

  // The data request names the channel with its station, Pier Tide, where the latest values call
  // it Tide. The end time has no seconds, a form that is accepted too.
  const auto csv = HttpRequest(
      port, "/api/data?channel=Pier%20Tide&from=2026-03-01T09:00:00Z&to=2026-03-01T11:00Z");
  ASSERT_EQ(csv.status, 200) << csv.body;
  // rfind with position 0 tests that the body begins with this text.
  EXPECT_EQ(csv.body.rfind("# station: Pier\n# channel: Pier Tide\n# units: M\n", 0), 0u)
      << csv.body;
  EXPECT_NE(csv.body.find("time,value,spread,flag\n"
                          "2026-03-01T10:00:00Z,1.000,0.010,"),
            std::string::npos)
      << csv.body;
  EXPECT_NE(csv.body.find("2026-03-01T10:00:02Z,1.002,0.010,"), std::string::npos) << csv.body;
  // The period's end is not included.
  const auto first_two = HttpRequest(
      port,
      "/api/"
      "data?channel=Pier%20Tide&from=2026-03-01T10:00:00Z&to=2026-03-01T10:00:02Z&format=json");
  ASSERT_EQ(first_two.status, 200);
  const QJsonObject json =
      QJsonDocument::fromJson(QByteArray::fromStdString(first_two.body)).object();
  // Of the samples at :00, :01 and :02 the last lies on the end, so two remain and index 1 holds
  // 1.001.
  ASSERT_EQ(json["samples"].toArray().size(), 2) << first_two.body;
  EXPECT_DOUBLE_EQ(json["samples"].toArray()[1].toObject()["value"].toDouble(), 1.001);

  const auto nc = HttpRequest(
      port, "/api/data?channel=Pier%20Tide&from=2026-03-01&to=2026-03-02&format=netcdf");
  ASSERT_EQ(nc.status, 200);
  EXPECT_EQ(nc.headers.at("content-type"), "application/x-netcdf");
  // The body is binary; std::string carries its length, so zero bytes survive on the way to the
  // file.
  dir.Write("served.nc", nc.body);
  // ncdump reads the file independently of the station's own code, and its error output is joined
  // in so that a failure shows in the message below. The tool has to be installed where the test
  // runs.
  FILE* dump = popen(("ncdump -v pier_tide '" + dir.File("served.nc") + "' 2>&1").c_str(), "r");
  ASSERT_NE(dump, nullptr);
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, dump)) text.append(buffer, n);
  pclose(dump);
  // ncdump prints 1.000 as a plain 1.
  EXPECT_NE(text.find("1, 1.001, 1.002"), std::string::npos) << text;

  const auto page = HttpRequest(port, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("1.002 M"), std::string::npos);
  EXPECT_NE(page.body.find("<polyline class=\"tide\""), std::string::npos);
  EXPECT_EQ(page.body.find("<script"), std::string::npos);

  const auto stations = HttpRequest(port, "/api/stations");
  ASSERT_EQ(stations.status, 200);
  const QJsonObject root =
      QJsonDocument::fromJson(QByteArray::fromStdString(stations.body)).object();
  const QJsonArray channels = root["stations"].toArray()[0].toObject()["channels"].toArray();
  // The logged name joins station, label and units, with a semicolon before the units.
  bool air = false;
  for (const QJsonValue& c : channels)
    air |= c.toObject()["logged_name"].toString() == "Pier Air Pressure;HPA";
  EXPECT_TRUE(air) << stations.body;
}

TEST_F(StationWebTest, HostileRequestsGetAClearRefusalAndNeverAFileOutsideTheData) {
  auto station = Serving();
  // The planted text begins as a Unix password file does, so one search for root:x covers both
  // this file and /etc/passwd.
  dir.Write("secret.txt", "root:x:0:0:secret");
  const std::string secret_path = dir.File("secret.txt");
  // The statuses fall into four groups: 404 for an unknown path or channel, 400 for a missing or
  // malformed parameter or a reversed period, 413 for a period that is too long, and 405 for other
  // methods. 30 February counts as malformed, and an unknown channel gives 404 even when no period
  // is given.
  struct Case {
    std::string method, target;
    int status;
  } cases[] = {
      {"GET", "/../../../../etc/passwd", 404},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404},
      {"GET", "/api/data?channel=..%2F..%2Fsecret", 404},
      {"GET", "/api/data?channel=" + secret_path, 404},
      {"GET", "/api/data", 400},
      {"GET", "/api/data?channel=Pier%20Tide&from=yesterday", 400},
      {"GET", "/api/data?channel=Pier%20Tide&from=2026-02-30T00:00:00Z&to=2026-03-01", 400},
      {"GET", "/api/data?channel=Pier%20Tide&from=2026-03-02&to=2026-03-01", 400},
      {"GET", "/api/data?channel=Pier%20Tide&from=1900-01-01&to=2900-01-01", 413},
      {"GET", "/api/data?channel=Pier%20Tide&format=exe", 400},
      {"POST", "/api/latest", 405},
      {"DELETE", "/", 405},
      {"GET", "/api/data?channel=" + std::string(3000, 'A'), 404},
  };
  for (const Case& c : cases) {
    const auto a = HttpRequest(port, c.target, c.method);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << ": " << a.body;
    // Checked apart from the status, since an error page could still carry file contents.
    EXPECT_EQ(a.body.find("root:x"), std::string::npos) << c.target;
  }
  // The server still answers after all of them.
  EXPECT_EQ(HttpRequest(port, "/api/latest").status, 200);
}

TEST_F(StationWebTest, ConnectionsPastTheBoundAreClosedAndTheServerStaysUsable) {
  auto station = Serving();
  // The sockets are held here so that they stay open together; QTcpSocket cannot be copied, hence
  // the pointers.
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < web::WebServer::kMaxConnections + 40; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost("127.0.0.1", static_cast<quint16>(port));
    // Connecting succeeds past the bound too, because the operating system completes the TCP
    // handshake before the server decides about the connection.
    ASSERT_TRUE(s->waitForConnected(2000));
    idle.push_back(std::move(s));
  }
  // Those past the bound are closed by the server at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int closed = 0;
  for (auto& s : idle) {
    // No event loop runs on this thread, so a socket learns that its peer has closed just when it
    // is asked to wait; a wait of 0 ms is enough to pick that up.
    if (s->state() == QAbstractSocket::ConnectedState) s->waitForReadyRead(0);
    if (s->state() != QAbstractSocket::ConnectedState) ++closed;
  }
  // Forty connections were opened beyond the bound and at least those must be closed; one more is
  // tolerated.
  EXPECT_GE(closed, 40);
  EXPECT_LE(closed, 41);
  // Destroying the sockets closes them, which frees the server's places.
  idle.clear();
  // Once they are gone the server answers as before.
  int status = 0;
  // The server needs a moment to notice the closed connections, so the request is tried up to 100
  // times with 20 ms between tries.
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = HttpRequest(port, "/api/latest").status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

TEST_F(StationWebTest, APasswordFileGuardsTheServerAndOneReadableByOthersIsRefused) {
  const std::string file = dir.File("Setup/web-passwords");
  dir.Write("Setup/web-passwords", web::MakePasswordLine("harbour", "s3cret pass", 1000) + "\n");
  ::chmod(file.c_str(), 0644);
  {
    // The file can be read by group and others at this point. The inner scope destroys this
    // station before the next one starts in the same directory.
    auto refused = Serving("PasswordFile=" + file + "\n");
    EXPECT_FALSE(refused->web().Running());
    bool reported = false;
    for (const auto& m : refused->messages().Recent()) {
      reported |= m.text.find("readable by its owner only") != std::string::npos;
      // The refusal must not quote the password in the message log.
      EXPECT_EQ(m.text.find("s3cret"), std::string::npos);
    }
    EXPECT_TRUE(reported);
  }
  ::chmod(file.c_str(), 0600);
  // The file's contents are the same as before and just its mode has changed to 0600, so the mode
  // alone decides whether the server starts.
  auto station = Serving("PasswordFile=" + file + "\n");
  ASSERT_TRUE(station->web().Running());
  // Builds a Basic authorization header: user and password joined by a colon, in base64. The
  // closing line break is needed because Exchange adds the text to the request as it stands.
  const auto basic = [](const std::string& user_password) {
    return "Authorization: Basic " +
           QByteArray::fromStdString(user_password).toBase64().toStdString() + "\r\n";
  };
  const auto none = HttpRequest(port, "/");
  EXPECT_EQ(none.status, 401);
  // Asserted rather than expected, since at() below throws when the header is absent.
  ASSERT_TRUE(none.headers.count("www-authenticate"));
  EXPECT_NE(none.headers.at("www-authenticate").find("Basic"), std::string::npos);
  EXPECT_EQ(HttpRequest(port, "/", "GET", basic("harbour:wrong")).status, 401);
  // The right password under another user name is refused as well.
  EXPECT_EQ(HttpRequest(port, "/", "GET", basic("other:s3cret pass")).status, 401);
  EXPECT_EQ(HttpRequest(port, "/", "GET", basic("harbour:s3cret pass")).status, 200);
}

TEST_F(StationWebTest, HttpsServesWithTheCertificateFromTheSettingsAndNothingInClear) {
  // The build supplies the directory with the test certificates as a macro.
  const std::string tls = HL_TLS_DIR;
  auto station =
      Serving("CertificateFile=" + tls + "/server.crt\nKeyFile=" + tls + "/server.key\n");
  ASSERT_TRUE(station->web().Running());

  // A client that trusts the test authority and checks the name 127.0.0.1 gets the answers.
  std::string tls_error;
  const auto stations = test::HttpsRequest(port, "/api/stations", tls + "/ca.crt", &tls_error);
  ASSERT_EQ(stations.status, 200) << tls_error;
  EXPECT_NE(stations.body.find("\"Pier\""), std::string::npos) << stations.body;
  const auto latest = test::HttpsRequest(port, "/api/latest", tls + "/ca.crt", &tls_error);
  EXPECT_EQ(latest.status, 200) << tls_error;
  EXPECT_NE(latest.body.find("\"Tide\""), std::string::npos) << latest.body;

  // The certificate the server presents is the one of the settings: a client trusting another
  // authority refuses it.
  EXPECT_EQ(test::HttpsRequest(port, "/api/stations", tls + "/other-ca.crt", &tls_error).status, 0);
  // HttpsRequest writes the reason just when a handshake fails, and the requests before succeeded,
  // so a text here comes from the refused authority.
  EXPECT_FALSE(tls_error.empty());
  // Plain HTTP on the same port is answered by nothing in clear.
  const auto plain = HttpRequest(port, "/api/stations");
  // Status 0 means that nothing starting with an HTTP/1.1 status line came back.
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.body.find("Pier"), std::string::npos);
  // Failed handshakes leave the server serving.
  EXPECT_EQ(test::HttpsRequest(port, "/", tls + "/ca.crt").status, 200);
}

TEST_F(StationWebTest, TheWebSectionIsKeptAndAStationWithoutOneWritesNone) {
  {
    // With no [Web] section the server stays off, and writing the settings back must not add one.
    // The scope ends this station before the next uses the same settings file.
    auto station = Start(Config(""));
    EXPECT_FALSE(station->web().Running());
    ASSERT_FALSE(station->WriteIniFile());
    EXPECT_EQ(test::ReadFile(dir.File("Setup/HARBOURLINE.INI")).find("[Web]"), std::string::npos);
  }
  auto station = Serving();
  ASSERT_FALSE(station->WriteIniFile());
  const std::string written = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(written.find("[Web]"), std::string::npos);
  // The port was picked at run time, so finding it shows that the section kept its value and not
  // just its heading.
  EXPECT_NE(written.find("Port=" + std::to_string(port)), std::string::npos);
}

TEST_F(StationWebTest, ProductsAreMadeFromTheFilesAndFollowTheTide) {
  port = test::FreePort();
  // These settings use Data Save Flag with a Period and the backup directory instead of the daily
  // files of Config.
  auto station = Start(
      "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
      "[File]\nPeriod=3\nData Save Flag=1\nBackup File Directory=" +
      dir.path() + "/Data/\n[Web]\nEnabled=1\nPort=" + std::to_string(port) + "\n");
  // Six days of a 12.42-hour tide of 1 m about 2 m, a sample a minute.
  const double kPi = 3.14159265358979;
  // 12.42 hours are 44712 seconds. The argument counts from the first sample, where the tide is at
  // its high of 3 m.
  const auto level = [&](int64_t seconds) { return 2.0 + std::cos(2 * kPi * seconds / 44712.0); };
  const TDateTime t0 = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
  // Turns the UTC times read back from the answers into seconds since the first sample, as level
  // expects.
  const int64_t unix0 = static_cast<int64_t>(std::llround(ToUnixSeconds(t0)));
  for (int i = 0; i < 6 * 1440; ++i) {
    // Rounded to the millimetre, which is finer than the tolerance of 0.01 used below.
    File(*station, t0 + FromMilliseconds(i * 60000.0), std::round(level(i * 60) * 1000) / 1000);
    scheduler.AdvanceBy(60000);
  }
  station->store().LogPending();
  station->web().Refresh();

  const auto hourly = HttpRequest(
      port, "/api/products?kind=hourly&channel=Pier%20Tide&from=2026-03-03&to=2026-03-04");
  ASSERT_EQ(hourly.status, 200) << hourly.body;
  int hours = 0;
  std::istringstream lines(hourly.body);
  for (std::string line; std::getline(lines, line);) {
    // Data lines begin with a date, so a dash stands at index 4; headings are skipped. The time
    // takes 20 characters and a comma follows, so the value starts at 21.
    if (line.size() < 21 || line[4] != '-') continue;
    const auto t = web::ParseIsoTime(line.substr(0, 20));
    ASSERT_TRUE(t) << line;
    // For example, 00:00 on 3 March is 38 hours or 136800 s after the first sample, where the tide
    // stands at about 2.931 m.
    EXPECT_NEAR(std::stod(line.substr(21)), level(*t - unix0), 0.01) << line;
    ++hours;
  }
  EXPECT_EQ(hours, 24) << hourly.body;

  const auto daily = HttpRequest(
      port,
      "/api/products?kind=daily&channel=Pier%20Tide&from=2026-03-03&to=2026-03-05&format=json");
  ASSERT_EQ(daily.status, 200) << daily.body;
  const QJsonArray days =
      QJsonDocument::fromJson(QByteArray::fromStdString(daily.body)).object()["values"].toArray();
  ASSERT_EQ(days.size(), 2) << daily.body;
  // The level without the tide is 2 m. A plain 24-hour mean could miss it by about 0.035, because
  // a day is not a whole number of tides, so the tolerance asks for better than that.
  for (const QJsonValue& d : days)
    EXPECT_NEAR(d.toObject()["x0"].toDouble(), 2.0, 0.01) << daily.body;

  const auto extremes = HttpRequest(
      port, "/api/products?kind=highlow&channel=Pier%20Tide&from=2026-03-03&to=2026-03-04");
  ASSERT_EQ(extremes.status, 200);
  size_t highs = 0;
  for (size_t at = extremes.body.find(",high"); at != std::string::npos;
       at = extremes.body.find(",high", at + 1))
    ++highs;
  // The high within the day comes 49.68 hours after the start, at about 11:41. Its neighbours fall
  // near 23:16 the evening before and 00:06 the next day, close to the edges, so a second one is
  // allowed.
  EXPECT_GE(highs, 1u);
  EXPECT_LE(highs, 2u);
  EXPECT_NE(extremes.body.find("3.000,high"), std::string::npos) << extremes.body;

  // The same refusals as for the data: 400 for an unknown kind, 404 for an unknown channel and 413
  // for a period that is too long.
  EXPECT_EQ(HttpRequest(port, "/api/products?kind=skew&channel=Pier%20Tide").status, 400);
  EXPECT_EQ(HttpRequest(port, "/api/products?kind=hourly&channel=../../etc").status, 404);
  EXPECT_EQ(
      HttpRequest(port,
                  "/api/products?kind=monthly&channel=Pier%20Tide&from=1990-01-01&to=2026-01-01")
          .status,
      413);
}

TEST(WebSettingsTest, SettingsThatCannotWorkAreRefusedWithTheReason) {
  // Changes one field of the default settings, which the first case shows to be accepted, so a
  // refusal is due to that field.
  const auto with = [](auto change) {
    web::WebSettings s;
    change(s);
    return s;
  };
  struct Case {
    web::WebSettings s;
    std::string problem;  // empty: accepted
  } cases[] = {
      {{}, ""},
      {with([](auto& s) { s.port = 0; }), "not between 1 and 65535"},
      {with([](auto& s) { s.port = 70000; }), "not between 1 and 65535"},
      {with([](auto& s) { s.address = "localhost; rm -rf"; }), "not an IP address"},
      {with([](auto& s) { s.address = "::1"; }), ""},
      {with([](auto& s) { s.certificate_file = "/c.pem"; }),
       "both a certificate file and a key file"},
  };
  for (const Case& c : cases) {
    const auto problem = web::CheckWebSettings(c.s);
    if (c.problem.empty()) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      // Asserted because the next line reads the problem's text.
      ASSERT_TRUE(problem) << c.problem;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

TEST(WebTimeTest, IsoTimesAreReadAsUtcAndAnythingElseIsRefused) {
  // The first four forms name the same instant; 13:00 at +01:00 is 12:00 UTC. A date alone means
  // midnight, 43200 seconds earlier. A bare number of seconds is refused.
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2027-01-05T12:00:00Z", 1799150400},
      {"2027-01-05T12:00Z", 1799150400},
      {"2027-01-05T12:00:00", 1799150400},
      {"2027-01-05T13:00:00+01:00", 1799150400},
      {"2027-01-05", 1799107200},
      {"2027-13-05", std::nullopt},
      {"12:00", std::nullopt},
      {"", std::nullopt},
      {"1799150400", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(web::ParseIsoTime(c.text), c.seconds) << c.text;
  // Written times have one form, with seconds and Z, whichever form was read.
  EXPECT_EQ(web::IsoTime(1799150400), "2027-01-05T12:00:00Z");
}

}  // namespace
}  // namespace hl
