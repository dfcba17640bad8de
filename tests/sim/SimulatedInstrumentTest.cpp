/*
 * Drives the simulated instrument over in-memory links on a virtual clock and checks what it sends
 * back, character by character where the framing matters. A command is written on one end of the
 * main link, the clock is advanced, and the replies and live lines collect in strings that the
 * tests compare or pass to the program's own sentence parser. Nothing arrives until the clock is
 * advanced, so delays of minutes or hours cost no real time. Tests also reach straight into the
 * instrument's state and fault settings, to prepare a case or to see what a command changed. The
 * last tests check how option texts become those settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "core/Sentence.h"
#include "instrument-sim/SimOptions.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument-sim/TideCurve.h"
#include "prediction/PredictionSeries.h"

namespace hl::sim {
namespace {

// One hour serves both as the local clock's lead over UTC and as the unit for the long tide run.
constexpr int64_t kHourMs = 3600000;

// The test plays the program on end A; the instrument sits on end B. Local time runs one hour
// ahead of UTC so that time stamps show which clock they came from.
class SimTest : public ::testing::Test {
 protected:
  // The clock starts at 14:07:09 local time, which is 13:07:09 UTC. Expected time stamps in the
  // tests are worked out from this moment.
  SimTest()
      : scheduler_(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9), kHourMs),
        line_(scheduler_),
        radio_(scheduler_),
        gprs_(scheduler_),
        sim_(scheduler_, line_.B()) {
    // Both ends of the main and radio links are opened here. The third link stays closed, so a
    // test that wants it has to open and attach it.
    line_.A().Open();
    line_.B().Open();
    radio_.A().Open();
    radio_.B().Open();
    // The handlers append, so text piles up over several calls until a test clears the string.
    line_.A().SetOnBytes([this](std::string_view b) { received_ += b; });
    radio_.A().SetOnBytes([this](std::string_view b) { radio_received_ += b; });
    // With the radio attached here, live lines go out there as well in each test on this fixture,
    // while commands travel on the main link.
    sim_.AttachDataPort(&radio_.B(), PortId::Radio);
  }

  // Sends a command as the program does and returns everything received within `wait_ms`.
  std::string Ask(std::string_view command, int64_t wait_ms = 1000) {
    // Clearing first means the result holds only what came in after this command, so live lines
    // received earlier are lost unless the test has already looked at them.
    received_.clear();
    line_.A().Write(std::string(command) + "\r\n");
    // The answer arrives during this advance, and each call therefore moves the clock on by the
    // full wait, one second by default. Tests that count time have to include it.
    scheduler_.AdvanceBy(wait_ms);
    return received_;
  }

  // The reply text of a properly framed reply; fails the test otherwise.
  std::string Reply(std::string_view command) {
    // The frame is a line end in front and a line end plus prompt behind. For "\r\n1\r\n>" the
    // size is 6, so one character is taken from position 2 and "1" is returned.
    const std::string raw = Ask(command);
    EXPECT_TRUE(raw.starts_with("\r\n") && raw.ends_with("\r\n>"))
        << command << " gave " << ::testing::PrintToString(raw);
    // The check above does not stop the function, and with fewer than 5 characters the unsigned
    // subtraction below would wrap round, so a short text is handed back as it is.
    if (raw.size() < 5) return raw;
    return raw.substr(2, raw.size() - 5);
  }

  // Splits at "\r" and leaves the "\n" at the front of the next piece for the trimming to take
  // off. "a\r\nb\r\n" gives the pieces "a", "\nb" and "\n", hence two lines, because empty ones
  // are dropped.
  static std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\r', start);
      // A last line that has no line end yet still counts as a line; start then lands past the end
      // and the loop finishes.
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = TrimLine(text.substr(start, end - start));
      if (!line.empty()) lines.emplace_back(line);
      start = end + 1;
    }
    return lines;
  }

  // Members are built in the order declared, so the scheduler has to come before the links and the
  // instrument that are handed it, and the main link before the instrument that takes its end B.
  VirtualScheduler scheduler_;
  MemoryLinkPair line_;
  MemoryLinkPair radio_;
  MemoryLinkPair gprs_;  // attached only where a test needs it
  SimulatedInstrument sim_;
  std::string received_;
  std::string radio_received_;
};

TEST_F(SimTest, WakeUpIsAnsweredWithErrorAndPromptInCommandModeAndWhileLogging) {
  EXPECT_EQ(Ask("#"), "\r\nERROR\r\n>");

  received_.clear();
  sim_.StartLogging();
  // Three and a half seconds hold three rounds of output with two sentences each, which makes six
  // lines. The odd half second keeps the check clear of the next round.
  scheduler_.AdvanceBy(3500);
  EXPECT_EQ(Lines(received_).size(), 6u) << received_;  // $PKRN0 and $PKRN1 each second
  const std::string answer = Ask("#");
  // Only the end is compared, since live output may come in ahead of the answer.
  EXPECT_TRUE(answer.ends_with("\r\nERROR\r\n>")) << answer;
  EXPECT_EQ(sim_.mode(), SimulatedInstrument::Mode::Command);
  // The silence is measured from here, after the wake-up was answered, and five seconds would have
  // held several rounds of output.
  received_.clear();
  scheduler_.AdvanceBy(5000);
  EXPECT_EQ(received_, "");  // logging stopped
}

// The first character alone is also the text of a wake-up. The exact comparison at the end shows
// that the instrument waits for the line end and does not answer the "#" early with ERROR.
TEST_F(SimTest, CommandsWrittenOneCharacterAtATimeAreUnderstood) {
  received_.clear();
  for (char c : std::string("#014\r\n")) {
    line_.A().Write(std::string(1, c));
    scheduler_.AdvanceBy(100);
  }
  scheduler_.AdvanceBy(500);
  EXPECT_EQ(received_, "\r\n1\r\n>");
}

TEST_F(SimTest, EveryReadingCommandRepliesInTheFramedForm) {
  // The two sizes add up to 1200 + 345 = 1545, the memory use that $FREE has to report below.
  sim_.state().files = {{"BS010326.DAT", EncodeDate(2026, 3, 1), 1200},
                        {"BS020326.DAT", EncodeDate(2026, 3, 2), 345}};
  const struct {
    const char* command;
    const char* reply;
  } cases[] = {
      {"$CODE", "0562301A5"},
      {"#075", "0"},
      {"#016", "1"},
      {"#018", "2"},
      {"#020", "1"},
      {"#022", "0"},
      {"#004", "BRINESTAFF TIDE GAUGE"},
      {"#014", "1"},
      {"#042", "1"},
      {"#044", "0"},
      {"#046", "0;0"},
      {"#048", "0;0"},
      {"#003", "54321"},
      {"#036", "40;1"},
      {"#038", "Harbour Pier"},
      {"#029", "M1"},
      {"#034", "0"},
      {"#051", "PT 0-10 BAR 0.00012 1.00031 -0.0021"},
      {"#053", "1;0"},
      {"#008", "14;06;23"},
      {"#024", "5"},
      {"#006", "50"},
      {"#010", "0"},
      {"#012", "0"},
      {"#026", "1"},
      {"#032", "1"},
      {"#071", "0"},
      {"#073", "0"},
      {"#055", "0"},
      {"#107", "0.5;20"},
      {"$OCLK", "05/03/2026 13:07:09"},  // UTC, the command arrives within the first second
      {"$VOLT", "Supply\tVolts = 12.60"},
      {"$FREE", "Memory used 1545 of 4194304 bytes"},
  };
  for (const auto& c : cases) {
    // Each reply takes a second of virtual time, so the clock is put back before each row. $OCLK
    // comes after thirty other commands and would otherwise read 13:07:39.
    scheduler_.SetLocalTime(EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9));
    EXPECT_EQ(Reply(c.command), c.reply) << c.command;
  }
}

// The file table as the program takes it apart: heading line, then per file a first field, tab,
// name, tab, date, blank, time, tab, anything, "[", size, "]", anything up to ")".
TEST_F(SimTest, FileTableFollowsTheLayoutTheProgramTakesApart) {
  sim_.state().files = {{"BS010326.DAT", EncodeDate(2026, 3, 1), 1200},
                        {"BS020326.DAT", EncodeDate(2026, 3, 2) + EncodeTime(6, 30, 0), 345}};
  std::string rest = Reply("$DIR");
  // Drops the heading, so that what is left starts at the first file.
  rest.erase(0, rest.find('\n') + 1);
  std::vector<std::vector<std::string>> entries;
  // Returns the text before the separator and removes it together with the separator. If the
  // separator is absent, the whole rest is returned and nothing is removed, because npos + 1 wraps
  // to 0.
  auto cut = [&rest](char sep) {
    const std::string field = rest.substr(0, rest.find(sep));
    rest.erase(0, rest.find(sep) + 1);
    return field;
  };
  while (rest.find(')') != std::string::npos) {
    cut('\t');
    // The calls inside the braces run from left to right, as the language guarantees for a braced
    // list. The fields therefore come out as name, date and time; as ordinary function arguments
    // their order would be open.
    std::vector<std::string> e{cut('\t'), cut(' '), cut('\t')};
    cut('[');
    e.push_back(cut(']'));
    cut(')');
    // The last file has no line end after its ")", since Reply has already cut off the closing
    // line end and prompt. Emptying the rest ends the loop in that case.
    if (rest.find('\n') != std::string::npos)
      cut('\n');
    else
      rest.clear();
    entries.push_back(e);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"BS010326.DAT", "01/03/2026", "00:00:00", "1200"},
      {"BS020326.DAT", "02/03/2026", "06:30:00", "345"}};
  EXPECT_EQ(entries, expected);

  // With the files gone, $DIR still answers in the proper frame, only without an entry, which is
  // why the test looks for a missing ")" and not for an empty reply.
  EXPECT_EQ(Reply("$CLR"), "OK");
  EXPECT_EQ(Reply("$DIR").find(')'), std::string::npos);
  EXPECT_EQ(Reply("$FREE"), "Memory used 0 of 4194304 bytes");
}

// The rows run one after another on the same instrument, and some set the same value again later,
// at its limit. "#037" keeps the semicolon inside its text, while the other commands split their
// arguments there. $ICLK takes the year in two fields, 20 and 99 for 2099.
TEST_F(SimTest, SettingCommandsChangeWhatTheReadingCommandsReport) {
  const struct {
    const char* set;
    const char* read;
    const char* reply;
  } cases[] = {
      {"#013;4", "#014", "4"},
      {"#041;2", "#042", "2"},
      {"#043;1", "#044", "1"},
      {"#035;120;10", "#036", "120;10"},
      {"#037;North Quay; berth 3", "#038", "North Quay; berth 3"},
      {"#039;B3", "#029", "B3"},
      {"#039;M1", "#029", "M1"},
      {"#033;3", "#034", "3"},
      {"#052;1.025;-0.5", "#053", "1.025;-0.5"},
      {"#023;10", "#024", "10"},
      {"#009;1", "#010", "1"},
      {"#011;30", "#012", "30"},
      {"#025;0", "#026", "0"},
      {"#031;2", "#032", "2"},
      {"#017;1", "#018", "1"},
      {"#019;0", "#020", "0"},
      {"#021;1", "#022", "1"},
      {"#070;1", "#071", "1"},
      {"#072;1", "#073", "1"},
      {"#054;2.5", "#055", "2.5"},
      {"#106;1;30", "#107", "1;30"},
      {"#013;5", "#014", "5"},
      {"#035;113;2", "#036", "113;2"},
      {"#031;9999", "#032", "9999"},
      // The reading follows the setting by a little less than a second.
      {"$ICLK;31;12;20;99;23;59;59", "$OCLK", "31/12/2099 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reply(c.set), "OK") << c.set;
    EXPECT_EQ(Reply(c.read), c.reply) << c.set;
  }
}

// Several rows sit just past a limit that the accepted settings reach. With an interval of 2
// minutes, 120 - 7 = 113 seconds is the longest burst, so "#035;113;2" is taken and "#035;114;2"
// refused. The second $ICLK row gives the year as one field and so has a field too few.
TEST_F(SimTest, SettingsOutOfRangeOrMalformedAreRefusedAndChangeNothing) {
  for (const char* command :
       {"#041;3", "#033;5", "#013;x", "#013;", "#035;40", "#039;X2", "#106;5;1", "#052;1",
        "$ICLK;32;01;20;24;00;00;00", "$ICLK;05;03;2024;14;07;09", "#099;1", "#014;3", "$NOPE",
        // The instrument's limits: station IDs 1 to 5, a burst period that ends 7 s before its
        // interval does, numbers up to 9999, a minimum range of 0.5 to 20 below the maximum.
        "#013;0", "#013;6", "#035;114;2", "#035;40;10000", "#023;10000", "#011;10000", "#031;10000",
        "#106;0.4;20", "#106;21;30", "#106;1;10000", "#052;10000;0", "#054;-10000", "#045;10000"}) {
    EXPECT_EQ(Reply(command), "ERROR") << command;
  }
  // These are the values a new instrument starts with, so a refused command that had stored its
  // argument, or the first of two, would show up here.
  EXPECT_EQ(Reply("#042"), "1");
  EXPECT_EQ(Reply("#034"), "0");
  EXPECT_EQ(Reply("#014"), "1");
  EXPECT_EQ(Reply("#036"), "40;1");
  EXPECT_EQ(Reply("#107"), "0.5;20");
  // The clock is kept as an offset, and zero means that neither refused $ICLK moved it.
  EXPECT_EQ(sim_.state().clock_offset_ms, 0);
}

TEST_F(SimTest, SiteCalibrationMapsTheTwoReadingsOntoTheTwoHeights) {
  // The curve holds a reference to this variable, so each later assignment changes the tide that
  // the instrument measures from then on.
  double level = 1.0;
  sim_.SetTideCurve([&level](TDateTime) { return level; });
  EXPECT_EQ(Reply("#049"), "ERROR");  // no points yet
  // The reading is taken at the "#" after the height, not at the height itself.
  EXPECT_EQ(Reply("#045;10"), "OK");
  // The tide moves from 1 to 5 between the height command and the "#", so the stored reading tells
  // which of the two moments was used.
  level = 5.0;
  EXPECT_TRUE(Ask("#").ends_with("\r\nERROR\r\n>"));
  EXPECT_NEAR(sim_.state().site_cal_low_reading, 5.0, 0.05);
  // The low point is set again at a tide of 1, which replaces the reading of 5 just taken.
  level = 1.0;
  Reply("#045;10");
  Ask("#");
  level = 3.0;
  EXPECT_EQ(Reply("#047;14"), "OK");
  // Another command in between: no reading is taken.
  Reply("#014");
  Ask("#");
  // The high reading is still at its starting value of zero although a "#" was sent, because
  // "#014" came between it and the height. The pair has to be repeated before the calibration can
  // be worked out.
  EXPECT_NEAR(sim_.state().site_cal_high_reading, 0.0, 1e-9);
  Reply("#047;14");
  Ask("#");
  // The two points give a gain of (14 - 10) / (3 - 1) = 2 and an offset of 10 - 2 * 1 = 8.
  EXPECT_EQ(Reply("#049"), "OK");
  // Heights 10 and 14 at readings near 1 and 3: a reading of 2 now reads about 12.
  level = 2.0;
  // By that calibration 2 * 2 + 8 = 12. The tolerance is wider than for the raw readings because a
  // gain of 2 also doubles their small deviations.
  EXPECT_NEAR(sim_.TakeReading().tide, 12.0, 0.2);
  EXPECT_NEAR(sim_.state().site_cal_low_reading, 1.0, 0.05);
  EXPECT_NEAR(sim_.state().site_cal_high_reading, 3.0, 0.05);
  EXPECT_TRUE(Reply("#048").starts_with("14;")) << Reply("#048");
  // The gain and offset computed are the calibration the instrument reports.
  const std::string coefficients = Reply("#053");
  const double gain = std::stod(coefficients.substr(0, coefficients.find(';')));
  EXPECT_NEAR(gain, 2.0, 0.1) << coefficients;
}

// The generation follows the version reply as the program reads it.
TEST(FirmwareGeneration, FromTheVersionReply) {
  // An "A" in either case gives generation 2, even behind quite different digits. With another
  // letter the digits decide: 0562301 and 0562318 give 1, while 0562300 and 05623000 give 0. An
  // empty reply also counts as 0.
  EXPECT_EQ(FirmwareGenerationOf("0562301A5"), 2);
  EXPECT_EQ(FirmwareGenerationOf("0562301a5"), 2);
  EXPECT_EQ(FirmwareGenerationOf("0562318B2"), 1);
  EXPECT_EQ(FirmwareGenerationOf("0562301C1"), 1);
  EXPECT_EQ(FirmwareGenerationOf("05623000C1"), 0);
  EXPECT_EQ(FirmwareGenerationOf("0777777A5"), 2);
  EXPECT_EQ(FirmwareGenerationOf("0562300B2"), 0);
  EXPECT_EQ(FirmwareGenerationOf(""), 0);
}

// One row of the live output test: how the instrument is set up, the port whose lines are read,
// and what the parser has to find in them.
struct LiveCase {
  const char* name;
  int format;
  const char* version;
  // The rows use 0 for no met sensor, 1 for wind alone and 2 for the full set.
  int met_input;
  int ct_probe;
  // Handed to the parser, because the same output format can be laid out differently on the
  // instrument's own port and on a data port.
  PortId port;
  std::set<std::string> identifiers;  // first field of identified sentences; empty: none
  std::vector<int> pairs_set;         // pairs besides the tide that must carry a value
  bool stamped;                       // the line carries the instrument's date and time
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const LiveCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the fixture with the row. Each row gets a newly built instrument, so settings made for one
// do not carry over to the next.
class LiveOutput : public SimTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveOutput, EveryLineParsesAsTheProgramReadsIt) {
  const LiveCase& c = GetParam();
  // The settings are written straight into the state, so this test depends on the output alone and
  // not on the setting commands.
  InstrumentState& s = sim_.state();
  s.output_format = c.format;
  s.version = c.version;
  s.met_input = c.met_input;
  s.ct_probe_fitted = c.ct_probe;
  s.station_id = 3;
  sim_.SetTideCurve([](TDateTime) { return 3.25; });
  // The parser is told the same generation that the instrument derives from its version text; both
  // have to agree on the layout.
  const int generation = FirmwareGenerationOf(c.version);

  received_.clear();
  // This command starts the live output. Five and a half seconds are enough for the five lines
  // demanded below at one a second.
  line_.A().Write("#028\r\n");
  scheduler_.AdvanceBy(5500);
  // Anything but the instrument's own port is read from the radio link. That includes the GPRS
  // row, whose port is told only to the parser because the third link is not attached here.
  const std::vector<std::string> lines =
      Lines(c.port == PortId::Instrument ? received_ : radio_received_);
  ASSERT_GE(lines.size(), 5u);

  // Kept across all lines, since one round may be spread over several sentences that each fill
  // their own pairs. The values are checked only after the loop.
  LatestValues latest;
  std::set<std::string> identifiers;
  for (const std::string& line : lines) {
    const auto sample =
        ParseSentence(line, c.port, c.format, generation, latest, scheduler_.clock().NowLocal());
    ASSERT_TRUE(sample) << ::testing::PrintToString(line);
    // Six characters are "$PKRN" and the digit that tells the sentences apart.
    if (line.starts_with("$PKRN")) identifiers.insert(line.substr(0, 6));
    if (c.stamped) {
      EXPECT_EQ(sample->station, 3);
      // UTC: an hour behind the local clock, and at most a period behind now.
      const int64_t behind =
          ToMilliseconds(scheduler_.clock().NowUtc()) - ToMilliseconds(sample->instant);
      // A stamp in local time would lie an hour ahead and give about -3600000. The clock stands at
      // the end of the run, so the first line is already more than four seconds old, which the
      // upper bound allows for.
      EXPECT_GE(behind, 0) << line;
      EXPECT_LE(behind, 6000) << line;
    }
  }
  // The sets must be equal, so an empty one in the row also demands that no such sentence turns
  // up.
  EXPECT_EQ(identifiers, c.identifiers);
  EXPECT_NEAR(latest.pairs[0].value, 3.25, 0.06);
  // The absolute value lets a negative reading count as present, while a pair left at zero fails.
  for (int pair : c.pairs_set) EXPECT_GT(std::abs(latest.pairs[pair].value), 0.1) << pair;
}

// The rows cross the formats with generation, fitted sensors and port. The Series1Led rows show
// why the port matters: with a later generation the data port carries "$PKRN3" sentences with date
// and time, while the instrument's own port sends lines with neither. Pairs not listed may still
// be filled; they are just not checked.
const LiveCase kLiveCases[] = {
    {"PlainGeneration0",
     kFormatBrinestaff,
     "05623000C1",
     2,
     0,
     PortId::Instrument,
     {},
     {1, 2, 3, 10},
     true},
    {"IdentifiedGeneration1",
     kFormatBrinestaff,
     "0562318B2",
     2,
     1,
     PortId::Instrument,
     {"$PKRN0", "$PKRN1", "$PKRN2"},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     true},
    {"IdentifiedGeneration2WindOnly",
     kFormatBrinestaff,
     "0562301A5",
     1,
     0,
     PortId::Instrument,
     {"$PKRN0", "$PKRN1"},
     {1, 2, 3, 10},
     true},
    {"IdentifiedTideOnlyOnRadio",
     kFormatBrinestaff,
     "0562301A5",
     0,
     0,
     PortId::Radio,
     {"$PKRN0"},
     {10, 11},
     true},
    {"Series4", kFormatSeries4, "0562301A5", 2, 0, PortId::Instrument, {}, {}, false},
    {"Series1Tide", kFormatSeries1Tide, "0562301A5", 2, 0, PortId::Instrument, {}, {}, true},
    {"Series1Met", kFormatSeries1Met, "05623000C1", 2, 0, PortId::Gprs, {}, {1, 2, 3}, true},
    {"Series1LedGeneration0",
     kFormatSeries1Led,
     "05623000C1",
     2,
     0,
     PortId::Instrument,
     {},
     {},
     false},
    {"Series1LedGeneration0DataPort",
     kFormatSeries1Led,
     "05623000C1",
     2,
     0,
     PortId::Radio,
     {},
     {},
     false},
    {"Series1LedGeneration2",
     kFormatSeries1Led,
     "0562301A5",
     2,
     0,
     PortId::Instrument,
     {},
     {10},
     false},
    {"Series1LedGeneration2DataPort",
     kFormatSeries1Led,
     "0562318B2",
     2,
     0,
     PortId::Radio,
     {"$PKRN3"},
     {1, 2, 3, 4, 5, 6, 7, 10},
     true},
};

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(AllLayouts, LiveOutput, ::testing::ValuesIn(kLiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, LiveTideFollowsTheDemoPrediction) {
  std::string error;
  auto curve = PredictionTideCurve(DemoPredictionFile(), scheduler_.clock(), &error);
  ASSERT_TRUE(curve) << error;
  // The same file is loaded a second time into separate tables, which supply the expected heights
  // independently of the curve that the instrument follows.
  Predictions tables(scheduler_.clock());
  tables.SetFileName(1, DemoPredictionFile());
  // The load gives a result that tests false when it worked, hence the reversed check.
  ASSERT_FALSE(tables.LoadPredictionFile(1));
  sim_.SetTideCurve(*curve);
  // A line every ten minutes makes 12 * 6 = 72 tide sentences in twelve hours. The extra second on
  // the run lets the last one come in.
  sim_.SetLivePeriodMs(600000);
  sim_.StartLogging();
  received_.clear();
  scheduler_.AdvanceBy(12 * kHourMs + 1000);

  LatestValues latest;
  double low = 1e9, high = -1e9;
  int count = 0;
  for (const std::string& line : Lines(received_)) {
    const auto sample = ParseSentence(line, PortId::Instrument, kFormatBrinestaff, 2, latest,
                                      scheduler_.clock().NowLocal());
    ASSERT_TRUE(sample) << line;
    // The other sentences have to parse too, but only this one is counted and compared with the
    // prediction.
    if (!line.starts_with("$PKRN0")) continue;
    ++count;
    const double tide = latest.pairs[0].value;
    // The height is looked up for the moment stamped in the line. By now the clock is at the end
    // of the run, so the current time would give a wrong height for nearly all lines.
    EXPECT_NEAR(tide, tables.PredictedHeightAt(1, sample->instant), 0.06) << line;
    low = std::min(low, tide);
    high = std::max(high, tide);
  }
  EXPECT_EQ(count, 72);
  EXPECT_GT(high - low, 1.0);  // a real tide went by, not a flat line
}

TEST_F(SimTest, RateChangeAcknowledgesAtTheOldRateThenListensAtTheNew) {
  // A refused rate leaves the link as it was, which the next command shows by being understood.
  EXPECT_EQ(Reply("#059;12345"), "ERROR INVALID BAUD RATE");
  // End A is still at the old rate here, so receiving this text intact proves that the instrument
  // answers first and switches afterwards.
  EXPECT_EQ(Reply("#059;19200"), "BAUD RATE 19200");
  EXPECT_EQ(line_.B().BaudRate(), 19200);
  EXPECT_EQ(sim_.state().baud_rate, 19200);

  // With the two ends at different rates the "#" is not understood. The test looks for a missing
  // answer and not for an empty string, so stray characters would not fail it.
  const std::string at_old_rate = Ask("#", 2000);
  EXPECT_EQ(at_old_rate.find("ERROR"), std::string::npos);
  EXPECT_EQ(at_old_rate.find('>'), std::string::npos);

  // Nothing else is needed to resume: once both ends agree, the next wake-up is answered.
  line_.A().SetBaudRate(19200);
  EXPECT_EQ(Ask("#"), "\r\nERROR\r\n>");
}

TEST_F(SimTest, ControlCommands) {
  EXPECT_EQ(Reply("#027"), "BLUETOOTH PAIRING");
  sim_.state().bluetooth_fitted = 0;
  EXPECT_EQ(Reply("#027"), "ERROR BLUETOOTH NOT FITTED");
  EXPECT_TRUE(Reply("$EXTZ;BS010326.DAT").starts_with("ERROR"));

  // The calibration check prints a reading a second, without a prompt, until "#" interrupts it.
  const std::string check = Ask("#500", 600000);
  EXPECT_TRUE(check.starts_with("\r\nCALIBRATION CHECK\r\nP= ")) << check.substr(0, 80);
  EXPECT_EQ(check.find('>'), std::string::npos);
  EXPECT_GE(Lines(check).size(), 600u);
  EXPECT_EQ(sim_.mode(), SimulatedInstrument::Mode::CalibrationCheck);
  EXPECT_TRUE(Ask("#").ends_with("\r\nERROR\r\n>"));
  EXPECT_EQ(sim_.mode(), SimulatedInstrument::Mode::Command);
}

TEST_F(SimTest, FaultSilent) {
  sim_.faults().silent = true;
  // Twenty seconds is far beyond the normal answer time, so a merely late reply would be noticed.
  EXPECT_EQ(Ask("#", 20000), "");
  EXPECT_EQ(Ask("$CODE", 20000), "");
  sim_.faults().silent = false;
  // The exact comparison also shows that the commands sent during the silence are not answered
  // afterwards.
  EXPECT_EQ(Ask("#"), "\r\nERROR\r\n>");
}

TEST_F(SimTest, FaultErrorRepliesOnTheFirstSendsOfOneCommand) {
  // The count belongs to one command and goes down with each send of it. The first two get ERROR,
  // the third the real answer, and the "#014" in between uses up none of them.
  sim_.faults().error_first_sends["#075"] = 2;
  EXPECT_EQ(Reply("#075"), "ERROR");
  EXPECT_EQ(Reply("#014"), "1");  // other commands are not affected
  EXPECT_EQ(Reply("#075"), "ERROR");
  EXPECT_EQ(Reply("#075"), "0");
  EXPECT_EQ(Reply("#075"), "0");
}

TEST_F(SimTest, FaultGarbledRepliesKeepTheirFramingButNotTheirText) {
  sim_.faults().garbled = true;
  // Reply still passes because the frame is left whole, and the length is kept as well: "1" stays
  // one character and "ERROR" five.
  const std::string reply = Reply("#014");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_NE(reply, "1");
  const std::string wake = Reply("#");
  EXPECT_EQ(wake.size(), 5u);
  EXPECT_EQ(wake.find("ERROR"), std::string::npos);
  // Plain char may be signed, and a byte from 0x80 up would then compare as negative; the cast
  // prevents that.
  for (char c : wake) EXPECT_GE(static_cast<unsigned char>(c), 0x80);
}

TEST_F(SimTest, FaultPowerSourceMessageOnWakeUp) {
  // One wake-up gets the message instead of ERROR and uses up the count, so the second is answered
  // normally.
  sim_.faults().power_source_wakeups = 1;
  EXPECT_EQ(Reply("#"), kPowerSourceMessage);
  EXPECT_EQ(Reply("#"), "ERROR");
}

TEST_F(SimTest, FaultSlowFileTable) {
  sim_.faults().dir_delay_ms = 240000;
  EXPECT_EQ(Ask("$DIR", 10000), "");
  // Advancing directly keeps the pending request alone, whereas Ask would send another. 10000 +
  // 231000 = 241000 ms, one second past the delay.
  scheduler_.AdvanceBy(231000);
  EXPECT_TRUE(received_.starts_with("\r\nNo.\tName")) << received_;
  EXPECT_TRUE(received_.ends_with("\r\n>"));
}

TEST_F(SimTest, FaultStopsAnsweringAfterSomeCommands) {
  // The wake-up counts as a command too, so "#" and "$CODE" use up the two and whatever follows
  // stays unanswered.
  sim_.faults().stop_after_commands = 2;
  EXPECT_EQ(Reply("#"), "ERROR");
  EXPECT_EQ(Reply("$CODE"), "0562301A5");
  EXPECT_EQ(Ask("#", 20000), "");
  EXPECT_EQ(Ask("$CODE", 20000), "");
}

TEST_F(SimTest, IdleAtItsPromptItGoesBackToLogging) {
  sim_.SetIdleTimeoutMs(200000);
  EXPECT_EQ(Reply("#"), "ERROR");
  scheduler_.AdvanceBy(150000);
  EXPECT_EQ(Reply("#"), "ERROR");  // a keep-alive restarts the wait
  // By now 300 seconds have passed since the first wake-up but only about 150 since the second, so
  // the limit of 200 has not been reached. The further 60 bring it to about 210 and logging starts
  // again.
  scheduler_.AdvanceBy(150000);
  EXPECT_EQ(sim_.mode(), SimulatedInstrument::Mode::Command);
  scheduler_.AdvanceBy(60000);
  EXPECT_EQ(sim_.mode(), SimulatedInstrument::Mode::Logging);
}

TEST_F(SimTest, FaultsOfAVanishingDeviceAndOfItsReplies) {
  int vanished = 0;
  sim_.on_vanished = [&vanished] { ++vanished; };
  // The first command is still answered. The next one makes the device go, which closes its end of
  // the link and calls the handler once.
  sim_.faults().vanish_after_commands = 1;
  EXPECT_EQ(Reply("#"), "ERROR");
  EXPECT_EQ(Ask("$CODE"), "");
  EXPECT_EQ(vanished, 1);
  EXPECT_FALSE(line_.B().IsOpen());

  // The closed end has to be opened again, and replacing the whole fault record drops the
  // vanishing count before new faults are set.
  line_.B().Open();
  sim_.faults() = Faults{};
  sim_.faults().control_chars = true;
  sim_.faults().bad_clock = true;
  sim_.faults().long_replies = 300;
  const std::string header = Reply("#004");
  // 300 padded characters, two for the line end and two control characters make 304.
  EXPECT_EQ(header.size(), 300u + 4);  // padded, with a line end and two code 3 inside
  EXPECT_NE(header.find("\r\n\x03"), std::string::npos);
  EXPECT_TRUE(header.ends_with("\x03"));
  // The fault text takes the place of the date and comes through exactly, with neither padding nor
  // control characters, although those faults are still on.
  EXPECT_EQ(Reply("$OCLK"), "RTC FAULT");
}

TEST_F(SimTest, SeveralDataPortsGetTheirOwnLines) {
  gprs_.A().Open();
  gprs_.B().Open();
  std::string gprs_received;
  gprs_.A().SetOnBytes([&gprs_received](std::string_view b) { gprs_received += b; });
  // This port is added beside the radio that the fixture attached, and both have to receive a line
  // for each of the three seconds.
  sim_.AttachDataPort(&gprs_.B(), PortId::Gprs);
  sim_.StartLogging();
  scheduler_.AdvanceBy(3500);
  EXPECT_GE(Lines(radio_received_).size(), 3u);
  EXPECT_GE(Lines(gprs_received).size(), 3u);
  // The handler refers to a local string that is gone when the test returns, while the link lives
  // on in the fixture, so it is taken off first.
  gprs_.A().SetOnBytes(nullptr);
}

TEST(SimOptions, FaultTexts) {
  // All the texts are applied to one record, so the checks below also show that a later fault
  // leaves the earlier ones standing.
  Faults f;
  std::string error;
  EXPECT_TRUE(ApplyFault("error=#075:2", f, &error));
  EXPECT_TRUE(ApplyFault("error=$DIR", f, &error));
  EXPECT_TRUE(ApplyFault("power-source", f, &error));
  EXPECT_TRUE(ApplyFault("slow-dir=240000", f, &error));
  EXPECT_TRUE(ApplyFault("stop-after=5", f, &error));
  EXPECT_TRUE(ApplyFault("garbled", f, &error));
  EXPECT_TRUE(ApplyFault("vanish-after=7", f, &error));
  EXPECT_TRUE(ApplyFault("control-chars", f, &error));
  EXPECT_TRUE(ApplyFault("bad-clock", f, &error));
  EXPECT_TRUE(ApplyFault("long-replies=600", f, &error));
  EXPECT_EQ(f.vanish_after_commands, 7);
  EXPECT_TRUE(f.control_chars);
  EXPECT_TRUE(f.bad_clock);
  EXPECT_EQ(f.long_replies, 600u);
  // Without a count after the colon the error is given once, as "$DIR" shows.
  EXPECT_EQ(f.error_first_sends, (std::map<std::string, int>{{"#075", 2}, {"$DIR", 1}}));
  EXPECT_EQ(f.power_source_wakeups, 1);
  EXPECT_EQ(f.dir_delay_ms, 240000);
  EXPECT_EQ(f.stop_after_commands, 5);
  EXPECT_TRUE(f.garbled);
  EXPECT_FALSE(f.silent);
  // Refused are a number that is missing, not numeric or negative, an empty command, an unknown
  // name, and a value on a fault that takes none.
  for (const char* bad : {"slow-dir=soon", "stop-after", "error=", "loud", "silent=1",
                          "vanish-after", "bad-clock=1", "long-replies=-1"}) {
    EXPECT_FALSE(ApplyFault(bad, f, &error)) << bad;
    EXPECT_NE(error, "");
  }
}

TEST(SimOptions, SensorsFormatAndVersionReachTheInstrument) {
  VirtualScheduler scheduler;
  MemoryLinkPair pair(scheduler);
  SimulatedInstrument sim(scheduler, pair.B());
  SimOptions options;
  std::string error;
  // Parsing only fills the options and applying them changes the instrument, so a mistake in
  // either step is reported on its own.
  ASSERT_TRUE(
      ParseSimOptions({"--sensors", "radar,wind,ct", "--format", "series1-led", "--version-reply",
                       "0562318B2", "--station", "4", "--files", "2", "--fault", "silent",
                       "--idle-timeout", "200000", "--gprs-link", "/tmp/g", "--log-commands"},
                      options, &error))
      << error;
  ASSERT_TRUE(ApplySimOptions(options, sim, &error)) << error;
  const InstrumentState& s = sim.state();
  // Naming the radar without "pressure" switches the pressure sensor off, and "wind" without "met"
  // gives the wind-only input.
  EXPECT_EQ(s.pressure_fitted, 0);
  EXPECT_EQ(s.radar_fitted, 1);
  EXPECT_EQ(s.met_input, 1);
  EXPECT_EQ(s.ct_probe_fitted, 1);
  EXPECT_EQ(s.output_format, kFormatSeries1Led);
  EXPECT_EQ(sim.FirmwareGeneration(), 1);
  EXPECT_EQ(s.station_id, 4);
  EXPECT_EQ(s.files.size(), 2u);
  EXPECT_TRUE(sim.faults().silent);
  // These three are checked in the options themselves, not in the instrument's state.
  EXPECT_EQ(options.idle_timeout_ms, 200000);
  EXPECT_EQ(options.gprs_link_path, "/tmp/g");
  EXPECT_TRUE(options.log_commands);

  // The first list names its type so that the type of the others can be deduced from it. They
  // cover a value out of range, unknown options, a missing value and an unknown fault.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--format", "9"},
                                              {"--com", "3"},
                                              {"--root", "/tmp"},
                                              {"--period"},
                                              {"--fault", "loud"},
                                              {"--what"}}) {
    SimOptions o;
    EXPECT_FALSE(ParseSimOptions(bad, o, &error)) << bad[0];
  }
}

}  // namespace
}  // namespace hl::sim
