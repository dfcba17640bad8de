#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/Clock.h"
#include "prediction/PredictionSeries.h"
#include "quality/DailyQc.h"
#include "quality/StationQc.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// A station of one tide channel ("Pier Tide", channel 0) whose samples are put into row 0 of
// the store and logged one by one, a minute apart, on a clock that follows them.
class StationQcTest : public ::testing::Test {
 protected:
  StationQcTest() : clock(kStart) {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    SensorSlot& tide = stations[0].slots[kSlotTide];
    tide.fitted = "1";
    tide.label = "Tide";
    tide.units = "M";
    store.BuildStore(60, stations, kStart);
    ini.Parse(
        "[QC Pier Tide]\r\nGross Range Fail=-2,6\r\nSpike=0.3,0.6\r\nFlat Line=180,300,0.001\r\n"
        "Gap=90\r\nAlarm High=0.5,0.4,3\r\nAlarm QC Fail=1\r\nAlarm Delays=0,0\r\n");
    Start();
  }

  void Start() {
    qc = std::make_unique<StationQc>(store, clock, log, logging, dir.File("Data/QC/"),
                                     dir.File("Setup/alarms.ini"));
    if (predictions) qc->SetPredictions(predictions.get());
    qc->Configure(ini, 300000);
  }

  // Logs one sample a minute after the last one (or after `gap` seconds).
  void Log(const std::string& text, double gap = 60) {
    now += gap / 86400.0;
    clock.Set(now, now);
    const int col = store.Channel(0).value_column;
    store.SetCell(0, col, text, DatePart(now), TimePart(now));
    last = store.SampleAt(0);
    qc->SampleLogged(last);
  }

  std::string QcFile() const { return test::ReadFile(dir.File("Data/QC/Pier Tide_20261215.csv")); }
  bool LogHas(const std::string& part) const {
    for (const LogMessage& m : log.Recent())
      if (m.text.find(part) != std::string::npos) return true;
    return false;
  }

  static constexpr TDateTime kStart = 46371.5;  // 15/12/2026 12:00 UTC
  test::TempDir dir;
  FixedClock clock;
  TDateTime now = kStart;
  MessageLog log{clock};
  LoggingState logging{&log};
  Store store;
  IniDocument ini;
  std::unique_ptr<Predictions> predictions;
  std::unique_ptr<StationQc> qc;
  LoggedSample last;  // the sample last logged, with the flags the quality control gave it
};

TEST_F(StationQcTest, EachLoggedSampleGetsItsLineWhenItsSpikeIsDecidedAndTheNewestAtShutdown) {
  Log("0.100");
  Log("1.000");
  ASSERT_NE(qc->Latest(0), nullptr);
  EXPECT_EQ(qc->Latest(0)->Flag(QcTest::kSpike), QcFlag::kNotEvaluated);
  // The sample itself carries the flags it was logged with, for the consumers after the QC.
  ASSERT_TRUE(last.flags);
  EXPECT_EQ(last.flags->tests, (std::array<uint8_t, kQcTests>{1, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(last.flags->aggregate, 1);
  Log("0.100");
  Log("9999.999");
  ASSERT_TRUE(last.flags);
  EXPECT_EQ(last.flags->aggregate, 9);
  EXPECT_EQ(QcFile(), std::string(kQcFileHeader) +
                          "\n"
                          "2026-12-15T12:01:00Z,0.100,1,2,2,1,1,2,2,2,2,2,1,,2\n"
                          "2026-12-15T12:02:00Z,1.000,1,4,2,1,1,2,2,2,2,2,4,,2\n"
                          "2026-12-15T12:03:00Z,0.100,1,2,2,1,1,2,2,2,2,2,1,,2\n");
  // The scroll and graph windows ask by sample time.
  const auto spike = qc->FlagsAt(0, DatePart(kStart), TimePart(kStart + 2 / 1440.0));
  ASSERT_TRUE(spike);
  EXPECT_EQ(spike->aggregate, QcFlag::kFail);
  EXPECT_EQ(qc->Latest(0)->aggregate, QcFlag::kMissing);
  qc->Flush();
  EXPECT_NE(QcFile().find("2026-12-15T12:04:00Z,,9,9,9,9,9,9,9,9,9,9,9,,9\n"), std::string::npos);
}

TEST_F(StationQcTest, ARestartContinuesTheFileAndTheTestsWhereTheyStopped) {
  for (int i = 0; i < 3; ++i) Log("2.000");
  qc->Flush();
  qc.reset();
  Start();
  Log("2.000");  // the fourth equal value completes the flat-line window of 3 + 1
  Log("2.000");
  Log("2.000");  // and the sixth the fail window of 5 + 1
  qc->Flush();
  EXPECT_EQ(QcFile(), std::string(kQcFileHeader) +
                          "\n"
                          "2026-12-15T12:01:00Z,2.000,1,2,2,1,1,2,2,2,2,2,1,,2\n"
                          "2026-12-15T12:02:00Z,2.000,1,1,2,1,1,2,2,2,2,2,1,,2\n"
                          "2026-12-15T12:03:00Z,2.000,1,2,2,1,1,2,2,2,2,2,1,,2\n"
                          "2026-12-15T12:04:00Z,2.000,1,1,2,3,1,2,2,2,2,2,3,,2\n"
                          "2026-12-15T12:05:00Z,2.000,1,1,2,3,1,2,2,2,2,2,3,,2\n"
                          "2026-12-15T12:06:00Z,2.000,1,2,2,4,1,2,2,2,2,2,4,,2\n");
}

TEST_F(StationQcTest, HighAlarmNeedsItsRunOfSamplesAndClearsOnlyBelowItsClearValue) {
  // Above 0.5 for 3 samples raises; 0.45 keeps it (hysteresis); below 0.4 clears.
  const struct {
    const char* value;
    bool active;
  } steps[] = {{"0.51", false}, {"0.52", false}, {"0.50", false}, {"0.51", false}, {"0.52", false},
               {"0.53", true},  {"0.45", true},  {"0.40", true},  {"0.39", false}, {"0.60", false}};
  for (const auto& s : steps) {
    Log(s.value);
    EXPECT_EQ(qc->alarms().IsActive("high:Pier Tide"), s.active) << s.value;
  }
  EXPECT_TRUE(LogHas("Alarm raised: Pier Tide above 0.5 m: 0.530 m at 2026-12-15T12:06:00Z"));
  EXPECT_TRUE(LogHas("Alarm cleared: Pier Tide above 0.5 m: 0.530 m (below 0.4 m: 0.390 m)"));
  // Cleared but not acknowledged: still in the banner until acknowledged.
  auto banner = qc->alarms().Banner();
  ASSERT_EQ(banner.size(), 1u);
  EXPECT_EQ(
      banner[0]->BannerText(),
      "ALARM Pier Tide above 0.5 m: 0.530 m at 2026-12-15T12:06:00Z: cleared, not acknowledged");
  qc->alarms().Acknowledge("high:Pier Tide");
  EXPECT_TRUE(qc->alarms().Banner().empty());
  ASSERT_EQ(qc->alarms().Recent().size(), 1u);
}

TEST_F(StationQcTest, QcFailAlarmFollowsTheFlagsIncludingASpikeDecidedLater) {
  Log("1.0");
  Log("1.0");
  Log("7.0");  // gross range fail at once
  EXPECT_TRUE(qc->alarms().IsActive("qc-fail:Pier Tide"));
  EXPECT_TRUE(LogHas("Pier Tide failed gross range: 7.000"));
  Log("1.0");  // the 7.0 is now a spike too, still failing
  EXPECT_TRUE(qc->alarms().IsActive("qc-fail:Pier Tide"));
  Log("1.0");  // the 1.0 after it is pulled half-way to the spike: it fails the spike test
  EXPECT_TRUE(qc->alarms().IsActive("qc-fail:Pier Tide"));
  Log("1.0");
  EXPECT_FALSE(qc->alarms().IsActive("qc-fail:Pier Tide"));
}

TEST_F(StationQcTest, SilentStationAndLoggingFailedAlarms) {
  Log("1.0");
  now += 299 / 86400.0;
  clock.Set(now, now);
  qc->Tick();
  EXPECT_FALSE(qc->alarms().IsActive("silent:Station 1"));
  now += 2 / 86400.0;
  clock.Set(now, now);
  qc->Tick();
  EXPECT_TRUE(qc->alarms().IsActive("silent:Station 1"));
  Log("1.0", 1);
  EXPECT_FALSE(qc->alarms().IsActive("silent:Station 1"));

  logging.Failed(now, "Pier Tide.txt", "No space left on device");
  ASSERT_TRUE(qc->alarms().IsActive("logging"));
  EXPECT_EQ(qc->alarms().Find("logging")->text,
            "Logging failed: Pier Tide.txt: No space left on device");
  logging.Succeeded();
  EXPECT_FALSE(qc->alarms().IsActive("logging"));
}

TEST_F(StationQcTest, AnActiveAlarmSurvivesARestartAndIsEvaluatedAgain) {
  for (const char* v : {"0.6", "0.6", "0.6"}) Log(v);
  ASSERT_TRUE(qc->alarms().IsActive("high:Pier Tide"));
  qc.reset();
  Start();
  EXPECT_TRUE(qc->alarms().IsActive("high:Pier Tide"));
  EXPECT_TRUE(LogHas("Alarm still active after restart: Pier Tide above 0.5 m: 0.600 m"));
  Log("0.45");  // still above the clear value: stays
  EXPECT_TRUE(qc->alarms().IsActive("high:Pier Tide"));
  Log("0.3");
  EXPECT_FALSE(qc->alarms().IsActive("high:Pier Tide"));
  ASSERT_EQ(qc->alarms().Banner().size(), 1u);  // cleared, not acknowledged
  qc.reset();
  Start();
  ASSERT_EQ(qc->alarms().Banner().size(), 1u);
  EXPECT_FALSE(qc->alarms().Banner()[0]->Active());
}

// A gauge that fails now and then: with an on-delay the alarm waits until the failures hold,
// with an off-delay it stays one alarm through a good sample or two, so that an acknowledged
// alarm never comes back to the banner while its condition lasts.
TEST_F(StationQcTest, QcFailAlarmWaitsForItsOnDelayAndHoldsThroughItsOffDelay) {
  ini.Parse(
      "[QC Pier Tide]\r\nGross Range Fail=-2,6\r\nAlarm QC Fail=1\r\n"
      "Alarm Delays=120,180\r\n");
  Start();
  const std::string id = "qc-fail:Pier Tide";
  const struct {
    const char* value;
    bool active;
  } before_ack[] = {{"7.0", false},  // fails, on-delay begins
                    {"1.0", false},  // a good sample ends the run
                    {"7.0", false},
                    {"7.0", false},
                    {"7.0", true}};  // failing for 120 s: raised
  for (const auto& step : before_ack) {
    Log(step.value);
    EXPECT_EQ(qc->alarms().IsActive(id), step.active) << step.value;
  }
  EXPECT_DOUBLE_EQ(qc->alarms().Find(id)->raised_utc, now);
  qc->alarms().AcknowledgeAll();
  EXPECT_TRUE(qc->alarms().Banner().empty());
  const struct {
    const char* value;
    bool active;
  } after_ack[] = {{"1.0", true}, {"7.0", true},  // a failure again within the off-delay
                   {"1.0", true}, {"1.0", true},
                   {"1.0", true}, {"1.0", false}};  // good for 180 s: cleared
  for (const auto& step : after_ack) {
    Log(step.value);
    EXPECT_EQ(qc->alarms().IsActive(id), step.active) << step.value;
    EXPECT_TRUE(qc->alarms().Banner().empty()) << step.value;
  }
  std::vector<AlarmEvent> events;
  for (const AlarmHistoryEntry& e : qc->alarms().History()) events.push_back(e.event);
  EXPECT_EQ(events, (std::vector<AlarmEvent>{AlarmEvent::kRaised, AlarmEvent::kAcknowledged,
                                             AlarmEvent::kCleared}));
}

TEST_F(StationQcTest, TheHistoryKeepsRaisesAcknowledgementsAndClearsAcrossARestart) {
  for (const char* v : {"0.6", "0.6", "0.6", "0.3"}) Log(v);  // raised, then cleared
  qc->alarms().Acknowledge("high:Pier Tide");
  Log("7.0");  // a second alarm: gross range
  qc.reset();
  Start();
  const auto& history = qc->alarms().History();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0],
            (AlarmHistoryEntry{kStart + 3 / 1440.0, AlarmEvent::kRaised, AlarmKind::kHigh,
                               "high:Pier Tide", "Pier Tide", "Pier Tide above 0.5 m: 0.600 m"}));
  EXPECT_EQ(history[1].event, AlarmEvent::kCleared);
  EXPECT_EQ(history[1].text, "below 0.4 m: 0.300 m");
  EXPECT_EQ(history[2].event, AlarmEvent::kAcknowledged);
  EXPECT_EQ(history[3].kind, AlarmKind::kQcFail);
  // The history file is plain CSV, a line per event, with a header.
  const std::string file = test::ReadFile(qc->alarms().HistoryPath());
  EXPECT_TRUE(file.starts_with("time,event,kind,id,subject,text\n")) << file;
  EXPECT_NE(file.find("2026-12-15T12:03:00Z,raised,high,high:Pier Tide,Pier Tide,"
                      "Pier Tide above 0.5 m: 0.600 m\n"),
            std::string::npos)
      << file;

  const struct {
    AlarmHistoryFilter filter;
    size_t count;
  } filters[] = {
      {AlarmHistoryFilter{}, 4},
      {AlarmHistoryFilter{AlarmKind::kHigh, {}, "", {}, {}}, 3},
      {AlarmHistoryFilter{{}, AlarmEvent::kRaised, "", {}, {}}, 2},
      {AlarmHistoryFilter{{}, {}, "GROSS", {}, {}}, 1},  // any case
      {AlarmHistoryFilter{{}, {}, "", kStart + 4.5 / 1440.0, {}}, 1},
      {AlarmHistoryFilter{AlarmKind::kLow, {}, "", {}, {}}, 0},
  };
  for (const auto& f : filters) EXPECT_EQ(qc->alarms().FilteredHistory(f.filter).size(), f.count);
}

// A pipe where the history file belongs must not hold the start or the first alarm: it is
// neither read nor written, and the message log says so.
TEST_F(StationQcTest, APipeInPlaceOfTheHistoryHoldsNothingAndIsReported) {
  qc.reset();
  std::filesystem::create_directories(dir.File("Setup"));
  const std::string history = dir.File("Setup/alarms-history.csv");
  ASSERT_EQ(::mkfifo(history.c_str(), 0644), 0);
  Start();
  EXPECT_TRUE(qc->alarms().History().empty());
  EXPECT_TRUE(LogHas("alarms-history.csv cannot be read: not a regular file"));
  for (const char* v : {"0.6", "0.6", "0.6"}) Log(v);
  EXPECT_TRUE(qc->alarms().IsActive("high:Pier Tide"));
  EXPECT_EQ(qc->alarms().History().size(), 1u);  // kept in memory all the same
  EXPECT_TRUE(LogHas("Unable to add to the alarm history"));
}

TEST_F(StationQcTest, ARateAlarmSaysTheRateWithItsUnit) {
  ini.Parse("[QC Pier Tide]\r\nRate Of Change=0.001,0.002\r\nAlarm QC Fail=1\r\n");
  Start();
  Log("1.000");
  Log("1.300");  // 0.3 m in 60 s
  ASSERT_TRUE(qc->alarms().IsActive("qc-fail:Pier Tide"));
  EXPECT_EQ(qc->alarms().Find("qc-fail:Pier Tide")->text,
            "Pier Tide failed rate of change: 1.300 m, rate +0.005 m/s");
}

TEST_F(StationQcTest, AShelvedAlarmStaysOutOfTheBannerUntilItsShelfRunsOut) {
  int rings = 0;
  const auto count_rings = [&rings](const Alarm&, bool raised) { rings += raised; };
  qc->alarms().AddListener(count_rings);
  for (const char* v : {"0.6", "0.6", "0.6"}) Log(v);
  ASSERT_EQ(rings, 1);
  const TDateTime until = now + 1.0 / 24;
  EXPECT_FALSE(qc->alarms().Shelve("high:Pier Tide", until, " "));   // a reason is needed
  EXPECT_FALSE(qc->alarms().Shelve("high:Pier Tide", now, "work"));  // and an end after now
  ASSERT_TRUE(qc->alarms().Shelve("high:Pier Tide", until, "gauge maintenance"));
  EXPECT_TRUE(qc->alarms().Banner().empty());
  Log("0.3");  // cleared and raised again while shelved: recorded, no bell
  for (const char* v : {"0.6", "0.6", "0.6"}) Log(v);
  EXPECT_TRUE(qc->alarms().IsActive("high:Pier Tide"));
  EXPECT_EQ(rings, 1);
  EXPECT_TRUE(qc->alarms().Banner().empty());
  // Kept across a restart like the alarms.
  qc.reset();
  Start();
  EXPECT_TRUE(qc->alarms().IsShelved("high:Pier Tide"));
  EXPECT_TRUE(qc->alarms().Banner().empty());
  clock.Set(until, until);
  qc->Tick();
  EXPECT_FALSE(qc->alarms().IsShelved("high:Pier Tide"));
  const auto banner = qc->alarms().Banner();  // the station is silent by now too
  EXPECT_TRUE(std::any_of(banner.begin(), banner.end(),
                          [](const Alarm* a) { return a->id == "high:Pier Tide"; }));
  EXPECT_EQ(qc->alarms().History().back().event, AlarmEvent::kUnshelved);
}

TEST_F(StationQcTest, ANewOldDataPeriodReachesTheSilentAlarmAtOnce) {
  Log("1.0");
  now += 90 / 86400.0;
  clock.Set(now, now);
  qc->Tick();
  EXPECT_FALSE(qc->alarms().IsActive("silent:Station 1"));
  qc->SetOldDataPeriod(60000);
  EXPECT_TRUE(qc->alarms().IsActive("silent:Station 1"));
  EXPECT_EQ(qc->alarms().Find("silent:Station 1")->text, "Station 1 silent: no sample for 90 s");
  qc->SetOldDataPeriod(120000);
  EXPECT_FALSE(qc->alarms().IsActive("silent:Station 1"));
}

TEST_F(StationQcTest, KeysThatDoNotReadGoToTheMessageLog) {
  ini.Parse("[QC Pier Tide]\r\nGross Range Fail=6,-2\r\n");
  Start();
  EXPECT_TRUE(LogHas("Test off: [QC Pier Tide] line 2: Gross Range Fail=6,-2: MIN is above MAX"));
  Log("100");
  EXPECT_EQ(qc->Latest(0), nullptr);  // no test on
  EXPECT_FALSE(last.flags);
}

// Station 1's prediction file predicts 2.000 m all year: the tide channel is judged against it.
void PredictTwoMetres(std::unique_ptr<Predictions>& predictions, const Clock& clock) {
  predictions = std::make_unique<Predictions>(clock);
  std::string file = "Pier predictions, year 2026\r\n";
  for (int line = 0; line < 730; ++line) {
    for (int h = 0; h < 12; ++h) file += " 2000";
    file += "\r\n";
  }
  predictions->SetFileName(1, "pier.kp04");
  predictions->LoadPredictionBytes(1, file);
}

TEST_F(StationQcTest, ALevelShiftStaysSuspectUntilAcceptedAlsoAcrossARestart) {
  PredictTwoMetres(predictions, clock);
  ini.Parse("[QC Pier Tide]\r\nLevel Shift=1800,0.05\r\nResidual Range Suspect=-0.2,0.2\r\n");
  Start();
  for (int i = 0; i < 70; ++i) Log("2.000");
  ASSERT_TRUE(last.flags);
  EXPECT_EQ(last.flags->tests[static_cast<size_t>(QcTest::kShift)], 1);
  for (int i = 0; i < 40; ++i) Log("2.300");
  EXPECT_EQ(last.flags->tests[static_cast<size_t>(QcTest::kShift)], 3);
  EXPECT_EQ(last.flags->tests[static_cast<size_t>(QcTest::kResidualRange)], 3);
  EXPECT_NEAR(qc->Tests(0)->PendingShift(), 0.3, 0.002);

  const auto step = qc->AcceptLevel(0);
  ASSERT_TRUE(step);
  EXPECT_NEAR(*step, 0.3, 0.002);
  EXPECT_TRUE(LogHas("Pier Tide: level accepted after a shift of +0.300 at 2026-12-15T13:50:00Z"));
  EXPECT_FALSE(qc->AcceptLevel(0));
  Log("2.300");
  EXPECT_EQ(last.flags->tests[static_cast<size_t>(QcTest::kShift)], 1);

  // The samples read back at a restart hold the step again, but their file says it was accepted.
  qc->Flush();
  qc.reset();
  Start();
  Log("2.301");
  EXPECT_EQ(last.flags->tests[static_cast<size_t>(QcTest::kShift)], 1);
  EXPECT_EQ(qc->Tests(0)->PendingShift(), 0);
}

// The first sample after midnight UTC closes the day: its checks are written to the channel's
// daily file, from its QC file.
TEST_F(StationQcTest, ATideChannelsDailyChecksAreWrittenWhenItsDayEnds) {
  PredictTwoMetres(predictions, clock);
  ini.Parse("[QC Pier Tide]\r\nGross Range Fail=-2,6\r\n");
  Start();
  int present = 0;
  for (int i = 0; i < 12 * 60 - 1; ++i) {  // 12:01 to 23:59
    Log(i % 7 == 0 ? "9999.999" : i % 2 ? "2.001" : "2.000");
    present += i % 7 != 0;
  }
  const std::string daily = dir.File("Data/QC/Pier Tide_daily_2026.csv");
  EXPECT_FALSE(std::filesystem::exists(daily));  // 15/12 has not ended yet
  Log("2.000");                                  // 16/12 00:00
  // Half a day of samples, two values of them: complete enough, but few distinct values.
  const std::string text = test::ReadFile(daily);
  EXPECT_EQ(text.substr(0, text.find('\n')), kDailyQcHeader);
  const auto line = ParseDailyQcLine(text.substr(text.find('\n') + 1));
  ASSERT_TRUE(line && line->mean);
  EXPECT_EQ(line->day, 1797292800);  // 2026-12-15
  EXPECT_EQ(line->samples, present);
  EXPECT_EQ(line->expected, 1440);
  EXPECT_EQ(line->completeness, 1);
  EXPECT_EQ(line->distinctness, 4);
  EXPECT_EQ(line->distinct, 2);
  EXPECT_NEAR(*line->mean, 2.0005, 0.0002);
}

// A radar beside the pressure sensor: the tide channel is paired with it, sample by sample, and
// a drift of the radar shows in the tide's QC file within hours. A partner that is no channel
// is reported, and leaves the test at 2.
TEST(StationQcDifference, TheTideIsJudgedAgainstTheRadarBesideIt) {
  constexpr TDateTime kStart = 46371.5;  // 15/12/2026 12:00 UTC
  test::TempDir dir;
  FixedClock clock(kStart);
  MessageLog log{clock};
  LoggingState logging{&log};
  Store store;
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  for (const auto& [slot, label] :
       {std::pair{static_cast<int>(kSlotTide), "Tide"}, std::pair{7, "Radar"}}) {
    SensorSlot& s = stations[0].slots[static_cast<size_t>(slot)];
    s.fitted = "1";
    s.label = label;
    s.units = "M";
  }
  store.BuildStore(60, stations, kStart);
  ASSERT_EQ(store.ChannelCount(), 2);
  IniDocument ini;
  ini.Parse(
      "[QC Pier Tide]\r\nDifference=pier radar\r\nDifference Limit=0.03,0.1\r\n"
      "[QC Pier Radar]\r\nDifference=Pier Sonar\r\n");
  StationQc qc(store, clock, log, logging, dir.File("Data/QC/"), dir.File("Setup/alarms.ini"));
  qc.Configure(ini, 300000);
  EXPECT_EQ(qc.DifferencePartner(0), 1);
  EXPECT_EQ(qc.DifferencePartner(1), -1);
  bool reported = false;
  for (const LogMessage& m : log.Recent())
    reported = reported || m.text.find("\"Pier Sonar\" is not a channel") != std::string::npos;
  EXPECT_TRUE(reported);

  // Eight hours of both a minute apart; the radar reads 0.2 m more and from the fourth hour
  // on drifts down by 1 cm an hour.
  TDateTime now = kStart;
  for (int minute = 1; minute <= 8 * 60; ++minute) {
    now += 60 / 86400.0;
    clock.Set(now, now);
    const double tide = 2 + std::sin(minute / 120.0);
    const double radar = tide + 0.2 - (minute > 180 ? (minute - 180) / 60.0 * 0.01 : 0.0);
    char text[32];
    for (int k = 0; k < 2; ++k) {
      std::snprintf(text, sizeof text, "%.3f", k == 0 ? tide : radar);
      store.SetCell(0, store.Channel(k).value_column, text, DatePart(now), TimePart(now));
    }
    for (int k = 0; k < 2; ++k) {
      LoggedSample sample = store.SampleAt(k);
      qc.SampleLogged(sample);
    }
  }
  ASSERT_NE(qc.Difference(0), nullptr);
  EXPECT_NEAR(*qc.Difference(0)->Difference(), -0.2 + 5 * 0.01, 0.002);
  EXPECT_EQ(qc.Difference(1), nullptr);  // its partner is not there

  std::map<int, std::string> difference_at;  // minute of the day -> the column
  std::istringstream file(test::ReadFile(dir.File("Data/QC/Pier Tide_20261215.csv")));
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, kQcFileHeader);
  int first_suspect = -1, good = 0, not_evaluated = 0;
  while (std::getline(file, line)) {
    const int minute = std::stoi(line.substr(11, 2)) * 60 + std::stoi(line.substr(14, 2)) - 720;
    const char flag = line.back();
    if (flag == '3' && first_suspect < 0) first_suspect = minute;
    good += flag == '1';
    not_evaluated += flag == '2';
    // The aggregate follows it.
    if (flag == '3') {
      EXPECT_EQ(line[line.size() - 4], '3') << line;
    }
  }
  EXPECT_EQ(not_evaluated, static_cast<int>(DifferenceQc::kFewest) - 1);
  EXPECT_GT(good, 150);
  EXPECT_GE(first_suspect, 180 + 150);
  EXPECT_LE(first_suspect, 180 + 240);
}

}  // namespace
}  // namespace hl
