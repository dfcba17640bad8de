/*
 * Edits a Station's network settings in a dialog and shows the live state below them. Load copies
 * the settings into the fields, and Apply builds new settings from the fields, hands them to the
 * station and has the ini file written. Both end in Refresh, which a timer also runs once a
 * second. Refresh rewrites the state label and extends the follow lists but never reloads the
 * settings, so the other fields keep unsaved edits.
 */
#include "network/ui/NetworkWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Station.h"
#include "base/ui/ScrollPage.h"
#include "network/Topics.h"

namespace hl {
namespace {

// Reads the bytes as UTF-8, the encoding toStdString writes in Apply, so non-ASCII text survives
// the round trip.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

// Load comes last because it writes to the fields and, through Refresh, to the state label, so all
// of them must exist by then. The widgets have Qt parents, which delete them; the class itself
// frees nothing.
NetworkWindow::NetworkWindow(Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
  setWindowTitle("Network");
  setObjectName("NetworkWindow");
  auto* layout = new QVBoxLayout(this);
  // The broker's and the followed stations' fields scroll, so that the window fits a small
  // screen with its state and buttons in sight.
  auto* page = new QWidget(this);
  page->setObjectName("NetworkFields");
  auto* fields = new QVBoxLayout(page);
  fields->setContentsMargins(0, 0, 0, 0);

  // Both group boxes start as children of the window; adding them to the layout of page makes them
  // children of page, which is what lets them scroll.
  auto* broker = new QGroupBox("Broker", this);
  auto* form = new QFormLayout(broker);
  enabled_ = new QCheckBox("Publish and follow through the broker", broker);
  host_ = new QLineEdit(broker);
  port_ = new QSpinBox(broker);
  // A spin box clamps what it is given: a stored port of 0 would show as 1, and the next Apply
  // would store 1. The spool limit below behaves the same way.
  port_->setRange(1, 65535);
  tls_ = new QCheckBox("TLS", broker);
  ca_ = new QLineEdit(broker);
  cert_ = new QLineEdit(broker);
  key_ = new QLineEdit(broker);
  credentials_ = new QLineEdit(broker);
  credentials_->setPlaceholderText("username= and password= lines, readable by its owner only");
  client_id_ = new QLineEdit(broker);
  prefix_ = new QLineEdit(broker);
  site_ = new QLineEdit(broker);
  spool_mb_ = new QSpinBox(broker);
  spool_mb_->setRange(1, 100000);
  spool_mb_->setSuffix(" MB");
  publish_ = new QCheckBox("Publish this installation's samples", broker);
  form->addRow(enabled_);
  form->addRow("Host", host_);
  form->addRow("Port", port_);
  form->addRow(tls_);
  form->addRow("CA file", ca_);
  form->addRow("Client certificate", cert_);
  form->addRow("Client key", key_);
  form->addRow("Credentials file", credentials_);
  form->addRow("Client id", client_id_);
  form->addRow("Topic prefix", prefix_);
  form->addRow("Site", site_);
  form->addRow("Spool limit", spool_mb_);
  form->addRow(publish_);
  fields->addWidget(broker);

  auto* follow = new QGroupBox("Follow remote stations", this);
  auto* grid = new QGridLayout(follow);
  // Stations are numbered from 1 for the user, in the object names and in the follower's calls,
  // while grid rows and the arrays count from 0: station 1 is "Follow1" in row 0 and follow_[0].
  // The button below takes row 5, the first one free.
  for (int n = 1; n <= 5; ++n) {
    auto* combo = new QComboBox(follow);
    combo->setEditable(true);
    combo->setObjectName(QString("Follow%1").arg(n));
    auto* files = new QCheckBox("Daily and backup files", follow);
    grid->addWidget(new QLabel(QString("Station %1").arg(n), follow), n - 1, 0);
    grid->addWidget(combo, n - 1, 1);
    grid->addWidget(files, n - 1, 2);
    follow_[static_cast<size_t>(n - 1)] = combo;
    follow_files_[static_cast<size_t>(n - 1)] = files;
  }
  find_ = new QPushButton("Find stations", follow);
  find_->setCheckable(true);
  find_->setToolTip("Lists the stations whose samples the broker holds or delivers");
  grid->addWidget(find_, 5, 1);
  // Browsing lasts as long as the button stays down; toggled fires for clicks and for setChecked
  // alike, so code can end it too.
  connect(find_, &QPushButton::toggled, this, [this](bool on) { station_.follower().Browse(on); });
  fields->addWidget(follow);
  layout->addWidget(new ScrollPage(page, this), 1);

  state_ = new QLabel(this);
  state_->setObjectName("NetworkState");
  state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(state_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
  connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          [this] { Apply(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  refresh_ = new QTimer(this);
  refresh_->setInterval(1000);
  connect(refresh_, &QTimer::timeout, this, [this] { Refresh(); });
  refresh_->start();
  // However the dialog is closed, releasing the button ends browsing through the toggled handler.
  // If it was already up, setChecked emits nothing and Browse is not called.
  connect(this, &QDialog::finished, this, [this] { find_->setChecked(false); });
  Load();
}

void NetworkWindow::Load() {
  const net::NetworkSettings& s = station_.network_settings();
  enabled_->setChecked(s.enabled);
  host_->setText(Q(s.host));
  port_->setValue(s.port);
  tls_->setChecked(s.tls);
  ca_->setText(Q(s.ca_file));
  cert_->setText(Q(s.cert_file));
  key_->setText(Q(s.key_file));
  credentials_->setText(Q(s.credentials_file));
  client_id_->setText(Q(s.client_id));
  prefix_->setText(Q(s.prefix));
  site_->setText(Q(s.site));
  spool_mb_->setValue(s.spool_limit_mb);
  publish_->setChecked(s.publish);
  for (size_t i = 0; i < 5; ++i) {
    const net::FollowSetting& f = s.follow[i];
    // An inactive entry shows as empty text, which Apply reads back as no site and station.
    follow_[i]->setCurrentText(f.Active() ? Q(f.site + "/" + f.station) : QString());
    follow_files_[i]->setChecked(f.files);
  }
  Refresh();
}

bool NetworkWindow::Apply() {
  // Starting from a copy of the current settings keeps the values that have no field in this
  // window.
  net::NetworkSettings s = station_.network_settings();
  s.enabled = enabled_->isChecked();
  s.host = host_->text().trimmed().toStdString();
  s.port = port_->value();
  s.tls = tls_->isChecked();
  s.ca_file = ca_->text().trimmed().toStdString();
  s.cert_file = cert_->text().trimmed().toStdString();
  s.key_file = key_->text().trimmed().toStdString();
  s.credentials_file = credentials_->text().trimmed().toStdString();
  s.client_id = client_id_->text().trimmed().toStdString();
  s.prefix = prefix_->text().trimmed().toStdString();
  s.site = site_->text().trimmed().toStdString();
  s.spool_limit_mb = spool_mb_->value();
  s.publish = publish_->isChecked();
  for (size_t i = 0; i < 5; ++i) {
    const std::string text = follow_[i]->currentText().trimmed().toStdString();
    const size_t slash = text.find('/');
    net::FollowSetting f;
    // Both sides of the first slash must be non-empty; otherwise f keeps its default site and
    // station, as with "", "/pier" or "bay/". Later slashes belong to the station name:
    // "bay/pier/2" gives site "bay" and station "pier_2". TopicLevel makes the names match the
    // levels that publishers build.
    if (slash != std::string::npos && slash > 0 && slash + 1 < text.size()) {
      f.site = net::TopicLevel(text.substr(0, slash));
      f.station = net::TopicLevel(text.substr(slash + 1));
    }
    f.files = follow_files_[i]->isChecked();
    s.follow[i] = f;
  }
  // The ini file is written even when ChangeNetwork returns false, so the settings are not lost
  // with a failed start; the caller learns of it from the result.
  const bool ok = station_.ChangeNetwork(s);
  station_.WriteIniFile();
  Refresh();
  return ok;
}

void NetworkWindow::Refresh() {
  QString text = Q(station_.network().StateText());
  // Without a spool the pointer is null and the state simply has no spool line.
  if (net::Spool* spool = station_.network().spool()) {
    text += QString("\nSpool: %1 messages waiting, %2 KiB")
                .arg(spool->Pending())
                .arg(spool->Bytes() / 1024);
    if (spool->DroppedTotal() > 0) text += QString(", %1 dropped").arg(spool->DroppedTotal());
  }
  // The health text goes in with the last arg call, so a percent sign followed by a digit inside
  // it is not taken for a placeholder.
  for (int n = 1; n <= 5; ++n)
    if (station_.follower().Follows(n))
      text += QString("\nStation %1: %2").arg(n).arg(Q(station_.follower().HealthText(n)));
  state_->setText(text);
  // Stations seen on the broker offered in every follow list.
  for (QComboBox* combo : follow_) {
    // findText returns -1 for text not in the list, so repeated refreshes add no duplicates.
    // Nothing is removed: a station that leaves Known stays on offer while the window exists.
    for (const std::string& known : station_.follower().Known()) {
      if (combo->findText(Q(known)) < 0) combo->addItem(Q(known));
    }
  }
}

}  // namespace hl
