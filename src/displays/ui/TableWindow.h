#pragma once
// What the scroll and last data windows share: one grid filling the window, drawn from the kind's
// TextGrid, with a cell colour and a font the user chooses and a preset keeps, and the channel
// entries with check marks.

#include <QFont>
#include <array>
#include <string>
#include <vector>

#include "displays/TextGrid.h"
#include "displays/ui/DisplayWindow.h"

class QMenu;
class QTableView;

namespace hl {

class GridModel;

class TableWindow : public DisplayWindow {
 public:
  TableWindow(DisplayType type, DisplayContext& context, QWidget* parent);
  ~TableWindow() override;

  void ApplySettings(const WindowSettings& settings) override;
  void FillSettings(WindowSettings& settings) const override;
  void BuildSensorMenus(const SensorMenuModel& model) override;
  void TakeCaptions(const SensorMenuModel& model) override;
  void PerformAction(int n) override;
  virtual void SelectionUpdate() = 0;

  // "Select &Color...": cells and header. "Select &Font...": cells and header (so the header
  // loses its bold unless bold is chosen), then the columns and rows sized to their contents.
  void SetCellColour(uint32_t colour);
  void SetGridFont(const QFont& font, uint32_t colour);

  QTableView* Grid() const { return view_; }
  GridModel* Model() const { return model_; }
  QMenu* ContextMenu() const { return menu_; }
  uint32_t CellColour() const { return cell_colour_; }
  uint32_t FontColour() const { return font_colour_; }
  const QFont& GridFont() const { return font_; }
  bool IsChecked(int n) const;
  // The width column c needs to show its header and the values at the top of the grid whole;
  // with rows given, the values of that many top rows only, without the header.
  int ContentWidth(int c, int rows = -1) const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The kind's grid, once it exists: the view draws it from then on.
  void AttachGrid(TextGrid& grid);
  // Before the kind's grid goes: the view stops drawing it.
  void DetachGrid();
  void AddAppearanceMenus();
  // The kind's design fonts, before any settings are applied.
  void SetDesignFonts(const QFont& font, const QFont& header_font);
  // Columns and rows sized to their contents.
  virtual void SizeToContents();
  // Columns widened where a value that arrived needs more room than they have, so no value is
  // cut; a column whose width the user set keeps it. Columns only grow, so after a sample only
  // the rows it wrote need measuring: rows says how many at the top (all there are when < 0).
  void GrowColumns(int rows = -1);
  // Whether the user set column c's width (dragged its border, or a width kept from before).
  virtual bool ColumnKept(int c) const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  const std::string& Caption(int n) const { return captions_[static_cast<size_t>(n - 1)]; }

  QTableView* view_ = nullptr;
  GridModel* model_ = nullptr;
  QMenu* menu_ = nullptr;
  // Columns whose border the user dragged while the window is open.
  std::vector<bool> user_widths_;
  bool header_pressed_ = false;

 private:
  void ChooseColour();
  void ChooseFont();
  void ApplyLook();

  uint32_t cell_colour_ = 0xFFFFFF;
  uint32_t font_colour_ = 0;
  uint8_t char_set_ = 1;
  QFont font_;
  QFont header_font_;
  std::array<std::string, kSensorEntries> captions_;
  std::array<QAction*, kSensorEntries> entries_{};
};

}  // namespace hl
