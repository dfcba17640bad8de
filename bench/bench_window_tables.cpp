// DataUpdate of the scroll, last data, surge graph and wind rose windows, offscreen on the virtual
// clock, with all 75 channels of five full stations known: the scroll and last data windows show
// every one of them. Each iteration files a new sample time into row 0 of every channel (not
// timed) and times the window's DataUpdate; the "AndPaint" variants also time drawing the whole
// window (1200 x 700 pixels) afterwards.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTableView>
#include <memory>
#include <string>

#include "BenchRoot.h"
#include "OffscreenApp.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/NumberFormat.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDILastSD.h"
#include "displays/ui/TMDIRoseGraph.h"
#include "displays/ui/TMDIScroll.h"
#include "displays/ui/TMDISurgeGraph.h"

namespace {

using hl::bench::App;
using hl::bench::BenchRoot;

const hl::TDateTime kStart = hl::EncodeDate(2028, 3, 1) + hl::EncodeTime(10, 0, 0);

// Five stations with all fifteen slots fitted: 75 channels.
std::string FullStationsIni() {
  std::string ini = "[Display]\nView Points=60\nIndex=1\n[Site]\nMultiGauge=1\n";
  for (int k = 1; k <= 5; ++k) {
    ini += "[Station " + std::to_string(k) + "]\nName=Station" + std::to_string(k) + "\n";
    for (int slot = 0; slot < 15; ++slot)
      ini += "[Serial " + std::to_string(15 * (k - 1) + slot) + "]\nFitted=1\nLabel=L" +
             std::to_string(slot) + "\nUnits=M\nMax=0.5\nMin=0.0\n";
  }
  return ini;
}

class Windows {
 public:
  Windows() : root_("hl-bench-window-tables"), scheduler_(kStart), ports_(scheduler_) {
    App();
    root_.WriteIni(FullStationsIni());
    scheduler_.SetEventPump([] { QCoreApplication::processEvents(); });
    form_ = std::make_unique<hl::TMainForm>(scheduler_, ports_, root_.path());
    form_->resize(1280, 800);
    form_->show();
    scheduler_.AdvanceBy(1000);
  }
  ~Windows() { form_.reset(); }

  template <typename W>
  W* Open(hl::DisplayType type, bool all_channels) {
    hl::DisplayWindow* window = form_->OpenDisplay(type, true);
    if (all_channels)
      for (int n = 1; n <= Store().ChannelCount(); ++n) window->PerformAction(n);
    window->parentWidget()->resize(1200, 700);
    QCoreApplication::processEvents();
    return dynamic_cast<W*>(window);
  }
  hl::Store& Store() { return form_->station().store(); }

  // A new sample time in row 0 of every channel, values that change from sample to sample.
  void NextSample() {
    ++k_;
    const hl::TDateTime at = kStart + k_ / 1440.0;
    const std::string value = hl::FormatFloat("###0.000", 1.0 + (k_ % 97) * 0.01);
    const std::string spread = hl::FormatFloat("##0.000", (k_ % 7) * 0.1);
    for (int c = 0; c < Store().ChannelCount(); ++c) {
      Store().SetCell(0, 2 * c + 1, value, hl::DatePart(at), hl::TimePart(at));
      Store().SetCell(0, 2 * c + 2, spread, hl::DatePart(at), hl::TimePart(at));
    }
  }

 private:
  BenchRoot root_;
  hl::VirtualScheduler scheduler_;
  hl::MemoryLinkProvider ports_;
  std::unique_ptr<hl::TMainForm> form_;
  int k_ = 0;
};

template <typename W>
void RunDataUpdate(benchmark::State& state, hl::DisplayType type, bool all_channels, bool paint) {
  Windows windows;
  W* window = windows.Open<W>(type, all_channels);
  if (!window || windows.Store().ChannelCount() != 75) {
    state.SkipWithError("the window or the 75 channels are missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    windows.NextSample();
    state.ResumeTiming();
    window->DataUpdate();
    if (paint) {
      // The chart's scene takes its changes on the event loop; grab draws the whole window.
      QCoreApplication::processEvents();
      benchmark::DoNotOptimize(window->grab());
    }
  }
}

// The repaint alone after each sample (its DataUpdate not timed): the event loop's pass that
// lays the view out and paints what the sample changed into the window's backing store, as the
// screen gets it. The paints of the grid are counted, so a pass that painted nothing shows.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_ScrollRepaint75(benchmark::State& state) {
  Windows windows;
  auto* window = windows.Open<hl::TMDIScroll>({hl::DisplayKind::kScroll, 0}, true);
  if (!window || windows.Store().ChannelCount() != 75) {
    state.SkipWithError("the window or the 75 channels are missing");
    return;
  }
  PaintCounter counter;
  QTableView* view = window->findChild<QTableView*>();
  view->viewport()->installEventFilter(&counter);
  for (auto _ : state) {
    state.PauseTiming();
    windows.NextSample();
    window->DataUpdate();
    state.ResumeTiming();
    QCoreApplication::processEvents();
  }
  state.counters["paints_per_sample"] =
      static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
  if (counter.paints < state.iterations()) state.SkipWithError("a sample was not painted");
}

void BM_ScrollDataUpdate75(benchmark::State& state) {
  RunDataUpdate<hl::TMDIScroll>(state, {hl::DisplayKind::kScroll, 0}, true, false);
}
void BM_ScrollDataUpdate75AndPaint(benchmark::State& state) {
  RunDataUpdate<hl::TMDIScroll>(state, {hl::DisplayKind::kScroll, 0}, true, true);
}
void BM_LastDataDataUpdate75(benchmark::State& state) {
  RunDataUpdate<hl::TMDILastSD>(state, {hl::DisplayKind::kLastData, 0}, true, false);
}
void BM_LastDataDataUpdate75AndPaint(benchmark::State& state) {
  RunDataUpdate<hl::TMDILastSD>(state, {hl::DisplayKind::kLastData, 0}, true, true);
}
void BM_SurgeGraphDataUpdate(benchmark::State& state) {
  RunDataUpdate<hl::TMDISurgeGraph>(state, {hl::DisplayKind::kSurgeGraph, 0}, false, false);
}
void BM_SurgeGraphDataUpdateAndPaint(benchmark::State& state) {
  RunDataUpdate<hl::TMDISurgeGraph>(state, {hl::DisplayKind::kSurgeGraph, 0}, false, true);
}
void BM_WindRoseDataUpdate(benchmark::State& state) {
  RunDataUpdate<hl::TMDIRoseGraph>(state, {hl::DisplayKind::kRoseGraph, 1}, false, false);
}
void BM_WindRoseDataUpdateAndPaint(benchmark::State& state) {
  RunDataUpdate<hl::TMDIRoseGraph>(state, {hl::DisplayKind::kRoseGraph, 1}, false, true);
}
// The clock tick's stale pass over a last data window of 75 rows, every second.
void BM_LastDataStaleTick75(benchmark::State& state) {
  Windows windows;
  auto* window = windows.Open<hl::TMDILastSD>({hl::DisplayKind::kLastData, 0}, true);
  windows.NextSample();
  window->DataUpdate();
  for (auto _ : state) window->StaleTick();
}

BENCHMARK(BM_ScrollDataUpdate75)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_ScrollDataUpdate75AndPaint)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ScrollRepaint75)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_LastDataDataUpdate75)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LastDataDataUpdate75AndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurgeGraphDataUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurgeGraphDataUpdateAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindRoseDataUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindRoseDataUpdateAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LastDataStaleTick75)->Unit(benchmark::kMicrosecond);

}  // namespace
