// Every byte sequence must be parsed or rejected without crashing, hanging or reading out of
// bounds, whatever the format, generation and port.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Sentence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const hl::TDateTime kNow = hl::EncodeDate(2026, 3, 15) + hl::EncodeTime(10, 20, 30, 456);
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  hl::LatestValues latest;
  for (const std::string_view line : {raw, hl::TrimLine(raw)}) {
    for (int format = 0; format <= 4; ++format) {
      for (int generation = 0; generation <= 2; ++generation) {
        for (const hl::PortId port :
             {hl::PortId::Instrument, hl::PortId::Radio, hl::PortId::Gprs}) {
          const auto sample = hl::ParseSentence(line, port, format, generation, latest, kNow);
          // An accepted line always carries a real calendar date.
          if (sample && !hl::IsValidDate(hl::Decode(sample->date).year, 1, 1)) __builtin_trap();
        }
      }
    }
  }
  return 0;
}
