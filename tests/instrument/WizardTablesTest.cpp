// The wizard's tables: port names and the burst presets as the summary and the set-up page word
// them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "instrument/BurstPresets.h"
#include "instrument/LinkSettings.h"

namespace hl {
namespace {

// Parsing is strict: the digits must follow "COM" directly, run to the end and fit an int. Leading
// zeros are accepted, so "COM007" reads as 7.
TEST(ComPortNumber, ReadsTheWholeNumberAfterComAndNothingElse) {
  struct Case {
    const char* name;
    std::optional<int> number;
  };
  const Case cases[] = {
      {"COM1", 1},
      {"COM50", 50},
      {"COM007", 7},
      {"COM", std::nullopt},
      {"", std::nullopt},
      {"CO", std::nullopt},
      {"COM1x", std::nullopt},
      {"COM 1", std::nullopt},
      {"COMx1", std::nullopt},
      {"COM99999999999", std::nullopt},  // out of range of an int
  };
  for (const Case& c : cases) EXPECT_EQ(ComPortNumber(c.name), c.number) << '"' << c.name << '"';
  // The round trip starts from the number, since a spelling such as "COM007" need not come back
  // from 7.
  for (int n : {1, 12, 50}) EXPECT_EQ(ComPortNumber(ComPortName(n)), n);
}

TEST(BurstPresets, EachPresetAndTheUserPresetInWordsAndNothingForOtherCodes) {
  struct Case {
    int preset;
    const char* period;
    const char* interval;
  };
  const Case cases[] = {
      {1, "30 seconds", "1 minute"},
      {2, "40 seconds", "6 minutes"},
      {3, "40 seconds", "10 minutes"},
      {4, "40 seconds", "15 minutes"},
      {5, "60 seconds", "30 minutes"},
      {kUserBurstPreset, "90 seconds", "2 minutes"},
      {0, "", ""},
      {6, "", ""},
      {51, "", ""},
  };
  for (const Case& c : cases) {
    // The 90 and 2 are the user's own period and interval. They may show up only in the
    // kUserBurstPreset row; presets 1 to 5 must ignore them, and a code outside the table gives
    // two empty strings.
    const BurstWords words = DescribeBurst(c.preset, 90, 2);
    EXPECT_EQ(words.period, c.period) << c.preset;
    EXPECT_EQ(words.interval, c.interval) << c.preset;
  }
  // The array counts from 0 and the labels from 1: index 4 is "B5".
  EXPECT_EQ(BurstPresetItem(kBurstPresets[0]), "B1 30 seconds / 1 minute");
  EXPECT_EQ(BurstPresetItem(kBurstPresets[4]), "B5 60 seconds / 30 minutes");
}

}  // namespace
}  // namespace hl
