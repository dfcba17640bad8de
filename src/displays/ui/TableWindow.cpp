/*
 * Runs a table window: a Qt view draws a derived class's TextGrid through a GridModel, with one
 * cell colour and one pair of fonts pushed to cells and header alike. The constructor makes the
 * view and an empty menu but no model, so the derived class calls AttachGrid before anything that
 * reaches ApplyLook, which uses the model unchecked. It calls DetachGrid before its grid is
 * destroyed. Column widths come from three sources, full sizing, growth after new samples and the
 * user's drags, and ColumnKept tells growth which columns to leave alone.
 */
#include "displays/ui/TableWindow.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "displays/ui/Colors.h"
#include "displays/ui/GridModel.h"

namespace hl {

TableWindow::TableWindow(DisplayType type, DisplayContext& context, QWidget* parent)
    : DisplayWindow(type, context, parent) {
  view_ = new QTableView(this);
  view_->setObjectName("AdvStringGrid1");
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setShowGrid(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(21);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view_->horizontalHeader()->setMinimumHeight(22);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With this policy Qt passes a right click in the grid on to the parent, where contextMenuEvent
  // opens the menu.
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  menu_ = new QMenu(this);
  // A header view receives its mouse events on its viewport, so a filter on the header itself
  // would miss the presses.
  view_->horizontalHeader()->viewport()->installEventFilter(this);
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int c, int, int) {
    // Widths set by code also emit this signal; the pressed button is what tells a user's drag
    // from them.
    if (!header_pressed_ || c < 0) return;
    // The list grows on demand: a first drag of column 3 makes it four long, with columns 0 to 2
    // still false.
    if (user_widths_.size() <= static_cast<size_t>(c))
      user_widths_.resize(static_cast<size_t>(c) + 1, false);
    user_widths_[static_cast<size_t>(c)] = true;
  });
}

TableWindow::~TableWindow() = default;

bool TableWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->horizontalHeader()->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) header_pressed_ = true;
    if (event->type() == QEvent::MouseButtonRelease) header_pressed_ = false;
  }
  // The press and release are only noted, then passed on, so the header still carries out the
  // drag.
  return DisplayWindow::eventFilter(watched, event);
}

// A column beyond the end of the list has never been dragged and counts as not kept.
bool TableWindow::ColumnKept(int c) const {
  return c >= 0 && static_cast<size_t>(c) < user_widths_.size() &&
         user_widths_[static_cast<size_t>(c)];
}

int TableWindow::ContentWidth(int c, int rows) const {
  if (!model_) return 0;
  // New values arrive at the top: the rows there are the ones to fit, and reading them stays
  // cheap however long the list grows.
  constexpr int kRowsLooked = 64;
  const QFontMetrics metrics(view_->font());
  // The sign of rows has to be tested here, before the next statement overwrites it with the count
  // of rows to read.
  int widest = rows < 0 ? view_->horizontalHeader()->sectionSizeHint(c) : 0;
  // In a grid of 10 rows, -1 gives 10 and 3 gives 3; in one of 500 rows, -1 and 100 both give 64.
  rows = std::min(model_->rowCount(), rows < 0 ? kRowsLooked : std::min(rows, kRowsLooked));
  for (int r = 0; r < rows; ++r) {
    const QString text = model_->data(model_->index(r, c), Qt::DisplayRole).toString();
    // The cell's margins and grid line beside the text.
    widest = std::max(widest, metrics.horizontalAdvance(text) + 12);
  }
  return widest;
}

// Zero rows means nothing new was written, so nothing is measured. ColumnKept is virtual, which
// lets a derived class protect widths stored from an earlier session too.
void TableWindow::GrowColumns(int rows) {
  if (!model_ || rows == 0) return;
  for (int c = 0; c < model_->columnCount(); ++c) {
    if (ColumnKept(c)) continue;
    const int needed = ContentWidth(c, rows);
    if (needed > view_->columnWidth(c)) view_->setColumnWidth(c, needed);
  }
}

void TableWindow::AttachGrid(TextGrid& grid) {
  model_ = new GridModel(grid, this);
  view_->setModel(model_);
  ApplyLook();
}

// Called from the derived destructor, because the derived class's grid member is gone by the time
// this class's own destructor runs. The view lets go of the model before it is deleted.
void TableWindow::DetachGrid() {
  view_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
}

void TableWindow::AddAppearanceMenus() {
  QMenu* background = menu_->addMenu("Background");
  QAction* colour = background->addAction("Select &Color...");
  colour->setToolTip("Color Select");
  connect(colour, &QAction::triggered, this, [this] { ChooseColour(); });
  QMenu* font = menu_->addMenu("Font");
  QAction* font_select = font->addAction("Select &Font...");
  font_select->setToolTip("Font Select");
  connect(font_select, &QAction::triggered, this, [this] { ChooseFont(); });
}

void TableWindow::SetDesignFonts(const QFont& font, const QFont& header_font) {
  font_ = font;
  header_font_ = header_font;
  ApplyLook();
}

void TableWindow::ApplySettings(const WindowSettings& settings) {
  cell_colour_ = settings.FormColor;
  font_colour_ = settings.FontColor;
  // The character set is kept only to be handed back by FillSettings; the drawing does not use it.
  char_set_ = settings.FontCharSet;
  font_ = ToQFont(settings);
  // The header takes name, character set, colour and size, and is always bold.
  header_font_ = QFont(font_.family());
  header_font_.setPointSize(font_.pointSize());
  header_font_.setBold(true);
  ApplyLook();
}

void TableWindow::FillSettings(WindowSettings& settings) const {
  settings.FormColor = cell_colour_;
  FromQFont(font_, settings);
  // Written after FromQFont so that the character set from the settings is the one that stands.
  settings.FontCharSet = char_set_;
  settings.FontColor = font_colour_;
}

// Every change of colour or font ends here, and repeating it is harmless. The model must be
// attached.
void TableWindow::ApplyLook() {
  view_->setFont(font_);
  view_->horizontalHeader()->setFont(header_font_);
  model_->SetHeaderFont(header_font_);
  model_->SetColours(ToQColor(cell_colour_), ToQColor(font_colour_));
  QPalette palette = view_->palette();
  // Base fills the part of the view that no cell covers, so it matches the cells.
  palette.setColor(QPalette::Base, ToQColor(cell_colour_));
  view_->setPalette(palette);
  // The header's sections are drawn by the style from the button colours.
  QHeaderView* header = view_->horizontalHeader();
  QPalette header_palette = header->palette();
  header_palette.setColor(QPalette::Button, ToQColor(cell_colour_));
  header_palette.setColor(QPalette::Window, ToQColor(cell_colour_));
  header_palette.setColor(QPalette::ButtonText, ToQColor(font_colour_));
  header->setPalette(header_palette);
}

void TableWindow::SetCellColour(uint32_t colour) {
  cell_colour_ = colour;
  ApplyLook();
}

void TableWindow::SetGridFont(const QFont& font, uint32_t colour) {
  font_ = font;
  header_font_ = font;
  font_colour_ = colour;
  ApplyLook();
  // The call is virtual: the scroll window's version spares columns with a stored width, while the
  // one below resizes every column.
  SizeToContents();
}

void TableWindow::SizeToContents() {
  view_->resizeColumnsToContents();
  view_->resizeRowsToContents();
}

void TableWindow::BuildSensorMenus(const SensorMenuModel& model) {
  captions_ = model.captions;
  AddSensorLists(*menu_, model, true);
  // The entries are looked up by object name, so the lists must have been added first. Entry n
  // sits at index n - 1; one that is not found stays null, which PerformAction and IsChecked allow
  // for.
  for (int n = 1; n <= kSensorEntries; ++n)
    entries_[static_cast<size_t>(n - 1)] =
        menu_->findChild<QAction*>(QString::fromStdString(SensorMenuModel::EntryAction(n)));
}

void TableWindow::TakeCaptions(const SensorMenuModel& model) {
  captions_ = model.captions;
  SelectionUpdate();
}

void TableWindow::PerformAction(int n) {
  if (n < 1 || n > kSensorEntries) return;
  // The record changes first, since SelectionUpdate rebuilds from it. The check mark takes the
  // returned state instead of being flipped, so menu and record cannot drift apart.
  const bool on = ToggleChannel(Record(), n);
  if (QAction* entry = entries_[static_cast<size_t>(n - 1)]) entry->setChecked(on);
  SelectionUpdate();
}

bool TableWindow::IsChecked(int n) const {
  const QAction* entry =
      n >= 1 && n <= kSensorEntries ? entries_[static_cast<size_t>(n - 1)] : nullptr;
  return entry && entry->isChecked();
}

void TableWindow::contextMenuEvent(QContextMenuEvent* event) {
  menu_->exec(event->globalPos());
}

void TableWindow::ChooseColour() {
  const QColor chosen = QColorDialog::getColor(ToQColor(cell_colour_), this, "Color");
  // A cancelled dialog returns an invalid colour, and the present one stays.
  if (chosen.isValid()) SetCellColour(FromQColor(chosen));
}

void TableWindow::ChooseFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, font_, this, "Font");
  if (!ok) return;
  // The font dialog has no colour of its own: the text colour is asked for next.
  const QColor chosen = QColorDialog::getColor(ToQColor(font_colour_), this, "Font Color");
  // Cancelling the colour dialog does not undo the font: it is applied with the old text colour.
  SetGridFont(font, chosen.isValid() ? FromQColor(chosen) : font_colour_);
}

}  // namespace hl
