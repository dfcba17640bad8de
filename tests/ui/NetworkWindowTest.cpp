// The "Network" window takes its fields as the station's settings, connects, says how the broker
// stands, and writes the settings into the configuration.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <filesystem>

#include "UiSupport.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "network/NetworkTestSupport.h"
#include "network/ui/NetworkWindow.h"

namespace hl {
namespace {

// The broker is a real mosquitto process, while the station runs on the virtual scheduler. The
// locals are destroyed in reverse order, so the window goes before the station, and the station
// before the scheduler, sink and ports it was given.
TEST(NetworkWindow, ApplyConnectsShowsTheStateAndWritesTheSettings) {
  test::App();
  if (test::Broker::Program().empty()) GTEST_SKIP() << "mosquitto is not installed";
  test::Broker broker;
  ASSERT_TRUE(broker.Start());
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/Setup");
  dir.Write("Setup/HARBOURLINE.INI", "[Station 2]\nName=Quay\n[Serial 17]\nFitted=1\nLabel=Tide\n");
  VirtualScheduler scheduler(EncodeDate(2026, 3, 1));
  test::RecordingStatusSink status;
  MemoryLinkProvider ports(scheduler);
  Station station(scheduler, status, ports, dir.path());
  station.ReadIniFile();

  NetworkWindow window(station);
  // The configuration written above has no network settings, so this checks the defaults.
  EXPECT_FALSE(window.Enabled()->isChecked());
  EXPECT_EQ(window.State()->text().toStdString(), "Broker off");
  window.Enabled()->setChecked(true);
  window.Host()->setText("127.0.0.1");
  window.Port()->setValue(broker.Port());
  window.Site()->setText("south");
  window.Follow(2)->setCurrentText("north/Pier");
  ASSERT_TRUE(window.Apply());
  // Connecting takes several turns of the scheduler, so the test pumps until the station reports
  // it or the wait gives up.
  ASSERT_TRUE(net::test::PumpUntil(scheduler, [&] { return station.network().Connected(); }));
  window.Refresh();
  // The choice "north/Pier" is site, then station, and the state text turns it round: "Pier at
  // north".
  const std::string state = window.State()->text().toStdString();
  EXPECT_NE(state.find("Broker connected"), std::string::npos) << state;
  EXPECT_NE(state.find("Station 2: Pier at north"), std::string::npos) << state;
  EXPECT_TRUE(station.follower().Follows(2));

  // Read before Shutdown, so a write made only on closing would not satisfy these checks.
  const std::string ini = test::ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  EXPECT_NE(ini.find("Enabled=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Follow 2=north/Pier"), std::string::npos) << ini;
  station.Shutdown();
}

}  // namespace
}  // namespace hl
