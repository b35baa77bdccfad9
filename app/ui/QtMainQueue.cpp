#include "app/ui/QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace crvn {

std::shared_ptr<QtMainQueue> QtMainQueue::create() { return std::shared_ptr<QtMainQueue>(new QtMainQueue()); }

QtMainQueue::QtMainQueue() : DispatchQueue("com.apple.main-thread"), receiver_(std::make_unique<QObject>()) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    receiver_->moveToThread(application->thread());
  }
}

QtMainQueue::~QtMainQueue() {
  // A QObject is deleted in its own thread; tasks still queued are dropped
  // with it.
  if (!isCurrent()) receiver_.release()->deleteLater();
}

void QtMainQueue::async(Task task) {
  // Once the application is being destroyed no task runs any more. It drops
  // those still queued holding the lock of the queue, so a task posted as
  // one of them lets go of what it held (a probe's turn, say) would wait on
  // that lock for ever: it is dropped at once instead.
  if (QCoreApplication::closingDown()) return;
  QMetaObject::invokeMethod(receiver_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
  std::lock_guard lock(postedLock_);
  ++posted_;
  postedChanged_.notify_all();
}

bool QtMainQueue::runTasksUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard lock(postedLock_);
      seen = posted_;
    }
    QCoreApplication::sendPostedEvents(receiver_.get(), QEvent::MetaCall);
    if (done()) return true;
    std::unique_lock lock(postedLock_);
    if (!postedChanged_.wait_until(lock, deadline, [&] { return posted_ != seen; })) return done();
  }
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == receiver_->thread(); }

}  // namespace crvn
