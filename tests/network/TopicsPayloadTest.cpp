/*
 * Checks the two text formats that samples travel in: topics built from free-form names and split
 * again, and the JSON payload. The payload tests start from one valid sample, which is encoded,
 * decoded and compared, then spoiled in one place at a time. DecodeSample returns either a
 * SampleMessage or a text, so the tests ask which one is held before taking it out. Nothing here
 * needs a broker or a file.
 */
#include <gtest/gtest.h>

#include "network/SamplePayload.h"
#include "network/Topics.h"

namespace hl::net {
namespace {

TEST(Topics, NamesBecomeSafeLevels) {
  // Replacement goes byte by byte: the two UTF-8 bytes C3 B8 give two underscores. An empty name
  // still yields a level, "_".
  const struct {
    const char* name;
    const char* level;
  } cases[] = {{"Pier", "Pier"},
               {"Air Pressure", "Air_Pressure"},
               {"a/b", "a_b"},
               {"+#", "__"},
               {"$SYS", "_SYS"},
               {"", "_"},
               {"Tide-2.b_c", "Tide-2.b_c"},
               {"K\xc3\xb8ge", "K__ge"}};
  for (const auto& c : cases) EXPECT_EQ(TopicLevel(c.name), c.level) << c.name;
}

TEST(Topics, SampleAndStatusTopicsSplitBack) {
  EXPECT_EQ(SampleTopic("ports/south", "North Quay", "Pier", "Air Temperature"),
            "ports/south/North_Quay/Pier/Air_Temperature");
  // An empty prefix falls back to "harbourline", and a trailing slash, as in "hl/", is not
  // doubled.
  EXPECT_EQ(SampleTopic("", "s", "p", "c"), "harbourline/s/p/c");
  EXPECT_EQ(StatusTopic("hl/", "site"), "hl/site/$status");
  EXPECT_EQ(LoggingTopic("hl", "site"), "hl/site/$status/logging");

  const auto parts = SplitSampleTopic("ports/south", "ports/south/North_Quay/Pier/Tide");
  ASSERT_TRUE(parts);
  // The level comes back, not the name: the space in "North Quay" is lost for good.
  EXPECT_EQ(parts->site, "North_Quay");
  EXPECT_EQ(parts->station, "Pier");
  EXPECT_EQ(parts->channel, "Tide");
  // site/$status/logging has three levels after the prefix just as a sample has, so counting
  // levels alone would let it through.
  for (const char* other :
       {"ports/south/site/$status", "ports/south/site/$status/logging", "ports/south/a/b",
        "ports/south/a/b/c/d", "other/a/b/c", "ports/south//b/c"})
    EXPECT_FALSE(SplitSampleTopic("ports/south", other)) << other;
}

// RefusesWhatDoesNotRead searches the encoded text for these values literally, so a change here
// must be made there too.
SampleMessage Sample() {
  SampleMessage m;
  m.station = 1;
  m.station_name = "Pier";
  m.slot = 2;
  m.channel = "Tide";
  m.units = "M";
  m.time = EncodeDate(2026, 12, 15) + EncodeTime(14, 2, 11);
  m.value = 1.234;
  m.spread = 0.012;
  m.serial = 54321;
  return m;
}

TEST(Payload, RoundTripsWithNoDataAsNullAndQualityFlags) {
  SampleMessage m = Sample();
  const std::string text = EncodeSample(m);
  EXPECT_NE(text.find("\"time\":\"2026-12-15T14:02:11Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"value\":1.234"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = DecodeSample(text);
  ASSERT_TRUE(std::holds_alternative<SampleMessage>(back)) << std::get<std::string>(back);
  EXPECT_EQ(std::get<SampleMessage>(back), m);

  // A missing value is written as null rather than left out, and must come back as an empty
  // optional for the messages to compare equal.
  m.value.reset();
  m.qc = {{"aggregate", 3}, {"gross", 1}};
  const std::string no_data = EncodeSample(m);
  EXPECT_NE(no_data.find("\"value\":null"), std::string::npos) << no_data;
  back = DecodeSample(no_data);
  ASSERT_TRUE(std::holds_alternative<SampleMessage>(back));
  EXPECT_EQ(std::get<SampleMessage>(back), m);
}

TEST(Payload, StoredTextsBecomeNumbersOrNoData) {
  EXPECT_EQ(ValueFromText("1.230"), 1.23);
  EXPECT_EQ(ValueFromText("-0.500"), -0.5);
  EXPECT_EQ(ValueFromText("9999.999"), std::nullopt);
  EXPECT_EQ(ValueFromText(""), std::nullopt);
  EXPECT_EQ(ValueFromText("1.2x"), std::nullopt);
}

TEST(Payload, RefusesWhatDoesNotRead) {
  const std::string good = EncodeSample(Sample());
  // If the pattern is absent, replace() at npos throws, so a case cannot slip through as the
  // unchanged valid text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // Station 6 and slot 15 are well-formed numbers refused for their range. The last two cases cut
  // off the closing brace, add one more member and close the object again, so they remain
  // well-formed JSON.
  const std::string cases[] = {
      "",
      "{",
      "[1,2]",
      "null",
      with("\"value\":1.234", "\"value\":\"1.234\""),
      with("\"station\":1", "\"station\":6"),
      with("\"station\":1", "\"station\":1.5"),
      with("\"slot\":2", "\"slot\":15"),
      with("\"time\":\"2026-12-15T14:02:11Z\"", "\"time\":\"yesterday\""),
      with("\"time\":\"2026-12-15T14:02:11Z\"", "\"time\":12"),
      with("\"channel\":\"Tide\"", "\"channel\":[]"),
      with("\"serial\":54321", "\"serial\":-1"),
      with("\"spread\":0.012", "\"spread\":{}"),
      good.substr(0, good.size() - 1) + ",\"qc\":{\"gross\":\"bad\"}}",
      good.substr(0, good.size() - 1) + ",\"pad\":\"" + std::string(5000, 'x') + "\"}",
  };
  for (const std::string& c : cases)
    EXPECT_TRUE(std::holds_alternative<std::string>(DecodeSample(c))) << c.substr(0, 120);
}

}  // namespace
}  // namespace hl::net
