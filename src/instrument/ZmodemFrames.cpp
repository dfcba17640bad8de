/*
 * Turns headers and data subpackets into escaped, checksummed bytes and turns received bytes back
 * into handler calls. The encoders compute a CRC over the raw bytes and pass data and CRC through
 * one escaping routine, which the decoder undoes before it checks. The decoder is a state machine
 * that keeps its place between calls to Feed, so input may be split at any byte. Its states
 * collect header or CRC bytes in one small buffer and data in another, and the handler is called
 * only once the next state is set.
 */
#include "instrument/ZmodemFrames.h"

namespace hl::zmodem {
namespace {

// Works from the top bit down, matching the left shift in Crc16Byte. Entry 1 starts as 0x0100,
// reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    t[i] = crc;
  }
  return t;
}

// Works from the low bit up, so the register shifts right and the polynomial is written
// bit-reversed. Entry 128 reaches 1 after seven shifts and ends as 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[i] = crc;
  }
  return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();

// Eight tables for taking eight bytes a step: table k gives the CRC of a byte followed by k zero
// bytes. Every data byte of a transfer passes through the CRC, so it is worth the 8 KiB.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32Table();
  // Each table pushes one more zero byte through the previous one, so they have to be filled in
  // rising order of k.
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc32Slices = MakeCrc32Slices();

inline uint16_t Crc16Byte(uint16_t crc, unsigned char b) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
}

// Bytes a sender always escapes: ZDLE, DLE, XON, XOFF and the same with the top bit set.
constexpr std::array<bool, 256> MakeAlwaysEscaped() {
  std::array<bool, 256> t{};
  for (int c : {0x18, 0x10, 0x11, 0x13, 0x98, 0x90, 0x91, 0x93}) t[c] = true;
  return t;
}
constexpr auto kAlwaysEscaped = MakeAlwaysEscaped();

// Bytes that interrupt a run of plain subpacket data on receipt.
constexpr std::array<bool, 256> MakeDataStops() {
  std::array<bool, 256> t{};
  // 0x10 is missing here although senders escape it: received bare, it is ordinary data. ZDLE has
  // to stop a run because it opens an escape, the other four because Feed drops them.
  for (int c : {0x18, 0x11, 0x13, 0x91, 0x93}) t[c] = true;
  return t;
}
constexpr auto kDataStops = MakeDataStops();

bool IsFlowControl(unsigned char c) {
  return c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93;
}

bool CarriesData(uint8_t type) {
  return type == kZsinit || type == kZfile || type == kZdata || type == kZcommand;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

// An escaped byte after ZDLE; -1 when the pair is not a valid escape.
int Unescape(unsigned char c) {
  // 'l' and 'm' have both 0x60 bits set, so the general rule below would refuse them. That rule
  // takes 0x40-0x5F and 0xC0-0xDF: 'X' (0x58) gives 0x18.
  if (c == 'l') return 0x7F;
  if (c == 'm') return 0xFF;
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return -1;
}

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  for (char c : bytes) crc = Crc16Byte(crc, static_cast<unsigned char>(c));
  return crc;
}

// Neither presets nor complements the CRC, so calls can be chained over separate pieces, as is
// done for a subpacket's data and its end byte.
uint32_t Crc32Update(uint32_t crc, const unsigned char* bytes, size_t n) {
  const auto& t = kCrc32Slices;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The bytes are put together by shifts, so the result does not depend on the host's byte order
    // or on alignment. Only the first four mix with the running CRC, which is 32 bits wide.
    const uint32_t lo = crc ^ (uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 |
                               uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24);
    const uint32_t hi = uint32_t(bytes[i + 4]) | uint32_t(bytes[i + 5]) << 8 |
                        uint32_t(bytes[i + 6]) << 16 | uint32_t(bytes[i + 7]) << 24;
    // The first byte has seven more behind it and so uses table 7; the last has none and uses
    // table 0.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // Takes the zero to seven bytes left over: 13 bytes make one step of eight and five single ones.
  for (; i < n; ++i) crc = kCrc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32(std::string_view bytes) {
  return ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size());
}

Header Header::AtPosition(uint8_t type, uint32_t pos) {
  Header h;
  h.type = type;
  // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
  h.data = {static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8),
            static_cast<uint8_t>(pos >> 16), static_cast<uint8_t>(pos >> 24)};
  return h;
}

Header Header::WithFlags(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
  Header h;
  h.type = type;
  // Flags run opposite to position bytes, so f0 lands in data[3], where Flags0 reads it.
  h.data = {f3, f2, f1, f0};
  return h;
}

std::string EncodeHexHeader(const Header& h) {
  std::string out = {kZpad, kZpad, kZdle, kZhex};
  unsigned char raw[5] = {h.type, h.data[0], h.data[1], h.data[2], h.data[3]};
  uint16_t crc = 0;
  // The CRC covers the five raw bytes, not their hex digits. An all-zero header of type 0 has CRC
  // 0 and so goes out as fourteen '0' digits.
  for (unsigned char b : raw) {
    AppendHex(out, b);
    crc = Crc16Byte(crc, b);
  }
  AppendHex(out, static_cast<uint8_t>(crc >> 8));
  AppendHex(out, static_cast<uint8_t>(crc));
  out += '\r';
  // A line feed with its top bit set; the decoder masks that bit off before comparing.
  out += static_cast<char>(0x8A);
  if (h.type != kZack && h.type != kZfin) out += kXon;
  return out;
}

void AppendEscaped(std::string& out, std::string_view bytes, bool escape_controls, char& last) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // With escape_controls the second test adds 0x00-0x1F and 0x80-0x9F. The third ignores the top
    // bit of both bytes, so 0x8D after 0xC0 is escaped too.
    const bool escape = kAlwaysEscaped[c] || (escape_controls && (c & 0x60) == 0) ||
                        ((c & 0x7F) == '\r' && (static_cast<unsigned char>(last) & 0x7F) == '@');
    if (escape) {
      out += kZdle;
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += ch;
    }
    // Remembers the byte before escaping, not what was put on the line.
    last = ch;
  }
}

// The crc32 argument alone picks the form; h.form is not consulted. The form letter is outside the
// CRC. A 32-bit CRC goes out low byte first, a 16-bit one high byte first, and HeaderDone compares
// them in the same order.
std::string EncodeBinaryHeader(const Header& h, bool crc32, bool escape_controls) {
  std::string out = {kZpad, kZdle, crc32 ? kZbin32 : kZbin};
  const char raw[5] = {static_cast<char>(h.type), static_cast<char>(h.data[0]),
                       static_cast<char>(h.data[1]), static_cast<char>(h.data[2]),
                       static_cast<char>(h.data[3])};
  char last = 0;
  AppendEscaped(out, std::string_view(raw, 5), escape_controls, last);
  if (crc32) {
    const uint32_t crc = Crc32(std::string_view(raw, 5));
    const char c[4] = {static_cast<char>(crc), static_cast<char>(crc >> 8),
                       static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)};
    AppendEscaped(out, std::string_view(c, 4), escape_controls, last);
  } else {
    const uint16_t crc = Crc16(std::string_view(raw, 5));
    const char c[2] = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
    AppendEscaped(out, std::string_view(c, 2), escape_controls, last);
  }
  return out;
}

void AppendSubpacket(std::string& out, std::string_view data, char end, bool crc32,
                     bool escape_controls) {
  char last = 0;
  AppendEscaped(out, data, escape_controls, last);
  out += kZdle;
  out += end;
  // The end byte goes out unescaped but still counts as the predecessor of the first CRC byte, and
  // it is included in the CRC after the data.
  last = end;
  if (crc32) {
    uint32_t crc =
        Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    const auto e = static_cast<unsigned char>(end);
    crc = ~Crc32Update(crc, &e, 1);
    const char c[4] = {static_cast<char>(crc), static_cast<char>(crc >> 8),
                       static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)};
    AppendEscaped(out, std::string_view(c, 4), escape_controls, last);
  } else {
    uint16_t crc = Crc16(data);
    crc = Crc16Byte(crc, static_cast<unsigned char>(end));
    const char c[2] = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
    AppendEscaped(out, std::string_view(c, 2), escape_controls, last);
  }
}

// Leaves cans_ and halted_ alone, so a Halt from inside a handler still takes effect after a
// Reset. It empties data_, so a handler must be done with the view from OnSubpacket before calling
// it.
void FrameDecoder::Reset() {
  state_ = State::kSeek;
  escaped_ = false;
  data_follows_ = false;
  raw_len_ = 0;
  data_.clear();
}

void FrameDecoder::Fail(DecodeError e, FrameHandler& handler) {
  // Resetting first means the handler finds the decoder already seeking; what remains of the bad
  // frame is skipped until the next ZPAD.
  Reset();
  handler.OnError(e);
}

void FrameDecoder::HeaderDone(FrameHandler& handler) {
  Header h;
  h.form = form_;
  h.type = raw_[0];
  h.data = {raw_[1], raw_[2], raw_[3], raw_[4]};
  bool good;
  if (form_ == HeaderForm::kBin32) {
    const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, raw_, 5);
    good = raw_[5] == static_cast<uint8_t>(crc) && raw_[6] == static_cast<uint8_t>(crc >> 8) &&
           raw_[7] == static_cast<uint8_t>(crc >> 16) && raw_[8] == static_cast<uint8_t>(crc >> 24);
  } else {
    uint16_t crc = 0;
    for (int i = 0; i < 5; ++i) crc = Crc16Byte(crc, raw_[i]);
    good = raw_[5] == static_cast<uint8_t>(crc >> 8) && raw_[6] == static_cast<uint8_t>(crc);
  }
  if (!good) {
    Fail(DecodeError::kBadHeaderCrc, handler);
    return;
  }
  data_follows_ = CarriesData(h.type);
  // The header's form settles the CRC of all its subpackets: 32-bit after kBin32, 16-bit after the
  // other two.
  data_crc32_ = form_ == HeaderForm::kBin32;
  data_.clear();
  escaped_ = false;
  raw_len_ = 0;
  // A hex header still has its line ending to come, so data may start only after that; a binary
  // header is followed by its data directly.
  if (form_ == HeaderForm::kHex)
    state_ = State::kHexEnd;
  else
    state_ = data_follows_ ? State::kData : State::kSeek;
  handler.OnHeader(h);
}

void FrameDecoder::SubpacketDone(FrameHandler& handler) {
  bool good;
  const auto end = static_cast<unsigned char>(data_end_);
  const auto* d = reinterpret_cast<const unsigned char*>(data_.data());
  if (data_crc32_) {
    const uint32_t crc = ~Crc32Update(Crc32Update(0xFFFFFFFFu, d, data_.size()), &end, 1);
    good = raw_[0] == static_cast<uint8_t>(crc) && raw_[1] == static_cast<uint8_t>(crc >> 8) &&
           raw_[2] == static_cast<uint8_t>(crc >> 16) && raw_[3] == static_cast<uint8_t>(crc >> 24);
  } else {
    const uint16_t crc = Crc16Byte(Crc16(data_), end);
    good = raw_[0] == static_cast<uint8_t>(crc >> 8) && raw_[1] == static_cast<uint8_t>(crc);
  }
  if (!good) {
    Fail(DecodeError::kBadSubpacketCrc, handler);
    return;
  }
  const bool frame_ends = data_end_ == kZcrce || data_end_ == kZcrcw;
  // After kZcrcg or kZcrcq the next subpacket follows without a header. The state is set before
  // the handler runs, so a Reset made there is not overwritten.
  state_ = frame_ends ? State::kSeek : State::kData;
  if (frame_ends) data_follows_ = false;
  raw_len_ = 0;
  escaped_ = false;
  // The handler sees the data before the buffer is reused.
  handler.OnSubpacket(data_, data_end_);
  data_.clear();
}

void FrameDecoder::Feed(std::string_view bytes, FrameHandler& handler) {
  // Halt therefore works only from inside a handler during this call. Bytes after the halting
  // event are not kept.
  halted_ = false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n && !halted_) {
    // Plain subpacket data goes across in runs.
    if (state_ == State::kData && !escaped_) {
      size_t j = i;
      while (j < n && !kDataStops[p[j]]) ++j;
      if (j > i) {
        cans_ = 0;
        data_.append(reinterpret_cast<const char*>(p + i), j - i);
        i = j;
        // Checked after the whole run is added: 8192 bytes pass, 8193 fail, and the run counts as
        // consumed either way.
        if (data_.size() > kMaxSubpacket) Fail(DecodeError::kSubpacketTooLong, handler);
        continue;
      }
    }
    const unsigned char c = p[i++];
    if (c == static_cast<unsigned char>(kZdle)) {
      // Escaping turns a data byte 0x18 into ZDLE 'X', so encoded frames never hold five in a row.
      // The count carries over between calls. Of the eight in kAbortSequence, five raise OnCancel
      // once and the remaining three are too few to raise it again.
      if (++cans_ >= 5) {
        cans_ = 0;
        Reset();
        handler.OnCancel();
        continue;
      }
    } else {
      cans_ = 0;
    }
    // Dropped before the state machine sees it, so a pending escape survives: ZDLE, XOFF, 'X'
    // still decodes to 0x18.
    if (IsFlowControl(c)) continue;

    switch (state_) {
      case State::kSeek:
        if (c == kZpad) state_ = State::kPad;
        break;
      case State::kPad:
        if (c == static_cast<unsigned char>(kZdle))
          state_ = State::kPadZdle;
        else if (c != kZpad)
          state_ = State::kSeek;
        break;
      case State::kPadZdle:
        raw_len_ = 0;
        escaped_ = false;
        if (c == kZhex) {
          form_ = HeaderForm::kHex;
          raw_need_ = 14;  // hex digits
          state_ = State::kHex;
        } else if (c == kZbin || c == kZbin32) {
          form_ = c == kZbin ? HeaderForm::kBin16 : HeaderForm::kBin32;
          // Five header bytes plus a CRC of two or four, counted after unescaping.
          raw_need_ = c == kZbin ? 7 : 9;
          state_ = State::kBinary;
        } else if (c == kZpad) {
          state_ = State::kPad;
        } else if (c != static_cast<unsigned char>(kZdle)) {
          state_ = State::kSeek;
        }
        break;
      case State::kHex: {
        // The top bit is ignored, so 0xB0 reads as '0'.
        const int v = HexValue(c & 0x7F);
        if (v < 0) {
          Fail(DecodeError::kBadHexDigit, handler);
          break;
        }
        // The high digit comes first and assigns the whole byte, clearing what an earlier frame
        // left there; the low digit is then merged in.
        if (raw_len_ % 2 == 0)
          raw_[raw_len_ / 2] = static_cast<unsigned char>(v << 4);
        else
          raw_[raw_len_ / 2] |= static_cast<unsigned char>(v);
        if (++raw_len_ == raw_need_) HeaderDone(handler);
        break;
      }
      case State::kHexEnd:
      case State::kHexEndLf: {
        const unsigned char low = c & 0x7F;
        if (state_ == State::kHexEnd && low == '\r') {
          state_ = State::kHexEndLf;
          break;
        }
        // The ending is optional: CR LF, a lone LF or nothing at all is accepted. If '*' follows
        // the digits directly, it is stepped back over and read again as the next header's ZPAD.
        state_ = data_follows_ ? State::kData : State::kSeek;
        if (low != '\n') {
          // Not part of the header's ending: read it again, without counting it twice.
          if (c == static_cast<unsigned char>(kZdle)) --cans_;
          --i;
        }
        break;
      }
      case State::kBinary:
      case State::kDataCrc: {
        if (c == static_cast<unsigned char>(kZdle)) {
          escaped_ = true;
          break;
        }
        int b = c;
        if (escaped_) {
          escaped_ = false;
          b = Unescape(c);
          if (b < 0) {
            Fail(DecodeError::kBadEscape, handler);
            break;
          }
        }
        // raw_need_ is at most 9 here and both completion routines set raw_len_ back to zero, so
        // the index stays within the 16 bytes.
        raw_[raw_len_++] = static_cast<unsigned char>(b);
        if (raw_len_ == raw_need_) {
          if (state_ == State::kBinary)
            HeaderDone(handler);
          else
            SubpacketDone(handler);
        }
        break;
      }
      case State::kData: {
        if (c == static_cast<unsigned char>(kZdle)) {
          escaped_ = true;
          break;
        }
        // Only escaped bytes reach here (plain runs are taken above).
        escaped_ = false;
        // Tested before Unescape, which would refuse 'h' to 'k' as bad escapes. The end byte is
        // kept because the CRC covers it.
        if (c >= static_cast<unsigned char>(kZcrce) && c <= static_cast<unsigned char>(kZcrcw)) {
          data_end_ = static_cast<char>(c);
          raw_len_ = 0;
          raw_need_ = data_crc32_ ? 4 : 2;
          state_ = State::kDataCrc;
          break;
        }
        const int b = Unescape(c);
        if (b < 0) {
          Fail(DecodeError::kBadEscape, handler);
          break;
        }
        data_ += static_cast<char>(b);
        if (data_.size() > kMaxSubpacket) Fail(DecodeError::kSubpacketTooLong, handler);
        break;
      }
    }
  }
}

}  // namespace hl::zmodem
