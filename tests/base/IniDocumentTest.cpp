/*
 * Exercises IniDocument from text to disk and back: parsing, typed reads with defaults, edits in
 * place, serialising, and loading and saving real files. Load and Save return an optional failure
 * text, so EXPECT_FALSE on them means success. One document is often reused across loads, and what
 * an earlier Load left behind matters to the later checks. Content that is damaged is still read
 * as far as possible, while the damage is reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/IniDocument.h"
#include "support/TestSupport.h"

namespace hl {
namespace {

// The last line stands under [Serial 2], so it is a key of that section and does not compete with
// View Points under [Display].
const char kFile[] =
    "; prepared by hand\r\n"
    "[Display]\r\n"
    "View Points = 120\r\n"
    "Unknown Key=keep me\r\n"
    "\r\n"
    "[Serial 2]\n"  // a line fed without carriage return reads the same
    "Label=Tide = sea level  \r\n"
    "Max=\r\n"
    "Colour=0x00FF00\r\n"
    "view points=second copy is ignored\r\n";

TEST(IniDocument, ReadsNamesWithoutCaseAndKeepsValuesWhole) {
  IniDocument ini;
  ini.Parse(kFile);
  EXPECT_EQ(ini.ReadInteger("DISPLAY", "view points", 60), 120);
  // Only the first equals sign separates key from value, so the second one stays in the text;
  // blanks around the value are trimmed on reading.
  EXPECT_EQ(ini.ReadString("serial 2", "LABEL", ""), "Tide = sea level");
  // A key that is present with nothing after the equals sign yields an empty value, not a missing
  // one. Min is absent, so there the default applies.
  EXPECT_EQ(ini.Get("Serial 2", "Max"), "");
  EXPECT_EQ(ini.ReadString("Serial 2", "Min", "0.0"), "0.0");
  EXPECT_EQ(ini.ReadInteger("Serial 2", "Colour", 0), 0x00FF00);
  EXPECT_EQ(ini.ReadInteger("Serial 2", "Label", 7), 7);  // not a number: the default
  EXPECT_EQ(ini.ReadInteger("Nowhere", "Label", 7), 7);
  EXPECT_EQ(ini.Keys("Display"), (std::vector<std::string>{"View Points", "Unknown Key"}));
}

TEST(IniDocument, IntegersAsTheyAreWritten) {
  IniDocument ini;
  // A dollar sign marks hexadecimal, so $1F is 31. The value of d does not fit a 32-bit int, e is
  // empty and f has trailing letters; these three give the default, not a clipped or partial
  // number.
  ini.Parse("[S]\na=-42\nb=$1F\nc= 7 \nd=99999999999\ne=\nf=12abc\ng=+5\n");
  EXPECT_EQ(ini.ReadInteger("S", "a", 0), -42);
  EXPECT_EQ(ini.ReadInteger("S", "b", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "c", 0), 7);
  for (const char* key : {"d", "e", "f"}) EXPECT_EQ(ini.ReadInteger("S", key, -1), -1) << key;
  EXPECT_EQ(ini.ReadInteger("S", "g", 0), 5);
}

TEST(IniDocument, WritingReplacesInPlaceAndKeepsEverythingElse) {
  IniDocument ini;
  ini.Parse(kFile);
  // The lookup ignores case but the file's own spelling of the key survives. Only the rewritten
  // line loses the blanks around its equals sign; the Label line keeps its trailing ones.
  ini.WriteInteger("display", "VIEW POINTS", 60);
  ini.WriteString("Display", "Index", "2");
  // A line break inside a value would start a new line in the file and so create a key. Both
  // characters become blanks, and the second parse confirms that no such key appears.
  ini.WriteString("Station 1", "Name", "Pier\r\nInjected=1");
  EXPECT_EQ(ini.Serialize(),
            "; prepared by hand\r\n"
            "[Display]\r\n"
            "View Points=60\r\n"
            "Unknown Key=keep me\r\n"
            "Index=2\r\n"
            "\r\n"
            "[Serial 2]\r\n"
            "Label=Tide = sea level  \r\n"
            "Max=\r\n"
            "Colour=0x00FF00\r\n"
            "view points=second copy is ignored\r\n"
            "\r\n"
            "[Station 1]\r\n"
            "Name=Pier  Injected=1\r\n");
  IniDocument again;
  again.Parse(ini.Serialize());
  EXPECT_FALSE(again.Get("Station 1", "Injected"));
}

TEST(IniDocument, SavesAtomicallyAndReadsBack) {
  test::TempDir dir;
  const std::string path = dir.File("HARBOURLINE.INI");
  IniDocument ini;
  EXPECT_FALSE(ini.Load(path));  // missing: empty, no error
  ini.WriteString("File", "Daily File Directory", "/data/daily/");
  ASSERT_FALSE(ini.Save(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  IniDocument back;
  ASSERT_FALSE(back.Load(path));
  EXPECT_EQ(back.ReadString("file", "daily file directory", ""), "/data/daily/");
  // A folder that does not exist: the failure is reported and nothing is left behind.
  EXPECT_TRUE(ini.Save(dir.File("missing/HARBOURLINE.INI")));
}

TEST(IniDocument, ASymlinkedFileIsWrittenThroughToItsTargetAndAPipeIsNeverOpened) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.File("Setup"));
  std::filesystem::create_directories(dir.File("kept"));
  dir.Write("kept/site.ini", "[Display]\r\nView Points=90\r\n");
  // A chain of two links, the second relative.
  std::filesystem::create_symlink("../kept/site.ini", dir.File("Setup/middle.ini"));
  std::filesystem::create_symlink(dir.File("Setup/middle.ini"), dir.File("Setup/HARBOURLINE.INI"));
  IniDocument ini;
  ASSERT_FALSE(ini.Load(dir.File("Setup/HARBOURLINE.INI")));
  ini.WriteInteger("Display", "View Points", 120);
  // Saving must replace the file at the end of the chain. Renaming a new file over the link itself
  // would turn the link into a plain file and leave kept/site.ini at 90.
  ASSERT_FALSE(ini.Save(dir.File("Setup/HARBOURLINE.INI")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Setup/HARBOURLINE.INI")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Setup/middle.ini")));
  EXPECT_EQ(test::ReadFile(dir.File("kept/site.ini")), "[Display]\r\nView Points=120\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("kept/site.ini.tmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Setup/HARBOURLINE.INI.tmp")));

  // A pipe in the file's place: refused at once, to read and to write.
  ASSERT_EQ(::mkfifo(dir.File("pipe.ini").c_str(), 0644), 0);
  EXPECT_TRUE(ini.Load(dir.File("pipe.ini")));
  EXPECT_TRUE(ini.Save(dir.File("pipe.ini")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe.ini")));
}

TEST(IniDocument, LoadReportsFilesThatCannotBeReadOrAreDamaged) {
  test::TempDir dir;
  IniDocument ini;
  // A folder where the file should be.
  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_TRUE(ini.Load(dir.File("folder.ini")));
  // A block of NUL bytes: what could be read is there, and the damage is reported.
  dir.Write("zeroed.ini", std::string("[Display]\r\nView Points=90\r\n") + std::string(512, '\0'));
  const auto damage = ini.Load(dir.File("zeroed.ini"));
  ASSERT_TRUE(damage);
  EXPECT_NE(damage->find("damaged"), std::string::npos) << *damage;
  EXPECT_EQ(ini.ReadInteger("Display", "View Points", 60), 90);
  // Far too large for a configuration.
  dir.Write("huge.ini", std::string(17 * 1024 * 1024, ' '));
  EXPECT_TRUE(ini.Load(dir.File("huge.ini")));
  // The value 90 from the previous load must be gone: a refused file leaves the document empty and
  // not with stale settings.
  EXPECT_FALSE(ini.Get("Display", "View Points"));
  dir.Write("good.ini", "[Display]\r\nView Points=90\r\n");
  EXPECT_FALSE(ini.Load(dir.File("good.ini")));
}

TEST(IniDocument, DamagedOrBinaryContentNeverBreaksReading) {
  // The fixed seed makes each run produce the same junk, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string junk(static_cast<size_t>(rng() % 2000), '\0');
    for (char& c : junk) c = static_cast<char>(rng() % 256);
    // The intact lines come first, so the junk behind them must not disturb the value already
    // read. In the other rounds the read only has to finish, and the write and second parse must
    // still work.
    if (round % 3 == 0) junk = "[Display]\nView Points=90\n" + junk;
    IniDocument ini;
    ini.Parse(junk);
    const int v = ini.ReadInteger("Display", "View Points", 60);
    if (round % 3 == 0) {
      EXPECT_EQ(v, 90);
    }
    ini.WriteString("Display", "Index", "1");
    IniDocument again;
    again.Parse(ini.Serialize());
    EXPECT_EQ(again.ReadString("Display", "Index", ""), "1");
  }
}

}  // namespace
}  // namespace hl
