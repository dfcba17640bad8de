/*
 * Asks how a missing program folder should be made, in one modal box whose clicked button becomes
 * the returned choice; pressing Escape counts as Quit.
 */
#include "app/ui/FirstStartDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace hl {

FirstStartChoice AskFirstStart(const QString& root, bool demo_available, QWidget* parent) {
  QMessageBox box(QMessageBox::Question, "Harbourline",
                  "Welcome to Harbourline. The program keeps its settings and data in\n" + root +
                      "\nwhich does not exist yet.",
                  QMessageBox::NoButton, parent);
  box.setObjectName("FirstStart");
  box.setInformativeText(
      demo_available
          ? "Start from the demo station (two gauges with their prediction files and a display "
            "layout, ready to try with the simulated instrument), or from an empty folder?"
          : "The demo station is not installed; the folder will be made empty.");
  QPushButton* demo = nullptr;
  if (demo_available) {
    demo = box.addButton("Start from the &Demo", QMessageBox::AcceptRole);
    demo->setObjectName("FromDemo");
  }
  QPushButton* empty = box.addButton("Start &Empty", QMessageBox::AcceptRole);
  empty->setObjectName("Empty");
  QPushButton* quit = box.addButton("&Quit", QMessageBox::RejectRole);
  quit->setObjectName("Quit");
  box.setDefaultButton(demo ? demo : empty);
  box.setEscapeButton(quit);
  box.exec();
  // demo stays null when its button was not added, and clickedButton() is null when no button was
  // clicked. The extra test keeps two null pointers from being taken for the demo, so that case
  // falls through to kQuit.
  if (box.clickedButton() == demo && demo) return FirstStartChoice::kDemo;
  if (box.clickedButton() == empty) return FirstStartChoice::kEmpty;
  return FirstStartChoice::kQuit;
}

}  // namespace hl
