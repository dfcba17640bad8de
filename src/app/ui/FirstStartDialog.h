#pragma once

#include <QString>

class QWidget;

namespace hl {

enum class FirstStartChoice { kDemo, kEmpty, kQuit };

// The question of the first start: the program's folder does not exist yet. It offers a folder
// made from the demo (when the demo is there), an empty one, or to quit.
FirstStartChoice AskFirstStart(const QString& root, bool demo_available, QWidget* parent = nullptr);

}  // namespace hl
