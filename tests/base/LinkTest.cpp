#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/FramedPort.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"

namespace hl {
namespace {

struct Arrival {
  int64_t at_ms;
  std::string bytes;
  bool operator==(const Arrival&) const = default;
  // GoogleTest prints a failed comparison through this, as in 4:abc, where it would otherwise show
  // raw bytes.
  friend void PrintTo(const Arrival& a, std::ostream* os) { *os << a.at_ms << ":" << a.bytes; }
};

// Both ends of a pair open, with what reaches either end recorded with its virtual time.
class MemoryLinkTest : public ::testing::Test {
 protected:
  MemoryLinkTest() : pair(s, 9600) {
    pair.A().SetOnBytes([this](std::string_view b) {
      // The view does not own its bytes, so the record takes a copy that outlives the callback.
      at_a.push_back({s.ElapsedMs(), std::string(b)});
    });
    pair.B().SetOnBytes([this](std::string_view b) {
      at_b.push_back({s.ElapsedMs(), std::string(b)});
    });
    EXPECT_TRUE(pair.A().Open());
    EXPECT_TRUE(pair.B().Open());
  }

  VirtualScheduler s;
  MemoryLinkPair pair;
  std::vector<Arrival> at_a, at_b;
};

TEST_F(MemoryLinkTest, DeliveryWaitsForTheLastByteAtTheWritersRate) {
  struct Case {
    size_t bytes;
    int baud;
    int64_t ms;
  };
  // A byte costs ten bits on the line and the time is rounded up to whole milliseconds: 10 bytes
  // at 9600 take 100 / 9600 s = 10.4 ms, so 11, while 6 bytes at 2400 take exactly 25.
  for (const Case& c : {Case{10, 9600, 11}, Case{1, 115200, 1}, Case{100, 115200, 9},
                        Case{6, 2400, 25}, Case{4096, 57600, 712}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.baud));
    at_b.clear();
    pair.A().SetBaudRate(c.baud);
    // Both ends must change together, since differing rates garble the bytes.
    pair.B().SetBaudRate(c.baud);
    const int64_t t0 = s.ElapsedMs();
    ASSERT_TRUE(pair.A().Write(std::string(c.bytes, 'x')));
    s.AdvanceBy(c.ms - 1);
    EXPECT_TRUE(at_b.empty()) << "arrived before its last byte was on the line";
    s.AdvanceBy(1);
    ASSERT_EQ(at_b.size(), 1u);
    EXPECT_EQ(at_b[0].at_ms - t0, c.ms);
    EXPECT_EQ(at_b[0].bytes.size(), c.bytes);
  }
}

TEST_F(MemoryLinkTest, WritesQueueBehindEachOtherWhileTheOtherDirectionRunsFree) {
  ASSERT_TRUE(pair.A().Write("abc"));  // 4 ms at 9600
  s.AdvanceBy(2);
  ASSERT_TRUE(pair.A().Write("defgh"));  // 6 ms, after "abc" has left the line
  ASSERT_TRUE(pair.A().Write("i"));      // 2 ms
  ASSERT_TRUE(pair.B().Write("reply"));  // 6 ms, on its own wire
  s.AdvanceBy(100);
  // Each write is rounded up by itself and starts when the one before it has left: 4, then 4 + 6 =
  // 10, then 10 + 2 = 12. The reply, written at 2, needs 6 and arrives at 8 without waiting for
  // the other direction.
  EXPECT_EQ(at_b, (std::vector<Arrival>{{4, "abc"}, {10, "defgh"}, {12, "i"}}));
  EXPECT_EQ(at_a, (std::vector<Arrival>{{8, "reply"}}));
}

TEST_F(MemoryLinkTest, WrongRateGarblesUntilTheRatesAgree) {
  pair.B().SetBaudRate(19200);
  ASSERT_TRUE(pair.A().Write("ERROR\r\n>"));
  s.AdvanceBy(100);
  ASSERT_EQ(at_b.size(), 1u);
  const std::string garbled = at_b[0].bytes;
  EXPECT_EQ(garbled.size(), 8u);
  // With the high bit set in each garbled byte, noise can never look like a prompt or a line end
  // to code that searches for ASCII delimiters.
  for (char c : garbled) EXPECT_GE(static_cast<unsigned char>(c), 0x80) << "ASCII in line noise";

  ASSERT_TRUE(pair.A().Write("ERROR\r\n>"));
  s.AdvanceBy(100);
  ASSERT_EQ(at_b.size(), 2u);
  EXPECT_EQ(at_b[1].bytes, garbled) << "the noise is deterministic";

  pair.A().SetBaudRate(19200);
  ASSERT_TRUE(pair.A().Write("ERROR\r\n>"));
  s.AdvanceBy(100);
  ASSERT_EQ(at_b.size(), 3u);
  EXPECT_EQ(at_b[2].bytes, "ERROR\r\n>");
}

TEST_F(MemoryLinkTest, DiscardsDropUndeliveredBytesOfTheirOwnDirectionOnly) {
  // The receiver's discard and the sender's discard empty the same wire.
  for (const bool by_receiver : {true, false}) {
    SCOPED_TRACE(by_receiver ? "receive discard" : "send discard");
    at_a.clear();
    at_b.clear();
    ASSERT_TRUE(pair.A().Write("one"));
    ASSERT_TRUE(pair.A().Write("two"));
    ASSERT_TRUE(pair.B().Write("back"));
    s.AdvanceBy(1);
    if (by_receiver)
      pair.B().DiscardReceive();
    else
      pair.A().DiscardSend();
    const int64_t t = s.ElapsedMs();
    ASSERT_TRUE(pair.A().Write("three"));  // the wire is free again: no wait behind dropped bytes
    s.AdvanceBy(100);
    EXPECT_EQ(at_b, (std::vector<Arrival>{{t + 6, "three"}}));
    // The bytes of "back" were written 1 ms before t and need 5 ms, so they arrive at t + 4 as if
    // nothing had been discarded.
    EXPECT_EQ(at_a, (std::vector<Arrival>{{t + 4, "back"}}));
  }
}

TEST_F(MemoryLinkTest, ClosedEndsNeitherSendNorKeepWhatArrives) {
  pair.B().Close();
  EXPECT_FALSE(pair.B().Write("x"));
  EXPECT_FALSE(pair.B().LastError().empty());

  // Writing succeeds although the far end is closed; as on a real serial line, the sender does not
  // learn that nobody is listening.
  ASSERT_TRUE(pair.A().Write("lost while closed"));
  s.AdvanceBy(100);
  ASSERT_TRUE(pair.A().Write("lost on the way"));
  ASSERT_TRUE(pair.B().Open());  // reopened before arrival, but closing dropped the wire
  pair.B().Close();
  ASSERT_TRUE(pair.B().Open());
  s.AdvanceBy(100);
  EXPECT_TRUE(at_b.empty());

  ASSERT_TRUE(pair.B().Write("mine"));
  pair.B().Close();  // a closing end drops what it was still sending
  s.AdvanceBy(100);
  EXPECT_TRUE(at_a.empty());

  ASSERT_TRUE(pair.B().Open());
  ASSERT_TRUE(pair.A().Write("ok"));
  s.AdvanceBy(100);
  ASSERT_EQ(at_b.size(), 1u);
  EXPECT_EQ(at_b[0].bytes, "ok");
}

TEST_F(MemoryLinkTest, FaultHooksFailOpenAndWrites) {
  pair.A().Close();
  pair.A().SetOpenError("Access denied");
  EXPECT_FALSE(pair.A().Open());
  EXPECT_FALSE(pair.A().IsOpen());
  EXPECT_EQ(pair.A().LastError(), "Access denied");
  pair.A().SetOpenError("");
  ASSERT_TRUE(pair.A().Open());

  pair.A().SetDeviceGone(true);
  EXPECT_FALSE(pair.A().Write("#\r\n"));
  EXPECT_EQ(pair.A().LastError(), "device gone");
  s.AdvanceBy(100);
  EXPECT_TRUE(at_b.empty());
  // The end stayed open while the device was gone, so writing works again without another Open.
  pair.A().SetDeviceGone(false);
  EXPECT_TRUE(pair.A().Write("#\r\n"));
}

TEST(MemoryLinkPair, DeliveriesOfADestroyedPairAreDropped) {
  VirtualScheduler s;
  int arrived = 0;
  {
    MemoryLinkPair pair(s);
    pair.B().SetOnBytes([&](std::string_view) { ++arrived; });
    ASSERT_TRUE(pair.A().Open());
    ASSERT_TRUE(pair.B().Open());
    ASSERT_TRUE(pair.A().Write("in flight"));
  }
  // The delivery event is still in the scheduler after the pair is destroyed. It must find out
  // that its pair is gone and do nothing when its time comes.
  EXPECT_GT(s.PendingCount(), 0u);
  s.AdvanceBy(100);
  EXPECT_EQ(arrived, 0);
}

TEST(MemoryLinkProvider, ServesRegisteredNumbersOneHolderAtATime) {
  VirtualScheduler s;
  auto links = std::make_unique<MemoryLinkProvider>(s);
  MemoryLinkPair& com3 = links->Add(3, 9600);
  std::vector<std::string> at_b, at_link;
  com3.B().SetOnBytes([&](std::string_view b) { at_b.emplace_back(b); });
  ASSERT_TRUE(com3.B().Open());

  // An unknown number still yields a link object; the failure appears at Open, with the reason in
  // LastError, so callers need no null check for it.
  auto missing = links->CreateLink(7);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->Open());
  EXPECT_EQ(missing->LastError(), "COM7: no such port");
  EXPECT_FALSE(missing->Write("x"));

  auto link = links->CreateLink(3);
  link->SetOnBytes([&](std::string_view b) { at_link.emplace_back(b); });
  EXPECT_EQ(link->BaudRate(), 9600);
  EXPECT_FALSE(link->Write("early")) << "written before Open";
  ASSERT_TRUE(link->Open());
  // Creating a second link to the same port is allowed. Only Open claims the port, which is why
  // this object can succeed later, once the first link is destroyed.
  auto second = links->CreateLink(3);
  EXPECT_FALSE(second->Open());
  EXPECT_EQ(second->LastError(), "COM3: port in use");

  // From here the links alone keep the pair alive, and com3 is a plain reference into it. It stays
  // usable after link is destroyed because second still holds the line.
  links.reset();  // the link keeps its line
  ASSERT_TRUE(link->Write("#\r\n"));
  ASSERT_TRUE(com3.B().Write("ERROR\r\n>"));
  s.AdvanceBy(100);
  EXPECT_EQ(at_b, std::vector<std::string>{"#\r\n"});
  EXPECT_EQ(at_link, std::vector<std::string>{"ERROR\r\n>"});

  link.reset();
  EXPECT_FALSE(com3.A().IsOpen()) << "destroying the link closes the device";
  ASSERT_TRUE(second->Open());
  com3.A().SetDeviceGone(true);
  EXPECT_FALSE(second->Write("x"));
  EXPECT_EQ(second->LastError(), "device gone");
  second->Close();
  com3.A().SetOpenError("Access denied");
  EXPECT_FALSE(second->Open());
  EXPECT_EQ(second->LastError(), "Access denied");
}

// A port on COM1 of a memory provider; the test speaks for the instrument on end B.
class FramingTest : public ::testing::Test {
 protected:
  FramingTest() : com1(links.Add(1)) {
    port = std::make_unique<FramedPort>(s, links.CreateLink(1));
    EXPECT_TRUE(port->Open());
    EXPECT_TRUE(com1.B().Open());
  }

  // A framer that records its packets under a name and, if asked, switches itself on again.
  PacketFramer& Framer(std::string name, std::string start, std::string end, bool include,
                       bool rearm) {
    // The handler captures this reference, so it must stay valid while further framers are added
    // to the port.
    PacketFramer& f = port->AddFramer();
    f.SetFraming(std::move(start), std::move(end), include);
    f.SetOnPacket([this, &f, name, rearm](std::string_view p) {
      got.push_back(name + ":" + std::string(p));
      // A framer is already off when its handler runs. Enabling it here is what lets it take the
      // next packet, even from bytes that are already held.
      if (rearm) f.Enable();
    });
    return f;
  }

  void Send(std::string_view bytes) {
    // An ASSERT in a helper ends only the helper, not the test that called it.
    ASSERT_TRUE(com1.B().Write(bytes));
    s.AdvanceBy(1000);
  }

  // Order matters here: links is built from s and com1 refers into links. Destruction runs
  // backwards, so the port goes before the provider and the scheduler it uses.
  VirtualScheduler s;
  MemoryLinkProvider links{s};
  MemoryLinkPair& com1;
  std::unique_ptr<FramedPort> port;
  std::vector<std::string> got;
};

TEST_F(FramingTest, FramesByStartAndEndStrings) {
  struct Case {
    const char* what;
    std::string start, end;
    bool include;
    std::vector<std::string> pieces;
    std::vector<std::string> packets;
  };
  const Case cases[] = {
      {"line split over deliveries", "", "\r", false, {"$PKRN0,1", ",2,3", "\r"}, {"$PKRN0,1,2,3"}},
      {"lines in one delivery", "", "\r", false, {"a\r\nb\r\r"}, {"a", "\nb", ""}},
      {"reply skips to its start", "\r\n", ">", false, {"#005\r\nV3.1\r\n>"}, {"V3.1\r\n"}},
      {"start split over deliveries", "\r\n", ">", false, {"echo\r", "\nOK>"}, {"OK"}},
      {"prompt keeps its end", "", ">", true, {"ERROR\r\n>", ">"}, {"ERROR\r\n>", ">"}},
      {"both delimiters kept", "$", "\r\n", true, {"x\r\n$A\r", "\n$B\r\n"}, {"$A\r\n", "$B\r\n"}},
      {"end before any start", "$", "\r", false, {"a\rb$c\r"}, {"c"}},
      {"no end string takes what came", "", "", false, {"abc", "de"}, {"abc", "de"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    got.clear();
    // The port is shared by all cases, so bytes left from one must not leak into the next. Each
    // case also adds its own framer, and the Disable() at the end keeps it from competing later.
    port->DiscardReceive();
    PacketFramer& f = Framer("f", c.start, c.end, c.include, true);
    f.Enable();
    for (const std::string& piece : c.pieces) Send(piece);
    std::vector<std::string> expected;
    for (const std::string& p : c.packets) expected.push_back("f:" + p);
    EXPECT_EQ(got, expected);
    f.Disable();
  }
}

TEST_F(FramingTest, StaysOffAfterEachPacketAndKeepsTheRestUntilSwitchedOn) {
  PacketFramer& line = Framer("line", "", "\r", false, false);
  Send("early\r");  // nobody listens yet: held, not lost
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(port->Held(), "early\r");

  line.Enable();
  EXPECT_TRUE(got.empty()) << "Enable() must not call the handler itself";
  // Enable() only schedules a pass, so bytes that are already held are examined when events run.
  // Without this call nothing would be delivered yet.
  s.ProcessEvents();
  EXPECT_EQ(got, std::vector<std::string>{"line:early"});
  EXPECT_FALSE(line.IsEnabled());

  Send("a\rb\rc");
  EXPECT_EQ(got.size(), 1u);
  // Each Enable() releases one packet: first "a", then "b". The unfinished "c" stays held until
  // its carriage return arrives.
  line.Enable();
  s.ProcessEvents();
  line.Enable();
  s.ProcessEvents();
  EXPECT_EQ(got, (std::vector<std::string>{"line:early", "line:a", "line:b"}));
  EXPECT_EQ(port->Held(), "c");
  line.Enable();
  Send("\r");
  EXPECT_EQ(got.back(), "line:c");
}

TEST_F(FramingTest, EarliestPacketWinsBetweenFramersAndTiesGoToTheFirstAdded) {
  Framer("reply", "\r\n", ">", false, true).Enable();
  Framer("prompt", "", ">", true, true).Enable();
  PacketFramer& line = Framer("line", "", "\r", false, true);
  Send("\r\nERROR\r\n>");  // the reply and the prompt end together
  // There is no start string in front of this, so the first framer finds no packet and the prompt
  // gets it.
  Send("x>");
  line.Enable();
  // The line ends at the fourth byte and the prompt at the eighth, so the line wins although it
  // was added last. The remaining "def>" is then searched afresh.
  Send("abc\rdef>");  // the line, added last, ends first
  EXPECT_EQ(got,
            (std::vector<std::string>{"reply:ERROR\r\n", "prompt:x>", "line:abc", "prompt:def>"}));
}

TEST_F(FramingTest, HandlerThatPumpsEventsIsNotReenteredAndLaterBytesKeepTheirOrder) {
  // No framing is set, so the default applies; the expected packets show that it cuts at a
  // carriage return and drops it.
  PacketFramer& line = port->AddFramer();
  Framer("prompt", "", ">", true, true).Enable();
  int depth = 0, max_depth = 0;
  line.SetOnPacket([&](std::string_view p) {
    max_depth = std::max(max_depth, ++depth);
    got.push_back("line:" + std::string(p));
    line.Enable();
    if (p == "first") {
      // More arrives while the handler waits: the rest of a line, a line, and a prompt after it.
      ASSERT_TRUE(com1.B().Write("second\rthird>"));
      // Both new packets arrive during this pause, and the prompt framer is enabled. Delivering
      // now would nest the line handler or let the prompt overtake "second", so both must wait
      // until this handler returns.
      s.PauseWithEvents(500);
      EXPECT_EQ(got.size(), 1u) << "nothing may overtake the pending line";
    }
    --depth;
  });
  line.Enable();
  Send("first\r");
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"line:first", "line:second", "prompt:third>"}));
}

TEST_F(FramingTest, DiscardReceiveDropsHeldBytesPartialPacketsAndTheWire) {
  PacketFramer& reply = Framer("reply", "\r\n", ">", false, true);
  reply.Enable();
  Send("\r\npartial");
  ASSERT_TRUE(com1.B().Write("\r\nwire>"));  // still on its way
  port->DiscardReceive();
  // Had the discarded start and text been kept, the first packet would be "partialstale". Without
  // them "stale>" has no start in front and is skipped.
  Send("stale>\r\nfresh>");
  EXPECT_EQ(got, std::vector<std::string>{"reply:fresh"});

  // A handler that discards drops the following line of the same delivery.
  got.clear();
  PacketFramer& line = port->AddFramer();
  // Both framers would otherwise look at the same bytes; switching this one off leaves the line
  // framer alone with them.
  reply.Disable();
  line.SetOnPacket([&](std::string_view p) {
    got.emplace_back(p);
    port->DiscardReceive();
    line.Enable();
  });
  line.Enable();
  Send("one\rtwo\r");
  Send("three\r");
  EXPECT_EQ(got, (std::vector<std::string>{"one", "three"}));
}

TEST_F(FramingTest, CloseDropsHeldBytesAndAPortWithoutLinkFailsQuietly) {
  Framer("line", "", "\r", false, true);
  Send("half a li");
  port->Close();
  EXPECT_TRUE(port->Held().empty());
  EXPECT_FALSE(port->IsOpen());

  FramedPort bare(s);
  EXPECT_FALSE(bare.Open());
  EXPECT_FALSE(bare.Write("x"));
  EXPECT_FALSE(bare.LastError().empty());
  // COM1 admits one holder at a time, so this works only because the fixture's port was closed
  // above.
  bare.SetLink(links.CreateLink(1));
  EXPECT_TRUE(bare.Open());
}

TEST_F(FramingTest, EndlessInputKeepsOnlyTheNewestBytes) {
  Framer("line", "", "\r", false, true).Enable();
  const std::string chunk(10000, 'x');
  for (int i = 0; i < 100; ++i) {
    Send(chunk);
    ASSERT_LE(port->Held().size(), FramedPort::kMaxHeld);
  }
  EXPECT_EQ(port->Held().size(), FramedPort::kMaxHeld);
  Send("tail\r");
  ASSERT_EQ(got.size(), 1u);
  // The five new bytes push out the five oldest. Of the kMaxHeld bytes then held, the carriage
  // return ends the packet and is not part of it, hence the minus one.
  EXPECT_EQ(got[0].size(), std::string("line:").size() + FramedPort::kMaxHeld - 1);
  EXPECT_TRUE(got[0].ends_with("xxtail"));
  EXPECT_TRUE(port->Held().empty());
}

TEST_F(FramingTest, DivertedBytesBypassTheFramersUntilTheDiversionEnds) {
  PacketFramer& line = Framer("line", "", "\r", false, true);
  line.Enable();
  Send("held");  // a partial line before the diversion stays for the framer
  std::string diverted;
  port->SetDiverter([&](std::string_view b) { diverted.append(b); });
  EXPECT_TRUE(port->Diverted());
  Send(" to the terminal\r");
  EXPECT_EQ(diverted, " to the terminal\r");
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(port->Held(), "held");

  port->SetDiverter(nullptr);
  EXPECT_FALSE(port->Diverted());
  // The diverted text never entered the held bytes, so the line resumes exactly where it stopped:
  // "held" plus " again".
  Send(" again\r");
  EXPECT_EQ(got, std::vector<std::string>{"line:held again"});
  EXPECT_EQ(diverted, " to the terminal\r");
}

TEST_F(FramingTest, PortDestroyedInAHandlerOrBeforeItsPassIsNeverTouched) {
  PacketFramer& line = Framer("line", "", "\r", false, true);
  line.Enable();
  port.reset();  // the pass scheduled by Enable() runs after the port is gone
  s.ProcessEvents();
  // End B is still open and writes without error; its bytes find no open port at the other side.
  ASSERT_TRUE(com1.B().Write("a\rb\r"));  // and the link went with it
  s.AdvanceBy(100);
  EXPECT_TRUE(got.empty());

  port = std::make_unique<FramedPort>(s, links.CreateLink(1));
  ASSERT_TRUE(port->Open());
  PacketFramer& killer = port->AddFramer();
  killer.SetOnPacket([&](std::string_view p) {
    got.emplace_back(p);
    killer.Enable();
    // This destroys the port, its framers and the link in the middle of a delivery. The loop that
    // called the handler must not touch them afterwards, although "b" was waiting and the framer
    // had been enabled again.
    port.reset();
  });
  killer.Enable();
  Send("a\rb\r");
  EXPECT_EQ(got, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace hl
