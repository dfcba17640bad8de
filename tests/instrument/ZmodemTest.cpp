// The ZMODEM frame layer and the receiver's own behaviour against hand-made frames.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/VirtualScheduler.h"
#include "instrument/ZmodemFrames.h"
#include "instrument/ZmodemReceiver.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

using namespace zmodem;

// Collects what the decoder finds.
struct Recorder final : FrameHandler {
  // Only the fields that belong to the kind are filled; the others keep their empty values.
  struct Event {
    std::string kind;  // "header", "data", "error", "cancel"
    Header header;
    std::string data;
    char end = 0;
  };
  void OnHeader(const Header& h) override { events.push_back({"header", h, {}, 0}); }
  // The view owns no bytes, so the data is copied to outlive the call.
  void OnSubpacket(std::string_view d, char e) override {
    events.push_back({"data", {}, std::string(d), e});
  }
  // The error's cause is dropped: these tests check that damage is reported and where it falls in
  // the order of events, not which DecodeError it was.
  void OnError(DecodeError) override { events.push_back({"error", {}, {}, 0}); }
  void OnCancel() override { events.push_back({"cancel", {}, {}, 0}); }
  std::vector<Event> events;
};

// Returns 263 bytes: all 256 values, then 7 more for cases that depend on neighbouring bytes,
// namely a carriage return after "@", with and without the high bit, and a run of three ZDLE
// bytes.
std::string AllByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "@\r@\x8d\x18\x18\x18";
}

// Fixed values are needed because the round trip below would still pass if encoder and decoder
// shared the same wrong CRC.
TEST(ZmodemFrames, CrcsMatchTheirCheckValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
}

TEST(ZmodemFrames, HexHeadersAsOnTheLine) {
  // The three flags combine to 0x23, which lands in the last of the four data bytes. The literal
  // is split after \x18 because the "B" and the digits behind it would otherwise be read as part
  // of the hex escape.
  EXPECT_EQ(EncodeHexHeader(Header::WithFlags(kZrinit, kCanFdx | kCanOvio | kCanFc32)),
            std::string("**\x18"
                        "B0100000023be50\r\x8a\x11"));
  // ZACK and ZFIN go without the XON: 20 bytes instead of 21.
  EXPECT_EQ(EncodeHexHeader(Header::AtPosition(kZack, 0x01020304)).size(), 20u);
  EXPECT_EQ(EncodeHexHeader(Header::AtPosition(kZfin, 0)).size(), 20u);
  EXPECT_EQ(EncodeHexHeader(Header::AtPosition(kZrpos, 77)).size(), 21u);
  // Positions go low byte first, so 0x01020304 is stored as 4, 3, 2, 1.
  EXPECT_EQ(Header::AtPosition(kZrpos, 0x01020304).data, (std::array<uint8_t, 4>{4, 3, 2, 1}));
}

// Every byte value survives escaping in both CRC forms, with and without escaped controls,
// whether the bytes come all at once or one by one.
TEST(ZmodemFrames, EncodedFramesDecodeToWhatWasSent) {
  const std::string payload = AllByteValues();
  for (bool crc32 : {true, false}) {
    for (bool controls : {false, true}) {
      // Line noise and a stray XON ahead of the header must be skipped without an event; the count
      // of five below would show one.
      std::string line = "noise\x11";
      line += EncodeBinaryHeader(Header::AtPosition(kZdata, 123456), crc32, controls);
      AppendSubpacket(line, payload, kZcrcg, crc32, controls);
      // An empty subpacket still counts: it has to arrive as a data event of its own, with its end
      // mark.
      AppendSubpacket(line, "", kZcrcq, crc32, controls);
      AppendSubpacket(line, payload.substr(0, 7), kZcrce, crc32, controls);
      line += EncodeHexHeader(Header::AtPosition(kZeof, 99));
      // Feeding one byte at a time splits every escape pair, header and CRC across calls, so the
      // decoder has to keep its whole state between them.
      for (size_t piece : {line.size(), size_t{1}}) {
        SCOPED_TRACE(testing::Message()
                     << "crc32 " << crc32 << " controls " << controls << " piece " << piece);
        FrameDecoder decoder;
        Recorder r;
        for (size_t at = 0; at < line.size(); at += piece)
          decoder.Feed(std::string_view(line).substr(at, piece), r);
        ASSERT_EQ(r.events.size(), 5u);
        EXPECT_EQ(r.events[0].kind, "header");
        EXPECT_EQ(r.events[0].header.type, kZdata);
        EXPECT_EQ(r.events[0].header.Position(), 123456u);
        EXPECT_EQ(r.events[0].header.form, crc32 ? HeaderForm::kBin32 : HeaderForm::kBin16);
        EXPECT_EQ(r.events[1].data, payload);
        EXPECT_EQ(r.events[1].end, kZcrcg);
        EXPECT_EQ(r.events[2].data, "");
        EXPECT_EQ(r.events[2].end, kZcrcq);
        EXPECT_EQ(r.events[3].data, payload.substr(0, 7));
        EXPECT_EQ(r.events[4].header.type, kZeof);
        EXPECT_EQ(r.events[4].header.Position(), 99u);
      }
      if (controls) {
        // Escaped controls: no byte below 0x20 other than ZDLE is left in the frame.
        std::string frame;
        // The subpacket is encoded again on its own because the full line also holds the XON noise
        // and the hex header's line end, which are control bytes by design.
        AppendSubpacket(frame, payload, kZcrce, crc32, true);
        // The mask 0x60 also catches controls with the high bit set: 0x8D & 0x60 is 0, just as for
        // 0x0D, while 'a' (0x61) gives 0x60.
        for (char c : frame)
          EXPECT_FALSE((static_cast<unsigned char>(c) & 0x60) == 0 && c != kZdle) << int(c);
      }
    }
  }
}

TEST(ZmodemFrames, DamageIsReportedAndTheNextHeaderStillFound) {
  std::string good;
  AppendSubpacket(good, "0123456789", kZcrcw, true);
  std::string line = EncodeBinaryHeader(Header::WithFlags(kZfile, 1), true);
  std::string damaged = good;
  // Turns the '3' into '2'. Neither needs escaping, so the framing stays intact and only the CRC
  // can reveal the change.
  damaged[3] ^= 0x01;
  line += damaged;
  line += EncodeHexHeader(Header::AtPosition(kZrpos, 5));
  std::string bad_header = EncodeHexHeader(Header::AtPosition(kZack, 9));
  // Index 6 is the first data digit, after the four lead-in characters and two type digits. It
  // stays a valid hex digit, so this header fails on its CRC, whereas the "zz" below fails as not
  // being hex at all.
  bad_header[6] = bad_header[6] == '0' ? '1' : '0';
  line += bad_header;
  line +=
      "**\x18"
      "Bzz";
  // ZDLE is the same byte as CAN, and five in a row mean cancel.
  line += std::string(5, kZdle);

  FrameDecoder decoder;
  Recorder r;
  decoder.Feed(line, r);
  std::vector<std::string> kinds;
  for (const auto& e : r.events) kinds.push_back(e.kind);
  // In order: the ZFILE header, its damaged subpacket, the intact ZRPOS, the header with the wrong
  // CRC, the one with bad digits, and the cancel.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"header", "error", "header", "error", "error", "cancel"}));
  EXPECT_EQ(r.events[2].header.type, kZrpos);

  // A subpacket longer than any sender sends is cut off.
  std::string flood = EncodeBinaryHeader(Header::AtPosition(kZdata, 0), true);
  flood += std::string(kMaxSubpacket + 10, 'x');
  Recorder r2;
  // The same decoder is used again on purpose, so it must also find a header after a cancel.
  decoder.Feed(flood, r2);
  // One header and one error: the bytes beyond the limit are not reported a second time.
  ASSERT_EQ(r2.events.size(), 2u);
  EXPECT_EQ(r2.events[1].kind, "error");
}

// The receiver against a hand-made sender, on virtual time: what it writes before each hex
// header, and when.
class ZmodemReceiverTest : public ::testing::Test {
 protected:
  struct Write {
    int64_t at_ms;
    std::string bytes;
  };

  ZmodemReceiverTest()
      : receiver_(scheduler_, [this](std::string_view b) {
          // Stamping each write with virtual time lets the tests check delays to the exact
          // millisecond.
          writes_.push_back({scheduler_.ElapsedMs(), std::string(b)});
          return true;
        }) {
    receiver_.SetOnFinished([this](const ZmodemResult& r) { result_ = r; });
  }

  static std::string FileOffer(const std::string& name, int64_t length) {
    std::string out = EncodeBinaryHeader(Header::WithFlags(kZfile, 1), true);
    // Adding '\0' as a char keeps it in the string. FileOffer("L.DAT", 6) carries "L.DAT", a NUL,
    // "6 0 100644" and another NUL.
    AppendSubpacket(out, name + '\0' + std::to_string(length) + " 0 100644" + '\0', kZcrcw, true);
    return out;
  }

  // Members are built in declaration order: scheduler_ has to precede receiver_, which is
  // constructed with it, and dir_ has to precede sink_, whose path it supplies.
  VirtualScheduler scheduler_;
  test::TempDir dir_;
  TempFileSink sink_{dir_.File("OUT")};
  ZmodemReceiver receiver_;
  std::vector<Write> writes_;
  std::optional<ZmodemResult> result_;
};

TEST_F(ZmodemReceiverTest, WhatGoesBeforeEachHexHeaderInEachMode) {
  struct Mode {
    const char* name;
    bool rs485, radio;
    int64_t wait_ms, ack_wait_ms;
    bool prefix;
  };
  // In radio mode an acknowledgement waits 55 ms, a third of the 165 ms for other headers; in
  // RS-485 mode both wait 330 ms.
  const Mode modes[] = {{"rs232", false, false, 0, 0, true},
                        {"radio", false, true, 165, 55, false},
                        {"rs485", true, false, 330, 330, true}};
  const std::string zrinit = EncodeHexHeader(Header::WithFlags(kZrinit, 0x23));
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    writes_.clear();
    // Without this reset, a round that never finished would pass on the result of the one before.
    result_.reset();
    ZmodemReceiverSettings settings;
    settings.rs485_mode = m.rs485;
    settings.radio_mode = m.radio;
    receiver_.SetSettings(settings);
    // The clock runs on from round to round, so expected times are counted from here.
    const int64_t t0 = scheduler_.ElapsedMs();
    receiver_.StartReceive(sink_, {5, 100});
    // One second is longer than the longest wait, 330 ms, so each answer is out before the next
    // frame comes in.
    scheduler_.AdvanceBy(1000);
    // The offered name is only reported back as sender_name. The data goes to the sink's own path,
    // and the directory listing at the end shows that no other file was made there.
    receiver_.Feed(FileOffer("../../etc/passwd", 5));
    scheduler_.AdvanceBy(1000);
    std::string data = EncodeBinaryHeader(Header::AtPosition(kZdata, 0), true);
    // kZcrcq asks for an acknowledgement while the frame stays open: the ZACK carries position 3,
    // and "de" follows without a new header.
    AppendSubpacket(data, "abc", kZcrcq, true);
    receiver_.Feed(data);
    scheduler_.AdvanceBy(1000);
    std::string rest;
    // kZcrce ends the frame without asking for an answer, so the next write is the ZRINIT that
    // answers ZEOF at 3 + 2 = 5.
    AppendSubpacket(rest, "de", kZcrce, true);
    rest += EncodeBinaryHeader(Header::AtPosition(kZeof, 5), true);
    receiver_.Feed(rest);
    scheduler_.AdvanceBy(1000);
    receiver_.Feed(EncodeHexHeader(Header::AtPosition(kZfin, 0)) + "OO");
    scheduler_.AdvanceBy(1000);

    ASSERT_TRUE(result_.has_value());
    EXPECT_TRUE(result_->ok) << result_->reason;
    EXPECT_EQ(test::ReadFile(dir_.File("OUT")), "abcde");
    EXPECT_EQ(result_->sender_name, "../../etc/passwd");

    // The fourth prefix byte is the length of the header that follows. The string is built from a
    // list of chars because a plain literal would end at the zero byte.
    auto prefixed = [&](const std::string& header) {
      if (!m.prefix) return header;
      return std::string{'\x01', '\xFE', '\x00', static_cast<char>(header.size())} + header;
    };
    // The first invitation goes without the prefix: the sender has not chosen ZMODEM yet.
    const std::vector<Write> expected = {
        {t0 + m.wait_ms, zrinit},
        {t0 + 1000 + m.wait_ms, prefixed(EncodeHexHeader(Header::AtPosition(kZrpos, 0)))},
        {t0 + 2000 + m.ack_wait_ms, prefixed(EncodeHexHeader(Header::AtPosition(kZack, 3)))},
        {t0 + 3000 + m.wait_ms, prefixed(zrinit)},
        {t0 + 4000 + m.wait_ms, prefixed(EncodeHexHeader(Header::AtPosition(kZfin, 0)))},
    };
    // This has to stop the test on a mismatch, since the loop indexes writes_ by the expected
    // count.
    ASSERT_EQ(writes_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(writes_[i].at_ms, expected[i].at_ms) << i;
      EXPECT_EQ(writes_[i].bytes, expected[i].bytes) << i;
    }
    if (m.prefix) {
      // 0x14 is 20, a ZACK without XON; 0x15 is 21, a ZRPOS with it.
      EXPECT_EQ(writes_[2].bytes.substr(0, 4), std::string("\x01\xFE\x00\x14", 4));
      EXPECT_EQ(writes_[1].bytes.substr(0, 4), std::string("\x01\xFE\x00\x15", 4));
    }
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"OUT"});
}

// The end of a frame lost on the line leaves the decoder inside a subpacket: halfway through the
// transmit time-out the receiver asks for the data again, and the file still arrives whole.
TEST_F(ZmodemReceiverTest, ALostFrameEndIsAskedForAgain) {
  receiver_.StartReceive(sink_, {6, 100});
  receiver_.Feed(FileOffer("L.DAT", 6));
  std::string first = EncodeBinaryHeader(Header::AtPosition(kZdata, 0), true);
  AppendSubpacket(first, "abc", kZcrcg, true);
  first += "de";  // the rest of the frame never arrives
  receiver_.Feed(first);
  // The two steps pin the moment: nothing is asked at 9999 ms after the last byte, and the request
  // goes out at 10000 ms.
  scheduler_.AdvanceBy(9999);
  const std::string zrpos3 = EncodeHexHeader(Header::AtPosition(kZrpos, 3));
  // Searching instead of comparing allows for a prefix in front of the header.
  EXPECT_EQ(writes_.back().bytes.find(zrpos3), std::string::npos);
  scheduler_.AdvanceBy(1);
  EXPECT_NE(writes_.back().bytes.find(zrpos3), std::string::npos);
  std::string again = EncodeBinaryHeader(Header::AtPosition(kZdata, 3), true);
  // Data resumes at 3 because "de" never got its CRC and was dropped. Had it been kept, the file
  // would read "abcdedef".
  AppendSubpacket(again, "def", kZcrce, true);
  again += EncodeBinaryHeader(Header::AtPosition(kZeof, 6), true);
  receiver_.Feed(again);
  // The result must be there as soon as ZFIN is fed, without the closing "OO" and without time
  // passing.
  receiver_.Feed(EncodeHexHeader(Header::AtPosition(kZfin, 0)));
  ASSERT_TRUE(result_.has_value());
  EXPECT_TRUE(result_->ok) << result_->reason;
  EXPECT_EQ(test::ReadFile(dir_.File("OUT")), "abcdef");
}

// In radio mode each header waits before it goes; acknowledgements asked for meanwhile are
// folded into the one still waiting, which then carries the newest position.
TEST_F(ZmodemReceiverTest, WaitingAcknowledgementsAreFoldedIntoOne) {
  ZmodemReceiverSettings settings;
  settings.radio_mode = true;
  receiver_.SetSettings(settings);
  receiver_.StartReceive(sink_, {-1, -1});
  scheduler_.AdvanceBy(1000);
  receiver_.Feed(FileOffer("R.DAT", 6));
  scheduler_.AdvanceBy(1000);
  // Drops the invitation and the ZRPOS, leaving only acknowledgements to count.
  writes_.clear();
  std::string data = EncodeBinaryHeader(Header::AtPosition(kZdata, 0), true);
  AppendSubpacket(data, "ab", kZcrcq, true);
  AppendSubpacket(data, "cd", kZcrcq, true);
  receiver_.Feed(data);
  // 20 ms is within the 55 ms acknowledgement wait of radio mode, so the request at position 6
  // still finds the one from positions 2 and 4 unsent.
  scheduler_.AdvanceBy(20);
  std::string more;
  AppendSubpacket(more, "ef", kZcrcq, true);
  receiver_.Feed(more);
  scheduler_.AdvanceBy(1000);
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].bytes, EncodeHexHeader(Header::AtPosition(kZack, 6)));
}

TEST_F(ZmodemReceiverTest, AnOfferOverTheLimitIsRefusedAtOnce) {
  receiver_.StartReceive(sink_, {1000, ZmodemSizeLimitFor(1000)});
  // No time is advanced after the offer, so both the abort sequence and the result must come from
  // within this call.
  receiver_.Feed(FileOffer("BIG.DAT", 1'000'000'000));
  ASSERT_TRUE(result_.has_value());
  EXPECT_FALSE(result_->ok);
  EXPECT_EQ(result_->reason, "the sender offered 1000000000 bytes, more than the limit of 66536");
  EXPECT_EQ(writes_.back().bytes, kAbortSequence);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("OUT")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("OUT.part")));
}

TEST_F(ZmodemReceiverTest, CancelWithoutATransferStillSendsTheAbortSequence) {
  receiver_.CancelTransfer();
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].bytes, kAbortSequence);
  // There was no transfer to end, so the finish callback must not run.
  EXPECT_FALSE(result_.has_value());
}

// A write the disk refuses (here the process's file size limit, as a full disk would) is said
// with the name of the file being received, never the sink's hidden temporary file; what
// arrived is kept as the part file.
TEST(TempFileSinkTest, AFailedWriteNamesTheFileBeingReceived) {
  test::TempDir dir;
  // The paths are, in order, the hidden temporary file, the part file kept after a failure, and
  // the final name that the error has to use.
  TempFileSink sink(dir.File(".A.DAT.incoming"), dir.File("A.DAT.part"), dir.File("A.DAT"));
  std::string error;
  ASSERT_TRUE(sink.Begin(error)) << error;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
  // again.
  small.rlim_cur = 64 * 1024;
  // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that an
  // oversized write returns an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = true;
  // One 100 KiB block already exceeds the 64 KiB limit, but buffering could delay the failure, so
  // up to eight are tried. The loop stops at the first refusal, which keeps its error text.
  for (int i = 0; i < 8 && ok; ++i) ok = sink.Append(std::string(100 * 1024, 'x'), error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler apply to the whole process, so both are restored before any check can end
  // the test early.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(error.rfind(dir.File("A.DAT") + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find(".incoming"), std::string::npos) << error;
  sink.Abandon();
  EXPECT_TRUE(std::filesystem::exists(dir.File("A.DAT.part")));
}

}  // namespace
}  // namespace hl
