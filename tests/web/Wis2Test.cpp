// WIS2: hourly granules of 1-minute sea levels and the notification messages that announce them,
// checked against the published notification schema and delivered through a real broker.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>

#include "app/Station.h"
#include "app/StationWeb.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "network/NetworkTestSupport.h"
#include "support/Broker.h"
#include "support/TestSupport.h"
#include "web/HttpClient.h"
#include "web/Wis2.h"

namespace hl::web {
namespace {

// Whether the message is valid under the WIS2 notification message schema (formats checked),
// by the python3-jsonschema validator; the reason when not.
std::string SchemaProblems(const std::string& message) {
  // The message goes through a file, so its quotes need no escaping for the shell. The directory
  // has to outlive the command that reads it.
  test::TempDir dir;
  dir.Write("message.json", message);
  // The schema's path comes from the build as a macro and is the script's first argument, the
  // message's path the second. Error output is joined in, so a Python error, such as a missing
  // jsonschema module, shows up in the returned text. The script prints one line per schema error,
  // or the word valid.
  const std::string command =
      "python3 -c 'import json,sys,jsonschema\n"
      "schema=json.load(open(sys.argv[1]))\n"
      "v=jsonschema.Draft202012Validator(schema, "
      "format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)\n"
      "errors=[e.message for e in v.iter_errors(json.load(open(sys.argv[2])))]\n"
      "print(\"\\n\".join(errors) if errors else \"valid\")' '" HL_WIS2_SCHEMA "' '" +
      dir.File("message.json") + "' 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out == "valid\n" ? "" : out;
}

// Makes a channel whose sample i lies at from + i * step with the value 1.0 + i/1000, so a value
// in the output tells which sample it came from.
ExportChannel Level(int64_t from, int64_t step, int count) {
  ExportChannel c;
  c.name = "Pier Tide";
  for (int i = 0; i < count; ++i) c.samples.push_back({from + i * step, 1.0 + i / 1000.0, 0.01});
  return c;
}

TEST(Wis2Test, AGranuleHoldsTheFirstSampleOfEachMinuteOfItsHourOnly) {
  const int64_t hour = 1799150400;  // 2027-01-05T12:00:00Z
  // Every 20 s from ten minutes before the hour to ten minutes after it, with a gap of no data.
  ExportChannel level = Level(hour - 600, 20, 240);
  // Sample 30 lies 600 s after the start, exactly on the hour.
  level.samples[30].value = NAN;  // the hour's first sample: the minute takes its next one
  const auto g = MakeHourlyGranule("Pier", level, hour);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->relative_path, "Pier/20270105/Pier_20270105T1200.csv");
  // All 60 minutes have a value, the first one taken from 20 seconds past.
  EXPECT_EQ(g->values, 60);
  // 12:00:20 is sample 31, hence 1.031, and 12:01:00 is sample 33, hence 1.033; the 20 s and 40 s
  // samples after a minute's first are left out.
  EXPECT_NE(
      g->bytes.find(
          "time,sea_level_m,flag\n2027-01-05T12:00:20Z,1.031,2\n2027-01-05T12:01:00Z,1.033,2\n"),
      std::string::npos)
      << g->bytes;
  // The last minute of the hour is in, while 13:00:00 belongs to the next granule and 11:59 to the
  // one before, although the input has samples at both.
  EXPECT_NE(g->bytes.find("2027-01-05T12:59:00Z,"), std::string::npos);
  EXPECT_EQ(g->bytes.find("2027-01-05T13:00:00Z"), std::string::npos);
  EXPECT_EQ(g->bytes.find("2027-01-05T11:59"), std::string::npos);
  // Two hours later there are no samples, and then no granule is made rather than an empty one.
  EXPECT_FALSE(MakeHourlyGranule("Pier", level, hour + 7200));
}

TEST(Wis2Test, NotificationsMeetThePublishedSchemaWithTheDataInlineOnlyWhenSmall) {
  Wis2Settings settings;
  settings.enabled = true;
  settings.centre_id = "xx-harbour-office";
  const int64_t hour = 1799150400;
  const auto g = MakeHourlyGranule("Pier", Level(hour, 60, 60), hour);
  ASSERT_TRUE(g);
  // Latitude comes first here, but the message's geometry puts longitude first, as GeoJSON does,
  // so coordinate 0 is -1.395 below.
  Wis2Place place{50.892, -1.395};
  // The publication time is 13:01, a minute after the hour closed. The identifier is passed in,
  // which keeps the message reproducible.
  const std::string small =
      Wis2Notification(settings, "Pier", *g, "http://127.0.0.1:8090/wis2/" + g->relative_path,
                       place, hour + 3660, "9b1c2a34-5d6e-4f70-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(SchemaProblems(small), "");
  const QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(small)).object();
  const QJsonObject p = m["properties"].toObject();
  EXPECT_EQ(
      p["data_id"].toString().toStdString(),
      "xx-harbour-office/data/core/ocean/surface-based-observations/sea-level/" + g->relative_path);
  EXPECT_EQ(p["start_datetime"].toString(), "2027-01-05T12:00:00Z");
  EXPECT_EQ(p["end_datetime"].toString(), "2027-01-05T13:00:00Z");
  // The checksum is SHA-512 over the granule's exact bytes, in base64; a change to the bytes after
  // it is computed would make the announcement wrong.
  EXPECT_EQ(
      p["integrity"].toObject()["value"].toString().toLatin1(),
      QCryptographicHash::hash(QByteArray::fromStdString(g->bytes), QCryptographicHash::Sha512)
          .toBase64());
  EXPECT_EQ(p["content"].toObject()["value"].toString().toStdString(), g->bytes);
  EXPECT_DOUBLE_EQ(m["geometry"].toObject()["coordinates"].toArray()[0].toDouble(), -1.395);
  EXPECT_EQ(m["links"].toArray()[0].toObject()["rel"].toString(), "canonical");

  Wis2Granule big = *g;
  // Adding as many bytes as the inline limit to a granule that already has some puts it past the
  // limit, whatever that limit is.
  big.bytes.append(kWis2InlineLimit, 'x');
  // An empty place is passed as well, so the schema is also met by a station without a known
  // position.
  const std::string large =
      Wis2Notification(settings, "Pier", big, "http://127.0.0.1:8090/wis2/x", {}, hour + 3660,
                       "9b1c2a34-5d6e-4f70-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(SchemaProblems(large), "");
  const QJsonObject lp =
      QJsonDocument::fromJson(QByteArray::fromStdString(large)).object()["properties"].toObject();
  // A large granule is announced by its link, without the data itself.
  EXPECT_FALSE(lp.contains("content"));
  // A message the schema refuses is seen as refused (the check can fail).
  EXPECT_NE(SchemaProblems("{\"id\":\"not-a-uuid\",\"type\":\"Feature\"}"), "");
}

TEST(Wis2Test, OnlyGranuleNamesOfTheirOwnFormAreServed) {
  // A name must be station, eight-digit day and a .csv file, in three levels. The refused ones
  // break this by climbing out, starting at the root, a seven-digit day, an extra level or another
  // extension.
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"Pier/20270105/Pier_20270105T1200.csv", true}, {"../20270105/Pier_20270105T1200.csv", false},
      {"Pier/20270105/../../../etc/passwd", false},   {"Pier/2027010/Pier.csv", false},
      {"Pier/20270105/Pier.csv/x.csv", false},        {"/etc/20270105/passwd.csv", false},
      {"Pier/20270105/Pier_20270105T1200.nc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsGranulePath(c.path), c.ok) << c.path;
  EXPECT_EQ(Wis2Topic("xx-harbour-office"),
            "origin/a/wis2/xx-harbour-office/data/core/ocean/surface-based-observations/sea-level");
  Wis2Settings s;
  // A true result means a problem was found: the default settings have no usable centre id.
  EXPECT_TRUE(CheckWis2Settings(s));
  // The id becomes a level of the MQTT topic, where a slash starts a new level and # is a
  // wildcard.
  s.centre_id = "XX Harbour/#";
  EXPECT_TRUE(CheckWis2Settings(s));
  s.centre_id = "xx-harbour";
  // Nothing but the id has changed, so the refusals above were about the id.
  EXPECT_FALSE(CheckWis2Settings(s));
}

TEST(Wis2Test, EachCompletedHourIsAnnouncedThroughTheBrokerAndItsGranuleServed) {
  // The web server needs an application object, and these tests have no fixture to make one. The
  // arguments are static because Qt refers to them for as long as the object lives.
  static int argc = 1;
  static char name[] = "web_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  test::Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log();
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  std::filesystem::create_directories(dir.path() + "/Data");
  VirtualScheduler scheduler(EncodeDate(2027, 1, 5) + EncodeTime(10, 0, 0));
  test::RecordingStatusSink status;
  MemoryLinkProvider ports(scheduler);
  const int port = test::FreePort();
  // The position in the [Archive] section and the broker in [Network] stand beside the [WIS2]
  // settings, so the announcement draws on several sections.
  dir.Write("Setup/HARBOURLINE.INI",
            "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
            "[File]\nDaily Save Flag=1\nDaily File Directory=" +
                dir.path() + "/Data/\n[Web]\nEnabled=1\nPort=" + std::to_string(port) +
                "\n[WIS2]\nEnabled=1\nCentreId=xx-harbour-office\n[Archive]\nLatitude=50."
                "892\nLongitude=-1.395\n"
                "[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=" +
                std::to_string(broker.Port()) + "\nSite=north\n");
  Station station(scheduler, status, ports, dir.path());
  station.ReadIniFile();
  ASSERT_TRUE(station.web().Running());
  // Listens to the whole tree rather than the one topic, so an announcement on a wrong topic would
  // be caught too.
  net::test::Recorder recorder(scheduler, broker, "origin/a/wis2/#");
  // Connected before the first sample, so that the announcement cannot be sent before anyone
  // listens.
  ASSERT_TRUE(recorder.Connect());
  // A sample a minute from 10:00 to 11:05.
  for (int i = 0; i <= 65; ++i) {
    ParsedSample p;
    p.station = 1;
    p.instant = EncodeDate(2027, 1, 5) + EncodeTime(10, 0, 0) + FromMilliseconds(i * 60000.0);
    p.date = DatePart(p.instant);
    p.time = TimePart(p.instant);
    LatestValues latest;
    latest.pairs[0] = {1.0 + i / 100.0, 0.01};
    station.store().StoreSample(p, latest);
    // The hour is closed by the clock moving on; after the loop it stands at 11:06, past the end
    // of the first hour.
    scheduler.AdvanceBy(60000);
  }
  ASSERT_TRUE(net::test::PumpAdvancingUntil(scheduler, [&] { return !recorder.messages.empty(); }))
      << station.web().Wis2Announced();
  const auto& [topic, payload] = recorder.messages.front();
  EXPECT_EQ(topic, Wis2Topic("xx-harbour-office"));
  EXPECT_EQ(SchemaProblems(payload), "");
  const QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
  EXPECT_EQ(m["properties"].toObject()["start_datetime"].toString(), "2027-01-05T10:00:00Z");
  // The link leads to the granule, whose bytes have the announced checksum.
  const std::string href = m["links"].toArray()[0].toObject()["href"].toString().toStdString();
  // The link must point at this station's own server; what follows the prefix is the path to ask
  // for.
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(href.rfind(prefix, 0), 0u) << href;
  const auto granule = test::HttpRequest(port, href.substr(prefix.size()));
  ASSERT_EQ(granule.status, 200) << href;
  // Hashes what the server delivered, so the file and the announcement are compared across both
  // channels.
  EXPECT_EQ(
      QCryptographicHash::hash(QByteArray::fromStdString(granule.body), QCryptographicHash::Sha512)
          .toBase64(),
      m["properties"].toObject()["integrity"].toObject()["value"].toString().toLatin1());
  // 10:59 is sample 59, with the value 1.0 + 59/100.
  EXPECT_NE(granule.body.find("2027-01-05T10:59:00Z,1.590,"), std::string::npos) << granule.body;
  // The hour from 11:00 has just six samples and is not over, so it is not announced yet.
  EXPECT_EQ(recorder.messages.size(), 1u);
}

}  // namespace
}  // namespace hl::web
