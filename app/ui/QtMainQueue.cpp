#include "app/ui/QtMainQueue.h"

#include <QCoreApplication>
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
  QMetaObject::invokeMethod(receiver_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == receiver_->thread(); }

}  // namespace crvn
