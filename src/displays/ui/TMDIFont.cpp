#include "displays/ui/TMDIFont.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "displays/ui/Colors.h"
#include "displays/ui/QcPaint.h"

namespace hl {

TMDIFont::TMDIFont(DisplayContext& context, QWidget* parent)
    : DisplayWindow({DisplayKind::kSimple, 0}, context, parent) {
  label_ = new QLabel(this);
  label_->setObjectName("Label1");
  label_->setAlignment(Qt::AlignCenter);
  label_->setToolTip("Displays last data received.");
  label_->setAutoFillBackground(true);
  label_->setMinimumSize(1, 1);
  font_ = QFont("Arial", 48);
  label_->setFont(font_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);

  menu_ = new QMenu(this);
  QMenu* background = menu_->addMenu("Background");
  QAction* color = background->addAction("Select &Color...");
  color->setToolTip("Color Select");
  connect(color, &QAction::triggered, this, [this] { ChooseColor(); });
  QMenu* font = menu_->addMenu("Font");
  QAction* font_select = font->addAction("Select &Font...");
  font_select->setToolTip("Font Select");
  connect(font_select, &QAction::triggered, this, [this] { ChooseFont(); });
  Render();
}

TMDIFont::~TMDIFont() = default;

void TMDIFont::DataUpdate() {
  logic_.DataUpdate(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
  Render();
}

void TMDIFont::StaleTick() {
  if (logic_.StaleUpdate(context_.store, context_.clock.NowLocal(),
                         context_.cycle.StaleThresholdMs()))
    Render();
}

void TMDIFont::ApplySettings(const WindowSettings& settings) {
  background_ = settings.FormColor;
  char_set_ = settings.FontCharSet;
  font_ = ToQFont(settings);
  logic_.SetFontColor(settings.FontColor);
  fitted_length_ = -1;
  Render();
}

void TMDIFont::FillSettings(WindowSettings& settings) const {
  settings.FormColor = background_;
  FromQFont(font_, settings);
  settings.FontCharSet = char_set_;
  // The normal colour, not the stale red the label may show.
  settings.FontColor = logic_.FontColor();
}

void TMDIFont::BuildSensorMenus(const SensorMenuModel& model) {
  captions_ = model.captions;
  AddSensorLists(*menu_, model, false);
}

void TMDIFont::TakeCaptions(const SensorMenuModel& model) {
  captions_ = model.captions;
  if (logic_.NotFitted()) return;  // the title names the sensor that is missing
  const int n = (logic_.DataNumber() + 1) / 2;
  if (n >= 1 && n <= kSensorEntries)
    setWindowTitle(QString::fromStdString(captions_[static_cast<size_t>(n - 1)]));
}

void TMDIFont::PerformAction(int n) {
  if (n < 1 || n > kSensorEntries) return;
  setWindowTitle(QString::fromStdString(captions_[n - 1]));
  ChannelChosen();
  logic_.ChooseChannel(n, Record());
  DataUpdate();
}

void TMDIFont::NotFittedShown(const std::string& sensor) {
  setWindowTitle(QString::fromStdString(sensor + ": channel not fitted"));
  logic_.ChooseNotFitted();
  fitted_length_ = -1;
  Render();
}

void TMDIFont::SetBackground(uint32_t color) {
  background_ = color;
  Render();
}

void TMDIFont::SetLabelFont(const QFont& font, uint32_t color) {
  font_ = font;
  logic_.SetFontColor(color);
  fitted_length_ = -1;
  Render();
}

QString TMDIFont::LabelText() const {
  return label_->text();
}

QColor TMDIFont::LabelTextColor() const {
  return label_->palette().color(QPalette::WindowText);
}

QFont TMDIFont::LabelFont() const {
  return label_->font();
}

void TMDIFont::resizeEvent(QResizeEvent* event) {
  DisplayWindow::resizeEvent(event);
  fitted_length_ = -1;
  FitFont();
}

void TMDIFont::FitFont() {
  // A value that does not fit would be cut off at both ends, which reads as a different number:
  // shrink the chosen font until the text fits, never grow it. Digits share one width, so the
  // fit only changes with the length of the text or the size of the window.
  const QString text = label_->text();
  if (text.size() == fitted_length_) return;
  fitted_length_ = text.size();
  const QSizeF room = QSizeF(label_->contentsRect().size()) * 0.94;
  const QFontMetricsF metrics(font_);
  const double width = metrics.horizontalAdvance(text);
  const double height = metrics.height();
  double scale = 1.0;
  if (width > room.width() && width > 0) scale = room.width() / width;
  if (height * scale > room.height() && height > 0) scale = room.height() / height;
  QFont fitted = font_;
  if (scale < 1.0 && room.width() > 0 && room.height() > 0)
    fitted.setPointSizeF(std::max(6.0, font_.pointSizeF() * scale));
  if (fitted != label_->font()) label_->setFont(fitted);
}

void TMDIFont::contextMenuEvent(QContextMenuEvent* event) {
  menu_->exec(event->globalPos());
}

void TMDIFont::Render() {
  QPalette palette = label_->palette();
  palette.setColor(QPalette::Window, ToQColor(background_));
  // A fresh value whose newest logged sample was flagged suspect or failed takes the flag's
  // colour; a stale one stays red, and so does no value at all (a flag is a sample's, and none
  // is shown).
  QColor text = ToQColor(logic_.TextColor());
  QString tip = "Displays last data received.";
  if (context_.quality && logic_.DataNumber() > 0 && logic_.OldDataArray() == 0 &&
      logic_.HasValue()) {
    if (const QcRecord* latest = context_.quality->Latest((logic_.DataNumber() - 1) / 2)) {
      if (QcMarked(latest->aggregate)) text = QcFlagColour(latest->aggregate);
      tip += "\n" + QcToolTip(*latest);
    }
  }
  palette.setColor(QPalette::WindowText, text);
  label_->setPalette(palette);
  label_->setToolTip(tip);
  label_->setText(QString::fromStdString(logic_.Text()));
  FitFont();
}

void TMDIFont::ChooseColor() {
  const QColor chosen = QColorDialog::getColor(ToQColor(background_), this, "Color");
  if (chosen.isValid()) SetBackground(FromQColor(chosen));
}

void TMDIFont::ChooseFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, font_, this, "Font");
  if (!ok) return;
  // The font dialog has no colour of its own: the text colour is asked for next, and keeping the
  // current normal colour is what a cancel means.
  const QColor chosen = QColorDialog::getColor(ToQColor(logic_.FontColor()), this, "Font Color");
  SetLabelFont(font, chosen.isValid() ? FromQColor(chosen) : logic_.FontColor());
}

}  // namespace hl
