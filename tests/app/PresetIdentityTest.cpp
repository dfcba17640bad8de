// Preset windows keep their sensors by station and slot: the demo's presets carry them, and a
// preset saved without them gets them at the first read, from the fitted set it was saved with,
// so a restart after the instrument's interrogation fitted other channels shows the same sensors.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Station.h"
#include "base/IniDocument.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "displays/PresetLayout.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

class PresetIdentityTest : public ::testing::Test {
 protected:
  PresetIdentityTest()
      : scheduler(EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0)), ports(scheduler) {
    std::filesystem::create_directories(dir.path() + "/Setup");
  }
  std::unique_ptr<Station> Start() {
    auto station = std::make_unique<Station>(scheduler, status, ports, dir.path());
    station->ReadIniFile();
    return station;
  }
  IniDocument File() {
    IniDocument ini;
    EXPECT_FALSE(ini.Load(dir.File("Setup/HARBOURLINE.INI")));
    return ini;
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  test::RecordingStatusSink status;
  MemoryLinkProvider ports;
};

TEST_F(PresetIdentityTest, EveryDemoPresetWindowNamesTheSensorsItsWordsSelect) {
  std::string demo = test::ReadFile(HL_DEMO_DIR "/Setup/HARBOURLINE.INI");
  for (size_t at = demo.find("@ROOT@"); at != std::string::npos; at = demo.find("@ROOT@"))
    demo.replace(at, 6, dir.path());
  dir.Write("Setup/HARBOURLINE.INI", demo);
  auto station = Start();
  IniDocument ini;
  ini.Parse(demo);
  int windows = 0;
  for (int p = 1; p <= kPresets; ++p)
    for (int i = 1; i <= ReadWindowCount(ini, p); ++i) {
      const WindowSettings w = ReadWindowSettings(ini, p, i);
      if (!AnyChannelSelected(w.ActionFlags)) continue;
      ++windows;
      SCOPED_TRACE("preset " + std::to_string(p) + " window " + std::to_string(i));
      EXPECT_FALSE(w.Channels.empty());
      EXPECT_EQ(w.Channels, IdentitiesOf(w.ActionFlags, station->store()));
    }
  EXPECT_EQ(windows, 14);
  // Nothing was missing, so the start changed nothing of the presets.
  for (const LogMessage& m : station->messages().Recent())
    EXPECT_EQ(m.text.find("keep their sensors"), std::string::npos) << m.text;
}

TEST_F(PresetIdentityTest, APresetWithoutIdentitiesKeepsItsSensorsAcrossAChangeOfTheFittedSet) {
  // Pier's slots 0, 1, 2 and Breakwater's slot 2 fitted: channels 1 to 4. Window 1 shows
  // channel 4 (Breakwater Tide), window 2 channels 1 and 3, window 3 selects nothing.
  const std::string stations =
      "[Station 1]\nName=Pier\n[Station 2]\nName=Breakwater\n"
      "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\n"
      "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\n"
      "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\n"
      "[Serial 17]\nFitted=1\nLabel=Tide\nUnits=M\n";
  const std::string presets =
      "[Display 1]\nForm Name=Harbour\nForm Screens=3\n"
      "Form Style 1=MDIFont\nAction Flag 01=8\n"
      "Form Style 2=MDIGraph\nAction Flag 02=5\n"
      "Form Style 3=MDIFont\nAction Flag 03=0\n";
  dir.Write("Setup/HARBOURLINE.INI", "[Display]\nIndex=1\n" + stations + presets);
  Start()->Shutdown();
  IniDocument ini = File();
  EXPECT_EQ(ini.Get("Display 1", "Channel Ids 1"), "2:2");
  EXPECT_EQ(ini.Get("Display 1", "Channel Ids 2"), "1:0 1:2");
  EXPECT_FALSE(ini.Get("Display 1", "Channel Ids 3"));

  // The first connection fits Pier's wind (slot 3) and drops its predicted tide (slot 0): by the
  // words alone window 1 would now show Pier's wind, the fourth channel.
  ini.WriteInteger("Serial 0", "Fitted", 0);
  ini.WriteInteger("Serial 3", "Fitted", 1);
  ini.WriteString("Serial 3", "Label", "Wind Speed");
  ASSERT_FALSE(ini.Save(dir.File("Setup/HARBOURLINE.INI")));
  auto station = Start();
  const IniDocument again = File();
  std::vector<ChannelIdentity> missing;
  const ActionFlags one = ResolveSelection(ReadWindowSettings(again, 1, 1), station->store());
  ASSERT_EQ(SelectedChannels(one).size(), 1u);
  EXPECT_EQ(station->store().Channel(SelectedChannels(one)[0] - 1).full_name, "Breakwater Tide;M");
  const ActionFlags two =
      ResolveSelection(ReadWindowSettings(again, 1, 2), station->store(), &missing);
  ASSERT_EQ(SelectedChannels(two).size(), 1u);
  EXPECT_EQ(station->store().Channel(SelectedChannels(two)[0] - 1).full_name, "Pier Tide;M");
  EXPECT_EQ(missing, (std::vector<ChannelIdentity>{{1, 0}}));
}

// The identities found at the start go only where the window is still as it was read: a window
// saved since (other words, or identities of its own) keeps what the save gave it.
TEST(PresetIdentities, AreWrittenOnlyWhereTheWindowIsStillAsItWasRead) {
  std::array<StationRecord, kStations> stations;
  stations[0].name = "Pier";
  for (int slot : {0, 1, 2}) {
    stations[0].slots[static_cast<size_t>(slot)].fitted = "1";
    stations[0].slots[static_cast<size_t>(slot)].units = "M";
  }
  Store store;
  store.BuildStore(10, stations, EncodeDate(2026, 3, 1));
  IniDocument ini;
  ini.Parse("[Display 2]\nForm Screens=3\nAction Flag 01=4\nAction Flag 02=2\nAction Flag 03=1\n");
  const std::vector<WindowIdentities> missing = MissingIdentities(ini, store);
  ASSERT_EQ(missing.size(), 3u);
  ini.WriteInteger("Display 2", "Action Flag 02", 1);    // saved since with other words
  ini.WriteString("Display 2", "Channel Ids 3", "1:1");  // saved since with its sensor
  EXPECT_EQ(WriteIdentities(ini, missing), 1);
  EXPECT_EQ(ini.Get("Display 2", "Channel Ids 1"), "1:2");
  EXPECT_FALSE(ini.Get("Display 2", "Channel Ids 2"));
  EXPECT_EQ(ini.Get("Display 2", "Channel Ids 3"), "1:1");
  EXPECT_EQ(WriteIdentities(ini, missing), 0);  // once written, never again
}

}  // namespace
}  // namespace hl
