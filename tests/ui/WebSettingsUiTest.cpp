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

// harbourline --web-port N serves on N for the run while the configuration keeps its own port:
// the tab shows the configuration and says which port is in force, and the operator's Apply
// takes over from the option.
TEST(WebSettingsUiTest, APortFromTheCommandLineIsSaidBesideTheConfigurationsOwn) {
  test::App();
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 30));
  scheduler.SetEventPump([] { QCoreApplication::processEvents(); });
  MemoryLinkProvider ports(scheduler);
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  const int configured = test::FreePort();
  dir.Write("Setup/HARBOURLINE.INI",
            std::string(test::kPierConfig) +
                "\r\n[Web]\r\nEnabled=0\r\nPort=" + std::to_string(configured) + "\r\n");
  auto form = std::make_unique<TMainForm>(scheduler, ports, dir.path());
  const int option = test::FreePort();
  form->station().SetWebPortOverride(option);
  form->show();
  scheduler.AdvanceBy(1000);
  ASSERT_TRUE(form->station().web().Running());
  ASSERT_EQ(form->station().web().Port(), option);

  SettingsWindow& settings = form->Settings();
  settings.Reload();  // as the menu command does before it shows the window
  auto* enabled = settings.findChild<QCheckBox*>("WebEnabled");
  auto* port = settings.findChild<QLineEdit*>("WebPort");
  auto* apply = settings.findChild<QPushButton*>("WebApply");
  auto* state = settings.findChild<QLabel*>("WebState");
  ASSERT_TRUE(enabled && port && apply && state);
  // The fields hold what the configuration says, read after the window was made.
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_EQ(port->text().toInt(), configured);
  const std::string said = state->text().toStdString();
  EXPECT_NE(said.find("Serving on http://127.0.0.1:" + std::to_string(option)), std::string::npos)
      << said;
  EXPECT_NE(said.find("port " + std::to_string(option) + " from --web-port, for this run only"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the configuration has the server off"), std::string::npos) << said;

  // Applied from the tab, the configuration's port is in force and the note goes.
  enabled->setChecked(true);
  apply->click();
  ASSERT_TRUE(form->station().web().Running()) << state->text().toStdString();
  EXPECT_EQ(form->station().web().Port(), configured);
  EXPECT_EQ(state->text().toStdString(),
            "Serving on http://127.0.0.1:" + std::to_string(configured));
  EXPECT_EQ(test::HttpRequest(configured, "/api/stations").status, 200);
  form.reset();
}

}  // namespace
}  // namespace hl
