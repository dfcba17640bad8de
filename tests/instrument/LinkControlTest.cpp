#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument/LinkControl.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

constexpr char kPowerSource[] = "New power source. Instrument initialising please wait.";

// What end B of a port heard: each delivery with its arrival time.
struct Heard {
  int64_t at;
  std::string bytes;
};

class LinkControlTest : public ::testing::Test {
 protected:
  LinkControlTest()
      : ports(scheduler),
        station(scheduler, status, ports, dir.path()),
        ctx(station.Instrument()),
        control(ctx) {
    ctx.set_busy = [this](bool on) { busy.push_back(on); };
  }

  // Registers a port whose far end records what it hears and answers through `instrument`.
  MemoryLinkPair& AddPort(int com_number, int baud = 115200) {
    MemoryLinkPair& pair = ports.Add(com_number, baud);
    pair.B().Open();
    pair.B().SetOnBytes([this, &pair](std::string_view bytes) {
      heard.push_back({scheduler.ElapsedMs(), std::string(bytes)});
      if (instrument) instrument(pair.B(), std::string(bytes));
    });
    return pair;
  }
  // A main port on COM1 at the settings' rate, opened the way the wizard opens it.
  MemoryLinkPair& OpenMain() {
    MemoryLinkPair& pair = AddPort(1, station.links().BaudRate);
    EXPECT_TRUE(control.OpenMainPort());
    return pair;
  }
  // A wake-up: "#" and its line end, the first of an interrupt after the line cancel.
  static bool IsWakeUp(const std::string& bytes) {
    return bytes == "#\r\n" || bytes == "\x18#\r\n";
  }
  int InterruptsHeard() const {
    int n = 0;
    for (const Heard& h : heard) n += IsWakeUp(h.bytes);
    return n;
  }

  // The order matters: members are built as declared, and station needs dir, scheduler, status and
  // ports, ctx needs station, and control needs ctx.
  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
  Station station;
  InstrumentContext ctx;
  LinkControl control;
  std::vector<Heard> heard;
  std::vector<bool> busy;
  // The instrument's side of the line: called with every delivery end B gets.
  std::function<void(MemoryLink& line, const std::string& bytes)> instrument;
};

TEST_F(LinkControlTest, NoFreePortsGiveAnEmptyList) {
  std::vector<std::string> available;
  control.ListSerialPorts(available);
  EXPECT_TRUE(available.empty());
}

TEST_F(LinkControlTest, ListsOnlyPortsThatCanBeOpenedNowUpToCom50) {
  for (int n : {1, 3, 12, 50, 51, 60}) AddPort(n);
  // Another program holds COM12.
  std::unique_ptr<Link> other = ports.CreateLink(12);
  ASSERT_TRUE(other->Open());

  std::vector<std::string> available = {"kept"};
  control.ListSerialPorts(available);
  EXPECT_EQ(available, (std::vector<std::string>{"kept", "COM1", "COM3", "COM50"}));

  // The probes let go of every port: the main port opens, and a rebuilt list leaves it out.
  station.links().MainPort = 3;
  ASSERT_TRUE(control.OpenMainPort());
  available.clear();
  control.ListSerialPorts(available);
  EXPECT_EQ(available, (std::vector<std::string>{"COM1", "COM50"}));
  EXPECT_TRUE(ctx.MainPort().IsOpen());
}

TEST_F(LinkControlTest, MainPortOpensAtTheChosenRateWithTheReplyFramerArmedForCommands) {
  station.links().BaudRate = 9600;
  ctx.cycle.LineCollector().Enable();
  ctx.cycle.PromptCollector().Enable();
  MemoryLinkPair& pair = OpenMain();

  const PacketFramer& replies = ctx.cycle.LineCollector();
  EXPECT_EQ(replies.Start(), "\r\n");
  EXPECT_EQ(replies.End(), ">");
  EXPECT_FALSE(replies.IncludesDelimiters());
  EXPECT_FALSE(replies.IsEnabled());
  EXPECT_FALSE(ctx.cycle.PromptCollector().IsEnabled());
  EXPECT_EQ(ctx.MainPort().BaudRate(), 9600);
  EXPECT_EQ(pair.A().BaudRate(), 9600);

  // Opening again (the wizard's "Communicate" a second time) reuses the port.
  EXPECT_TRUE(control.OpenMainPort());
  station.links().MainPort = 7;  // nothing there
  EXPECT_FALSE(control.OpenMainPort());
  EXPECT_FALSE(ctx.MainPort().IsOpen());
}

TEST_F(LinkControlTest, CommandsArePacedACharacterAt100MsExceptOnRadio) {
  OpenMain();
  struct Case {
    LinkType type;
    std::vector<std::string> pieces;
  };
  const std::vector<std::string> paced = {"#", "0", "7", "5", "\r", "\n"};
  for (const Case& c : std::vector<Case>{{LinkType::Rs232, paced},
                                         {LinkType::Bluetooth, paced},
                                         {LinkType::Rs485, paced},
                                         {LinkType::Radio, {"#075\r\n"}}}) {
    SCOPED_TRACE(LinkTypeLabel(c.type));
    station.links().Type = c.type;
    heard.clear();
    const int64_t start = scheduler.ElapsedMs();
    EXPECT_TRUE(control.WriteCommandText("#075\r\n"));
    scheduler.AdvanceBy(50);
    std::vector<std::string> pieces;
    for (const Heard& h : heard) pieces.push_back(h.bytes);
    EXPECT_EQ(pieces, c.pieces);
    for (size_t i = 1; i < heard.size(); ++i) EXPECT_EQ(heard[i].at - heard[i - 1].at, 100);
    EXPECT_EQ(scheduler.ElapsedMs() - start, 50 + (c.pieces.size() > 1 ? 600 : 0));
  }
}

TEST_F(LinkControlTest, InterruptIsAnsweredWithinASecondByAnyErrorEndingInThePrompt) {
  OpenMain();
  // A logging instrument goes on printing sentences; its answer to "#" comes among them. Before
  // it listens, what it prints may end in a prompt without an error: that does not count.
  int interrupts = 0;
  instrument = [&](MemoryLink& line, const std::string& bytes) {
    if (!IsWakeUp(bytes)) return;
    if (++interrupts < 3)
      line.Write("$PKRN0,1,010326,100000,1.5,0.01,x,0,*00\r\n>");
    else
      line.Write("$PKRN0,1,010326,100000,1.5,0.01,x,0,*00\r\n#\r\nERROR 3\r\n>");
  };
  control.InterruptInstrument();

  EXPECT_TRUE(ctx.link.InterruptAnswered);
  EXPECT_EQ(ctx.link.AttemptCounter, 0);
  EXPECT_EQ(InterruptsHeard(), 3);
  // One second to settle the collector, one per interrupt.
  EXPECT_EQ(scheduler.ElapsedMs(), 4000);
  EXPECT_EQ(
      status.All(StatusSink::kActivity),
      (std::vector<std::string>{"Attempting to Interrupt Instrument", "Interrupted Instrument"}));
  EXPECT_EQ(status.writes.at(1).panel, StatusSink::kLine);
  EXPECT_EQ(status.writes.at(1).text, "");
  EXPECT_FALSE(ctx.cycle.PromptCollector().IsEnabled());
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kInterruptTimer).IsActive());
  EXPECT_TRUE(ctx.MainPort().Held().empty());
}

TEST_F(LinkControlTest, PowerSourceMessageStopsTheInterruptAtOnce) {
  OpenMain();
  instrument = [](MemoryLink& line, const std::string& bytes) {
    if (IsWakeUp(bytes)) line.Write(std::string(kPowerSource) + "\r\n>");
  };
  control.InterruptInstrument();

  EXPECT_FALSE(ctx.link.InterruptAnswered);
  EXPECT_EQ(ctx.link.AttemptCounter, 6);
  EXPECT_EQ(InterruptsHeard(), 1);
  EXPECT_LE(scheduler.ElapsedMs(), 2100);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Failed to Interrupt");
  EXPECT_EQ(status.Last(StatusSink::kLine), std::string(kPowerSource) + "\r\n>");
}

TEST_F(LinkControlTest, SilentInstrumentIsGivenUpAfter120sHavingHeardAnInterruptEverySecond) {
  OpenMain();
  control.InterruptInstrument();

  EXPECT_FALSE(ctx.link.InterruptAnswered);
  EXPECT_EQ(ctx.link.AttemptCounter, 6);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Failed to Interrupt");
  EXPECT_GE(scheduler.ElapsedMs(), 120000);
  EXPECT_LE(scheduler.ElapsedMs(), 123000);
  EXPECT_NEAR(InterruptsHeard(), 120, 1);
  ASSERT_FALSE(heard.empty());
  // Always in one piece; the first after the line cancel, so that a half line left at the
  // prompt is dropped rather than completed.
  EXPECT_EQ(heard.front().bytes, "\x18#\r\n");
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_EQ(heard[i].bytes, "#\r\n");
  for (size_t i = 1; i < heard.size(); ++i) EXPECT_EQ(heard[i].at - heard[i - 1].at, 1000);
  EXPECT_FALSE(ctx.cycle.PromptCollector().IsEnabled());
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kInterruptTimer).IsActive());

  // A second attempt gets its full two minutes again.
  heard.clear();
  const int64_t start = scheduler.ElapsedMs();
  control.InterruptInstrument();
  EXPECT_GE(scheduler.ElapsedMs() - start, 120000);
  EXPECT_NEAR(InterruptsHeard(), 120, 1);
}

TEST_F(LinkControlTest, FailedWriteEndsTheInterruptAfterOneRound) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "device gone" : "port not open");
    if (open) OpenMain().A().SetDeviceGone(true);
    const int64_t start = scheduler.ElapsedMs();
    control.InterruptInstrument();
    EXPECT_EQ(ctx.link.AttemptCounter, 6);
    EXPECT_FALSE(ctx.link.InterruptAnswered);
    EXPECT_LE(scheduler.ElapsedMs() - start, 2000);
    EXPECT_EQ(status.Last(StatusSink::kActivity), "Failed to Interrupt");
    EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kInterruptTimer).IsActive());
  }
}

TEST_F(LinkControlTest, RateChangeFollowsTheInstrumentAndInterruptsAgainAtTheNewRate) {
  MemoryLinkPair& pair = OpenMain();
  std::string command;
  // Answers "#" at whatever rate it runs; after a complete rate command it switches rate.
  instrument = [&](MemoryLink& line, const std::string& bytes) {
    if (IsWakeUp(bytes)) line.Write("\r\nERROR\r\n>");
    command += bytes;
    if (command.size() >= 2 && command.substr(command.size() - 2) == "\r\n") {
      if (command.rfind("#059;", 0) == 0) line.SetBaudRate(std::stoi(command.substr(5)));
      command.clear();
    }
  };
  ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).Start();
  station.links().BaudRate = 9600;
  control.ChangeInstrumentBaud(9600);

  EXPECT_EQ(pair.B().BaudRate(), 9600);
  EXPECT_EQ(ctx.MainPort().BaudRate(), 9600);
  EXPECT_TRUE(ctx.MainPort().IsOpen());
  EXPECT_TRUE(ctx.link.InterruptAnswered);
  EXPECT_FALSE(ctx.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer).IsActive());
  // Paced like every command on this link type.
  std::string rate_command;
  for (const Heard& h : heard)
    if (!IsWakeUp(h.bytes)) {
      EXPECT_EQ(h.bytes.size(), 1u);
      rate_command += h.bytes;
    }
  EXPECT_EQ(rate_command, "#059;9600\r\n");
  EXPECT_EQ(status.All(StatusSink::kActivity),
            (std::vector<std::string>{"Changing Instrument Baud Rate",
                                      "Attempting to Interrupt Instrument",
                                      "Interrupted Instrument", "Baud Rate Changed to 9600 baud"}));
  EXPECT_EQ(status.Last(StatusSink::kLine), "");
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(ctx.cycle.LineCollector().Start(), "\r\n");
  EXPECT_EQ(ctx.cycle.LineCollector().End(), ">");
}

TEST_F(LinkControlTest, RateChangeLeavesThePortAtTheNewRateWhenTheInstrumentIsSilent) {
  OpenMain();
  station.links().BaudRate = 19200;
  control.ChangeInstrumentBaud(19200);

  EXPECT_EQ(ctx.MainPort().BaudRate(), 19200);
  EXPECT_TRUE(ctx.MainPort().IsOpen());
  EXPECT_EQ(ctx.link.AttemptCounter, 6);
  EXPECT_EQ(status.Last(StatusSink::kActivity), "Baud Rate Changed to 19200 baud");
  const std::vector<std::string> activity = status.All(StatusSink::kActivity);
  ASSERT_GE(activity.size(), 2u);
  EXPECT_EQ(activity[activity.size() - 2], "Failed to Interrupt");
}

TEST_F(LinkControlTest, PickingALinkTypeSetsRatesPreselectionAndModes) {
  const std::vector<int> all = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
  struct Case {
    LinkType type;
    std::vector<int> rates;
    int preselected;
    bool rs485_mode, radio_mode;
  };
  for (const Case& c : std::vector<Case>{
           {LinkType::Rs232, all, 115200, false, false},
           {LinkType::Bluetooth, {57600}, 57600, false, false},
           {LinkType::Radio, all, 4800, false, true},
           {LinkType::Rs485, {2400, 4800, 9600, 19200, 38400, 57600}, 38400, true, false},
       }) {
    SCOPED_TRACE(LinkTypeLabel(c.type));
    // Start from the opposite modes so that both are seen to be set.
    station.links().Rs485Mode = !c.rs485_mode;
    station.links().RadioMode = !c.radio_mode;
    const LinkControl::LinkTypeChoice choice = control.ApplyLinkType(c.type);
    EXPECT_EQ(choice.rates, c.rates);
    EXPECT_EQ(choice.preselected, c.preselected);
    EXPECT_EQ(station.links().Rs485Mode, c.rs485_mode);
    EXPECT_EQ(station.links().RadioMode, c.radio_mode);
  }
}

}  // namespace
}  // namespace hl
