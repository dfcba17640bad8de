#pragma once
// What the window tests share: one application object for the whole test program, the Pier
// configuration, the demo root as the start script prepares it, and a way to answer a modal
// dialog that a call is about to show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace hl::test {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? static_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

// Pier with predicted tide, surge and tide (channels 1 to 3) on the radio data port (COM 4),
// "View Points" 10; preset 1 is current and empty.
inline constexpr char kPierConfig[] =
    "[Display]\nView Points=10\nIndex=1\n"
    "[Comm Port 2]\nPort Number=4\nOpen=1\n"
    "[Station 1]\nName=Pier\n"
    "[Serial 0]\nFitted=1\nLabel=Predicted\nUnits=M\nPort=2\n"
    "[Serial 1]\nFitted=1\nLabel=Surge\nUnits=M\nPort=2\n"
    "[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nPort=2\n";

// A live sentence of Pier (station 1) on 1 March 2026: its tide and spread at a time of day.
inline std::string PierSentence(int hour, int minute, int second, double tide,
                                double spread = 0.012) {
  char line[96];
  std::snprintf(line, sizeof line, "$PKRN,1,010326,%02d%02d%02d,%.3f,%.3f,x,,,,x,,,0*00\r", hour,
                minute, second, tide, spread);
  return line;
}

// Saves a picture of the window to look at, in the working folder, when HL_SCREENSHOTS is set.
inline void SaveScreenshot(QWidget& window, const char* file_name) {
  if (std::getenv("HL_SCREENSHOTS")) window.grab().save(file_name);
}

// Runs answer on the next modal dialog as soon as it is up (or with null if none comes within
// a few rounds of the event loop).
inline void WhenModal(std::function<void(QWidget*)> answer, int rounds = 50) {
  QTimer::singleShot(0, [answer = std::move(answer), rounds] {
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog || rounds == 0)
      answer(dialog);
    else
      WhenModal(answer, rounds - 1);
  });
}

// Answers "Exit" to the question an operator's close asks while the instrument is in use.
inline void ConfirmExitWhenAsked() {
  WhenModal([](QWidget* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog); box && box->objectName() == "ConfirmExit")
      box->button(QMessageBox::Yes)->click();
  });
}

// The demo root as the start script prepares it. Its radio port (COM 2) opens at start-up, so the
// tests can feed it from a memory link; they feed the sentences of firmware generation 0, where
// the demo's simulated instruments speak generation 2.
inline void PrepareDemoRoot(const TempDir& dir) {
  std::filesystem::copy(HL_DEMO_DIR, dir.path(), std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(dir.path() + "/Data");
  std::filesystem::create_directories(dir.path() + "/Manuals");
  std::filesystem::copy_file(HL_MANUAL_PDF, dir.path() + "/Manuals/Harbourline.pdf");
  std::string ini = ReadFile(dir.File("Setup/HARBOURLINE.INI"));
  for (size_t at; (at = ini.find("@ROOT@")) != std::string::npos;) ini.replace(at, 6, dir.path());
  ASSERT_NE(ini.find("[Comm Port 2]\nPort Number=2\nBaud Rate=9\nOpen=1"), std::string::npos);
  const std::string generation = "[Instrument]\nVersion=2\n";
  ASSERT_NE(ini.find(generation), std::string::npos);
  ini.replace(ini.find(generation), generation.size(), "[Instrument]\nVersion=0\n");
  dir.Write("Setup/HARBOURLINE.INI", ini);
}

}  // namespace hl::test
