#include "base/QtScheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace hl {
namespace {

TDateTime FromQDateTime(const QDateTime& dt) {
  const QDate d = dt.date();
  return EncodeDate(d.year(), d.month(), d.day()) + dt.time().msecsSinceStartOfDay() / kMsPerDay;
}

class QtTimer final : public Timer {
 public:
  QtTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Fire(); });
  }
  void SetInterval(int64_t ms) override { timer_.setInterval(static_cast<int>(ms)); }
  int64_t Interval() const override { return timer_.interval(); }
  void Start() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

TDateTime SystemClock::NowLocal() const {
  return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime SystemClock::NowUtc() const {
  return FromQDateTime(QDateTime::currentDateTimeUtc());
}

std::unique_ptr<Timer> QtScheduler::CreateTimer() {
  return std::make_unique<QtTimer>();
}

void QtScheduler::CallAfter(int64_t delay_ms, std::function<void()> fn) {
  QTimer::singleShot(static_cast<int>(delay_ms > 0 ? delay_ms : 0), Qt::PreciseTimer,
                     QCoreApplication::instance(), std::move(fn));
}

void QtScheduler::PauseWithEvents(int64_t delay_ms) {
  // A nested loop sleeps in the event dispatcher until the time is up; it does not spin.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(delay_ms > 0 ? delay_ms : 0), Qt::PreciseTimer, &loop,
                     &QEventLoop::quit);
  // Once the application has been asked to quit, every nested loop returns at once: the pause
  // can no longer wait, so the program is stopping whether anyone asked for it or not.
  if (loop.exec() < 0) RequestStop();
}

void QtScheduler::Post(std::function<void()> fn) {
  // A queued call into the application object's thread, which runs the event loop.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void QtScheduler::ProcessEvents() {
  QCoreApplication::processEvents();
}

}  // namespace hl
