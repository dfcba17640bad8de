/*
 * Drives an acquisition cycle end to end on a virtual clock: text written to the far end of a
 * memory link passes through the line collectors into the store, and from there to the daily file,
 * the status sink and the displays. The fixture owns all of these objects, so each test starts
 * with an empty store at 10:00:00 on 1 March 2026, and time moves only when a test advances the
 * scheduler. In the store, row 0 is the newest measurement, and a measurement reaches the daily
 * file only when the next one begins. Most checks therefore send one sentence more than they
 * expect to find in the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "core/AcquisitionCycle.h"
#include "core/DataFiles.h"
#include "prediction/PredictionSeries.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// Several displays can share one log, so the order of the names shows the order of the calls. The
// log is held by reference and must outlive the displays.
class RecordingDisplay final : public DisplayReceiver {
 public:
  RecordingDisplay(std::vector<std::string>& log, std::string name) : log_(log), name_(name) {}
  void DataUpdate() override { log_.push_back(name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// Station 1 with tide (with a daily file) and wind speed; the instrument, radio and GPRS ports on
// memory links whose far ends the test writes to.
class AcquisitionTest : public ::testing::Test {
 protected:
  // The initialisers pass members to one another, so the declaration order at the end of the class
  // matters: the scheduler comes before everything that takes its clock, and the store, settings
  // and files before the cycle. The second scheduler argument, 3600000 ms, puts local time one
  // hour ahead of UTC.
  AcquisitionTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0), 3600000),
        predictions(scheduler.clock()),
        files(store, app, instrument, scheduler.clock(), status),
        cycle(scheduler, status, store, predictions, files, app, instrument, link) {
    std::array<StationRecord, kStations> stations;
    stations[0].name = "Pier";
    for (int i : {2, 3}) {
      stations[0].slots[i].fitted = "1";
      stations[0].slots[i].label = i == 2 ? "Tide" : "Wind";
    }
    // Tide alone gets this flag, and the daily file header the tests expect has columns for tide
    // and none for wind.
    stations[0].slots[2].local_update = 1;
    store.BuildStore(5, stations, scheduler.clock().NowLocal());
    store.SetPredictions(&predictions);
    store.SetListener(&cycle);
    // The daily settings are in place before CreateDailyFile, which needs the directory; the store
    // is already built, so the header can name "Pier Tide".
    app.DailySave = 1;
    app.DailyDirectory = dir.path() + "/";
    files.CreateDailyFile();
    for (PortId p : {PortId::Instrument, PortId::Radio, PortId::Gprs}) {
      // The far end is opened here and stays with the provider, where Peer finds it; the near end
      // is created next and moved into the cycle.
      ports.Add(static_cast<int>(p)).B().Open();
      auto link = ports.CreateLink(static_cast<int>(p));
      if (p == PortId::Instrument) {
        // The instrument port is given its link and opened directly, while the radio and GPRS
        // ports go through OpenDataPort, which reports whether it succeeded.
        cycle.Port(p).SetLink(std::move(link));
        cycle.Port(p).Open();
      } else {
        EXPECT_TRUE(cycle.OpenDataPort(p, std::move(link)));
      }
    }
    cycle.SetGate(DisplayGate::kOpen);
  }

  MemoryLink& Peer(PortId p) { return ports.Find(static_cast<int>(p))->B(); }
  // The 50 ms let scheduled work run before the caller checks anything. They also add up: three
  // calls move the clock by 150 ms.
  void Send(PortId p, const std::string& text) {
    Peer(p).Write(text);
    scheduler.AdvanceBy(50);
  }
  std::string DailyFile() { return test::ReadFile(files.DailyFileName(0)); }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports{scheduler};
  test::RecordingStatusSink status;
  Store store;
  Predictions predictions;
  AppSettings app;
  InstrumentSettings instrument;
  LinkState link;
  DataFiles files;
  AcquisitionCycle cycle;
};

TEST_F(AcquisitionTest, LiveSentencesOfOneMeasurementArrivingBackToBackAreAllFiled) {
  instrument.FirmwareGeneration = 1;
  cycle.StartLiveMode();
  Send(PortId::Instrument,
       "$PKRN0,1,010326,100000,1.5,0.01,x,0,*00\r"
       "$PKRN1,1,010326,100000,12.5,1,13,x,270,4,,x,,x,,,*00\r");
  // Column 1 is tide and column 3 is wind speed. An empty cell reads 9999.999.
  EXPECT_EQ(store.Text(0, 1), "1.500");
  EXPECT_EQ(store.Text(0, 3), "12.500");
  EXPECT_EQ(store.Text(1, 1), "9999.999");  // one measurement, one row
  // The count is of sentences, not measurements: two sentences fill one row.
  EXPECT_EQ(cycle.counts().accepted, 2);
  EXPECT_EQ(status.Last(StatusSink::kLine), "$PKRN1,1,010326,100000,12.5,1,13,x,270,4,,x,,x,,,*00");
  EXPECT_EQ(cycle.LatestLine(PortId::Instrument).substr(0, 6), "$PKRN1");
  EXPECT_TRUE(cycle.LineCollector().IsEnabled());

  // The next measurement logs the previous one to the daily file.
  Send(PortId::Instrument, "$PKRN0,1,010326,100100,1.6,0.02,x,0,*00\r");
  // The 10:01 sentence pushes the 10:00 row down and logs it. The 10:01 values are not in the file
  // yet.
  EXPECT_EQ(DailyFile(), "Date\tTime\tPier Tide;\tSD\r\n01/03/2026\t10:00:00\t1.500\t0.010\r\n");
  EXPECT_EQ(store.Text(1, 1), "1.500");
}

TEST_F(AcquisitionTest, ErrorLinesAndRejectedSentencesAreDroppedAndCollectionGoesOn) {
  cycle.StartLiveMode();
  Send(PortId::Instrument, "ERROR 12\r");
  EXPECT_EQ(status.Last(StatusSink::kLine), "ERROR!");
  EXPECT_EQ(link.SetupSubStep, 1);
  Send(PortId::Instrument, "$PKRN,1,010326\r");                           // rejected silently
  Send(PortId::Instrument, "$PKRN,7,010326,100000,2,0,x,,,,x,,,0*00\r");  // station 7: ignored
  EXPECT_EQ(store.Text(0, 1), "9999.999");
  Send(PortId::Instrument, "$PKRN,1,010326,100000,2,0,x,,,,x,,,0*00\r");
  EXPECT_EQ(store.Text(0, 1), "2.000");
  EXPECT_EQ(cycle.counts().errors, 1);
  EXPECT_EQ(cycle.counts().rejected, 1);
  // The sentence for station 7 counts as accepted although nothing of it is stored; the cut-short
  // one counts as rejected.
  EXPECT_EQ(cycle.counts().accepted, 2);
  EXPECT_EQ(instrument.StationId, 1);
}

TEST_F(AcquisitionTest, DataPortsFileIntoTheSameRowsWithTheirOwnLatestValues) {
  instrument.FirmwareGeneration = 1;
  cycle.StartLiveMode();
  Send(PortId::Instrument, "$PKRN1,1,010326,100000,5,1,6,x,90,4,,x,,x,,,*00\r");
  Send(PortId::Radio, "$PKRN0,1,010326,100000,2.25,0.1,x,0,*00\r");
  EXPECT_EQ(store.Text(0, 1), "2.250");
  // The radio sentence has the same time stamp, so it rewrites row 0 rather than starting a new
  // one, and it does so with the radio port's values alone. The 5.0 that came through the
  // instrument port stays in that port's own latest values.
  EXPECT_EQ(store.Text(0, 3), "0.000");  // the radio port's own wind speed: none yet
  EXPECT_EQ(cycle.Latest(PortId::Instrument).pairs[1].value, 5.0);
  EXPECT_EQ(cycle.Latest(PortId::Radio).pairs[0].value, 2.25);
  EXPECT_EQ(store.Text(1, 1), "9999.999");
  EXPECT_TRUE(cycle.Capture(PortId::Radio).IsEnabled());
}

TEST_F(AcquisitionTest, DataPortLinesThatDoNotReadOrCannotBeFiledAreCountedAndNotedOnceAMinute) {
  instrument.FirmwareGeneration = 1;
  cycle.StartLiveMode();
  cycle.GetTimer(AcquisitionCycle::kClockTimer).Start();  // the clock's tick
  // Collects the notes from the whole history of the status line, since later lines replace a note
  // as the last text.
  auto notes = [&] {
    std::vector<std::string> found;
    for (const std::string& t : status.All(StatusSink::kLine))
      if (t.find(" from the radio port ") != std::string::npos) found.push_back(t);
    return found;
  };
  // A radio whose lines come cut short.
  const std::string bad = "$PKRN0,1,010326";
  for (int i = 0; i < 3; ++i) Send(PortId::Radio, bad + "\r");
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0], "1 line from the radio port did not read (first: " + bad + ")");
  // Still one line after three were sent: the two held back are not counted here until they are
  // told.
  EXPECT_EQ(cycle.UnreadText(PortId::Radio), "1 line did not read");
  // The two held back are told when the minute is over, by the clock's next tick.
  scheduler.AdvanceBy(AcquisitionCycle::kUnreadNoteEveryMs - 1000);
  EXPECT_EQ(notes().size(), 1u);
  // The three sends took 150 ms, so the previous step ended 850 ms short of the period. Another
  // 2000 ms goes 1150 ms past it, enough to include a tick of the one-second clock.
  scheduler.AdvanceBy(2000);
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[1], "2 lines from the radio port did not read (first: " + bad + ")");
  EXPECT_TRUE(cycle.Capture(PortId::Radio).IsEnabled());

  // A line whose filing fails is told with the reason, and the port goes on collecting.
  bool fail = true;
  // The flag is captured by reference, so the same consumer can be made to stop throwing later in
  // the test.
  cycle.AddSampleConsumer([&](const LoggedSample&) {
    if (fail) throw std::runtime_error("no room");
  });
  // A full period without a note, so that the next failure is told at once and not held back.
  scheduler.AdvanceBy(AcquisitionCycle::kUnreadNoteEveryMs);
  Send(PortId::Radio, "$PKRN0,1,010326,100000,2.25,0.1,x,0,*00\r");
  Send(PortId::Radio, "$PKRN0,1,010326,100100,2.5,0.1,x,0,*00\r");  // logs the first: throws
  ASSERT_EQ(notes().size(), 3u);
  // The note quotes the 10:01 line being handled when the exception came, although the sample that
  // failed to log was the 10:00 one.
  EXPECT_NE(notes()[2].find("1 line from the radio port could not be filed (first: "
                            "$PKRN0,1,010326,100100,2.5,0.1,x,0,*00: no room)"),
            std::string::npos)
      << notes()[2];
  EXPECT_TRUE(cycle.Capture(PortId::Radio).IsEnabled());
  fail = false;
  Send(PortId::Radio, "$PKRN0,1,010326,100200,2.75,0.1,x,0,*00\r");
  EXPECT_EQ(store.Text(0, 1), "2.750");
  // The instrument port's own lines that do not read stay as quiet as they always were.
  Send(PortId::Instrument, bad + "\r");
  for (const std::string& t : status.All(StatusSink::kLine))
    EXPECT_EQ(t.find("instrument port did not read"), std::string::npos);
}

TEST_F(AcquisitionTest, DataPortLinesOutsideLiveModeAreFiledAndLeaveTheDialogueAlone) {
  instrument.FirmwareGeneration = 1;
  // The wizard is waiting for the instrument's reply.
  link.LinkStep = 20;
  status.SetPanel(StatusSink::kLine, "Waiting For Reply");
  cycle.GetTimer(AcquisitionCycle::kReplyTimer).Start();
  Send(PortId::Gprs, "$PKRN0,1,010326,100000,2.25,0.1,x,0,*00\r");
  EXPECT_EQ(store.Text(0, 1), "2.250");
  EXPECT_EQ(status.Last(StatusSink::kLine), "Waiting For Reply");
  // A line from a data port must not pass for the instrument's reply, which would end the wait.
  EXPECT_TRUE(cycle.GetTimer(AcquisitionCycle::kReplyTimer).IsActive());
  EXPECT_TRUE(cycle.Capture(PortId::Gprs).IsEnabled());
  Send(PortId::Gprs, "$PKRN0,1,010326,100100,2.5,0.1,x,0,*00\r");
  EXPECT_EQ(cycle.LatestLine(PortId::Gprs), "$PKRN0,1,010326,100100,2.5,0.1,x,0,*00");
  EXPECT_EQ(store.Text(0, 1), "2.500");
}

TEST_F(AcquisitionTest, UpdateDataReachesDisplaysBottomToTopOnlyThroughAnOpenGate) {
  std::vector<std::string> log;
  RecordingDisplay bottom(log, "bottom"), top(log, "top");
  cycle.SetDisplays({&bottom, &top});
  cycle.SetGate(DisplayGate::kClosed);
  cycle.Update_Data();
  EXPECT_TRUE(log.empty());
  cycle.SetGate(DisplayGate::kOpen);
  cycle.Update_Data();
  EXPECT_EQ(log, (std::vector<std::string>{"bottom", "top"}));
  // An update that passes the open gate leaves it at kRunning, not at kOpen.
  EXPECT_EQ(cycle.Gate(), DisplayGate::kRunning);
}

TEST_F(AcquisitionTest, EverySampleIsLoggedWhateverTheStateOfTheDisplayGate) {
  cycle.StartLiveMode();
  // A configuration read closes the gate between two samples, and the first sample after it
  // begins while the gate is still closed, then just after it opens again.
  Send(PortId::Instrument, "$PKRN,1,010326,100000,1.5,0.01,x,,,,x,,,0*00\r");
  cycle.SetGate(DisplayGate::kClosed);
  Send(PortId::Instrument, "$PKRN,1,010326,100100,1.6,0.01,x,,,,x,,,0*00\r");
  cycle.SetGate(DisplayGate::kOpen);
  Send(PortId::Instrument, "$PKRN,1,010326,100200,1.7,0.01,x,,,,x,,,0*00\r");
  // The 10:00 sample is logged while the gate is closed and the 10:01 sample after it opens. The
  // 10:02 sample still waits for a successor.
  EXPECT_EQ(DailyFile(),
            "Date\tTime\tPier Tide;\tSD\r\n"
            "01/03/2026\t10:00:00\t1.500\t0.010\r\n"
            "01/03/2026\t10:01:00\t1.600\t0.010\r\n");
}

TEST_F(AcquisitionTest, LinesWithoutATimeStampAreStampedWithThePcUtcClock) {
  // The fixture's clock is an hour east of UTC: 10:00 local is 09:00 UTC.
  struct Case {
    int format, generation;
    std::string line;
  };
  const Case cases[] = {
      {kFormatSeries4, 0, "1.25"},
      {kFormatSeries1Led, 0, std::string(1, kCan) + "1.25"},
      {kFormatSeries1Led, 1, std::string(1, kCan) + "1.25"},
  };
  cycle.StartLiveMode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format * 10 + c.generation);
    instrument.OutputFormat = c.format;
    instrument.FirmwareGeneration = c.generation;
    // Each case gets a minute of its own, so a stamp left over from the case before cannot match.
    scheduler.AdvanceBy(60000);
    // Read before Send moves the clock on by 50 ms. The times are compared as text below, so that
    // a small fraction of a second makes no difference.
    const TDateTime utc = scheduler.clock().NowUtc();
    Send(PortId::Instrument, c.line + "\r");
    EXPECT_EQ(store.Text(0, 1), "1.250");
    EXPECT_EQ(store.Date(0, 1), DatePart(utc));
    EXPECT_EQ(FormatTime(store.Time(0, 1)), FormatTime(utc));
  }
}

TEST_F(AcquisitionTest, ClockTickKeepsStatusClockInstrumentClockAndStaleThreshold) {
  instrument.ClockOffsetMs = -2500;
  std::vector<TDateTime> shown;
  cycle.on_instrument_clock = [&](TDateTime t) { shown.push_back(t); };
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(status.Last(StatusSink::kClock), "01/03/2026 10:00:01 local");
  ASSERT_EQ(shown.size(), 1u);
  // 10:00:01 less 2.5 s is 09:59:58.5, shown without the fraction.
  EXPECT_EQ(FormatDateTime(shown[0]), "01/03/2026 09:59:58");
  // One hour east of UTC with the default old data period.
  EXPECT_EQ(cycle.StaleThresholdMs(), 3900000);
  scheduler.AdvanceBy(3600 * 1000);
  EXPECT_EQ(status.Last(StatusSink::kClock), "01/03/2026 11:00:01 local");
}

TEST_F(AcquisitionTest, NewYearReloadsThePredictionsOfEverySlotWithAFile) {
  const std::string file = dir.File("p.kp04");
  std::string text = "header\n";
  // 732 rows of 12 make 8784 values, one for each hour of a 366-day year. A 1000 in the file reads
  // back as a height of 1.0.
  for (int line = 0; line < 732; ++line)
    text += " 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000 1000\n";
  dir.Write("p.kp04", text);
  predictions.SetFileName(2, file);
  predictions.prediction_year = 2026;
  scheduler.SetLocalTime(EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 59));
  // Stops at 23:59:59.5, still in the old year; the next 1000 ms cross midnight.
  scheduler.AdvanceBy(500);
  EXPECT_EQ(predictions.PredictedHeightAt(2, EncodeDate(2027, 1, 1)), 0.0);
  scheduler.AdvanceBy(1000);
  EXPECT_EQ(predictions.prediction_year, 2027);
  EXPECT_EQ(predictions.PredictedHeightAt(2, EncodeDate(2027, 1, 1)), 1.0);
  EXPECT_EQ(predictions.PredictedHeightAt(1, EncodeDate(2027, 1, 1)), 0.0);
}

TEST(PredictionRedraw, FollowsTheMinuteTheDayOrTheHour) {
  const TDateTime t = EncodeDate(2026, 3, 1) + EncodeTime(10, 59, 59);
  const TDateTime next_minute = t + FromMilliseconds(1000);  // 11:00:00
  const TDateTime same_minute = t - FromMilliseconds(1000);
  const TDateTime midnight = EncodeDate(2026, 3, 2);
  struct Case {
    int mode, tracking;
    // The later time comes first: a redraw is due when a boundary lies between `previous` and
    // `last`.
    TDateTime last, previous;
    PredictionRedraw expected;
  } cases[] = {
      {1, 1, next_minute, t, PredictionRedraw::kDay},
      {2, 1, next_minute, t, PredictionRedraw::kBand},
      {1, 1, t, same_minute, PredictionRedraw::kNone},
      {1, 0, next_minute, t, PredictionRedraw::kNone},
      {2, 0, next_minute, t, PredictionRedraw::kBand},  // a new hour
      {1, 0, midnight, midnight - FromMilliseconds(1000), PredictionRedraw::kDay},
      {3, 1, next_minute, t, PredictionRedraw::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PredictionRedrawDue(c.mode, c.tracking, c.last, c.previous), c.expected)
        << c.mode << c.tracking;
}

TEST_F(AcquisitionTest, TimersDoTheirWorkOnVirtualTime) {
  int minimised = 0, startups = 0, remote_loads = 0, interrupt_timeouts = 0;
  cycle.on_daily_minimise = [&] { ++minimised; };
  cycle.on_startup = [&] { ++startups; };
  cycle.on_remote_load = [&] { ++remote_loads; };
  cycle.on_interrupt_timeout = [&] { ++interrupt_timeouts; };
  cycle.GetTimer(AcquisitionCycle::kStartUpTimer).Start();
  cycle.GetTimer(AcquisitionCycle::kInterruptTimer).Start();
  cycle.GetTimer(AcquisitionCycle::kRemoteWatchdogTimer).Start();
  cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
  std::string keep_alives;
  Peer(PortId::Instrument).SetOnBytes([&](std::string_view b) { keep_alives += b; });
  // The extra 100 ms keep events due exactly at the end of the third day inside the run.
  scheduler.AdvanceBy(3LL * 86400000 + 100);
  EXPECT_EQ(minimised, 3);
  EXPECT_EQ(startups, 1);            // one shot
  EXPECT_EQ(interrupt_timeouts, 1);  // one shot
  // The watchdog starts the import timer after 300 s; it then loads once a minute.
  EXPECT_EQ(remote_loads, (3 * 86400 - 300) / 60);
  EXPECT_FALSE(cycle.GetTimer(AcquisitionCycle::kRemoteWatchdogTimer).IsActive());
  // A keep-alive every 180 s, and nothing else.
  EXPECT_EQ(keep_alives.size(), 3u * 3 * 86400 / 180);
  EXPECT_EQ(keep_alives.find_first_not_of("#\r\n"), std::string::npos);
  keep_alives.clear();
  link.UploadInProgress = true;
  // Long enough for two keep-alives, both held back while the upload flag is set.
  scheduler.AdvanceBy(400000);
  EXPECT_EQ(keep_alives, "");
}

TEST_F(AcquisitionTest, ReplyTimeoutSwitchesTheCollectorOffAndPromptsMarkTheInterrupt) {
  // Switched on first, so that the timeout is what switches it off.
  cycle.LineCollector().Enable();
  cycle.GetTimer(AcquisitionCycle::kReplyTimer).Start();
  scheduler.AdvanceBy(20000);
  EXPECT_FALSE(cycle.GetTimer(AcquisitionCycle::kReplyTimer).IsActive());
  EXPECT_FALSE(cycle.LineCollector().IsEnabled());

  cycle.PromptCollector().Enable();
  Send(PortId::Instrument, "#\r\nERROR\r\n>");
  EXPECT_TRUE(link.InterruptAnswered);
  // Enabled again before the second prompt, as each one is collected separately.
  cycle.PromptCollector().Enable();
  Send(PortId::Instrument, "New power source. Instrument initialising please wait.\r\n>");
  EXPECT_EQ(link.AttemptCounter, 6);
  // Unlike a collected line, the prompt text is shown whole, with its line break and the closing
  // ">".
  EXPECT_EQ(status.Last(StatusSink::kLine),
            "New power source. Instrument initialising please wait.\r\n>");
}

TEST_F(AcquisitionTest, RepliesOutsideLiveModeGoToTheCommandDialogue) {
  std::vector<std::string> replies;
  cycle.on_reply = [&](const std::string& r) { replies.push_back(r); };
  // Live mode is never started here, so the line goes to on_reply without its carriage return, and
  // the store stays empty even though "1" could be read as a value.
  link.LinkStep = 3;
  cycle.LineCollector().Enable();
  Send(PortId::Instrument, "1\r");
  EXPECT_EQ(replies, (std::vector<std::string>{"1"}));
  EXPECT_EQ(store.Text(0, 1), "9999.999");
}

}  // namespace
}  // namespace hl
