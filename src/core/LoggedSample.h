#pragma once
// One sample of one channel as the store logs it: what the daily file writes, the quality control
// flags, the network publishes and the later consumers take. Each gets the same value, so what is
// published and flagged is what was written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace hl {

// One flag per quality test, in the order of a QC file's columns, and the aggregate; the digits
// of the flag scale (1 good, 2 not evaluated, 3 suspect, 4 fail, 9 missing).
inline constexpr int kSampleFlagTests = 11;
struct SampleFlags {
  std::array<uint8_t, kSampleFlagTests> tests{};
  uint8_t aggregate = 0;
};

struct LoggedSample {
  int station = 0;  // 1 to 5
  int channel = 0;  // the store's channel, from 0
  // The row's date and time, the instrument's (which keeps UTC), as the files write them.
  TDateTime date = 0;
  TDateTime time = 0;
  // The number the text shows; none for "9999.999" (no data) or a text that is no number.
  std::optional<double> value;
  std::optional<double> spread;
  std::string text;         // the value as written, with the channel's mask
  std::string spread_text;  // the spread as written
  // The quality tests' flags, given by the quality control before the other consumers see the
  // sample (the spike test decides only with the next sample, so it is undecided here); none
  // while the channel has no tests.
  std::optional<SampleFlags> flags;

  TDateTime Instant() const { return JoinDateTime(date, time); }
};

// The number a logged text shows: surrounding blanks are passed over; "9999.999", an empty text
// and anything that is no finite number give none.
std::optional<double> LoggedValueOf(std::string_view text);

}  // namespace hl
