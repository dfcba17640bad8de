#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "export/ui/TExportDialog.h"
#include "support/NetcdfRead.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"

namespace hl {
namespace {

using test::App;

// Waits for the export's thread to hand its result to the dialog, through the logic's scheduler.
bool WaitForResult(TExportDialog& dialog, VirtualScheduler& scheduler) {
  for (int i = 0; i < 1000; ++i) {
    scheduler.ProcessEvents();
    if (!dialog.Running() && dialog.ResultText() != "Exporting...") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<double> Variable(const std::string& path, const char* name) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the export's thread opened the library
  return test::NetcdfDoubles(path, name);
}

// The demo root with both gauges fed for three minutes over the radio port: the first two
// minutes are logged (a sample is logged when the next one begins).
TEST(DemoExport, FileMenuExportsEachStationAndReportsWhatTheFilesHold) {
  App();
  test::TempDir dir;
  test::PrepareDemoRoot(dir);
  if (HasFatalFailure()) return;
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  ports.Add(2, 19200).B().Open();
  TMainForm form(scheduler, ports, dir.path());
  form.show();
  scheduler.AdvanceBy(1000);
  form.station().cycle().StartLiveMode();
  const char* pier[] = {"$PKRN,1,010326,100000,2.347,0.012,x,7.4,0.8,,x,245,6,0*00\r",
                        "$PKRN,1,010326,100100,2.351,0.011,x,7.6,0.7,,x,250,5,0*00\r",
                        "$PKRN,1,010326,100200,2.355,0.013,x,7.1,0.9,,x,240,7,0*00\r"};
  const char* breakwater[] = {"$PKRN,2,010326,100000,1.982,0.010,x,,,,x,,,0*00\r",
                              "$PKRN,2,010326,100100,1.990,0.012,x,,,,x,,,0*00\r",
                              "$PKRN,2,010326,100200,1.995,0.011,x,,,,x,,,0*00\r"};
  for (int m = 0; m < 3; ++m) {
    ports.Find(2)->B().Write(pier[m]);
    ports.Find(2)->B().Write(breakwater[m]);
    scheduler.AdvanceBy(60000);
  }

  QAction* action = form.FindAction("Export");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->text(), "&Export...");
  action->trigger();
  TExportDialog& dialog = form.ExportDialog();
  EXPECT_TRUE(dialog.isVisible());
  // Every channel of both stations is offered and chosen.
  ASSERT_EQ(dialog.ChannelList()->count(), 10);
  dialog.SetChannelChosen("Pier Wind Direction;Deg", false);
  dialog.SetFormat(ExportFormat::kNetcdf);
  dialog.SetOutput(QString::fromStdString(dir.File("out.nc")));
  dialog.StartExport();
  ASSERT_TRUE(WaitForResult(dialog, scheduler));
  const std::string pier_file = dir.File("out_Pier.nc");
  const std::string breakwater_file = dir.File("out_Breakwater.nc");
  // Pier: six channels of two samples; Breakwater: its tide's two (its predicted tide and surge
  // have no file), so 14 samples of 9 channels.
  EXPECT_EQ(dialog.ResultText().toStdString(),
            "14 samples of 9 channels written to " + pier_file + ", " + breakwater_file);
  EXPECT_EQ(dialog.ProgressValue(), 100);
  EXPECT_EQ(form.station().messages().Recent().back().text, dialog.ResultText().toStdString());

  EXPECT_EQ(Variable(pier_file, "pier_tide"), (std::vector<double>{2.347, 2.351}));
  EXPECT_EQ(Variable(pier_file, "pier_wind_speed"), (std::vector<double>{7.4, 7.6}));
  EXPECT_TRUE(Variable(pier_file, "pier_wind_direction").empty());
  EXPECT_EQ(Variable(breakwater_file, "breakwater_tide"), (std::vector<double>{1.982, 1.99}));
  EXPECT_EQ(Variable(breakwater_file, "breakwater_surge"),
            (std::vector<double>{NC_FILL_DOUBLE, NC_FILL_DOUBLE}));

  // The same as CSV, one station: one file for what was chosen.
  dialog.SetStationChosen("Pier", false);
  dialog.SetFormat(ExportFormat::kCsv);
  EXPECT_EQ(dialog.Choice().output, dir.File("out.csv"));
  dialog.StartExport();
  ASSERT_TRUE(WaitForResult(dialog, scheduler));
  EXPECT_EQ(dialog.ResultText().toStdString(),
            "2 samples of 3 channels written to " + dir.File("out.csv"));
  const std::string csv = test::ReadFile(dir.File("out.csv"));
  EXPECT_EQ(csv.rfind("# station: Breakwater\n", 0), 0u) << csv;
  // Breakwater's instrument is not the one the backup header describes.
  EXPECT_EQ(csv.find("serial_number"), std::string::npos) << csv;
  // The tide's flags come from the program's QC files; the last sample logged has not been
  // judged yet (the spike test waits for the next sample), so it has no QC line: not evaluated.
  EXPECT_EQ(csv.substr(csv.find("\ntime,") + 1),
            "time,Breakwater Tide (M),Breakwater Tide (M) SD,Breakwater Tide QC gross,"
            "Breakwater Tide QC spike,Breakwater Tide QC rate,Breakwater Tide QC flat,"
            "Breakwater Tide QC gap,Breakwater Tide QC residual_range,"
            "Breakwater Tide QC residual_rate,Breakwater Tide QC shift,Breakwater Tide QC timing,"
            "Breakwater Tide QC attenuation,Breakwater Tide QC difference,"
            "Breakwater Tide QC aggregate,Breakwater Predicted (M),"
            "Breakwater Predicted (M) SD,Breakwater Surge (M),Breakwater Surge (M) SD\n"
            "2026-03-01T10:00:00Z,1.982,0.010,1,2,1,2,1,2,2,2,2,2,2,1,,,,\n"
            "2026-03-01T10:01:00Z,1.990,0.012,2,2,2,2,2,2,2,2,2,2,2,2,,,,\n");

  // A product of the chosen station's water level, in a file of its own.
  dialog.SetProduct(ProductKind::kHourly);
  dialog.StartExport();
  ASSERT_TRUE(WaitForResult(dialog, scheduler));
  const std::string hourly = dir.File("out_Breakwater_hourly.csv");
  EXPECT_EQ(dialog.ResultText().toStdString(), "1 hourly rows written to " + hourly);
  const std::string product = test::ReadFile(hourly);
  EXPECT_NE(product.find("# product: hourly\n"), std::string::npos) << product;
  // Two minutes are far from the 90 % of a filter window: the hour has no value.
  EXPECT_NE(product.find("\ntime,breakwater_tide\n2026-03-01T10:00:00Z,\n"), std::string::npos)
      << product;
  dialog.SetProduct(std::nullopt);
  test::SaveScreenshot(dialog, "export-dialog.png");
}

}  // namespace
}  // namespace hl
