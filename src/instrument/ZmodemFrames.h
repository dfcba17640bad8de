#pragma once
// The ZMODEM frame layer: headers (hex, binary with CRC-16, binary with CRC-32), data subpackets,
// ZDLE escaping and the two CRCs. Used by the receiver and by the simulated instrument's sender.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hl::zmodem {

inline constexpr char kZpad = '*';
inline constexpr char kZdle = 0x18;  // also CAN
inline constexpr char kZbin = 'A';
inline constexpr char kZhex = 'B';
inline constexpr char kZbin32 = 'C';
inline constexpr char kXon = 0x11;
inline constexpr char kXoff = 0x13;

// Subpacket ends, sent after ZDLE.
inline constexpr char kZcrce = 'h';  // end of frame, header follows
inline constexpr char kZcrcg = 'i';  // more follows, no answer
inline constexpr char kZcrcq = 'j';  // more follows, answer with ZACK
inline constexpr char kZcrcw = 'k';  // end of frame, answer with ZACK

enum FrameType : uint8_t {
  kZrqinit = 0,
  kZrinit = 1,
  kZsinit = 2,
  kZack = 3,
  kZfile = 4,
  kZskip = 5,
  kZnak = 6,
  kZabort = 7,
  kZfin = 8,
  kZrpos = 9,
  kZdata = 10,
  kZeof = 11,
  kZferr = 12,
  kZcrc = 13,
  kZchallenge = 14,
  kZcompl = 15,
  kZcan = 16,
  kZfreecnt = 17,
  kZcommand = 18,
  kZstderr = 19,
};

// ZRINIT capability flags (ZF0).
inline constexpr uint8_t kCanFdx = 0x01;
inline constexpr uint8_t kCanOvio = 0x02;
inline constexpr uint8_t kCanFc32 = 0x20;
inline constexpr uint8_t kEscCtl = 0x40;

// The longest data subpacket accepted; senders use 1024 (8192 with large blocks).
inline constexpr size_t kMaxSubpacket = 8192;

// What a receiver sends to stop a sender at once: eight CAN, then ten backspaces.
inline constexpr std::string_view kAbortSequence =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08";

uint16_t Crc16(std::string_view bytes, uint16_t crc = 0);
// Running form: start at 0xFFFFFFFF, complement at the end.
uint32_t Crc32Update(uint32_t crc, const unsigned char* bytes, size_t n);
uint32_t Crc32(std::string_view bytes);

enum class HeaderForm : uint8_t { kHex, kBin16, kBin32 };

struct Header {
  uint8_t type = 0;
  // As on the line: P0 (least significant position byte) .. P3; F0 is data[3].
  std::array<uint8_t, 4> data{};
  HeaderForm form = HeaderForm::kHex;

  uint32_t Position() const {
    return data[0] | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) |
           (uint32_t{data[3]} << 24);
  }
  uint8_t Flags0() const { return data[3]; }
  static Header AtPosition(uint8_t type, uint32_t pos);
  static Header WithFlags(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);
};

// A hex header: ZPAD ZPAD ZDLE 'B', type, data and CRC-16 in lower-case hex, CR LF, and an XON
// except after ZACK and ZFIN.
std::string EncodeHexHeader(const Header& h);
// A binary header with a 32-bit CRC (or 16-bit with kBin16), escaped.
std::string EncodeBinaryHeader(const Header& h, bool crc32, bool escape_controls = false);
// Appends one data subpacket: escaped data, ZDLE, the end, and its escaped CRC.
void AppendSubpacket(std::string& out, std::string_view data, char end, bool crc32,
                     bool escape_controls = false);
// Appends bytes with ZDLE escaping; `last` is the byte sent before them (for CR after '@').
void AppendEscaped(std::string& out, std::string_view bytes, bool escape_controls, char& last);

enum class DecodeError : uint8_t {
  kBadHeaderCrc,
  kBadHexDigit,
  kBadSubpacketCrc,
  kBadEscape,
  kSubpacketTooLong,
};

// Receives the decoder's findings.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  virtual void OnHeader(const Header& h) = 0;
  // One subpacket whose CRC was good; `end` is one of kZcrce, kZcrcg, kZcrcq, kZcrcw.
  virtual void OnSubpacket(std::string_view data, char end) = 0;
  virtual void OnError(DecodeError e) = 0;
  // Five CAN in a row: the other side aborted.
  virtual void OnCancel() = 0;
};

// Turns received bytes into headers and subpackets. After a header of a type that carries data
// (ZSINIT, ZFILE, ZDATA, ZCOMMAND) it reads subpackets until one ends the frame; anything
// malformed is reported and the decoder looks for the next header. Bytes between frames are
// skipped, as are XON and XOFF wherever they appear.
class FrameDecoder {
 public:
  void Feed(std::string_view bytes, FrameHandler& handler);
  // Forgets any frame in progress and looks for the next header.
  void Reset();
  // Makes Feed return after the event being handled now (the handler has finished with us).
  void Halt() { halted_ = true; }

 private:
  enum class State : uint8_t {
    kSeek,      // skipping to ZPAD
    kPad,       // after ZPAD: more ZPAD or ZDLE
    kPadZdle,   // after ZPAD ZDLE: the form letter
    kHex,       // reading hex digits
    kHexEnd,    // after the hex digits: CR and LF
    kHexEndLf,  // after CR: LF
    kBinary,    // reading escaped header bytes
    kData,      // reading a subpacket
    kDataCrc,   // reading a subpacket's escaped CRC
  };

  void HeaderDone(FrameHandler& handler);
  void SubpacketDone(FrameHandler& handler);
  void Fail(DecodeError e, FrameHandler& handler);

  State state_ = State::kSeek;
  HeaderForm form_ = HeaderForm::kHex;
  bool escaped_ = false;
  int cans_ = 0;
  bool halted_ = false;
  bool data_crc32_ = false;
  bool data_follows_ = false;
  unsigned char raw_[16] = {};
  size_t raw_len_ = 0;
  size_t raw_need_ = 0;
  std::string data_;
  char data_end_ = 0;
};

}  // namespace hl::zmodem
