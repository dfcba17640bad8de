/*
 * Lets the user edit a copy of a chart's appearance on three pages. The axis page and the series
 * page each have one set of widgets, reused for whichever axis or line is picked in the list.
 * Switching therefore stores the widgets into result_ under the old index before showing the new
 * one, and accept stores the last ones shown. The indexes axis_ and series_ say whose values the
 * widgets hold, so they must change only together with the widgets.
 */
#include "displays/ui/TChartEditDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/DateTime.h"
#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/TChartTimeDlg.h"

namespace hl {
namespace {

// Bound of the number editors. A spin box clamps what it is given, so a limit beyond it shows as
// plus or minus 1e9.
constexpr double kValueLimit = 1e9;

// An untitled axis is numbered from 1, so index 0 reads "Axis 1".
QString AxisCaption(const AxisAppearance& axis, int index) {
  return axis.title.empty() ? QStringLiteral("Axis %1").arg(index + 1)
                            : QString::fromStdString(axis.title);
}

// Returns the widget with its own type, so it can be created, named and assigned in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// The appearance is copied into result_, so the caller's own stays untouched while the user edits.
TChartEditDlg::TChartEditDlg(const ChartAppearance& appearance, QWidget* parent,
                             bool first_axis_time)
    : QDialog(parent), result_(appearance), first_axis_time_(first_axis_time) {
  setWindowTitle("Edit Chart");
  auto* tabs = Named(new QTabWidget(this), "Tabs");

  auto* chart_page = new QWidget;
  auto* chart_form = new QFormLayout(chart_page);
  chart_title_ = Named(new QLineEdit(QString::fromStdString(result_.title)), "ChartTitle");
  chart_title_visible_ = Named(new QCheckBox("Show title"), "ChartTitleVisible");
  chart_title_visible_->setChecked(result_.title_visible);
  legend_visible_ = Named(new QCheckBox("Show legend"), "LegendVisible");
  legend_visible_->setChecked(result_.legend_visible);
  legend_alignment_ = Named(new QComboBox, "LegendAlignment");
  // The entries must stay in the order of LegendAlignment, because the index is cast to that type
  // and back.
  legend_alignment_->addItems({"Top", "Bottom", "Left", "Right"});
  legend_alignment_->setCurrentIndex(static_cast<int>(result_.legend_alignment));
  legend_font_size_ = Named(new QSpinBox, "LegendFontSize");
  // The range comes before the value, since a spin box clamps to the range it has at that moment.
  // A stored height of 3 shows as 4.
  legend_font_size_->setRange(4, 72);
  legend_font_size_->setSuffix(" px");
  legend_font_size_->setValue(result_.legend_font_pixels);
  chart_form->addRow("Title:", chart_title_);
  chart_form->addRow(QString(), chart_title_visible_);
  chart_form->addRow(QString(), legend_visible_);
  chart_form->addRow("Legend position:", legend_alignment_);
  chart_form->addRow("Legend text height:", legend_font_size_);
  tabs->addTab(chart_page, "Chart");

  auto* axis_page = new QWidget;
  auto* axis_form = new QFormLayout(axis_page);
  axis_list_ = Named(new QComboBox, "AxisList");
  // Entry 0 is the time_axis field, even for charts that use it as a value axis, and entry i + 1
  // is value_axes[i]. Axis() relies on this order.
  axis_list_->addItem(AxisCaption(result_.time_axis, 0));
  for (size_t i = 0; i < result_.value_axes.size(); ++i)
    axis_list_->addItem(AxisCaption(result_.value_axes[i], static_cast<int>(i) + 1));
  axis_title_ = Named(new QLineEdit, "AxisTitle");
  axis_title_visible_ = Named(new QCheckBox("Show title"), "AxisTitleVisible");
  axis_automatic_ = Named(new QCheckBox("Automatic scaling"), "AxisAutomatic");
  axis_minimum_ = Named(new QDoubleSpinBox, "AxisMinimum");
  axis_maximum_ = Named(new QDoubleSpinBox, "AxisMaximum");
  for (QDoubleSpinBox* edit : {axis_minimum_, axis_maximum_}) {
    edit->setRange(-kValueLimit, kValueLimit);
    edit->setDecimals(4);
  }
  axis_time_minimum_ = Named(new QDateTimeEdit, "AxisTimeMinimum");
  axis_time_maximum_ = Named(new QDateTimeEdit, "AxisTimeMaximum");
  for (QDateTimeEdit* edit : {axis_time_minimum_, axis_time_maximum_}) {
    // Editing in UTC keeps local time zone and summer time from shifting the times typed.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
  }
  axis_increment_kind_ = Named(new QComboBox, "AxisIncrementKind");
  axis_increment_kind_->addItems({"Number of labels", "Label every"});
  axis_tick_count_ = Named(new QSpinBox, "AxisTickCount");
  // A Qt value axis needs at least two ticks, one at each end.
  axis_tick_count_->setRange(2, 100);
  axis_tick_interval_ = Named(new QDoubleSpinBox, "AxisTickInterval");
  // The lower limit is the smallest step four decimals can show, so the interval can never be
  // zero.
  axis_tick_interval_->setRange(0.0001, kValueLimit);
  axis_tick_interval_->setDecimals(4);
  axis_label_format_ = Named(new QLineEdit, "AxisLabelFormat");
  axis_label_format_->setToolTip("One number conversion, for example %.2f or %d");
  axis_grid_ = Named(new QCheckBox("Grid lines"), "AxisGrid");
  axis_form->addRow("Axis:", axis_list_);
  axis_form->addRow("Title:", axis_title_);
  axis_form->addRow(QString(), axis_title_visible_);
  axis_form->addRow(QString(), axis_automatic_);
  axis_form->addRow("Minimum:", axis_minimum_);
  axis_form->addRow(QString(), axis_time_minimum_);
  axis_form->addRow("Maximum:", axis_maximum_);
  axis_form->addRow(QString(), axis_time_maximum_);
  axis_form->addRow("Increment:", axis_increment_kind_);
  axis_form->addRow("Labels:", axis_tick_count_);
  axis_form->addRow("Every:", axis_tick_interval_);
  axis_form->addRow("Label format:", axis_label_format_);
  axis_form->addRow(QString(), axis_grid_);
  tabs->addTab(axis_page, "Axes");

  auto* series_page = new QWidget;
  auto* series_form = new QFormLayout(series_page);
  series_list_ = Named(new QComboBox, "SeriesList");
  for (size_t i = 0; i < result_.series.size(); ++i)
    series_list_->addItem(result_.series[i].title.empty()
                              ? QStringLiteral("Series %1").arg(i + 1)
                              : QString::fromStdString(result_.series[i].title));
  series_colour_ = Named(new QPushButton, "SeriesColour");
  series_width_ = Named(new QDoubleSpinBox, "SeriesWidth");
  series_width_->setRange(0, 20);
  series_width_->setSingleStep(0.5);
  series_width_->setDecimals(1);
  series_style_ = Named(new QComboBox, "SeriesStyle");
  // As with the legend position, the index is cast to LineStyle and back, so the order here must
  // follow that type.
  series_style_->addItems({"None", "Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"});
  series_visible_ = Named(new QCheckBox("Visible"), "SeriesVisible");
  series_in_legend_ = Named(new QCheckBox("Listed in the legend"), "SeriesInLegend");
  series_form->addRow("Series:", series_list_);
  series_form->addRow("Colour:", series_colour_);
  series_form->addRow("Line width:", series_width_);
  series_form->addRow("Line style:", series_style_);
  series_form->addRow(QString(), series_visible_);
  series_form->addRow(QString(), series_in_legend_);
  tabs->addTab(series_page, "Series");
  // Without lines there is nothing to edit: the widgets are disabled, series_ stays -1 and
  // StoreSeries does nothing.
  for (QWidget* w : std::initializer_list<QWidget*>{series_colour_, series_width_, series_style_,
                                                    series_visible_, series_in_legend_})
    w->setEnabled(!result_.series.empty());

  auto* buttons =
      Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "Buttons");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);

  // The first axis and line are shown by hand, because the lists already stand at entry 0 and will
  // not signal a change to it. Connecting afterwards also keeps this first fill from setting off
  // the handlers.
  ShowAxis(0);
  if (!result_.series.empty()) ShowSeries(0);
  connect(axis_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Storing must come first: axis_ still names the axis being left, and ShowAxis overwrites the
    // widgets with the next one's values.
    StoreAxis();
    ShowAxis(index);
  });
  connect(axis_automatic_, &QCheckBox::toggled, this, [this] { EnableAxisWidgets(); });
  connect(axis_increment_kind_, &QComboBox::currentIndexChanged, this,
          [this] { EnableAxisWidgets(); });
  connect(series_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The same order holds here, as series_ still names the line being left.
    StoreSeries();
    ShowSeries(index);
  });
  connect(series_colour_, &QPushButton::clicked, this, [this] { ChooseColour(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &TChartEditDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TChartEditDlg::reject);
}

// Maps a list entry to its axis: 0 is time_axis and 3 is value_axes[2]. The index is not checked,
// so callers must pass one that the list holds.
AxisAppearance& TChartEditDlg::Axis(int index) {
  return index == 0 ? result_.time_axis : result_.value_axes[static_cast<size_t>(index - 1)];
}

// Fills the widgets from result_ and makes index the current axis. A negative index, which a combo
// box reports when nothing is selected, is ignored. axis_ is set before any widget, because
// changing the check box or the increment kind can run EnableAxisWidgets, which reads it.
void TChartEditDlg::ShowAxis(int index) {
  if (index < 0) return;
  axis_ = index;
  const AxisAppearance& a = Axis(index);
  axis_title_->setText(QString::fromStdString(a.title));
  axis_title_visible_->setChecked(a.title_visible);
  axis_automatic_->setChecked(a.automatic);
  axis_minimum_->setValue(a.min);
  axis_maximum_->setValue(a.max);
  // Both pairs of editors receive the range whatever the axis is. EnableAxisWidgets then shows the
  // pair that fits.
  axis_time_minimum_->setDateTime(ToQDateTime(a.min));
  axis_time_maximum_->setDateTime(ToQDateTime(a.max));
  axis_increment_kind_->setCurrentIndex(a.tick_kind == TickKind::kInterval ? 1 : 0);
  axis_tick_count_->setValue(a.tick_count);
  axis_tick_interval_->setValue(a.tick_interval);
  axis_label_format_->setText(QString::fromStdString(a.label_format));
  axis_grid_->setChecked(a.grid_visible);
  // Called even though the handlers may have run already, since they stay silent when the new axis
  // has the same settings as the last.
  EnableAxisWidgets();
}

// Matches the widgets to the current axis and choices. The number and date-time editors swap
// places by visibility, and the limits can be typed only while automatic scaling is off. Of the
// label count and the interval, only the one picked as increment is enabled, and neither is for a
// time axis.
void TChartEditDlg::EnableAxisWidgets() {
  const bool time = IsTimeAxis(axis_);
  const bool fixed = !axis_automatic_->isChecked();
  axis_minimum_->setVisible(!time);
  axis_maximum_->setVisible(!time);
  axis_time_minimum_->setVisible(time);
  axis_time_maximum_->setVisible(time);
  for (QWidget* w : std::initializer_list<QWidget*>{axis_minimum_, axis_maximum_,
                                                    axis_time_minimum_, axis_time_maximum_})
    w->setEnabled(fixed);
  // The time axis is labelled by the window to fit the range.
  axis_increment_kind_->setEnabled(!time);
  axis_label_format_->setEnabled(!time);
  const bool by_interval = axis_increment_kind_->currentIndex() == 1;
  axis_tick_count_->setEnabled(!time && !by_interval);
  axis_tick_interval_->setEnabled(!time && by_interval);
}

// Writes the widgets back to the axis they were filled from, and does nothing before the first
// axis was shown.
void TChartEditDlg::StoreAxis() {
  if (axis_ < 0) return;
  AxisAppearance& a = Axis(axis_);
  a.title = axis_title_->text().toStdString();
  a.title_visible = axis_title_visible_->isChecked();
  a.automatic = axis_automatic_->isChecked();
  // With automatic scaling the axis keeps the limits it had, and what the disabled editors show is
  // not stored.
  if (!a.automatic) {
    double low =
        IsTimeAxis(axis_) ? FromQDateTime(axis_time_minimum_->dateTime()) : axis_minimum_->value();
    double high =
        IsTimeAxis(axis_) ? FromQDateTime(axis_time_maximum_->dateTime()) : axis_maximum_->value();
    // Limits typed the wrong way round are exchanged: 50 and 10 are stored as minimum 10 and
    // maximum 50.
    if (low > high) std::swap(low, high);
    a.min = low;
    a.max = high;
  }
  // A time axis keeps its stored tick settings and label format, because their widgets are
  // disabled for it.
  if (!IsTimeAxis(axis_)) {
    a.tick_kind =
        axis_increment_kind_->currentIndex() == 1 ? TickKind::kInterval : TickKind::kCount;
    a.tick_count = axis_tick_count_->value();
    a.tick_interval = axis_tick_interval_->value();
    // A format the chart cannot print a number with safely keeps the one the axis had.
    const std::string format = axis_label_format_->text().toStdString();
    if (IsSafeLabelFormat(format)) a.label_format = format;
  }
  a.grid_visible = axis_grid_->isChecked();
  // The title may have changed, so the list entry is renewed. An emptied title at index 2 turns
  // the entry back into "Axis 3".
  axis_list_->setItemText(axis_, AxisCaption(a, axis_));
}

void TChartEditDlg::ShowSeries(int index) {
  if (index < 0 || static_cast<size_t>(index) >= result_.series.size()) return;
  series_ = index;
  const SeriesAppearance& s = result_.series[static_cast<size_t>(index)];
  // The button only displays a colour, so the value itself is kept in colour_ until StoreSeries
  // writes it back.
  colour_ = s.colour;
  ShowColour();
  series_width_->setValue(s.pen_width);
  series_style_->setCurrentIndex(static_cast<int>(s.pen_style));
  series_visible_->setChecked(s.visible);
  series_in_legend_->setChecked(s.in_legend);
}

void TChartEditDlg::StoreSeries() {
  if (series_ < 0) return;
  SeriesAppearance& s = result_.series[static_cast<size_t>(series_)];
  s.colour = colour_;
  s.pen_width = series_width_->value();
  s.pen_style = static_cast<LineStyle>(series_style_->currentIndex());
  s.visible = series_visible_->isChecked();
  s.in_legend = series_in_legend_->isChecked();
}

// The button shows the colour as its background and its name as text. Lightness runs from 0 to
// 255, and below 128 the text turns white to stay readable: #000080 has lightness 64 and gets
// white, #FFFFFF has 255 and gets black.
void TChartEditDlg::ShowColour() {
  const QColor colour = ToQColorArgb(colour_);
  series_colour_->setText(colour.name());
  series_colour_->setStyleSheet(
      QStringLiteral("background-color: %1; color: %2")
          .arg(colour.name(), colour.lightness() < 128 ? "white" : "black"));
}

// Opens the picker without waiting for it. It blocks this dialog while open, so the user cannot
// switch to another line before choosing, and it deletes itself on closing. colorSelected comes
// only when a colour is confirmed, so cancelling leaves colour_ as it was.
void TChartEditDlg::ChooseColour() {
  auto* picker = new QColorDialog(ToQColorArgb(colour_), this);
  picker->setObjectName("SeriesColourDialog");
  picker->setAttribute(Qt::WA_DeleteOnClose);
  connect(picker, &QColorDialog::colorSelected, this, [this](const QColor& colour) {
    colour_ = FromQColorArgb(colour);
    ShowColour();
  });
  picker->open();
}

// The axis and line on show exist only in the widgets until now, so both are stored before the
// dialog closes. Cancel skips this step but does not undo what switching entries has already
// stored, so Result counts only after acceptance.
void TChartEditDlg::accept() {
  StoreAxis();
  StoreSeries();
  result_.title = chart_title_->text().toStdString();
  result_.title_visible = chart_title_visible_->isChecked();
  result_.legend_visible = legend_visible_->isChecked();
  result_.legend_alignment = static_cast<LegendAlignment>(legend_alignment_->currentIndex());
  result_.legend_font_pixels = legend_font_size_->value();
  QDialog::accept();
}

}  // namespace hl
