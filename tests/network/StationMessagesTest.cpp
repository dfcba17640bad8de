/*
 * Checks how station data is turned into what is published, with no broker or clock involved:
 * records are filled in by hand, passed to one conversion, and the result is read back. Samples
 * are compared field by field and once through the encoded payload. The JSON texts go through a
 * real parser, so a missing escape fails the test whatever the wording. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "network/StationMessages.h"

namespace hl::net {
namespace {

// On a parse error Qt returns a null document whose object() is empty, so the caller's checks fail
// one by one instead of crashing. The text itself is added to the failure.
QJsonObject Parsed(const std::string& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

TEST(StationMessages, ASampleCarriesItsStationsNamesUnitsAndSerialNumber) {
  StationRecord record;
  record.slots[kSlotTide].units = "M";
  SensorChannel channel;
  channel.full_name = "Quay Tide;M";
  // Any number but 1 will do here, because station 1 gets its serial number by a different rule,
  // checked at the end.
  channel.station = 2;
  channel.slot = kSlotTide;
  LoggedSample sample;
  sample.station = 2;
  sample.date = EncodeDate(2026, 12, 15);
  sample.time = EncodeTime(14, 2, 11);
  sample.value = 1.25;

  // Without a name or a label the message names the station by number and the channel as the
  // store does.
  SampleMessage m = SampleMessageOf(sample, channel, record, 12345);
  EXPECT_EQ(m.station, 2);
  EXPECT_EQ(m.station_name, "Station 2");
  // With no label set, the channel is the part of full_name before the semicolon: "Quay Tide;M"
  // gives "Quay Tide".
  EXPECT_EQ(m.channel, "Quay Tide");
  EXPECT_EQ(m.units, "M");
  EXPECT_EQ(FormatIsoUtc(m.time), "2026-12-15T14:02:11Z");
  EXPECT_EQ(m.value, 1.25);
  EXPECT_FALSE(m.spread);
  EXPECT_TRUE(m.qc.empty());
  record.name = "Quay";
  record.slots[kSlotTide].label = "Level";
  m = SampleMessageOf(sample, channel, record, 12345);
  EXPECT_EQ(m.station_name, "Quay");
  EXPECT_EQ(m.channel, "Level");

  // Another station's serial number is the configuration's when it is a number that fits.
  const struct {
    const char* known;
    int64_t serial;
  } cases[] = {{"", 0},
               {"777", 777},
               {"12A", 0},
               {"-5", 0},
               {"123456789012345", 123456789012345},
               {"1234567890123456", 0}};
  for (const auto& c : cases) {
    record.serial = c.known;
    // The 12345 passed in must not show up for station 2. Fifteen digits still count as a number
    // that fits; sixteen, a letter or a minus sign give 0, the same as an empty text.
    EXPECT_EQ(SampleMessageOf(sample, channel, record, 12345).serial, c.serial) << c.known;
  }
  // Station 1's is its own instrument's, whatever the configuration last knew.
  channel.station = 1;
  record.serial = "777";
  EXPECT_EQ(SampleMessageOf(sample, channel, record, 12345).serial, 12345);
}

TEST(StationMessages, FlagsTravelUnderTheTestsNamesWithTheAggregateLast) {
  StationRecord record;
  SensorChannel channel{"Pier Tide;M", "0.0", "0.0", "0", 1, 2, 1, kSlotTide};
  LoggedSample sample;
  SampleFlags flags;
  // All tests start at 1 so that the two changed below stand out, which ties positions 1 and 9 to
  // their names.
  flags.tests.fill(1);
  flags.tests[1] = 2;  // the spike test waits for the next sample
  flags.tests[9] = 4;
  flags.aggregate = 4;
  sample.flags = flags;
  const SampleMessage m = SampleMessageOf(sample, channel, record, 1);
  ASSERT_EQ(m.qc.size(), static_cast<size_t>(kSampleFlagTests) + 1);
  EXPECT_EQ(m.qc[0], (std::pair<std::string, int>{"gross", 1}));
  EXPECT_EQ(m.qc[1], (std::pair<std::string, int>{"spike", 2}));
  EXPECT_EQ(m.qc[9], (std::pair<std::string, int>{"attenuation", 4}));
  EXPECT_EQ(m.qc.back(), (std::pair<std::string, int>{"aggregate", 4}));
  // And read back from the payload as they were sent (a reader keeps them in name order).
  const auto back = DecodeSample(EncodeSample(m));
  ASSERT_TRUE(std::holds_alternative<SampleMessage>(back));
  auto read = std::get<SampleMessage>(back).qc;
  auto sent = m.qc;
  // Both sides are sorted because the order differs, not the content: as sent, "gross" comes
  // first, while by name "aggregate" and "attenuation" come before it.
  std::sort(read.begin(), read.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(read, sent);
}

TEST(StationMessages, TheLoggingStateIsJsonWhateverTheReasonSays) {
  LoggingState logging;
  const TDateTime at = EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 11);
  QJsonObject o = Parsed(LoggingStateJson(logging, at));
  EXPECT_TRUE(o["ok"].toBool());
  EXPECT_EQ(o["text"].toString(), "Logging OK");
  EXPECT_EQ(o["failures"].toInt(), 0);
  EXPECT_EQ(o["time"].toString(), "2026-12-15T14:02:11Z");

  // Quotes, a backslash and a line break each need escaping in JSON. The same failure is reported
  // twice to show that repeats are counted, not merged.
  logging.Failed(at, "Pier Tide.txt", "a \"quoted\" reason\\\nover two lines");
  logging.Failed(at, "Pier Tide.txt", "a \"quoted\" reason\\\nover two lines");
  o = Parsed(LoggingStateJson(logging, at + EncodeTime(0, 0, 4)));
  EXPECT_FALSE(o["ok"].toBool());
  EXPECT_EQ(o["text"].toString().toStdString(), logging.Text());
  EXPECT_EQ(o["failures"].toInt(), 2);
  // The time is the one passed to the call, not that of the failure: 14:02:11 plus 4 seconds.
  EXPECT_EQ(o["time"].toString(), "2026-12-15T14:02:15Z");
}

TEST(StationMessages, LinkHealthGivesEachPortInOrderWithWholeSecondsOrNull) {
  const std::string json = LinkHealthJson({{"Instrument", true, false, false, 12999},
                                           {"Radio", true, true, true, std::nullopt},
                                           {"GPRS", false, false, false, std::nullopt}});
  // The order is checked in the raw text because a QJsonObject sorts its keys and would give GPRS
  // first.
  EXPECT_LT(json.find("\"Instrument\""), json.find("\"Radio\""));
  EXPECT_LT(json.find("\"Radio\""), json.find("\"GPRS\""));
  const QJsonObject o = Parsed(json);
  ASSERT_EQ(o.size(), 3);
  const QJsonObject instrument = o["Instrument"].toObject();
  EXPECT_TRUE(instrument["watched"].toBool());
  EXPECT_FALSE(instrument["lost"].toBool());
  // Milliseconds are cut to whole seconds, not rounded: 12999 gives 12.
  EXPECT_EQ(instrument["since_s"].toInt(), 12);
  const QJsonObject radio = o["Radio"].toObject();
  EXPECT_TRUE(radio["lost"].toBool());
  EXPECT_TRUE(radio["stale"].toBool());
  // isNull() holds only for a null that is present; a missing key would be undefined and fail
  // here.
  EXPECT_TRUE(radio["since_s"].isNull());
  EXPECT_FALSE(o["GPRS"].toObject()["watched"].toBool());
  EXPECT_EQ(LinkHealthJson({}), "{}");
}

TEST(StationMessages, StationCodesCarryWhatIsSetAndStayJson) {
  StationCodes codes;
  codes.name = "Pier \"North\"";
  codes.ssc_id = "PIER1";
  codes.latitude = -33.8571;
  QJsonObject o = Parsed(StationCodesJson(codes));
  // Three codes are set and three keys come out, so an unset code is left out altogether rather
  // than sent as empty or null.
  EXPECT_EQ(o.size(), 3);
  EXPECT_EQ(o["name"].toString(), "Pier \"North\"");
  EXPECT_EQ(o["ssc_id"].toString(), "PIER1");
  EXPECT_EQ(o["latitude"].toDouble(), -33.8571);
  EXPECT_FALSE(o.contains("gloss_id") || o.contains("longitude"));
  EXPECT_EQ(StationCodesJson({}), "{}");
}

}  // namespace
}  // namespace hl::net
