// The main window's two hot paths, offscreen on the virtual clock:
// - the start-up sequence, from Timer6 firing to "Comms Wizard" enabled, with five prediction
//   files of a 366-day year and a preset of six simple displays;
// - Update_Data with twenty simple displays open: one StoreSample through the station reaching
//   every window (and, separately, the repaint that follows it).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <chrono>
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
#include "displays/ui/TMDIFont.h"

namespace {

using hl::bench::App;
using hl::bench::BenchRoot;

const hl::TDateTime kStart = hl::EncodeDate(2028, 3, 1) + hl::EncodeTime(10, 0, 0);

// Five stations of tide, surge and prediction, nothing logged to files.
std::string StationsIni() {
  std::string ini = "[Display]\nView Points=60\nIndex=1\n";
  for (int k = 1; k <= 5; ++k) {
    ini += "[Station " + std::to_string(k) + "]\nName=Station" + std::to_string(k) + "\n";
    for (int slot = 0; slot < 3; ++slot)
      ini += "[Serial " + std::to_string(15 * (k - 1) + slot) + "]\nFitted=1\nLabel=L" +
             std::to_string(slot) + "\nUnits=M\n";
  }
  return ini;
}

struct Program {
  explicit Program(const std::string& root) : scheduler(kStart), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    form = std::make_unique<hl::TMainForm>(scheduler, ports, root);
    form->resize(1280, 800);
    form->show();
  }
  ~Program() { form.reset(); }
  bool WizardEnabled() const { return form->FindAction("CommsWizard")->isEnabled(); }

  hl::VirtualScheduler scheduler;
  hl::MemoryLinkProvider ports;
  std::unique_ptr<hl::TMainForm> form;
};

void BM_StartupSequence(benchmark::State& state) {
  BenchRoot root("hl-bench-window-startup");
  std::string ini = StationsIni() + "[File]\n";
  for (int n = 1; n <= 5; ++n)
    ini += "Prediction File Name " + std::to_string(n) + "=" + root.WritePrediction(n) + "\n";
  ini += "[Site]\nMultiGauge=1\n[Display 1]\nForm Name=Six\nForm Screens=6\n";
  for (int i = 1; i <= 6; ++i) {
    const std::string s = std::to_string(i);
    ini += "Form Style " + s + "=MDIFont" + (i > 1 ? "_" + std::to_string(i - 1) : "") + "\n";
    ini += "Action Flag 0" + s + "=" + std::to_string(1 << (i - 1)) + "\n";
    ini += "Form Top " + s + "=" + std::to_string(160 * ((i - 1) / 3)) + "\n";
    ini += "Form Left " + s + "=" + std::to_string(420 * ((i - 1) % 3)) + "\n";
    ini += "Form Width " + s + "=420\nForm Height " + s + "=160\nFont Size " + s + "=48\n";
  }
  root.WriteIni(ini);

  for (auto _ : state) {
    state.PauseTiming();
    {
      Program program(root.path());
      // Everything up to the moment Timer6 is due is the first showing, not the sequence.
      program.scheduler.AdvanceBy(999);
      if (program.WizardEnabled()) {
        state.SkipWithError("the wizard was enabled before Timer6 fired");
        break;
      }
      state.ResumeTiming();
      program.scheduler.AdvanceBy(1);  // Timer6 fires: the whole start-up sequence runs here
      state.PauseTiming();
      if (!program.WizardEnabled() || program.form->DisplayWindows().size() != 6) {
        state.SkipWithError("the start-up sequence did not finish with six windows");
        break;
      }
      const hl::Predictions& predictions = program.form->station().predictions();
      bool loaded = true;
      for (int n = 1; n <= 5; ++n)
        loaded = loaded && predictions.PredictedHeightAt(n, kStart + 100.5) > 1.0;
      if (!loaded) {
        state.SkipWithError("a prediction file was not loaded");
        break;
      }
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupSequence)->Unit(benchmark::kMillisecond)->Iterations(10);

// Twenty simple displays over the fifteen channels, then one new sample per iteration.
class TwentyDisplays {
 public:
  TwentyDisplays() : root_("hl-bench-window-update") {
    root_.WriteIni(StationsIni());
    program_ = std::make_unique<Program>(root_.path());
    program_->scheduler.AdvanceBy(1000);
    for (int i = 0; i < 20; ++i) {
      hl::DisplayWindow* window = program_->form->OpenDisplay({hl::DisplayKind::kSimple, 0}, true);
      window->PerformAction(1 + i % 15);
      windows_.push_back(dynamic_cast<hl::TMDIFont*>(window));
    }
    QCoreApplication::processEvents();
    sample_.station = 1;
    sample_.date = hl::EncodeDate(2028, 3, 1);
  }

  bool Ready() const {
    return program_->WizardEnabled() && windows_.size() == 20 &&
           program_->form->DisplayWindows().size() == 20;
  }
  // Files the next second's sample of station 1; the tide value changes every time.
  void StoreNext() {
    sample_.time = hl::FromMilliseconds(1000LL * (36000 + ++second_ % 40000));
    sample_.instant = sample_.date + sample_.time;
    latest_.pairs[0] = {1.0 + 0.001 * (second_ % 1000), 0.01};
    program_->form->station().store().StoreSample(sample_, latest_);
  }
  // Both windows on station 1's tide (channel 3) show the value just filed.
  bool Reached() const {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%.3f", 1.0 + 0.001 * (second_ % 1000));
    return windows_[2]->LabelText() == expected && windows_[17]->LabelText() == expected;
  }

 private:
  BenchRoot root_;
  std::unique_ptr<Program> program_;
  std::vector<hl::TMDIFont*> windows_;
  hl::ParsedSample sample_;
  hl::LatestValues latest_;
  int second_ = 0;
};

void BM_UpdateDataTwentySimpleDisplays(benchmark::State& state) {
  TwentyDisplays displays;
  if (!displays.Ready()) {
    state.SkipWithError("twenty displays did not open");
    return;
  }
  for (auto _ : state) displays.StoreNext();
  if (!displays.Reached()) state.SkipWithError("the sample did not reach the windows");
}
BENCHMARK(BM_UpdateDataTwentySimpleDisplays)->Unit(benchmark::kMicrosecond);

// The same, with the repaint the event loop does after each sample.
void BM_UpdateDataTwentySimpleDisplaysRepainted(benchmark::State& state) {
  TwentyDisplays displays;
  if (!displays.Ready()) {
    state.SkipWithError("twenty displays did not open");
    return;
  }
  for (auto _ : state) {
    displays.StoreNext();
    QCoreApplication::processEvents();
  }
  if (!displays.Reached()) state.SkipWithError("the sample did not reach the windows");
}
BENCHMARK(BM_UpdateDataTwentySimpleDisplaysRepainted)->Unit(benchmark::kMicrosecond);

}  // namespace
