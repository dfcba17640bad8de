/*
 * Turns a SetupPage model into widgets on a WizardPage and keeps the two in step. Build makes the
 * widgets once, and the handlers it connects pass input to the model. Actions go through Act and
 * leaving the page through Navigate; after either, if the page is still there, Sync copies the
 * model's state back to the widgets. Text being typed goes straight to the model without a Sync,
 * so a field is not rewritten under the cursor. The binding is a child of the page and ends with
 * it, while the model is shared so that a running action can outlast both.
 */
#include "instrument/ui/SetupPageView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <set>

#include "instrument/ui/WizardPage.h"

namespace hl {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Keeps the widgets of one page in step with its model.
class SetupPageBinding final : public QObject {
 public:
  // Build has to come before the first Sync, which looks the widgets up by name.
  SetupPageBinding(WizardPage* page, std::unique_ptr<SetupPage> model, SetupPageActions actions,
                   Scheduler& scheduler)
      : QObject(page), page_(page), model_(std::move(model)), actions_(std::move(actions)) {
    Build();
    if (model_->id == PageId::kTimeSetup) {
      clock_ = scheduler.CreateTimer();
      clock_->SetInterval(1000);
      // The tick does not go through Act, so the busy test does not hold it back. It syncs after
      // each tick to bring the new time onto the page.
      clock_->SetOnTimeout([this] {
        model_->Tick();
        Sync();
      });
      clock_->Start();
    }
    Sync();
  }

  void Sync();

 private:
  void Build();
  void BuildGrid(StationGrid& grid);
  // Runs a model action unless a sequence runs, then copies the state back. A sequence lets
  // events run, and the page may be closed meanwhile: the model is kept alive for the action and
  // nothing of this binding is touched once it has gone.
  void Act(const std::function<void()>& fn) {
    // Input during a sequence is dropped, not queued for later.
    if (actions_.busy && actions_.busy()) return;
    const std::shared_ptr<SetupPage> keep = model_;
    // Copied because actions_ belongs to the binding, which may be deleted while fn runs, and the
    // close path below still needs go and back.
    const SetupPageActions actions = actions_;
    const QPointer<SetupPageBinding> alive(this);
    fn();
    if (alive)
      Sync();
    else  // closed by its close box meanwhile, which is "Back"
      actions.go(actions.back(*keep));
  }
  // Asks the model's host for the next or previous page. kStay means the page could not be left,
  // and Sync then shows what the model has to say about it, such as its warning.
  void Navigate(bool next) {
    if (actions_.busy && actions_.busy()) return;
    const std::shared_ptr<SetupPage> keep = model_;
    const SetupPageActions actions = actions_;
    const QPointer<SetupPageBinding> alive(this);
    const PageId to = next ? actions.next(*keep) : actions.back(*keep);
    if (to != PageId::kStay)
      actions.go(to);
    else if (alive)
      Sync();
    else  // closed by its close box while its write ran: the close box is "Back"
      actions.go(actions.back(*keep));
  }
  // Applies a control's visible and enabled state to its field and to the labels that belong to
  // it.
  void SetShown(const PageControl& c, QWidget* field);

  WizardPage* page_;
  // Shared, not unique, so that Act and Navigate can hold a second reference while they run.
  std::shared_ptr<SetupPage> model_;
  SetupPageActions actions_;
  std::unique_ptr<Timer> clock_;
  // True while Sync writes to the widgets. Number boxes report a value set by code just as they
  // report one typed, and this flag tells the two apart.
  bool syncing_ = false;
};

void SetupPageBinding::Build() {
  std::set<std::string> groups;
  for (const auto& control : model_->Controls()) {
    // The handlers below keep references to the controls, so the model's controls must stay where
    // they are for as long as the page is open. The kind decides the cast and must match the
    // control's real type.
    PageControl& c = *control;
    const QString name = Q(c.name);
    const QString group = Q(c.group);
    // insert reports true the first time a name is seen, so two controls in the same group share
    // one box.
    if (!c.group.empty() && groups.insert(c.group).second) page_->AddGroup(group, group);
    switch (c.kind) {
      case PageControl::Kind::kLabel:
        page_->AddLabel(Q(c.caption), name, group);
        break;
      case PageControl::Kind::kChoice: {
        auto& choice = static_cast<Choice&>(c);
        QComboBox* box = page_->AddChoice(Q(c.caption), name, group);
        // activated reports the user's choice alone, so setting the index in Sync does not come
        // back as an action. The same holds for clicked on the check box below.
        connect(box, &QComboBox::activated, this,
                [this, &choice](int index) { Act([&] { choice.Select(index); }); });
        break;
      }
      case PageControl::Kind::kCheck: {
        auto& check = static_cast<CheckBox&>(c);
        QCheckBox* box = page_->AddCheck(Q(c.caption), name, group);
        connect(box, &QCheckBox::clicked, this,
                [this, &check](bool on) { Act([&] { check.Set(on); }); });
        break;
      }
      case PageControl::Kind::kNumber: {
        auto& number = static_cast<NumberField&>(c);
        QDoubleSpinBox* box = page_->AddNumber(Q(c.caption), name, number.min, number.max,
                                               number.decimals, group, Q(number.unit));
        if (number.read_only) {
          box->setReadOnly(true);
          box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        }
        // Each change goes to the model at once, without Act: a Sync at every keystroke would
        // interfere with typing.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, &number](double v) {
          if (!syncing_) number.Type(v);
        });
        // Enter and leaving the field alike.
        connect(box, &QDoubleSpinBox::editingFinished, this,
                [this, &number] { Act([&] { number.Leave(); }); });
        break;
      }
      case PageControl::Kind::kText: {
        auto& text = static_cast<TextField&>(c);
        QLineEdit* edit =
            page_->AddText(Q(c.caption), name, static_cast<int>(text.max_length), group);
        // textEdited is not sent for setText, so this field needs no test of syncing_.
        connect(edit, &QLineEdit::textEdited, this,
                [&text](const QString& t) { text.Type(t.toStdString()); });
        connect(edit, &QLineEdit::editingFinished, this,
                [this, &text] { Act([&] { text.Leave(); }); });
        break;
      }
      case PageControl::Kind::kButton: {
        auto& button = static_cast<Button&>(c);
        page_->AddGroupButton(
            Q(c.caption), name, [this, &button] { Act([&] { button.Click(); }); }, group);
        break;
      }
      case PageControl::Kind::kGrid:
        BuildGrid(static_cast<StationGrid&>(c));
        break;
    }
    // The widget is found by the control's name, whatever its kind, so a grid gets its hint here
    // too.
    if (QWidget* w = page_->findChild<QWidget*>(name); w && !c.hint.empty())
      w->setToolTip(Q(c.hint));
  }
  for (const std::string& note : model_->notes) page_->AddLabel(Q(note));
  // Made empty; Sync fills it and hides it again whenever the model has no warning.
  QLabel* warning = page_->AddLabel({}, "Warning");
  warning->setWordWrap(true);
  warning->setStyleSheet("color: #b00000");
  page_->AddButton("Back", "Back", [this] { Navigate(false); });
  page_->AddButton("Next", "Next", [this] { Navigate(true); });
  // The close box counts as "Back". It must be set here, before the page is shown, because
  // CommsWizardPages::Show wraps whatever it finds.
  page_->on_user_close = [this] { Navigate(false); };
  page_->setMinimumWidth(360);
  page_->AlignColumns();
}

// Reads the rows from the model once. Sync passes over grids, so from here on changes run from the
// cells to the model and not the other way.
void SetupPageBinding::BuildGrid(StationGrid& grid) {
  QTableWidget* table = page_->AddTable(Q(grid.name));
  table->setRowCount(kStations);
  table->setColumnCount(3);
  table->setHorizontalHeaderLabels({"Channel", "Name", "Port"});
  QStringList rows;
  // Stations are numbered from 1 on screen while rows count from 0, so "Station 1" is row 0.
  for (int k = 1; k <= kStations; ++k) rows << QString("Station %1").arg(k);
  table->setVerticalHeaderLabels(rows);
  // Holds until the function returns, so filling the cells sends no itemChanged.
  const QSignalBlocker block(table);
  for (int k = 0; k < kStations; ++k) {
    const auto& row = grid.rows[size_t(k)];
    auto* box = new QTableWidgetItem;
    // Without the editable flag the cell can be ticked but not typed into.
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    box->setCheckState(row.fitted ? Qt::Checked : Qt::Unchecked);
    table->setItem(k, 0, box);
    // The name: typed, or pasted from the clipboard by the cell's button. An empty clipboard
    // pastes nothing, so the button never erases a name, and the clipboard keeps its text.
    auto* cell = new QWidget(table);
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* name = new QLineEdit(Q(row.name), cell);
    name->setObjectName(QString("Name%1").arg(k + 1));
    name->setFrame(false);
    auto* paste = new QToolButton(cell);
    paste->setObjectName(QString("Paste%1").arg(k + 1));
    paste->setText("...");
    paste->setToolTip("Paste the name from the clipboard");
    line->addWidget(name, 1);
    line->addWidget(paste);
    // textChanged, not textEdited, because the paste button sets the text by code and that name
    // has to reach the model as well.
    connect(name, &QLineEdit::textChanged, this,
            [&grid, k](const QString& t) { grid.rows[size_t(k)].name = t.toStdString(); });
    connect(paste, &QToolButton::clicked, this, [name] {
      const QString text = QGuiApplication::clipboard()->text().trimmed();
      if (!text.isEmpty()) name->setText(text);
    });
    table->setCellWidget(k, 1, cell);
    auto* port = new QComboBox(table);
    for (const std::string& text : StationGrid::PortTexts()) port->addItem(Q(text));
    // A port text that is not in the list gives -1, which leaves the box without a selection.
    port->setCurrentIndex(port->findText(Q(row.port)));
    connect(port, &QComboBox::activated, this, [&grid, port, k](int) {
      grid.rows[size_t(k)].port = port->currentText().toStdString();
    });
    table->setCellWidget(k, 2, port);
  }
  connect(table, &QTableWidget::itemChanged, this, [this, &grid](QTableWidgetItem* item) {
    const int k = item->row();
    // Ticks are items in column 0, while names and ports are cell widgets with handlers of their
    // own. Tick gets the row counted from 0.
    if (item->column() == 0) Act([&] { grid.Tick(k, item->checkState() == Qt::Checked); });
  });
  table->resizeColumnsToContents();
  // A minimum, not a fixed width: a column measured at 150 becomes 180, one of 220 stays.
  table->setColumnWidth(1, std::max(table->columnWidth(1), 180));
  table->setColumnWidth(2, std::max(table->columnWidth(2), 110));
  // Adds up the columns, the row headers and the frame on both sides. With the horizontal scroll
  // bar switched off, a narrower table would cut off the last column with no way to reach it.
  table->setMinimumWidth(table->horizontalHeader()->length() + table->verticalHeader()->width() +
                         2 * table->frameWidth() + 2);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SetupPageBinding::SetShown(const PageControl& c, QWidget* field) {
  field->setVisible(c.visible);
  field->setEnabled(c.enabled);
  const QString name = Q(c.name);
  // The labels are found by suffix: a control named "Rate" would have "RateCaption" and
  // "RateUnit". One that does not exist is skipped.
  for (const QString& part : {name + "Caption", name + "Unit"})
    if (QLabel* label = page_->Label(part)) {
      label->setVisible(c.visible);
      label->setEnabled(c.enabled);
    }
}

// Copies the whole state, not just what changed, because one action can alter other controls'
// values, lists or visibility.
void SetupPageBinding::Sync() {
  syncing_ = true;
  std::map<std::string, bool> group_shown;
  for (const auto& control : model_->Controls()) {
    const PageControl& c = *control;
    const QString name = Q(c.name);
    // A new entry starts as false, so a group is shown when at least one of its controls is
    // visible and hidden when none is.
    if (!c.group.empty()) group_shown[c.group] = group_shown[c.group] || c.visible;
    switch (c.kind) {
      case PageControl::Kind::kLabel: {
        QLabel* label = page_->Label(name);
        label->setText(Q(static_cast<const Label&>(c).text));
        SetShown(c, label);
        break;
      }
      case PageControl::Kind::kChoice: {
        const auto& choice = static_cast<const Choice&>(c);
        QComboBox* box = page_->Choice(name);
        const QSignalBlocker block(box);
        QStringList items;
        for (const std::string& item : choice.Items()) items << Q(item);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        // The list is rebuilt only when its texts differ. Clearing it loses the selection, so the
        // index is set afterwards in either case.
        if (shown != items) {
          box->clear();
          box->addItems(items);
        }
        box->setCurrentIndex(choice.Index());
        SetShown(c, box);
        break;
      }
      case PageControl::Kind::kCheck: {
        QCheckBox* box = page_->Check(name);
        const QSignalBlocker block(box);
        box->setChecked(static_cast<const CheckBox&>(c).Checked());
        SetShown(c, box);
        break;
      }
      case PageControl::Kind::kNumber: {
        const auto& number = static_cast<const NumberField&>(c);
        QDoubleSpinBox* box = page_->Number(name);
        // The range goes first because the box cuts values to it: with an old maximum of 10, a new
        // value of 50 would end up as 10. A new range can itself change the value, and syncing_
        // keeps that from reaching the model.
        box->setRange(number.min, number.max);
        // An entry the model still reports as pending is left as the user has it.
        if (!number.Pending()) box->setValue(number.Value());
        if (QLabel* unit = page_->Label(name + "Unit")) unit->setText(Q(number.unit));
        SetShown(c, box);
        break;
      }
      case PageControl::Kind::kText: {
        const auto& text = static_cast<const TextField&>(c);
        auto* edit = page_->findChild<QLineEdit*>(name);
        // setText moves the cursor to the end and drops the selection, so it is called only when
        // the text really differs.
        if (edit->text() != Q(text.Text())) edit->setText(Q(text.Text()));
        SetShown(c, edit);
        break;
      }
      case PageControl::Kind::kButton:
        SetShown(c, page_->Button(name));
        break;
      case PageControl::Kind::kGrid:
        break;
    }
  }
  for (const auto& [group, shown] : group_shown)
    if (auto* box = page_->findChild<QGroupBox*>(Q(group))) box->setVisible(shown);
  if (QLabel* warning = page_->Label("Warning")) {
    warning->setText(Q(model_->warning));
    warning->setVisible(!model_->warning.empty());
  }
  // Comes last, when everything has been shown or hidden, so the window is fitted to what is
  // visible now.
  page_->FitWindow();
  syncing_ = false;
}

}  // namespace

WizardPage* MakeSetupPageView(std::unique_ptr<SetupPage> model, SetupPageActions actions,
                              Scheduler& scheduler) {
  // Name and caption are read here, before the next line moves the model away.
  auto* page = new WizardPage(Q(model->name), Q(model->caption));
  // Not stored anywhere: the page is its parent and deletes it. The page itself is returned
  // without a parent, for the caller to place.
  new SetupPageBinding(page, std::move(model), std::move(actions), scheduler);
  return page;
}

}  // namespace hl
