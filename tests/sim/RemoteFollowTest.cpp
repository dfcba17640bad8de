// Two stations on one virtual clock: A logs the simulated instrument's live lines into its daily
// files, B follows A's data folder. Whatever A's files go through, B's histories hold what A
// logged, line for line.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"
#include "instrument-sim/SimulatedInstrument.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMinute = 60000;
constexpr int kRadioCom = 4;

// Heights rising 90 mm an hour from 1 January: every minute's predicted text differs from the
// last, so B's predicted history (which moves only when the text changes) moves with every line.
std::string RisingPrediction() {
  std::string file = "header\r\n";
  int hour = 0;
  for (int line = 0; line < 732; ++line) {
    for (int i = 0; i < 12; ++i, ++hour) {
      char field[8];
      std::snprintf(field, sizeof field, "%5d", std::min(90 * hour, 99999));
      file += field;
    }
    file += "\r\n";
  }
  return file;
}

// Pier: predicted tide, surge, tide, wind speed and air pressure.
std::string Stations() {
  std::string ini = "[Station 1]\nName=Pier\n";
  const char* labels[] = {"PREDICTED", "SURGE", "TIDE", "Wind Speed", "", "", "Air Pressure"};
  // The units the simulated instrument sends.
  const char* units[] = {"M", "M", "M", "KN", "", "", "MB"};
  for (int slot : {0, 1, 2, 3, 6})
    ini += "[Serial " + std::to_string(slot) + "]\nFitted=1\nLabel=" + labels[slot] +
           "\nUnits=" + units[slot] + "\nLocal Update=1\n";
  return ini;
}

class RemoteFollowTest : public ::testing::Test {
 protected:
  RemoteFollowTest()
      : scheduler(EncodeDate(2026, 1, 20) + EncodeTime(6, 0, 0)),
        ports(scheduler),
        main_line(scheduler),
        sim(scheduler, main_line.B()) {
    for (const char* folder : {"A/Setup", "A/Data", "B/Setup"})
      fs::create_directories(dir.File(folder));
    dir.Write("ramp.kp04", RisingPrediction());
    const std::string common =
        "[Display]\nView Points=60\n[File]\nPrediction File Name 1=" + dir.File("ramp.kp04") + "\n";
    dir.Write("A/Setup/HARBOURLINE.INI",
              common + "Daily Save Flag=1\nDaily File Directory=" + dir.File("A/Data/") +
                  "\n[Instrument]\nVersion=2\n[Comm Port 2]\nPort Number=4\nOpen=1\n" + Stations());
    dir.Write("B/Setup/HARBOURLINE.INI", common + "Remote Open Flag=1\nRemote File Directory=" +
                                             dir.File("A/Data/") + "\n" + Stations());

    ports.Add(kRadioCom, 19200).B().Open();
    main_line.B().Open();
    sim.AttachDataPort(&ports.Find(kRadioCom)->B(), PortId::Radio);
    sim.SetTideCurve(sim::PlainTideCurve());
    sim.SetLivePeriodMs(kMinute);
  }

  std::unique_ptr<Station> StartA() {
    auto a = std::make_unique<Station>(scheduler, status_a, ports, dir.File("A"));
    a->ReadIniFile();
    a->cycle().StartLiveMode();
    return a;
  }

  // B's rows 0 .. rows - 1 against A's rows 1 .. rows: row 0 of A is the sample it has not
  // logged yet.
  static std::vector<std::string> Rows(const Station& s, int k, int first, int rows) {
    const int c = s.store().Channel(k).value_column;
    std::vector<std::string> texts;
    for (int r = first; r < first + rows; ++r)
      texts.push_back(FormatDate(s.store().Date(r, c)) + " " + FormatTime(s.store().Time(r, c)) +
                      " " + s.store().Text(r, c) + " " + s.store().Text(r, c + 1));
    return texts;
  }
  void ExpectFollowed(const Station& a, const Station& b, int rows) {
    ASSERT_EQ(a.store().ChannelCount(), b.store().ChannelCount());
    for (int k = 0; k < a.store().ChannelCount(); ++k) {
      const std::vector<std::string> logged = Rows(a, k, 1, rows);
      ASSERT_EQ(a.store().Text(rows, a.store().Channel(k).value_column).find(kNoDataText),
                std::string::npos)
          << "A has fewer rows than compared";
      EXPECT_EQ(Rows(b, k, 0, rows), logged) << a.store().Channel(k).full_name;
    }
  }

  test::TempDir dir;
  VirtualScheduler scheduler;
  MemoryLinkProvider ports;
  MemoryLinkPair main_line;
  sim::SimulatedInstrument sim;
  test::RecordingStatusSink status_a;
  test::RecordingStatusSink status_b;
};

TEST_F(RemoteFollowTest, BFollowsAThroughStartOverRestartAndUnfinishedLines) {
  auto a = StartA();
  sim.StartLogging();
  // A's lines come on the minute; B starts half a minute later, so its passes fall in between.
  scheduler.AdvanceBy(kMinute / 2);
  Station b(scheduler, status_b, ports, dir.File("B"));
  b.ReadIniFile();
  ASSERT_TRUE(b.cycle().GetTimer(AcquisitionCycle::kRemoteLoadTimer).IsActive());
  const std::string tide_file = dir.File("A/Data/Pier TIDE.txt");
  const std::string wind_file = dir.File("A/Data/Pier Wind Speed.txt");
  ASSERT_EQ(b.remote().RemoteFileName(2), tide_file);

  scheduler.AdvanceBy(90 * kMinute);
  ExpectFollowed(*a, b, 59);
  EXPECT_EQ(b.remote().counts().invalid, 0);

  // A line that is only half written when B passes is filed once, when it is complete.
  scheduler.AdvanceBy(kMinute * 2 / 3);  // just after A's next line, before B's next pass
  const std::string whole = test::ReadFile(wind_file);
  const size_t last_start = whole.rfind('\n', whole.size() - 2) + 1;
  const size_t cut = last_start + 12;
  fs::resize_file(wind_file, cut);
  const int64_t filed_before = b.remote().counts().filed;
  scheduler.AdvanceBy(kMinute / 2);  // B's pass
  EXPECT_EQ(b.remote().ReadPosition(3), static_cast<int64_t>(last_start) + 1);
  {
    std::FILE* f = std::fopen(wind_file.c_str(), "ab");
    std::fwrite(whole.data() + cut, 1, whole.size() - cut, f);
    // A malformed line between two of A's: reported and consumed, nothing moves.
    std::fputs("01/01/2026\tnot a line\r\n", f);
    std::fclose(f);
  }
  scheduler.AdvanceBy(kMinute);
  EXPECT_GT(b.remote().counts().filed, filed_before);
  EXPECT_EQ(b.remote().counts().invalid, 1);
  EXPECT_EQ(status_b.Count(StatusSink::kLine, "Invalid Remote Data Format"), 1);
  ExpectFollowed(*a, b, 59);

  // A's 1440th data line makes its files start over with that line, without a header.
  scheduler.AdvanceBy(1400 * kMinute);
  EXPECT_LT(test::ReadFile(tide_file).size(), 40u * 100);
  EXPECT_EQ(test::ReadFile(tide_file).rfind("Date", 0), std::string::npos);
  EXPECT_EQ(b.remote().counts().restarts, 3);  // tide, wind speed, air pressure
  ExpectFollowed(*a, b, 59);

  // A restarts; B goes on with what A logs afterwards.
  a.reset();
  scheduler.AdvanceBy(2 * kMinute);
  a = StartA();
  scheduler.AdvanceBy(30 * kMinute);
  ExpectFollowed(*a, b, 28);
  EXPECT_EQ(b.remote().counts().invalid, 1);
}

}  // namespace
}  // namespace hl
