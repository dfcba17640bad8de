#pragma once
// The simple display: the latest value of one channel in large digits, red while it is stale.

#include <array>
#include <string>

#include "displays/SimpleDisplay.h"
#include "displays/ui/DisplayWindow.h"

class QLabel;
class QMenu;

namespace hl {

class TMDIFont final : public DisplayWindow {
 public:
  explicit TMDIFont(DisplayContext& context, QWidget* parent = nullptr);
  ~TMDIFont() override;

  void DataUpdate() override;
  void StaleTick() override;
  void ApplySettings(const WindowSettings& settings) override;
  void FillSettings(WindowSettings& settings) const override;
  void BuildSensorMenus(const SensorMenuModel& model) override;
  void TakeCaptions(const SensorMenuModel& model) override;
  void PerformAction(int n) override;

  // Background and font as the context menu's dialogs set them.
  void SetBackground(uint32_t color);
  void SetLabelFont(const QFont& font, uint32_t color);

  const SimpleDisplay& Logic() const { return logic_; }
  QString LabelText() const;
  QColor LabelTextColor() const;
  // The font the user chose (or the preset restored), which a preset save keeps.
  const QFont& ChosenFont() const { return font_; }
  // The font the label draws with: the chosen one, made smaller when the value would not fit.
  QFont LabelFont() const;
  QMenu* ContextMenu() const { return menu_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void NotFittedShown(const std::string& sensor) override;

 private:
  void Render();
  void FitFont();
  void ChooseColor();
  void ChooseFont();

  SimpleDisplay logic_;
  QLabel* label_ = nullptr;
  QMenu* menu_ = nullptr;
  QFont font_;
  qsizetype fitted_length_ = -1;  // the text length the label's font was last fitted to
  uint32_t background_ = 0xFFFFFF;
  uint8_t char_set_ = 1;
  std::array<std::string, kSensorEntries> captions_;
};

}  // namespace hl
