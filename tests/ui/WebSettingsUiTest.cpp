// The Settings window's Web tab: settings that cannot work are refused on the page, good ones
// start the server at once and are written to the configuration.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "app/Station.h"
#include "app/StationWeb.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TMainForm.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "support/Broker.h"
#include "support/TestSupport.h"
#include "ui/UiSupport.h"
#include "web/HttpClient.h"

namespace hl {
namespace {

TEST(WebSettingsUiTest, TheWebTabStartsTheServerAndWritesItsSection) {
  test::App();
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", test::kPierConfig);
  auto form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  form->show();
  scheduler.AdvanceBy(1000);
  SettingsWindow& settings = form->Settings();
  auto* enabled = settings.findChild<QCheckBox*>("WebEnabled");
  auto* port = settings.findChild<QLineEdit*>("WebPort");
  auto* apply = settings.findChild<QPushButton*>("WebApply");
  auto* state = settings.findChild<QLabel*>("WebState");
  ASSERT_TRUE(enabled && port && apply && state);
  EXPECT_FALSE(form->station().web().Running());

  enabled->setChecked(true);
  port->setText("99999");
  apply->click();
  EXPECT_TRUE(state->text().contains("not between 1 and 65535")) << state->text().toStdString();
  EXPECT_FALSE(form->station().web().Running());

  const int free_port = test::FreePort();
  port->setText(QString::number(free_port));
  apply->click();
  ASSERT_TRUE(form->station().web().Running()) << state->text().toStdString();
  EXPECT_TRUE(state->text().contains(QString(":%1").arg(free_port))) << state->text().toStdString();
  EXPECT_EQ(test::HttpRequest(free_port, "/api/stations").status, 200);
  const std::string written = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(written.find("[Web]"), std::string::npos);
  EXPECT_NE(written.find("Port=" + std::to_string(free_port)), std::string::npos) << written;

  enabled->setChecked(false);
  apply->click();
  EXPECT_FALSE(form->station().web().Running());
  form.reset();
}

}  // namespace
}  // namespace hl
