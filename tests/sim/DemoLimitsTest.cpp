#include <gtest/gtest.h>

#include <filesystem>

#include "base/IniDocument.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "instrument-sim/TideCurve.h"
#include "quality/Alarms.h"
#include "quality/ChannelQc.h"
#include "quality/QcConfig.h"

namespace hl::sim {
namespace {

// The demo's limits judge the simulated gauges the demo runs beside: a day of the simulated
// instrument's readings at its live rate of one a second must pass every test the demo
// configures, and the demo's alarms must stay quiet, or an operator trying the demo learns to
// acknowledge alarms without reading them.
TEST(DemoLimits, TheSimulatedGaugesPassTheDemosTestsAndRaiseNoAlarm) {
  const std::filesystem::path demo_ini =
      std::filesystem::path(DemoPredictionFile()).parent_path().parent_path() / "Setup" /
      "HARBOURLINE.INI";
  IniDocument ini;
  ASSERT_FALSE(ini.Load(demo_ini.string()));

  VirtualScheduler scheduler(EncodeDate(2026, 3, 5), 0);
  MemoryLinkPair line(scheduler);
  SimulatedInstrument sim(scheduler, line.B());
  std::string error;
  auto curve = PredictionTideCurve(DemoPredictionFile(), scheduler.clock(), &error);
  ASSERT_TRUE(curve) << error;
  sim.SetTideCurve(*curve);
  sim.state().wind_units = 0;  // knots, as the demo's wind channel is set

  struct Watched {
    const char* channel;
    double LiveReading::*value;
    ChannelQc qc{ChannelQcConfig{}};
    ChannelQcConfig config{};
    int fails = 0;
    int suspects = 0;
    int high_run = 0;
    int raises = 0;
    bool high_active = false;
  };
  Watched watched[] = {{"Pier Tide", &LiveReading::tide},
                       {"Breakwater Tide", &LiveReading::tide},
                       {"Pier Wind Speed", &LiveReading::wind_speed}};
  for (Watched& w : watched) {
    std::vector<QcConfigProblem> problems;
    w.config = ReadChannelQc(ini, w.channel, &problems);
    ASSERT_TRUE(problems.empty()) << w.channel << ": " << problems.front().Text();
    ASSERT_TRUE(w.config.AnyTest()) << w.channel;
    w.qc.Reset(w.config);
  }

  constexpr int kSamples = 86400;
  for (int i = 0; i < kSamples; ++i) {
    scheduler.AdvanceBy(1000);
    const LiveReading r = sim.TakeReading();
    const double t = ToUnixSeconds(r.time);
    for (Watched& w : watched) {
      const double v = r.*(w.value);
      const QcRecord* done = w.qc.Push(t, v);
      for (const QcRecord* rec : {done, w.qc.Newest()}) {
        if (!rec) continue;
        w.fails += rec->aggregate == QcFlag::kFail;
        w.suspects += rec->aggregate == QcFlag::kSuspect;
      }
      if (w.config.high) {
        const int step = ThresholdRule::Step(true, w.config.high->threshold, w.config.high->clear,
                                             w.config.high->samples, w.high_active, v, w.high_run);
        if (step > 0) ++w.raises;
        if (step != 0) w.high_active = step > 0;
      }
    }
  }
  for (const Watched& w : watched) {
    EXPECT_EQ(w.fails, 0) << w.channel;
    // Suspect now and then is the noise of a real gauge; one sample in a thousand at most.
    EXPECT_LT(w.suspects, kSamples / 1000) << w.channel;
    EXPECT_EQ(w.raises, 0) << w.channel;
  }
}

}  // namespace
}  // namespace hl::sim
