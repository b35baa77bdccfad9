#include "platform/dispatch/AsioMainQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <atomic>

namespace crvn {

struct AsioMainQueue::Impl {
  boost::asio::io_context context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::atomic<std::thread::id> runner{};
};

std::shared_ptr<AsioMainQueue> AsioMainQueue::create() {
  return std::shared_ptr<AsioMainQueue>(new AsioMainQueue());
}

AsioMainQueue::AsioMainQueue() : DispatchQueue("com.apple.main-thread"), impl_(std::make_unique<Impl>()) {}
AsioMainQueue::~AsioMainQueue() = default;

void AsioMainQueue::async(Task task) { boost::asio::post(impl_->context, std::move(task)); }

bool AsioMainQueue::isCurrent() const { return impl_->runner.load() == std::this_thread::get_id(); }

void AsioMainQueue::run() {
  impl_->runner = std::this_thread::get_id();
  impl_->context.run();
  impl_->runner = std::thread::id{};
}

void AsioMainQueue::stop() { impl_->context.stop(); }

}  // namespace crvn
