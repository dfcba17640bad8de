#include "core/Sentence.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace hl {
namespace {

// Eats a line from the left. The behaviour at a missing separator decides which lines are
// rejected: TakeUntil gives nothing, so a last field without its separator fails to convert,
// and DropThrough removes nothing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  std::string_view TakeUntil(char sep) const {
    const size_t at = Find(sep);
    return at == kNotFound ? std::string_view() : rest_.substr(0, at);
  }
  void DropThrough(char sep) {
    const size_t at = Find(sep);
    if (at != kNotFound) rest_.remove_prefix(at + 1);
  }
  // TakeUntil then DropThrough, with one search.
  std::string_view Field(char sep) {
    const size_t at = Find(sep);
    if (at == kNotFound) return {};
    const std::string_view field = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    return field;
  }
  bool StartsWith(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool Contains(char c) const { return Find(c) != kNotFound; }
  std::string_view Rest() const { return rest_; }

 private:
  static constexpr size_t kNotFound = std::string_view::npos;

  // Fields are a few characters long; a plain loop beats a library call there.
  size_t Find(char sep) const {
    for (size_t i = 0; i < rest_.size(); ++i)
      if (rest_[i] == sep) return i;
    return kNotFound;
  }

  std::string_view rest_;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Plain decimals of up to 15 digits without exponent, which is what the instrument sends: the
// digits as an integer are exact in a double, and so is the power of ten, so one correctly
// rounded division gives the same double as a full conversion.
std::optional<double> ReadPlainDecimal(std::string_view text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr size_t kMaxDigits = 15;
  uint64_t mantissa = 0;
  size_t digits = 0;
  size_t decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (IsDigit(c)) {
      if (++digits > kMaxDigits) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return static_cast<double>(mantissa) / kPowersOfTen[decimals];
}

// Decimal notation with "." as the decimal separator, an optional sign and exponent and blanks
// around. from_chars alone would also take "inf", "nan" and a second sign after ours.
std::optional<double> ReadNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return std::nullopt;
  if (const auto plain = ReadPlainDecimal(text)) return negative ? -*plain : *plain;
  // Exponents, long digit strings and malformed text.
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int> ReadStation(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !IsDigit(text.front())) return std::nullopt;
  int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

// The instrument prints dates as ddmmyy (or ddmmyyyy) and times as hhmmss: a separator goes in
// before the third and before the fifth character and the result is read as usual. Trailing
// blanks are dropped first; that cannot change the outcome, and it bounds the copy: anything
// longer than kMaxDigitField cannot be a valid date or time.
constexpr size_t kMaxDigitField = 16;

std::optional<std::string_view> InsertSeparators(std::string_view field, char sep,
                                                 char (&buffer)[kMaxDigitField + 2]) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.size() < 5 || field.size() > kMaxDigitField) return std::nullopt;
  std::memcpy(buffer, field.data(), 2);
  buffer[2] = sep;
  std::memcpy(buffer + 3, field.data() + 2, 2);
  buffer[5] = sep;
  std::memcpy(buffer + 6, field.data() + 4, field.size() - 4);
  return std::string_view(buffer, field.size() + 2);
}

bool AllDigits(std::string_view s) {
  for (const char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

int TwoDigits(const char* p) {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

std::optional<TDateTime> ReadDigitDate(std::string_view field, int current_year) {
  // The usual ddmmyy and ddmmyyyy fields, read straight to the same result.
  if ((field.size() == 6 || field.size() == 8) && AllDigits(field)) {
    const char* p = field.data();
    const int year = field.size() == 6 ? ExpandTwoDigitYear(TwoDigits(p + 4), current_year)
                                       : TwoDigits(p + 4) * 100 + TwoDigits(p + 6);
    return TryEncodeDate(year, TwoDigits(p + 2), TwoDigits(p));
  }
  char buffer[kMaxDigitField + 2];
  const auto text = InsertSeparators(field, '/', buffer);
  if (!text) return std::nullopt;
  return ParseDate(*text, current_year);
}

std::optional<TDateTime> ReadDigitTime(std::string_view field) {
  if (field.size() == 6 && AllDigits(field)) {
    const char* p = field.data();
    return TryEncodeTime(TwoDigits(p), TwoDigits(p + 2), TwoDigits(p + 4), 0);
  }
  char buffer[kMaxDigitField + 2];
  const auto text = InsertSeparators(field, ':', buffer);
  if (!text) return std::nullopt;
  return ParseTime(*text);
}

ParsedSample MakeSample(int station, TDateTime date, TDateTime time) {
  return ParsedSample{station, date, time, JoinDateTime(date, time)};
}

// The PC clock at reception, decoded once per line; nullopt outside years 1 to 9999.
std::optional<CivilDateTime> ReadClock(TDateTime now) {
  // The bounds also turn away NaN, and keep Decode within its range.
  if (!(now > -693594.0 && now < 2958466.0)) return std::nullopt;
  const CivilDateTime c = Decode(now);
  if (!IsValidDate(c.year, c.month, c.day)) return std::nullopt;
  return c;
}

// The header of the layouts that carry no time stamp: station 1 at the clock's date and time.
ParsedSample ClockSample(const CivilDateTime& c) {
  const TDateTime date = EncodeDate(c.year, c.month, c.day);
  return ParsedSample{1, date, EncodeTime(c.hour, c.minute, c.second, c.msec),
                      JoinDateTime(date, EncodeTime(c.hour, c.minute, c.second, 0))};
}

using Pairs = std::array<ValuePair, 12>;
using Units = LatestValues::Units;

// A units field, kept when it says something; the same text again costs no copy.
void KeepUnit(std::string& kept, std::string_view field) {
  field = TrimBlanks(field);
  if (!field.empty() && kept != field) kept.assign(field);
}

// Drops a units field, keeping what it said.
void TakeUnit(Cursor& c, std::string& kept) {
  KeepUnit(kept, c.TakeUntil(','));
  c.DropThrough(',');
}

// Each Read* assigns on success only, so a failure leaves the target as it was.
bool ReadInto(std::string_view text, double& target) {
  const auto value = ReadNumber(text);
  if (!value) return false;
  target = *value;
  return true;
}

bool ReadField(Cursor& cursor, double& target) {
  return ReadInto(cursor.Field(','), target);
}

bool ReadFieldEmptyAllowed(Cursor& cursor, double& target) {
  if (cursor.StartsWith(',')) {
    target = 0.0;
    cursor.DropThrough(',');
    return true;
  }
  return ReadField(cursor, target);
}

bool ReadValueOnly(Cursor& cursor, ValuePair& pair, bool empty_allowed) {
  if (!(empty_allowed ? ReadFieldEmptyAllowed(cursor, pair.value) : ReadField(cursor, pair.value)))
    return false;
  pair.spread = 0.0;
  return true;
}

void ZeroPairs(Pairs& p, int first, int last) {
  for (int i = first; i <= last; ++i) p[i] = ValuePair{};
}

// Station number, ddmmyy date and hhmmss time, each ended by a comma.
std::optional<ParsedSample> ReadHeader(Cursor& cursor, int current_year) {
  const auto station = ReadStation(cursor.Field(','));
  if (!station) return std::nullopt;
  const auto date = ReadDigitDate(cursor.Field(','), current_year);
  if (!date) return std::nullopt;
  const auto time = ReadDigitTime(cursor.Field(','));
  if (!time) return std::nullopt;
  return MakeSample(*station, *date, *time);
}

// Generation 0 plain sentence.
std::optional<ParsedSample> ParseLayoutA(std::string_view line, Pairs& p, Units& u,
                                         int current_year) {
  Cursor c(line);
  c.DropThrough(',');
  const auto sample = ReadHeader(c, current_year);
  if (!sample) return std::nullopt;
  if (!ReadField(c, p[0].value) || !ReadField(c, p[0].spread)) return std::nullopt;
  TakeUnit(c, u.tide);
  if (!ReadFieldEmptyAllowed(c, p[1].value) || !ReadFieldEmptyAllowed(c, p[1].spread))
    return std::nullopt;
  if (!ReadValueOnly(c, p[2], true)) return std::nullopt;
  TakeUnit(c, u.wind);
  if (!ReadFieldEmptyAllowed(c, p[3].value) || !ReadFieldEmptyAllowed(c, p[3].spread))
    return std::nullopt;
  // The checksum after "*" is neither computed nor checked.
  if (!ReadInto(c.TakeUntil('*'), p[10].value)) return std::nullopt;
  p[10].spread = 0.0;
  return sample;
}

// The weather part shared by "$PKRN1" and "$PKRN3": fields 5 to 16 into pairs 1 to 7.
bool ReadWeatherFields(Cursor& c, Pairs& p, Units& u) {
  if (!ReadField(c, p[1].value) || !ReadField(c, p[1].spread)) return false;
  if (!ReadValueOnly(c, p[2], false)) return false;
  TakeUnit(c, u.wind);
  if (!ReadField(c, p[3].value) || !ReadField(c, p[3].spread)) return false;
  if (!ReadValueOnly(c, p[4], true)) return false;
  TakeUnit(c, u.pressure);
  if (!ReadValueOnly(c, p[5], true)) return false;
  TakeUnit(c, u.temperature);
  return ReadValueOnly(c, p[6], true) && ReadValueOnly(c, p[7], true);
}

// Generation 1 and later identified sentences; an unknown identifier is filed with no pair changed.
std::optional<ParsedSample> ParseLayoutB(std::string_view line, Pairs& p, Units& u,
                                         int current_year) {
  Cursor c(line);
  const std::string_view id = c.Field(',');
  const auto sample = ReadHeader(c, current_year);
  if (!sample) return std::nullopt;
  if (id == "$PKRN0") {
    if (!ReadField(c, p[0].value) || !ReadField(c, p[0].spread)) return std::nullopt;
    TakeUnit(c, u.tide);
    if (!ReadValueOnly(c, p[10], false)) return std::nullopt;
    if (c.StartsWith('*')) {
      p[11] = ValuePair{};
    } else {
      if (!ReadInto(c.TakeUntil('*'), p[11].value)) return std::nullopt;
      p[11].spread = 0.0;
    }
  } else if (id == "$PKRN1") {
    if (!ReadWeatherFields(c, p, u)) return std::nullopt;
  } else if (id == "$PKRN2") {
    if (!ReadValueOnly(c, p[8], false)) return std::nullopt;
    c.DropThrough(',');
    if (!ReadValueOnly(c, p[9], false)) return std::nullopt;
  }
  return sample;
}

// "Series 4": the tide level alone, possibly broken up by blanks.
std::optional<ParsedSample> ParseLayoutC(std::string_view line, Pairs& p,
                                         const CivilDateTime& clock) {
  constexpr size_t kInline = 128;
  char inline_buffer[kInline];
  std::string heap_buffer;
  char* out = inline_buffer;
  if (line.size() > kInline) {
    heap_buffer.resize(line.size());
    out = heap_buffer.data();
  }
  size_t n = 0;
  for (const char ch : line)
    if (ch != ' ') out[n++] = ch;
  if (!ReadInto(std::string_view(out, n), p[0].value)) return std::nullopt;
  p[0].spread = 0.0;
  ZeroPairs(p, 1, 7);
  p[10] = ValuePair{};
  return ClockSample(clock);
}

// The header shared by the "Series 1" tide and met lines: "<word>:<station> <word>:<d/m/y>
// <h:m:s>", leaving the cursor on the blank after the time.
std::optional<ParsedSample> ReadSeries1Header(Cursor& c, int current_year) {
  c.DropThrough(':');
  const auto station = ReadStation(c.TakeUntil(' '));
  if (!station) return std::nullopt;
  c.DropThrough(':');
  const auto date = ParseDate(c.TakeUntil(' '), current_year);
  if (!date) return std::nullopt;
  c.DropThrough(' ');
  const auto time = ParseTime(c.TakeUntil(' '));
  if (!time) return std::nullopt;
  return MakeSample(*station, *date, *time);
}

// "Series 1 TIDE": the header, then "<word> <word> <level>".
std::optional<ParsedSample> ParseLayoutD(std::string_view line, Pairs& p, Units& u,
                                         int current_year) {
  Cursor c(line);
  const auto sample = ReadSeries1Header(c, current_year);
  if (!sample) return std::nullopt;
  // " TIDE <units> <level>"
  c.DropThrough(' ');
  c.DropThrough(' ');
  KeepUnit(u.tide, c.TakeUntil(' '));
  c.DropThrough(' ');
  if (!ReadInto(c.Rest(), p[0].value)) return std::nullopt;
  p[0].spread = 0.0;
  ZeroPairs(p, 1, 7);
  p[10] = ValuePair{};
  return sample;
}

// "Series 1 MET": the header, then four "<label>: <value> " groups.
std::optional<ParsedSample> ParseLayoutE(std::string_view line, Pairs& p, int current_year) {
  Cursor c(line);
  const auto sample = ReadSeries1Header(c, current_year);
  if (!sample) return std::nullopt;
  c.DropThrough(' ');
  c.DropThrough(':');
  c.DropThrough(' ');
  if (!ReadInto(c.TakeUntil(' '), p[0].value)) return std::nullopt;
  for (int i = 1; i <= 3; ++i) {
    c.DropThrough(':');
    c.DropThrough(' ');
    if (!ReadInto(c.TakeUntil(' '), p[i].value)) return std::nullopt;
  }
  for (int i = 0; i <= 3; ++i) p[i].spread = 0.0;
  ZeroPairs(p, 4, 7);
  p[10] = ValuePair{};
  return sample;
}

// "Series 1 LED", generation 0: the level follows a marker that depends on the port.
std::optional<ParsedSample> ParseLayoutF(std::string_view line, PortId port, Pairs& p,
                                         const CivilDateTime& clock) {
  Cursor c(line);
  c.DropThrough(port == PortId::Instrument ? kCan : kDc2);
  if (!ReadInto(c.Rest(), p[0].value)) return std::nullopt;
  p[0].spread = 0.0;
  ZeroPairs(p, 1, 7);
  p[10] = ValuePair{};
  return ClockSample(clock);
}

// "Series 1 LED", generation 1 or later, instrument port: "[<aux>,]<text>CAN<level>".
std::optional<ParsedSample> ParseLayoutG(std::string_view line, Pairs& p,
                                         const CivilDateTime& clock) {
  Cursor c(line);
  if (c.Contains(',')) {
    if (!ReadField(c, p[10].value)) return std::nullopt;
  } else {
    p[10].value = 0.0;
  }
  p[10].spread = 0.0;
  c.DropThrough(kCan);
  if (!ReadInto(c.Rest(), p[0].value)) return std::nullopt;
  p[0].spread = 0.0;
  ZeroPairs(p, 1, 7);
  return ClockSample(clock);
}

// "Series 1 LED", generation 1 or later, data ports: "$PKRN3" carries weather, the auxiliary value
// and the level; any other identifier is filed with no pair changed.
std::optional<ParsedSample> ParseLayoutH(std::string_view line, Pairs& p, Units& u,
                                         int current_year) {
  Cursor c(line);
  const std::string_view id = c.Field(',');
  const auto sample = ReadHeader(c, current_year);
  if (!sample) return std::nullopt;
  if (id != "$PKRN3") return sample;
  if (!ReadWeatherFields(c, p, u)) return std::nullopt;
  if (!ReadValueOnly(c, p[10], false)) return std::nullopt;
  c.DropThrough(kCan);
  if (!ReadInto(c.Rest(), p[0].value)) return std::nullopt;
  p[0].spread = 0.0;
  return sample;
}

}  // namespace

std::string_view TrimLine(std::string_view raw) {
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!raw.empty() && is_blank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_blank(raw.back())) raw.remove_suffix(1);
  return raw;
}

std::optional<ParsedSample> ParseSentence(std::string_view line, PortId port, int output_format,
                                          int firmware_generation, LatestValues& latest,
                                          TDateTime now_utc) {
  if (port != PortId::Instrument && port != PortId::Radio && port != PortId::Gprs)
    return std::nullopt;
  // A generation above 2 (a hand-edited setting) is still one of the later generations.
  if (firmware_generation < 0) return std::nullopt;
  const auto clock = ReadClock(now_utc);
  if (!clock) return std::nullopt;
  Pairs& p = latest.pairs;
  const bool first_generation = firmware_generation == 0;
  switch (output_format) {
    case kFormatBrinestaff:
      return first_generation ? ParseLayoutA(line, p, latest.units, clock->year)
                              : ParseLayoutB(line, p, latest.units, clock->year);
    case kFormatSeries4:
      return ParseLayoutC(line, p, *clock);
    case kFormatSeries1Tide:
      return ParseLayoutD(line, p, latest.units, clock->year);
    case kFormatSeries1Met:
      return ParseLayoutE(line, p, clock->year);
    case kFormatSeries1Led:
      if (first_generation) return ParseLayoutF(line, port, p, *clock);
      return port == PortId::Instrument ? ParseLayoutG(line, p, *clock)
                                        : ParseLayoutH(line, p, latest.units, clock->year);
    default:
      return std::nullopt;
  }
}

}  // namespace hl
