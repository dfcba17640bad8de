// Parsing one live line of each layout, as the port handlers do for every line received.

#include <benchmark/benchmark.h>

#include <string_view>

#include "core/Sentence.h"

namespace {

using hl::PortId;

// A fixed arrival time keeps runs repeatable. It lies 30.456 seconds after the 10:20:00 on 15
// March 2026 that the dated lines carry.
const hl::TDateTime kNow = hl::EncodeDate(2026, 3, 15) + hl::EncodeTime(10, 20, 30, 456);

// Parses the line once before timing starts, so a line that no longer matches its port, format and
// generation is reported as an error instead of timing the quick rejection path. The timed calls
// reuse the same latest values, so they start from what earlier parses left there.
void Parse(benchmark::State& state, std::string_view line, PortId port, int format,
           int generation) {
  hl::LatestValues latest;
  if (!hl::ParseSentence(line, port, format, generation, latest, kNow)) {
    state.SkipWithError("line rejected");
    return;
  }
  for (auto _ : state) {
    auto sample = hl::ParseSentence(line, port, format, generation, latest, kNow);
    benchmark::DoNotOptimize(sample);
    benchmark::ClobberMemory();
  }
}

void BM_LayoutA(benchmark::State& state) {
  Parse(state, "$PKRN,1,150326,102000,1.234,0.012,M,5.6,0.7,8.9,X,270,15,12.5*4F",
        PortId::Instrument, hl::kFormatBrinestaff, 0);
}
// Port and format are the same as for layout A; the generation and the sentence header differ.
void BM_LayoutB_Pkrn0(benchmark::State& state) {
  Parse(state, "$PKRN0,1,150326,102000,1.234,0.012,M,12.5,3.25*4F", PortId::Instrument,
        hl::kFormatBrinestaff, 1);
}
void BM_LayoutB_Pkrn1(benchmark::State& state) {
  Parse(state, "$PKRN1,1,150326,102000,5.6,0.7,8.9,X,270,15,1013.2,X,21.5,X,19.0,3.3,*4F",
        PortId::Radio, hl::kFormatBrinestaff, 2);
}
// The line is a bare number, with no station, date or time in it.
void BM_LayoutC(benchmark::State& state) {
  Parse(state, "1.234", PortId::Instrument, hl::kFormatSeries4, 0);
}
void BM_LayoutD(benchmark::State& state) {
  Parse(state, "STN:3 DATE:15/03/2026 10:20:00 TIDE M 1.234", PortId::Instrument,
        hl::kFormatSeries1Tide, 0);
}
void BM_LayoutE(benchmark::State& state) {
  Parse(state, "STN:3 DATE:15/03/2026 10:20:00 WS: 5.6 WG: 8.9 WD: 270 AT: 21.5 C",
        PortId::Instrument, hl::kFormatSeries1Met, 0);
}
// The blank after the hex escape matters: it ends the escape, which would otherwise take in the
// digits that follow.
void BM_LayoutF(benchmark::State& state) {
  Parse(state, "L\x12 1.234", PortId::Radio, hl::kFormatSeries1Led, 0);
}
void BM_LayoutG(benchmark::State& state) {
  Parse(state, "12.5,LED\x18 1.234", PortId::Instrument, hl::kFormatSeries1Led, 1);
}
// A weather sentence like the PKRN1 one, ending in the same LED text that layout G carries.
void BM_LayoutH(benchmark::State& state) {
  Parse(state,
        "$PKRN3,2,150326,102000,5.6,0.7,8.9,X,270,15,1013.2,X,21.5,X,19.0,3.3,12.5,LED\x18 1.234",
        PortId::Gprs, hl::kFormatSeries1Led, 2);
}

}  // namespace

BENCHMARK(BM_LayoutA);
BENCHMARK(BM_LayoutB_Pkrn0);
BENCHMARK(BM_LayoutB_Pkrn1);
BENCHMARK(BM_LayoutC);
BENCHMARK(BM_LayoutD);
BENCHMARK(BM_LayoutE);
BENCHMARK(BM_LayoutF);
BENCHMARK(BM_LayoutG);
BENCHMARK(BM_LayoutH);
