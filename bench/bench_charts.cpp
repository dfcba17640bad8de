// The chart windows' two hot paths, offscreen on the virtual clock:
// - "Day" of a prediction window: 1,440 predicted minutes of today redrawn, with a day of
//   observed tide (1,440 samples a minute apart) laid over it from the history;
// - the live update of a graph window with ten series, each taking one new point and losing its
//   oldest.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineSeries>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchRoot.h"
#include "OffscreenApp.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"

namespace {

using hl::bench::App;
using hl::bench::BenchRoot;

const hl::TDateTime kDay = hl::EncodeDate(2028, 3, 1);

// Five stations of predicted tide, surge and tide: fifteen channels, nothing logged to files.
std::string StationsIni(int view_points) {
  std::string ini = "[Display]\nView Points=" + std::to_string(view_points) + "\nIndex=1\n";
  for (int k = 1; k <= 5; ++k) {
    ini += "[Station " + std::to_string(k) + "]\nName=Station" + std::to_string(k) + "\n";
    for (int slot = 0; slot < 3; ++slot)
      ini += "[Serial " + std::to_string(15 * (k - 1) + slot) + "]\nFitted=1\nLabel=L" +
             std::to_string(slot) + "\nUnits=M\n";
  }
  return ini;
}

struct Program {
  Program(const std::string& root, hl::TDateTime start) : scheduler(start), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    form = std::make_unique<hl::TMainForm>(scheduler, ports, root);
    form->resize(1280, 800);
    form->show();
    scheduler.AdvanceBy(1000);  // the start-up sequence
  }
  ~Program() { form.reset(); }

  // Files a sample of a station at a time of kDay, its tide being tide.
  void Store(int station, hl::TDateTime time, double tide) {
    hl::ParsedSample sample;
    sample.station = station;
    sample.date = kDay;
    sample.time = time;
    sample.instant = kDay + time;
    hl::LatestValues latest;
    latest.pairs[0] = {tide, 0.01};
    form->station().store().StoreSample(sample, latest);
  }

  hl::VirtualScheduler scheduler;
  hl::MemoryLinkProvider ports;
  std::unique_ptr<hl::TMainForm> form;
};

// Prediction window 1 over a full window, with station 1's tide (channel 3) laid over it and a
// day of tide a minute apart in the history, each sample half a minute past.
class DayOfTide {
 public:
  DayOfTide() : root_("hl-bench-charts-day") {
    root_.WriteIni(StationsIni(1440) + "[File]\nPrediction File Name 1=" + root_.WritePrediction() +
                   "\n");
    program_ = std::make_unique<Program>(root_.path(), kDay + hl::EncodeTime(23, 59, 45));
    for (int m = 0; m < 1440; ++m)
      program_->Store(1, hl::EncodeTime(m / 60, m % 60, 30), 2.0 + 0.5 * std::sin(m / 100.0));
    window_ = dynamic_cast<hl::TMDIPredict*>(
        program_->form->OpenDisplay({hl::DisplayKind::kPrediction, 1}, true));
    if (!window_) return;
    window_->parentWidget()->setGeometry(0, 0, 1270, 700);
    window_->PerformAction(3);
    window_->Day();
    QCoreApplication::processEvents();
  }

  hl::TMDIPredict* window() const { return window_; }
  // Both curves drawn in full, with the predicted heights of the file.
  bool Drawn() const {
    return window_ && window_->DayLine()->count() == 1440 && window_->Observed().Count() == 1 &&
           window_->ObservedLine(0)->count() == 1440 && window_->DayLine()->at(600).y() > 1.0;
  }

 private:
  BenchRoot root_;
  std::unique_ptr<Program> program_;
  hl::TMDIPredict* window_ = nullptr;
};

void BM_PredictionDay(benchmark::State& state) {
  DayOfTide day;
  if (!day.Drawn()) {
    state.SkipWithError("the day was not drawn");
    return;
  }
  for (auto _ : state) day.window()->Day();
  if (!day.Drawn()) state.SkipWithError("the day was not drawn again");
}
BENCHMARK(BM_PredictionDay)->Unit(benchmark::kMillisecond);

// The same, with the repaint the event loop does after it.
void BM_PredictionDayRepainted(benchmark::State& state) {
  DayOfTide day;
  if (!day.Drawn()) {
    state.SkipWithError("the day was not drawn");
    return;
  }
  for (auto _ : state) {
    day.window()->Day();
    day.window()->repaint();
    QCoreApplication::processEvents();
  }
  if (!day.Drawn()) state.SkipWithError("the day was not drawn again");
}
BENCHMARK(BM_PredictionDayRepainted)->Unit(benchmark::kMillisecond);

// A graph window on channels 1 to 10 (stations 1 to 3 and the first channel of station 4), its
// series full with the 61 points "View Points" 60 allows.
class TenSeries {
 public:
  TenSeries() : root_("hl-bench-charts-graph") {
    root_.WriteIni(StationsIni(60));
    program_ = std::make_unique<Program>(root_.path(), kDay + hl::EncodeTime(12, 0, 0));
    window_ = dynamic_cast<hl::TMDIGraph*>(
        program_->form->OpenDisplay({hl::DisplayKind::kGraph, 0}, true));
    if (!window_) return;
    window_->parentWidget()->setGeometry(0, 0, 1270, 380);
    for (int n = 1; n <= 10; ++n) window_->PerformAction(n);
    for (int k = 0; k < 70; ++k) StoreNext();
    window_->InitialUpdate();  // the 60 rows of the history
    StoreNext();
    window_->DataUpdate();  // and the 61st point
    QCoreApplication::processEvents();
    // From here on a new sample reaches the window only through the timed DataUpdate.
    program_->form->station().cycle().SetGate(hl::DisplayGate::kClosed);
  }

  hl::TMDIGraph* window() const { return window_; }
  // One new sample of stations 1 to 4, a second after the last.
  void StoreNext() {
    ++second_;
    const hl::TDateTime time = hl::FromMilliseconds(1000LL * (36000 + second_ % 40000));
    for (int station = 1; station <= 4; ++station)
      program_->Store(station, time, 1.0 + 0.001 * (second_ % 1000) + station);
  }
  // Ten full series, the newest point of each the sample just filed.
  bool Reached() const {
    if (!window_ || window_->Observed().Count() != 10) return false;
    for (int s = 0; s < 10; ++s) {
      const QLineSeries* line = window_->ObservedLine(s);
      if (line->count() != 61 ||
          window_->Observed().Points(s).back().x !=
              kDay + hl::FromMilliseconds(1000LL * (36000 + second_ % 40000)))
        return false;
    }
    return true;
  }

 private:
  BenchRoot root_;
  std::unique_ptr<Program> program_;
  hl::TMDIGraph* window_ = nullptr;
  int second_ = 0;
};

void BM_GraphDataUpdateTenSeries(benchmark::State& state) {
  TenSeries graph;
  if (!graph.Reached()) {
    state.SkipWithError("ten series were not filled");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    QCoreApplication::processEvents();  // the repaint of the last update, not timed
    graph.StoreNext();
    state.ResumeTiming();
    graph.window()->DataUpdate();
  }
  if (!graph.Reached()) state.SkipWithError("the sample did not reach the ten series");
}
BENCHMARK(BM_GraphDataUpdateTenSeries)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same, with the repaint the event loop does after each update.
void BM_GraphDataUpdateTenSeriesRepainted(benchmark::State& state) {
  TenSeries graph;
  if (!graph.Reached()) {
    state.SkipWithError("ten series were not filled");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    graph.StoreNext();
    state.ResumeTiming();
    graph.window()->DataUpdate();
    graph.window()->repaint();
    QCoreApplication::processEvents();
  }
  if (!graph.Reached()) state.SkipWithError("the sample did not reach the ten series");
}
BENCHMARK(BM_GraphDataUpdateTenSeriesRepainted)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
