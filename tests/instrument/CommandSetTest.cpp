/*
 * Checks the text of single commands first, then one exchange at a time with a scripted instrument
 * on a virtual clock. The text tests need no station: they compare what the command functions
 * return with the exact characters to be sent. The exchange tests set LinkStep and AttemptCounter
 * by hand, because the reply handler reads them to decide how a reply is parsed and whether the
 * step is repeated or passed. They then call SendAndAwait, or HandleReply directly, and read the
 * result from the station's shared state.
 */
#include <gtest/gtest.h>

#include "DialogueFixture.h"
#include "instrument/CommandSet.h"

namespace hl {
namespace {

using test::ScriptedInstrument;

TEST(CommandTextTest, ValuedCommandsFormatIntegersAndReals) {
  // Whole reals lose the decimal point (3 gives "3") and 1.0 / 3 stops at 15 significant digits.
  // Question 34 is the last, so 35 yields no command at all, not even a line end.
  const std::pair<std::string, std::string> cases[] = {
      {command::SiteCalLow(2.5), "#045;2.5\r\n"},
      {command::SiteCalHigh(3), "#047;3\r\n"},
      {command::UserPressureCalibration(1.025, 1.0 / 3), "#052;1.025;0.333333333333333\r\n"},
      {command::RadarRange(0.5, 20), "#106;0.5;20\r\n"},
      {command::RadarDatum(-1.5), "#054;-1.5\r\n"},
      {command::UserBurst(40, 6), "#035;40;6\r\n"},
      {command::OperatingModeContinuous(1), "#039;M1\r\n"},
      {command::OperatingModeBurst(52), "#039;B52\r\n"},
      {command::BaudRate(9600), "#059;9600\r\n"},
      {command::Interrogation(1), "$CODE\r\n"},
      {command::Interrogation(31), "$OCLK\r\n"},
      {command::Interrogation(34), "$DIR\r\n"},
      {command::Interrogation(35), ""},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(CommandTextTest, ClockFieldsSplitTheYear) {
  EXPECT_EQ(command::SetClock(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9)),
            "$ICLK;05;03;20;24;14;07;09\r\n");
  EXPECT_EQ(command::SetClock(EncodeDate(2099, 12, 31) + EncodeTime(23, 59, 59)),
            "$ICLK;31;12;20;99;23;59;59\r\n");
  // The century is worked out, not fixed at 20: 2100 splits into 21 and 00. Zero fields still take
  // two digits.
  EXPECT_EQ(command::SetClock(EncodeDate(2100, 1, 2) + EncodeTime(0, 0, 0)),
            "$ICLK;02;01;21;00;00;00;00\r\n");
}

TEST(CommandTextTest, FreeTextCannotEndOrSplitACommand) {
  EXPECT_EQ(command::SiteInformation("Pier Head"), "#037;Pier Head\r\n");
  // Semicolons, line ends, backspace and DEL are dropped and the rest is kept, so the embedded
  // "#013;4" survives only as the harmless text "#0134".
  EXPECT_EQ(command::SiteInformation("Pier;Head\r\n#013;4\b\x7f"), "#037;PierHead#0134\r\n");
  // At most 30 characters, counted after the cleaning.
  EXPECT_EQ(command::SiteInformation(std::string(30, 'A') + "B"),
            "#037;" + std::string(30, 'A') + "\r\n");
  EXPECT_EQ(command::SiteInformation(";\r\n" + std::string(29, 'A') + "\tBC"),
            "#037;" + std::string(29, 'A') + "B\r\n");
  // Counted in characters: a character of two or three bytes is kept whole or left out whole.
  EXPECT_EQ(command::SiteInformation(std::string(29, 'A') + "\xC3\xA9t\xC3\xA9"),
            "#037;" + std::string(29, 'A') + "\xC3\xA9\r\n");
  // "Quai " and the euro sign make 6 characters in 8 bytes, which leaves room for 24 of the 30 x.
  EXPECT_EQ(command::SiteInformation("Quai \xE2\x82\xAC" + std::string(30, 'x')),
            "#037;Quai \xE2\x82\xAC" + std::string(24, 'x') + "\r\n");
  EXPECT_EQ(command::ExtractFile("PIER0001.DAT"), "$EXTZ;PIER0001.DAT\r\n");
  // A file name is refused whole instead of being cleaned, since a cleaned name would ask for a
  // different file.
  EXPECT_EQ(command::ExtractFile("A;B"), std::nullopt);
  EXPECT_EQ(command::ExtractFile("A\r\n$CLR"), std::nullopt);
}

class ExchangeTest : public test::DialogueFixture {};

TEST_F(ExchangeTest, FileTableReplyIsAwaitedFiveMinutesOtherRepliesTenSeconds) {
  instrument.Script("$DIR", {ScriptedInstrument::Reply(
                                "Files\r\n1\tA.DAT\t05/03/2024 14:00:00\tx [12] (ok)", 240000)});
  // Step 34 makes the handler read the reply as a file table. The answer moves the step to 35 and
  // sets the attempt counter to 6.
  station.link_state().LinkStep = 34;
  station.link_state().AttemptCounter = 2;
  ASSERT_TRUE(commands.SendAndAwait(command::kFileTable));
  EXPECT_EQ(station.instrument().FileCount, 1);
  EXPECT_EQ(station.link_state().LinkStep, 35);
  EXPECT_EQ(station.link_state().AttemptCounter, 6);

  // A reply 10.5 s after the command came too late: the framer is off when it arrives, and the
  // next exchange is not answered by it.
  instrument.Script("#014",
                    {ScriptedInstrument::Reply("3", 10500), ScriptedInstrument::Reply("4")});
  station.link_state().LinkStep = 8;
  station.link_state().AttemptCounter = 2;
  const int64_t start = scheduler.ElapsedMs();
  // True means the command was written, not that a reply came: this wait runs out unanswered and
  // still returns true. Callers must look at LinkStep to learn whether the step was answered.
  ASSERT_TRUE(commands.SendAndAwait(command::Interrogation(8)));
  const int64_t waited = scheduler.ElapsedMs() - start;
  EXPECT_GE(waited, 10000);
  EXPECT_LE(waited, 10100);
  EXPECT_FALSE(ctx.cycle.LineCollector().IsEnabled());
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kReplyTimer).IsActive());
  scheduler.AdvanceBy(2000);  // the late "3" arrives now
  // Still the value from before the exchange, as the late "3" was not parsed.
  EXPECT_EQ(station.instrument().StationId, 1);
  EXPECT_EQ(station.link_state().LinkStep, 8);

  ASSERT_TRUE(commands.SendAndAwait(command::Interrogation(8)));
  EXPECT_EQ(station.instrument().StationId, 4);
  EXPECT_EQ(station.link_state().LinkStep, 9);
}

TEST_F(ExchangeTest, WaitEndsWithinOnePollOfTheReply) {
  instrument.Script("#014", {ScriptedInstrument::Reply("2", 3000)});
  station.link_state().LinkStep = 8;
  const int64_t start = scheduler.ElapsedMs();
  ASSERT_TRUE(commands.SendAndAwait(command::Interrogation(8)));
  // Measured from start: when the command had fully arrived, plus the 3000 ms the instrument takes
  // to answer.
  const int64_t reply_at = instrument.times.back() + 3000 - start;
  EXPECT_GE(scheduler.ElapsedMs() - start, reply_at);
  EXPECT_LE(scheduler.ElapsedMs() - start, reply_at + 102);  // delivery and one poll
  EXPECT_EQ(station.instrument().StationId, 2);
  EXPECT_EQ(status.Last(StatusSink::kLine), "2");
}

TEST_F(ExchangeTest, WriteFailureStopsTheReplyTimer) {
  // The write itself fails here, so SendAndAwait returns false and has to undo the timer and
  // collector it set up for a reply.
  pair.A().SetDeviceGone(true);
  station.link_state().LinkStep = 8;
  EXPECT_FALSE(commands.SendAndAwait(command::Interrogation(8)));
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kReplyTimer).IsActive());
  EXPECT_FALSE(ctx.cycle.LineCollector().IsEnabled());
}

TEST_F(ExchangeTest, ErrorAndParseFailureRulesOfTheHandler) {
  struct Case {
    int step, attempt;
    std::string reply;
    int step_after, attempt_after, sub_step_after;
  };
  // Up to step 34 a reply moves LinkStep; in the later steps LinkStep stays and SetupSubStep moves
  // instead. Only an accepted reply sets the counter to 6, so "ERROR 12" at attempt 3 goes on to
  // step 9 with the count still 3.
  const Case cases[] = {
      {8, 2, "ERROR", 8, 2, 0},     // first send refused: the step is sent again
      {8, 3, "ERROR 12", 9, 3, 0},  // second send refused: on to the next step
      {8, 6, "ERROR", 8, 6, 0},     // refused at the fifth pass: the pass ends anyway
      {8, 2, "x3", 8, 2, 0},        // no number: sent again
      {8, 6, "x3", 9, 6, 0},        // no number at the fifth pass: skipped
      {8, 4, "5", 9, 6, 0},         // answered: next step with a fresh count
      {41, 2, "ERROR", 41, 2, 1},   // a refused setting is skipped
      {41, 2, "OK", 41, 6, 1},      // acknowledged
      {35, 2, "ERROR", 35, 2, 1},   // stray error after the interrogation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + " at step " + std::to_string(c.step));
    station.link_state().LinkStep = c.step;
    station.link_state().AttemptCounter = c.attempt;
    station.link_state().SetupSubStep = 0;
    // Armed again for each row, so that the check below proves every route through HandleReply
    // switches it off.
    ctx.cycle.LineCollector().Enable();
    commands.HandleReply(c.reply);
    EXPECT_EQ(station.link_state().LinkStep, c.step_after);
    EXPECT_EQ(station.link_state().AttemptCounter, c.attempt_after);
    EXPECT_EQ(station.link_state().SetupSubStep, c.sub_step_after);
    EXPECT_FALSE(ctx.cycle.LineCollector().IsEnabled());
  }
  // The 5 comes from the one row that answers step 8; the rows after it must not touch it.
  EXPECT_EQ(station.instrument().StationId, 5);
}

TEST_F(ExchangeTest, ErrorShowsOnPanelOneExceptForTheVersionQuestion) {
  station.link_state().LinkStep = 1;
  commands.HandleReply("ERROR");
  // Not even the reply text is shown at step 1, whereas step 2 shows the reply and then "ERROR!".
  EXPECT_TRUE(status.All(StatusSink::kLine).empty());
  station.link_state().LinkStep = 2;
  commands.HandleReply("ERROR");
  EXPECT_EQ(status.All(StatusSink::kLine), (std::vector<std::string>{"ERROR", "ERROR!"}));
}

}  // namespace
}  // namespace hl
