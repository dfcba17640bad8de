#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QValueAxis>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/ui/TMDIGraph.h"
#include "displays/ui/TMDIPredict.h"
#include "support/TestSupport.h"
#include "tides/ui/TPredictionFileDlg.h"
#include "tides/ui/TTideDatumsDlg.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// The independent computation of Honolulu's datums over 1983-2001 (tests/tides/fixtures).
std::map<std::string, double> IndependentDatums() {
  std::ifstream in(HL_TIDES_FIXTURES "/honolulu-noaa-computed.csv");
  std::map<std::string, double> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("datum,", 0) == 0) continue;
    out[line.substr(0, line.find(','))] = std::stod(line.substr(line.find(',') + 1));
  }
  return out;
}

// Pier with a prediction window and a graph window of its tide open in preset 1.
constexpr char kWindows[] =
    "[Display 1]\nForm Screens=2\nForm Style 1=MDIPredict1\nAction Flag 01=4\n"
    "Form Style 2=MDIGraph\nAction Flag 02=4\n";

class TideDatumsUi : public ::testing::Test {
 protected:
  TideDatumsUi() : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30)), ports(scheduler) {
    App();
    scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
    std::filesystem::create_directories(dir.path() + "/Setup");
    dir.Write("Setup/HARBOURLINE.INI", std::string(test::kPierConfig) + kWindows);
    ports.Add(4, 19200).B().Open();
    Start();
  }
  void Start() {
    form.reset();
    form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
    form->resize(1100, 800);
    form->show();
    scheduler.AdvanceBy(1000);
  }
  TTideDatumsDlg* Open() {
    form->FindAction("TideDatums")->trigger();
    return form->findChild<TTideDatumsDlg*>("TideDatumsDialog");
  }
  void Wait(TTideDatumsDlg* dlg) {
    // The work is real and runs on its own thread: wait for its result, at most a minute.
    for (int i = 0; i < 6000 && dlg->Busy(); ++i) {
      scheduler.ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(dlg->Busy());
  }
  template <typename W>
  W* Window() {
    for (DisplayWindow* w : form->DisplayWindows())
      if (auto* found = dynamic_cast<W*>(w)) return found;
    return nullptr;
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  std::unique_ptr<TMainForm> form;
};

// From a constants file: the table over the epoch, with the epoch and the source, as an
// independent computation has them; saved, the chosen datums become reference lines of the
// prediction and graph windows where the levels would be drawn, and they are there again after a
// restart. The axes are given a range that holds them (levels outside it are not drawn).
TEST_F(TideDatumsUi, ComputesSavesAndDrawsTheChosenDatums) {
  TTideDatumsDlg* dlg = Open();
  ASSERT_TRUE(dlg);
  EXPECT_FALSE(dlg->SaveButton()->isEnabled());
  dlg->SelectSource(TTideDatumsDlg::Source::kConstantsFile);
  dlg->ConstantsEdit()->setText(HL_TIDES_FIXTURES "/honolulu-noaa.csv");
  dlg->ComputeButton()->click();
  Wait(dlg);
  ASSERT_EQ(dlg->Table()->rowCount(), 15) << dlg->StatusLabel()->text().toStdString();
  const auto reference = IndependentDatums();
  ASSERT_EQ(reference.size(), 13u);
  std::map<std::string, double> shown;
  for (int r = 0; r < dlg->Table()->rowCount(); ++r)
    shown[dlg->Table()->item(r, 0)->text().toStdString()] =
        dlg->Table()->item(r, 1)->text().toDouble();
  for (const auto& [name, value] : reference) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(shown.count(name));
    EXPECT_NEAR(shown[name], value, 0.01);
  }
  EXPECT_TRUE(dlg->SourceLabel()->text().contains("Epoch 1983-2001"));
  EXPECT_TRUE(dlg->SourceLabel()->text().contains("honolulu-noaa.csv"));

  // MLW left out; the prediction file of this station is referred to LAT.
  dlg->LineBox("MLW")->setChecked(false);
  dlg->ReferToLatBox()->setChecked(true);
  dlg->SaveButton()->click();
  IniDocument ini;
  ASSERT_FALSE(ini.Load(dir.File("Setup/HARBOURLINE.INI")));
  EXPECT_EQ(ini.ReadInteger("Tide Datums", "Epoch From", 0), 1983);
  EXPECT_EQ(ini.ReadInteger("Tide Datums", "Epoch To", 0), 2001);
  EXPECT_EQ(ini.ReadString("Tide Datums", "Reference Lines", ""), "MHHW,MHW,MSL,MLLW");
  EXPECT_EQ(ini.ReadInteger("Tide Datums", "Refer To LAT", 0), 1);
  EXPECT_NEAR(std::stod(ini.ReadString("Tide Datums", "MHHW", "0")), reference.at("MHHW"), 0.01);
  EXPECT_NE(ini.ReadString("Tide Datums", "Source", "").find("honolulu-noaa.csv"),
            std::string::npos);

  // The lines lie where a point of the level would be drawn on the window's value axis.
  const auto check_lines = [&](ChartWindow* window, QValueAxis* axis, QXYSeries* on_axis) {
    ASSERT_TRUE(window && axis && on_axis);
    axis->setRange(-0.5, 1.5);
    window->grab();
    ASSERT_EQ(window->ReferenceLines().size(), 4u);
    ASSERT_EQ(window->ReferenceLabels().size(), 4u);
    const char* names[] = {"MHHW", "MHW", "MSL", "MLLW"};
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(names[k]);
      const double above_lat = reference.at(names[k]) - reference.at("LAT");
      EXPECT_TRUE(window->ReferenceLabels()[k]->text().startsWith(names[k]));
      EXPECT_NEAR(window->ReferenceLabels()[k]->text().section(' ', 1).toDouble(), above_lat,
                  0.011);
      if (above_lat < axis->min() || above_lat > axis->max()) continue;
      const QPointF at = window->Chart()->mapToPosition(QPointF(0, above_lat), on_axis);
      EXPECT_NEAR(window->ReferenceLines()[k]->line().y1(), at.y(), 1.0);
      EXPECT_NEAR(window->ReferenceLines()[k]->line().length(), window->Chart()->plotArea().width(),
                  1.0);
    }
  };
  TMDIPredict* predict = Window<TMDIPredict>();
  ASSERT_TRUE(predict);
  check_lines(predict, predict->PredictedAxis(), predict->DayLine());
  // The graph draws them against the tide's own axis.
  TMDIGraph* graph = Window<TMDIGraph>();
  ASSERT_TRUE(graph);
  ASSERT_EQ(graph->Observed().Count(), 1);
  check_lines(graph, graph->DrawnAxis(0), graph->ObservedLine(0));
  test::SaveScreenshot(*dlg, "tide-datums-dialog.png");
  predict->parentWidget()->setGeometry(0, 0, 1000, 340);
  graph->parentWidget()->setGeometry(0, 340, 1000, 340);
  test::SaveScreenshot(*form, "tide-datums-windows.png");

  // After a restart the station has them again: the dialog shows them, the window draws them.
  Start();
  predict = Window<TMDIPredict>();
  ASSERT_TRUE(predict);
  check_lines(predict, predict->PredictedAxis(), predict->DayLine());
  dlg = Open();
  ASSERT_TRUE(dlg);
  ASSERT_TRUE(dlg->Shown());
  EXPECT_EQ(dlg->Shown()->lines, (std::vector<std::string>{"MHHW", "MHW", "MSL", "MLLW"}));
  EXPECT_TRUE(dlg->ReferToLatBox()->isChecked());
  EXPECT_NEAR(dlg->Shown()->datums.lat, reference.at("LAT"), 0.01);
}

// "Make Prediction File…" with chart datum LAT: the offset is minus the epoch's LAT of the
// constants (as the independent computation has it), no hour is below 0 and the header says so.
TEST_F(TideDatumsUi, APredictionFileOnChartDatumLat) {
  std::filesystem::create_directories(dir.path() + "/Prediction");
  form->FindAction("MakePredictionFile")->trigger();
  auto* dlg = form->findChild<TPredictionFileDlg*>("MakePredictionFileDialog");
  ASSERT_TRUE(dlg);
  dlg->ConstantsEdit()->setText(HL_TIDES_FIXTURES "/honolulu-noaa.csv");
  dlg->YearBox()->setValue(2026);
  dlg->OffsetBox()->setValue(-5);  // not used
  dlg->ChartDatumLatBox()->setChecked(true);
  EXPECT_FALSE(dlg->OffsetBox()->isEnabled());
  dlg->MakeButton()->click();
  for (int i = 0; i < 6000 && dlg->Busy(); ++i) {
    scheduler.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(dlg->Busy());
  const std::string report = dlg->Report()->toPlainText().toStdString();
  ASSERT_NE(report.find("Wrote"), std::string::npos) << report;
  const std::string path = dir.File("Prediction/Slot1_2026.kp04");
  std::ifstream file(path);
  std::string header;
  std::getline(file, header);
  EXPECT_NE(header.find("chart datum LAT 1983-2001 ("), std::string::npos) << header;
  // Honolulu's constants are above its station datum, so LAT is too.
  const std::size_t at = header.find("LAT 1983-2001 (") + 15;
  EXPECT_NEAR(std::stod(header.substr(at)), IndependentDatums().at("LAT"), 0.01);
  EXPECT_NE(header.find(" m above the constants' datum)", at), std::string::npos) << header;
  double lowest = 1e9;
  for (int h = 0; h < 8760; ++h)
    lowest = std::min(lowest, form->station().predictions().PredictedHeightAt(
                                  1, EncodeDate(2026, 1, 1) + h / 24.0));
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(lowest, 0.15);  // 2026 comes near the epoch's lowest
}

// What cannot give datums says why, and nothing is offered for saving.
TEST_F(TideDatumsUi, RefusesWhatGivesNoDatums) {
  dir.Write("no-tide.csv", "Z0,1.0\nSA,0.1,20\n");
  TTideDatumsDlg* dlg = Open();
  ASSERT_TRUE(dlg);
  dlg->SelectSource(TTideDatumsDlg::Source::kConstantsFile);
  dlg->ConstantsEdit()->setText(QString::fromStdString(dir.File("no-tide.csv")));
  dlg->ComputeButton()->click();
  Wait(dlg);
  EXPECT_TRUE(dlg->StatusLabel()->text().startsWith("No datums:"))
      << dlg->StatusLabel()->text().toStdString();
  EXPECT_FALSE(dlg->SaveButton()->isEnabled());
  EXPECT_EQ(dlg->Table()->rowCount(), 0);
}

}  // namespace
}  // namespace hl
